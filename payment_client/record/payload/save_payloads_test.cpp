/*
 * Tests the save request and save response payloads through the packet type numbers passed to
 * BuildPacket and BreakOutPacket. The request fixture builds from SaleRecord records and splits
 * the payload into fields. It uses the stored-form fixture's parameters, key file and Opened to
 * check the protected card number. The request tests cover each switch-form field, the flags that
 * change single fields, the stored form's protection and omitted fields, the pin-pad protected
 * form, and key-file failures. The response tests cover parsing, rejected payloads that leave the
 * record unchanged, and a build followed by a read-back.
 */
#include <gtest/gtest.h>

#include "payment_client/record/payload/payload_packet.h"
#include "payment_client/record/payload/payload_testing.h"
#include "payment_client/record/payload/stored_form_testing.h"

namespace qvclient {
namespace {

using testing::ChangedProperties;
using testing::ExpectFields;
using testing::ExpectProperties;
using testing::Fields;
using testing::SaleRecord;

// Packet type numbers as BuildPacket and BreakOutPacket take them: 1 is the save request, 7 the
// save response and 24 the stored form of the save request.
constexpr int32_t kSaveRequest = 1;
constexpr int32_t kSaveResponse = 7;
constexpr int32_t kStoredSaveRequest = 24;
constexpr const char* kPan = "4929123456789012";

class SaveRequestTest : public testing::StoredFormTest {
 protected:
  // The record is taken by value, so a build never changes the caller's copy.
  int32_t Build(int32_t type, QVClientTransInfo t, std::string& payload,
                TQVExtraPacketData* extra = nullptr) {
    return p_.BuildPacket(type, t, payload, extra);
  }
  // Expects the build to succeed, printing the packet's error message otherwise, and returns the
  // payload split into fields.
  std::vector<std::string> BuiltFields(int32_t type, const QVClientTransInfo& t,
                                       TQVExtraPacketData* extra = nullptr) {
    std::string payload;
    EXPECT_EQ(Build(type, t, payload, extra), 0) << p_.strErrorMessage();
    return Fields(payload);
  }
  TQVPayLoadPacket p_;
};

TEST_F(SaveRequestTest, SwitchFormFieldByField) {
  std::string payload;
  ASSERT_EQ(Build(kSaveRequest, SaleRecord(QVTRANSINFO_DE_SWIPED), payload), 0);
  // Field 76, the form factor, is followed by fields 77 to 82, which the build never fills.
  EXPECT_TRUE(payload.ends_with(",FF01,,,,,,")) << "six empty fields end the request";
  // Field 14 carries the card number unprotected, and fields 18 to 22 carry track, CV2 and address
  // data, since this is the form sent to the switch.
  ExpectFields(payload, 83,
               {
                   {0, "20240131", "date"},
                   {1, "235959", "time"},
                   {2, "A", "sale"},
                   {3, "S", "swiped"},
                   {4, "P", "customer present"},
                   {5, "F", "forced online"},
                   {6, "826", "currency"},
                   {7, "978", "conversion currency"},
                   {8, "1.1734", "exchange rate"},
                   {9, "1250", "sale amount"},
                   {10, "500", "cash amount"},
                   {11, "75", "gratuity"},
                   {12, "1467", "conversion amount"},
                   {13, "3", "conversion accepted"},
                   {14, kPan, "card number, in the clear to the switch"},
                   {15, "0122", "start date"},
                   {16, "1227", "expiry"},
                   {17, "02", "issue"},
                   {18, "4929123456789012=27121011234567890", "track"},
                   {19, "1", "CV2 provided"},
                   {20, "321", "CV2"},
                   {21, "AB1 2CD", "post code"},
                   {22, "12", "address digits"},
                   {23, "REF1", "user reference 1"},
                   {24, "REF2", "user reference 2"},
                   {25, "REF3", "user reference 3"},
                   {26, "REF4", "user reference 4"},
                   {27, "VISA", "scheme"},
                   {28, "T0001", "terminal"},
                   {29, "M123", "merchant"},
                   {30, "AUTH42", "authorisation code"},
                   {31, "AUTHORISED", "message"},
                   {32, "1", "online"},
                   {33, "A", "authorised"},
                   {34, "J SMITH", "name of an external EMV transaction"},
                   {35, "F", "offline PIN"},
                   {36, "VISA CREDIT", "label"},
                   {37, "VISA PREF", "preferred label"},
                   {38, "A0000000031010", "AID"},
                   {39, "01", "card sequence number"},
                   {40, "9F26AB", "cryptogram"},
                   {41, "00", "EMV response code"},
                   {42, "1750", "cryptogram amount"},
                   {43, "00", "cryptogram transaction type"},
                   {44, "240131", "terminal transaction date"},
                   {45, "5800", "AIP"},
                   {46, "0042", "ATC"},
                   {47, "1A2B3C4D", "unpredictable number"},
                   {48, "0000008000", "TVR"},
                   {49, "06010A03A0", "IAD"},
                   {50, "FF00", "AUC"},
                   {51, "80", "CID"},
                   {52, "420300", "CVM results"},
                   {53, "008C", "application version"},
                   {54, "E800", "TSI"},
                   {55, "22", "terminal type"},
                   {56, "E0F8C8", "terminal capabilities"},
                   {57, "IACD", "IAC denial"},
                   {58, "IACO", "IAC online"},
                   {59, "IACF", "IAC default"},
                   {60, "DFNAME", "DF name"},
                   {61, "000123", "client sequence number"},
                   {62, "5", "tax-free shopping status"},
                   {63, "07", "issuer key index"},
                   {65, "SV", "security attempted"},
                   {66, "S", "security result"},
                   {67, "AB12CDE", "registration"},
                   {69, "P1", "fuel products"},
                   {70, "X1", "extra fuel information"},
                   {71, "BNR1", "network reference"},
                   {72, "10000", "available offline spend"},
                   {73, "CAVV1", "cardholder authentication"},
                   {76, "FF01", "form factor"},
               });
}

TEST_F(SaveRequestTest, FlagsOfTheTransaction) {
  QVClientTransInfo t = SaleRecord(QVTRANSINFO_DE_DIPPED);
  TQVExtraPacketData gift;
  gift.bQuillseyGiftCardTxn = true;
  TQVExtraPacketData plain;
  // The gift-card flag overrides the "F" that the plain record puts in field 5.
  EXPECT_EQ(BuiltFields(kSaveRequest, t, &gift)[5], "3") << "gift card, whatever lForceOnline";
  EXPECT_EQ(BuiltFields(kSaveRequest, t, &plain)[5], "F") << "no gift card";
  t.bExternalEmvTransaction = false;
  // With the flag cleared, the name field is empty even though SaleRecord supplies "J SMITH".
  EXPECT_EQ(BuiltFields(kSaveRequest, t)[34], "") << "a name only for external EMV";
  struct Verification {
    QVTRANSINFO_CUSTOMERVERIFICATION value;
    const char* letter;
  };
  // No verification and card-holder-device verification both map to an empty letter, online PIN to
  // "N", and PIN with signature to "B".
  for (const Verification& v :
       {Verification{QVTRANSINFO_CV_NONE, ""}, Verification{QVTRANSINFO_CV_CARDHOLDERDEVICE, ""},
        Verification{QVTRANSINFO_CV_ONLINEPIN, "N"},
        Verification{QVTRANSINFO_CV_PINANDSIGNATURE, "B"}}) {
    t.lCustomerVerification = v.value;
    EXPECT_EQ(BuiltFields(kSaveRequest, t)[35], v.letter) << v.value;
  }
}

TEST_F(SaveRequestTest, StoredFormProtectsTheCardAndLeavesOutTrackAndCv2) {
  const QVClientTransInfo t = SaleRecord(QVTRANSINFO_DE_SWIPED);
  auto stored = BuiltFields(kStoredSaveRequest, t);
  const auto sent = BuiltFields(kSaveRequest, t);
  ASSERT_EQ(stored.size(), 83u);
  // Field 14 must decipher back to the clear card number.
  EXPECT_EQ(Opened(stored[14]), kPan) << "enciphered under the key file's key, with its index";
  for (size_t i = 18; i <= 22; ++i) EXPECT_EQ(stored[i], "") << "field " << i;
  // Copying the switch form's card, track and CV2 fields into the stored fields lets one
  // comparison check that the other 77 fields match.
  stored[14] = sent[14];
  for (size_t i = 18; i <= 22; ++i) stored[i] = sent[i];
  EXPECT_EQ(stored, sent) << "every other field as sent to the switch";
}

TEST_F(SaveRequestTest, PinPadProtectsTheCardUnderEndToEndMode2) {
  struct Case {
    QVPARMS_E2EEMODE mode;
    bool on_ped;
    bool pin_pad_form;
  } cases[] = {
      {QVPARMS_E2EE_DONTPRINTPANINOFFLINEMODE, true, true},
      {QVPARMS_E2EE_DONTPRINTPANINOFFLINEMODE, false, false},
      {QVPARMS_E2EE_PRINTPANINOFFLINEMODE, true, false},
  };
  // Only the mode that hides the card number offline, combined with storing offline transactions
  // on the PED, gives the pin-pad form built from the switch key. The other two cases fall back to
  // the key file's encipherment.
  for (const Case& c : cases) {
    parms_->lE2EEMode = c.mode;
    parms_->bStoreOfflineTxsOnPed = c.on_ped;
    const std::string field = BuiltFields(kStoredSaveRequest, SaleRecord(QVTRANSINFO_DE_KEYED))[14];
    if (c.pin_pad_form) {
      EXPECT_EQ(field, "TX:4:" + SwitchKey().public_hex);
    } else {
      EXPECT_EQ(Opened(field), kPan) << c.mode << " " << c.on_ped;
    }
  }
}

TEST_F(SaveRequestTest, StoredFormKeyFileCases) {
  QVClientTransInfo t = SaleRecord(QVTRANSINFO_DE_KEYED);
  // Without the key file the build fails with 30196 and leaves the payload as it was.
  RemoveKeyFile();
  std::string payload = "kept";
  EXPECT_EQ(Build(kStoredSaveRequest, t, payload), 1);
  EXPECT_EQ(p_.lErrorCode(), 30196);
  EXPECT_EQ(p_.strErrorMessage(), "Encryption key file not found.");
  EXPECT_EQ(payload, "kept") << "no payload without the key";

  // A card number already in protected form passes through unchanged, which works even though the
  // key file is gone.
  t.strPAN = "7:00FF";
  EXPECT_EQ(BuiltFields(kStoredSaveRequest, t)[14], "7:00FF") << "protected already; no key read";

  t.strPAN = kPan;
  // A key file holding an unusable key makes the encryption fail with 30068 and a message starting
  // "EncryptRsa() Failed".
  WriteKeyFile("30AB");
  EXPECT_EQ(Build(kStoredSaveRequest, t, payload), 1);
  EXPECT_EQ(p_.lErrorCode(), 30068);
  EXPECT_EQ(p_.strErrorMessage().rfind("EncryptRsa() Failed", 0), 0u) << p_.strErrorMessage();
  EXPECT_EQ(payload, "kept");
}

TEST(SaveResponseTest, ParsesTheReferencePrintOptionsAndCryptogram) {
  struct Case {
    const char* payload;
    int32_t ref;
    bool merchant, customer;
    const char* cryptogram;
    const char* why;
  } cases[] = {
      {"456,PL4", 456, true, false, "RC1", "two fields keep the cryptogram"},
      {"ABC,,", 0, false, false, "", "not a number, no receipts, empty cryptogram"},
      {"\" 789 \",PR4=PR4,CRYPT,EXTRA", 789, true, true, "CRYPT", "quoted reference trimmed"},
  };
  // Each record starts with both receipts on, so a false result shows that the options text
  // cleared it. SaleRecord supplies "RC1" as the cryptogram kept when the third field is absent.
  for (const Case& c : cases) {
    TQVPayLoadPacket p;
    QVClientTransInfo t = SaleRecord(QVTRANSINFO_DE_DIPPED);
    t.bPrintMerchantReceipt = t.bPrintCustomerReceipt = true;
    ASSERT_EQ(p.BreakOutPacket(kSaveResponse, t, c.payload), 0) << c.why;
    ExpectProperties(t, {
                            {"lTransRefNo", c.ref, c.why},
                            {"bPrintMerchantReceipt", c.merchant, c.why},
                            {"bPrintCustomerReceipt", c.customer, c.why},
                            {"strReceiptCryptogram", std::string(c.cryptogram), c.why},
                        });
  }
}

TEST(SaveResponseTest, ShortOrBrokenResponsesChangeNothing) {
  struct Case {
    const char* payload;
    int32_t code;
    const char* text;
  } cases[] = {
      {"", 30064, "Error breaking out Quorvane Save Response Payload Packet"},
      {"123", 30065, "Too few fields in Quorvane Save Response Payload Packet"},
  };
  // The empty payload fails at the split with 30064, and the one-field payload fails the two-field
  // minimum with 30065. In both cases the record is compared with its starting copy.
  for (const Case& c : cases) {
    TQVPayLoadPacket p;
    const QVClientTransInfo before = SaleRecord(QVTRANSINFO_DE_DIPPED);
    QVClientTransInfo t = before;
    EXPECT_EQ(p.BreakOutPacket(kSaveResponse, t, c.payload), 1);
    EXPECT_EQ(p.lErrorCode(), c.code);
    EXPECT_EQ(p.strErrorMessage(), c.text);
    EXPECT_EQ(ChangedProperties(before, t), std::vector<std::string>());
  }
}

TEST(SaveResponseTest, BuiltFromTheRecordAndReadBack) {
  QVClientTransInfo source = SaleRecord(QVTRANSINFO_DE_DIPPED);
  source.bMCPrintCvm = source.bCCPrintCvm = true;  // follow the CVM results, not the text
  TQVPayLoadPacket p;
  std::string payload;
  ASSERT_EQ(p.BuildPacket(kSaveResponse, source, payload), 0);
  // The reference 98765 comes first, then the options text built from SaleRecord's flags with both
  // receipts right-justified at 4 characters, then the cryptogram.
  EXPECT_EQ(payload, "98765,PR4:E:S=PR4,RC1");
  // The parsed copy starts from the source with the reference, cryptogram and receipt flags
  // cleared, so an equal result shows the response restored them. SaleRecord's "420300" does not
  // end in the failure code, so the CVM flags also come back true.
  QVClientTransInfo parsed = source;
  parsed.lTransRefNo = 0;
  parsed.strReceiptCryptogram.clear();
  parsed.bPrintMerchantReceipt = parsed.bPrintCustomerReceipt = false;
  ASSERT_EQ(p.BreakOutPacket(kSaveResponse, parsed, payload), 0);
  EXPECT_EQ(ChangedProperties(source, parsed), std::vector<std::string>());
}

}  // namespace
}  // namespace qvclient

/*
 * Tests the till-detail reader against a fake retail-host session, and the two result mappings
 * against shared state set up by the fixture. Each mapping case starts from an authorised chip
 * sale, applies one change and copies it into the shared state with CopyTransInfo. It then runs
 * the attended mapping from that copy and, where the case has a non-GUI string, the non-GUI
 * mapping from the record itself. Summary flattens every mapped field into one line, and Preset
 * gives fields a visible earlier value, so a field a mapping skips shows as old6, old4, cv2 or
 * de2.
 */
#include "addin/core/transaction_results.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "addin/core/addin_state.h"
#include "addin/settings/retail_host_testing.h"
#include "platform/format.h"

namespace ccaddin::CreditCardCommon {
namespace {

using qvclient::QVClientTransInfo;

// ---- till details from the retail host ---------------------------------------

TEST(GetHostTillInformationTest, AddressLinesAndStopsAtAMissingMember) {
  // Each case starts from the fake's default store details and overrides some of them. It lists
  // the full TTillInformation expected afterwards, in the same positional order as the starting
  // value built in the loop.
  struct Case {
    fakes::HostStoreDetails store;
    TTillInformation expected;
    const char* what;
  } cases[] = {
      {{},
       {"Corner Shop", "1 High Street", "Old Town", "Springfield, IL 62701", "0123 456789", "3", "",
        "R9"},
       "town, state and postcode"},
      {{.StoreState = ""},
       {"Corner Shop", "1 High Street", "Old Town", "Springfield", "0123 456789", "3", "", "R9"},
       "an empty state leaves out the postcode too"},
      {{.StoreCity = ""},
       {"Corner Shop", "1 High Street", "Old Town", "line 3", "0123 456789", "3", "", "R9"},
       "an empty town leaves line 3 alone"},
      {{.StoreAddress1 = "", .StoreAddress2 = "", .StorePhone = ""},
       {"Corner Shop", "line 1", "line 2", "Springfield, IL 62701", "phone", "3", "", "R9"},
       "empty lines and phone are not written"},
      {{.has_phone = false},
       {"Corner Shop", "1 High Street", "Old Town", "Springfield, IL 62701", "phone", "till",
        "store", "R9"},
       "a host without StorePhone: the reading stops there"},
  };
  for (const Case& c : cases) {
    // Every field starts with a marker, so a field the reader skips keeps it. Where the host has
    // no StorePhone, reading stops there, and phone, till and store keep "phone", "till" and
    // "store". The receipt "R9" is never written by the reader.
    TTillInformation till{"name", "line 1", "line 2", "line 3", "phone", "till", "store", "R9"};
    // The 3 here matches the till number "3" expected in every case that reads through to
    // Register.
    const auto session = fakes::MakeHostSession(c.store, 3);
    GetHostTillInformation(till, session);
    const TTillInformation& e = c.expected;
    EXPECT_EQ(till.strMerchantName, e.strMerchantName) << c.what;
    EXPECT_EQ(till.strAddressLine1, e.strAddressLine1) << c.what;
    EXPECT_EQ(till.strAddressLine2, e.strAddressLine2) << c.what;
    EXPECT_EQ(till.strAddressLine3, e.strAddressLine3) << c.what;
    EXPECT_EQ(till.strSitePhoneNumber, e.strSitePhoneNumber) << c.what;
    EXPECT_EQ(till.strTillNumber, e.strTillNumber) << c.what;
    EXPECT_EQ(till.strStoreNumber, e.strStoreNumber) << c.what;
    EXPECT_EQ(till.strReceiptNumber, e.strReceiptNumber) << c.what;
  }
}

TEST(GetHostTillInformationTest, ConfigurationIsFetchedOnceAndNoSessionChangesNothing) {
  const auto session = fakes::MakeHostSession();
  TTillInformation till;
  GetHostTillInformation(till, session);
  // Gets counts the fake's reads of a member. A single read of Configuration shows the reader
  // keeps that object and asks it for every store field.
  EXPECT_EQ(session->Gets("Configuration"), 1);
  TTillInformation untouched;
  untouched.strMerchantName = "name";
  // A null session returns before any write, so the name set beforehand survives.
  GetHostTillInformation(untouched, nullptr);
  EXPECT_EQ(untouched.strMerchantName, "name");
}

// ---- result mappings -------------------------------------------------------

// An authorised chip sale as the window's record holds it.
QVClientTransInfo AuthorisedChipSale() {
  // The 16-character card number is longer than ten, so both ends are written: first six 476173,
  // last four 0119. Online PIN maps to cv1 and dipped to de3.
  QVClientTransInfo q;
  q.lResponseCode = qvclient::QVTRANSINFO_RC_AUTHORISED;
  q.strPAN = "4761739001010119";
  q.strAuthCode = "A1B2C3";
  q.lTransRefNo = 1234;
  q.strScheme = "VISA";
  q.strEmvApplicationLabel = "VISA CREDIT";
  q.strEmvApplicationIdentifier = "A0000000031010";
  q.strMerchantNo = "M1";
  q.strTerminalID = "T1";
  q.strISOCode = "826";
  q.lCustomerVerification = qvclient::QVTRANSINFO_CV_ONLINEPIN;
  q.lDataEntry = qvclient::QVTRANSINFO_DE_DIPPED;
  q.strToken = "TOK";
  return q;
}

// The caller's object before the mapping: what a field keeps when the
// mapping leaves it alone.
TTransactionInfo Preset() {
  // Mileage 5 and OLDREG are replaced by 0 and an empty text on a credit/debit card, as every
  // expected line with cc0 shows.
  TTransactionInfo t;
  t.strPanFirst6Digits = "old6";
  t.strPanLast4Digits = "old4";
  t.lCustomerVerification = TRANSINFO_CV_SIGNATURE;
  t.lDataEntryMethod = TRANSINFO_DE_SWIPED;
  t.lCustomerMileage = 5;
  t.strCustomerRegNo = "OLDREG";
  return t;
}

// The mapped fields in one line:
// response auth/ref/cash first6-last4 scheme,label,aid,merchant,terminal,
// currency cv de class bunker print mileage reg [token|receipt|fuel]
std::string Summary(const TTransactionInfo& t) {
  // Enums and flags are cast to int so they print as numbers. The two bunker flags print side by
  // side as "00", and an empty registration leaves two spaces before the bracket.
  return platform::FormatText(
      "{} {}/{}/{} {}-{} {},{},{},{},{},{} cv{} de{} cc{} {}{} {} {} [{}|{}|{}]",
      static_cast<int32_t>(t.lResponseCode), t.strAuthorisationCode, t.lTransactionRefNo,
      t.lCashbackAmount, t.strPanFirst6Digits, t.strPanLast4Digits, t.strSchemeName,
      t.strEmvAppicationLabel, t.strEmvAppicationId, t.strMerchantNo, t.strTerminalId,
      t.strCurrencyCode, static_cast<int32_t>(t.lCustomerVerification),
      static_cast<int32_t>(t.lDataEntryMethod), static_cast<int32_t>(t.lCardClass),
      int{t.bFuelBunkerCard}, int{t.bPrintFuelBunkerTotal}, t.lCustomerMileage, t.strCustomerRegNo,
      t.strToken, t.strCustomerReceipt, t.strFuelProducts);
}

class ResultMappingTest : public ::testing::Test {
 protected:
  // Sets a receipt and fuel text for the attended mapping to copy, and a tender table whose
  // authorised cash is 200+300=500; tender 2's 999 is declined and stays out of that total.
  void SetUp() override {
    ResetAddinState();
    AddinState& state = State();
    state.strCustomerReceiptText = "RECEIPT";
    state.strFuelProducts = "FUEL";
    // Tenders 0 and 1 authorised, tender 2 declined.
    state.oTender = TTender();
    const struct {
      int32_t cash, ref, state;
      const char* auth;
    } tenders[] = {{200, 10, kTenderAuthorised, "AUTH0"},
                   {300, 11, kTenderAuthorised, "AUTH1"},
                   {999, 12, kTenderDeclined, "AUTH2"}};
    for (int32_t i = 0; i < 3; ++i) {
      state.oTender.InitialiseTender(i, 1000, 0, tenders[i].cash);
      state.oTender.UpdateTransRefNo(i, tenders[i].ref);
      state.oTender.UpdateAuthCode(i, tenders[i].auth);
      state.oTender.UpdateState(i, tenders[i].state);
    }
  }
  void TearDown() override {
    // Drops the copied record so the next test starts with no oQvTransInfo.
    State().oQvTransInfo.reset();
    ResetAddinState();
  }
};

TEST_F(ResultMappingTest, AttendedAndNonGuiMappings) {
  using Change = std::function<void(QVClientTransInfo&)>;
  const Change none = [](QVClientTransInfo&) {};
  // attended holds the expected Summary of the attended mapping from the copy. non_gui holds that
  // of the non-GUI mapping from the changed record, or nullptr for a case that only tests a tender
  // index.
  struct Case {
    Change change;
    int32_t tender_index;  // of the attended mapping
    const char* attended;
    const char* non_gui;
    const char* what;
  } cases[] = {
      {none, -1,
       "1 A1B2C3/1234/500 476173-0119 VISA,VISA CREDIT,A0000000031010,M1,T1,826 cv1 de3 cc0 00 0  "
       "[TOK|RECEIPT|FUEL]",
       "1 A1B2C3/1234/0 476173-0119 VISA,VISA CREDIT,A0000000031010,M1,T1,826 cv1 de3 cc0 00 0  "
       "[||]",
       "authorised: the cash of the authorised tenders (attended) or none (non-GUI)"},
      {[](QVClientTransInfo& q) { q.bTransactionCancelled = true; }, -1,
       "3 A1B2C3/1234/500 476173-0119 VISA,VISA CREDIT,A0000000031010,M1,T1,826 cv1 de3 cc0 00 0  "
       "[TOK|RECEIPT|FUEL]",
       "3 A1B2C3/1234/0 476173-0119 VISA,VISA CREDIT,A0000000031010,M1,T1,826 cv1 de3 cc0 00 0  "
       "[||]",
       "authorised, then cancelled: cancelled in both"},
      {[](QVClientTransInfo& q) { q.lResponseCode = qvclient::QVTRANSINFO_RC_DECLINED; }, -1,
       "2 A1B2C3/1234/500 476173-0119 VISA,VISA CREDIT,A0000000031010,M1,T1,826 cv1 de3 cc0 00 0  "
       "[TOK|RECEIPT|FUEL]",
       "2 A1B2C3/1234/0 476173-0119 VISA,VISA CREDIT,A0000000031010,M1,T1,826 cv1 de3 cc0 00 0  "
       "[||]",
       "declined"},
      {[](QVClientTransInfo& q) { q.lResponseCode = qvclient::QVTRANSINFO_RC_REFERRED; }, -1,
       "0 /0/0 old6-old4 ,,,,, cv2 de2 cc0 00 0  [TOK|RECEIPT|FUEL]",
       "4 A1B2C3/1234/0 476173-0119 VISA,VISA CREDIT,A0000000031010,M1,T1,826 cv1 de3 cc0 00 0  "
       "[||]",
       "referred: nothing of the details in the attended mapping"},
      {[](QVClientTransInfo& q) { q.lResponseCode = qvclient::QVTRANSINFO_RC_NONE; }, -1,
       "0 /0/0 old6-old4 ,,,,, cv2 de2 cc0 00 0  [TOK|RECEIPT|FUEL]",
       "0 /0/0 old6-old4 ,,,,, cv2 de2 cc0 00 0  [||]", "no response: the details are skipped"},
      {[](QVClientTransInfo& q) { q.lResponseCode = qvclient::QVTRANSINFO_RC_UNCONFIRMED; }, -1,
       "0 /0/0 old6-old4 ,,,,, cv2 de2 cc0 00 0  [TOK|RECEIPT|FUEL]",
       "0 /0/0 old6-old4 ,,,,, cv2 de2 cc0 00 0  [||]", "an unconfirmed code writes no response"},
      {[](QVClientTransInfo& q) { q.strPAN = "4761739001"; }, -1,
       "1 A1B2C3/1234/500 old6-old4 VISA,VISA CREDIT,A0000000031010,M1,T1,826 cv1 de3 cc0 00 0  "
       "[TOK|RECEIPT|FUEL]",
       "1 A1B2C3/1234/0 old6-old4 VISA,VISA CREDIT,A0000000031010,M1,T1,826 cv1 de3 cc0 00 0  [||]",
       "a 10-character card number leaves both ends alone"},
      {[](QVClientTransInfo& q) { q.strPAN = "12345678901"; }, -1,
       "1 A1B2C3/1234/500 123456-8901 VISA,VISA CREDIT,A0000000031010,M1,T1,826 cv1 de3 cc0 00 0  "
       "[TOK|RECEIPT|FUEL]",
       "1 A1B2C3/1234/0 123456-8901 VISA,VISA CREDIT,A0000000031010,M1,T1,826 cv1 de3 cc0 00 0  "
       "[||]",
       "an 11-character one fills both; its seventh character is in neither"},
      {[](QVClientTransInfo& q) {
         // A non-empty preferred label replaces VISA CREDIT in the label column, while the
         // application id stays the same.
         q.strEmvPreferredApplicationLabel = "PREF";
         q.lCustomerVerification = qvclient::QVTRANSINFO_CV_OFFLINEPIN;
         q.lDataEntry = qvclient::QVTRANSINFO_DE_TAPPED;
       },
       -1,
       "1 A1B2C3/1234/500 476173-0119 VISA,PREF,A0000000031010,M1,T1,826 cv1 de4 cc0 00 0  "
       "[TOK|RECEIPT|FUEL]",
       "1 A1B2C3/1234/0 476173-0119 VISA,PREF,A0000000031010,M1,T1,826 cv1 de4 cc0 00 0  [||]",
       "the preferred label first; offline PIN is PIN; tapped is tapped in both"},
      {[](QVClientTransInfo& q) {
         // The cardholder's-device code matches no case of the verification switch, so Preset's
         // cv2 remains, while keyed overwrites the de2 preset with de1.
         q.lCustomerVerification = qvclient::QVTRANSINFO_CV_CARDHOLDERDEVICE;
         q.lDataEntry = qvclient::QVTRANSINFO_DE_KEYED;
       },
       -1,
       "1 A1B2C3/1234/500 476173-0119 VISA,VISA CREDIT,A0000000031010,M1,T1,826 cv2 de1 cc0 00 0  "
       "[TOK|RECEIPT|FUEL]",
       "1 A1B2C3/1234/0 476173-0119 VISA,VISA CREDIT,A0000000031010,M1,T1,826 cv2 de1 cc0 00 0  "
       "[||]",
       "the cardholder's device leaves the verification alone; keyed"},
      {[](QVClientTransInfo& q) {
         // DE_NONE writes de0 over Preset's de2, which shows that the none code is written, not
         // skipped.
         q.lCustomerVerification = qvclient::QVTRANSINFO_CV_PINANDSIGNATURE;
         q.lDataEntry = qvclient::QVTRANSINFO_DE_NONE;
       },
       -1,
       "1 A1B2C3/1234/500 476173-0119 VISA,VISA CREDIT,A0000000031010,M1,T1,826 cv3 de0 cc0 00 0  "
       "[TOK|RECEIPT|FUEL]",
       "1 A1B2C3/1234/0 476173-0119 VISA,VISA CREDIT,A0000000031010,M1,T1,826 cv3 de0 cc0 00 0  "
       "[||]",
       "PIN and signature; no entry"},
      {[](QVClientTransInfo& q) {
         // With no response every detail is skipped, yet the fuel branch still runs: cc1, 12345
         // and AB12CDE replace Preset's class, 5 and OLDREG.
         q.lResponseCode = qvclient::QVTRANSINFO_RC_NONE;
         q.lCardClass = qvclient::QVTRANSINFO_CC_PETROL;
         q.lOdometerReading = 12345;
         q.strRegistrationNo = "AB12CDE";
       },
       -1, "0 /0/0 old6-old4 ,,,,, cv2 de2 cc1 00 12345 AB12CDE [TOK|RECEIPT|FUEL]",
       "0 /0/0 old6-old4 ,,,,, cv2 de2 cc1 00 12345 AB12CDE [||]",
       "a fuel card's class and details even with no response"},
      {none, 1,
       "1 AUTH1/11/300 476173-0119 VISA,VISA CREDIT,A0000000031010,M1,T1,826 cv1 de3 cc0 00 0  "
       "[TOK|RECEIPT|FUEL]",
       nullptr, "tender 1: its code, reference and cash; the card from the record"},
      {none, 2,
       "1 AUTH2/12/999 476173-0119 VISA,VISA CREDIT,A0000000031010,M1,T1,826 cv1 de3 cc0 00 0  "
       "[TOK|RECEIPT|FUEL]",
       nullptr, "tender 2 whatever its state"},
  };
  // The case copies the changed record first, so the attended mapping reads the copy while the
  // non-GUI mapping reads q directly. With the default record the attended cashback is 200+300=500
  // against 0 for the non-GUI mapping. In the referred case the attended switch writes nothing, so
  // the response stays at Preset's 0 and all details are skipped, while the non-GUI mapping writes
  // 4 and fills them. Tender indices 1 and 2 take AUTH1/11/300 and AUTH2/12/999 from the fixture.
  for (const Case& c : cases) {
    QVClientTransInfo q = AuthorisedChipSale();
    c.change(q);
    CopyTransInfo(q);
    TTransactionInfo attended = Preset();
    SetTransactionInfoResult(attended, c.tender_index);
    EXPECT_EQ(Summary(attended), c.attended) << c.what;
    // Cases that test a tender index stop here, since the non-GUI mapping takes no index.
    if (c.non_gui == nullptr) continue;
    TTransactionInfo non_gui = Preset();
    SetNonGuiTransactionInfoResult(q, non_gui);
    EXPECT_EQ(Summary(non_gui), c.non_gui) << c.what;
  }
}

TEST_F(ResultMappingTest, BunkerFlagsComeFromTheProductLines) {
  State().oProductInfo.reset();
  TProductInfo& products = ProductInfo();
  // After the reset, ProductInfo creates the object on demand, and the shared state then holds
  // that same object.
  EXPECT_EQ(State().oProductInfo.get(), &products) << "created on first use";
  products.bBunkerCard = true;
  products.bPrintBunkerTotal = false;
  // With bBunkerCard true and bPrintBunkerTotal false, a petrol card takes both flags and a credit
  // card gets both as false, in both mappings.
  for (const bool fuel : {true, false}) {
    QVClientTransInfo q = AuthorisedChipSale();
    if (fuel) q.lCardClass = qvclient::QVTRANSINFO_CC_PETROL;
    CopyTransInfo(q);
    TTransactionInfo attended;
    TTransactionInfo non_gui;
    SetTransactionInfoResult(attended, -1);
    SetNonGuiTransactionInfoResult(q, non_gui);
    for (const TTransactionInfo* t : {&attended, &non_gui}) {
      EXPECT_EQ(t->bFuelBunkerCard, fuel) << "a credit card is never a bunker card";
      EXPECT_FALSE(t->bPrintFuelBunkerTotal);
    }
  }
  // Only the print flag changes, and the non-GUI path reads the record directly, so no new copy is
  // needed.
  products.bPrintBunkerTotal = true;
  QVClientTransInfo q = AuthorisedChipSale();
  q.lCardClass = qvclient::QVTRANSINFO_CC_PETROL;
  TTransactionInfo non_gui;
  SetNonGuiTransactionInfoResult(q, non_gui);
  EXPECT_TRUE(non_gui.bPrintFuelBunkerTotal);
  // Resets the product info so the changed flags do not carry into later tests.
  State().oProductInfo.reset();
}

TEST_F(ResultMappingTest, NoCopyYetWritesNothing) {
  State().oQvTransInfo.reset();
  TTransactionInfo t = Preset();
  // With no copy the mapping returns before writing, so the whole Preset summary, fuel fields
  // included, stays the same.
  SetTransactionInfoResult(t, -1);
  EXPECT_EQ(Summary(t), Summary(Preset()));
}

TEST_F(ResultMappingTest, TheCopyHoldsTheTwentyOnePropertiesOnly) {
  QVClientTransInfo q = AuthorisedChipSale();
  q.strExpiryDate = "2712";
  q.strSaleAmount = "1234";
  q.strCashAmount = "500";
  q.lCardClass = qvclient::QVTRANSINFO_CC_LOYALTY;
  q.lOdometerReading = 7;
  q.strRegistrationNo = "REG";
  q.bTransactionCancelled = true;
  q.strTrack2Data = ";4761739001010119=2712?";
  q.strCVV = "123";
  q.strMessage = "AUTH CODE";
  // The record also sets fields that CopyTransInfo does not copy (track data, CVV, message) next
  // to ones it does.
  CopyTransInfo(q);
  ASSERT_TRUE(State().oQvTransInfo.has_value());
  QVClientTransInfo expected;
  // expected receives only the 21 listed properties from q.
  for (const char* name : {"strPAN",
                           "strExpiryDate",
                           "lResponseCode",
                           "bTransactionCancelled",
                           "strEmvApplicationIdentifier",
                           "strEmvApplicationLabel",
                           "strEmvPreferredApplicationLabel",
                           "lCustomerVerification",
                           "strAuthCode",
                           "lTransRefNo",
                           "strSaleAmount",
                           "strCashAmount",
                           "strMerchantNo",
                           "strTerminalID",
                           "strISOCode",
                           "lDataEntry",
                           "strScheme",
                           "lCardClass",
                           "lOdometerReading",
                           "strRegistrationNo",
                           "strToken"})
    ASSERT_TRUE(expected.SetProperty(name, *q.GetProperty(name))) << name;
  // Compares every property of the class, not just the 21, so a property missed by the copy and
  // one copied too many both fail; the fields that are not copied must equal a default-constructed
  // record.
  for (const auto& property : QVClientTransInfo::Properties())
    EXPECT_EQ(State().oQvTransInfo->GetProperty(property.name), expected.GetProperty(property.name))
        << property.name;
}

}  // namespace
}  // namespace ccaddin::CreditCardCommon

// The card enquiry over the scripted controller: the request record, the
// switch's answers and special codes, the preconditions, the readers of the
// bitmaps, the local answer's attempt and the fuel-card checks of a fuel
// card's answer.
#include "payment_client/session/qvclient_card_enquiry.h"

#include <functional>
#include <string>
#include <vector>

#include "payment_client/operations/request_frame_testing.h"
#include "payment_client/session/fuel_route_testing.h"

namespace qvclient::testing {
namespace {

// Sent in clear in the request payload, but masked to its first six and last four digits
// (411111******1111) in the logged request line.
constexpr const char* kCard = "4111111111111111";
// The same card number as a track. In the logged request line the number is masked, and so are the
// nine digits after "=2812101", giving ";411111******1111=2812101*********?".
constexpr const char* kTrack = ";4111111111111111=2812101123456789?";
// The scheme name from the answer's field 7 follows this prefix, so a test can tell whose answer
// won, for example "VISA" from the switch or "fuelcard" from the fuel checks.
constexpr const char* kSucceeded = "CARD ENQUIRY SUCCEEDED. Card Scheme=";
constexpr const char* kFailed = "CARD ENQUIRY FAILED";
// Logged both for code 12100 and for code 15000 when no external reader is configured; the two
// cases differ only in the error line.
constexpr const char* kSwipeLine = "CARD ENQUIRY RESPONSE : Card must be swiped on till";

// A VISA credit card that may be used for sales and refunds.
const std::string kVisaAnswer = EnquiryAnswer({{0, "33"},
                                               {1, "3"},
                                               {2, "411111******1111"},
                                               {3, "2812"},
                                               {6, "C"},
                                               {7, "VISA"},
                                               {14, "A"},
                                               {16, "D"}});

// Every test starts logged in, so cases that do not set a precondition themselves reach the
// request; PreconditionsInOrder overrides the login state per case.
class CardEnquiryTest : public RequestFrameTest {
 protected:
  CardEnquiryTest() { LogIn(); }

  // The defaults are dipped, no card, no track and the credit class. Dipped is an entry whose
  // local answer is never tried (see LocalAnswerIsTriedFirst), so a default call always goes to
  // the switch.
  int32_t Enquire(QVCARDENQUIRY_DATAENTRY entry = QVCARDENQUIRY_DE_DIPPED,
                  const std::string& card = "", const std::string& track = "",
                  QVCARDENQUIRY_CARDCLASS card_class = QVCARDENQUIRY_CC_CREDIT) {
    return enquiry_.CardEnquiry(QVCARDENQUIRY_TM_CUSTOMERPRESENT, card, track, entry, card_class);
  }
  // Only the info-tagged lines; the last one or two hold the enquiry's outcome and the line logged
  // just before sending.
  std::vector<std::string> InfoLines() const { return LogLines(kInfoTag); }
  // Counts lines of every tag that contain the text anywhere, so a prefix such as "[FUEL CARD
  // ENQUIRY" matches both the request and the response lines.
  size_t Count(const std::string& line) const {
    size_t n = 0;
    for (const std::string& l : LogLines())
      if (l.find(line) != std::string::npos) ++n;
    return n;
  }

  // Shared by all cases of a test, so properties left by one answer stay visible to the next
  // enquiry unless the new answer overwrites them.
  QVClientCardEnquiry enquiry_;
};

// The payload is mode letter, entry letter, card, track and class letter. Modes 0, 1, 2 and 3 give
// P, M, E and C, and unknown 7 falls back to M. Entries 0 to 3 give K, S, D and C, and unknown 9
// falls back to K. Classes 0 and 6 give an empty letter, and classes 1, 2, 4 and 7 give C, D, P
// and T. The logged wording depends on card data: keyed with a card is "was keyed on till", keyed
// without one is "will be keyed on PED".
TEST_F(CardEnquiryTest, RequestRecords) {
  const struct {
    const char* why;
    int32_t mode;
    std::string card, track;
    int32_t entry, card_class;
    // An empty line skips the check of the logged send line, as in the unknown mode and entry
    // case.
    std::string payload, line;
  } cases[] = {
      {"keyed credit card", 0, kCard, "", 0, 1, "P,K,4111111111111111,,C",
       "TransactionMode=Customer Present, DataEntry=Card was keyed on till. Card=411111******1111"},
      {"unknown mode and entry", 7, kCard, "", 9, 2, "M,K,4111111111111111,,D", ""},
      {"gift card", 1, "", kTrack, 1, 6, "M,S,," + std::string(kTrack) + ",",
       "TransactionMode=Customer Not Present, DataEntry=Card was swiped on till. "
       "Track=;411111******1111=2812101*********?"},
      {"single purpose card", 2, "", "", 1, 0, "E,S,,,",
       "TransactionMode=Ecommerce, DataEntry=Card will be swiped on PED"},
      {"dipped", 0, "", "", 2, 1, "P,D,,,C",
       "TransactionMode=Customer Present, DataEntry=Card will be inserted on PED"},
      {"tapped top-up card", 3, "", "", 3, 7, "C,C,,,T",
       "TransactionMode=Continuous Order, DataEntry=Card will be tapped on PED"},
      {"petrol, loyalty and ATM letters", 0, "", "", 0, 4, "P,K,,,P",
       "TransactionMode=Customer Present, DataEntry=Card will be keyed on PED"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Cleared so the count below sees only this case's request, and not the calls from earlier
    // cases.
    control_->calls.clear();
    // Queues the switch's answer as packet type 5, the same type the request is sent with.
    Answer(5, kVisaAnswer);
    ASSERT_EQ(enquiry_.CardEnquiry(static_cast<QVCARDENQUIRY_TRANSACTIONMODE>(c.mode), c.card,
                                   c.track, static_cast<QVCARDENQUIRY_DATAENTRY>(c.entry),
                                   static_cast<QVCARDENQUIRY_CARDCLASS>(c.card_class)),
              0)
        << enquiry_.strErrorMessage();
    // One call per enquiry: the request is neither retried nor followed by a second packet.
    ASSERT_EQ(control_->calls.size(), 1u);
    const auto& call = control_->calls[0];
    EXPECT_EQ(call.payload, c.payload);
    EXPECT_EQ(call.packet_type, 5);
    EXPECT_EQ(call.timeout_type, 8);
    EXPECT_FALSE(call.tallomax);
    EXPECT_FALSE(call.retrying);
    EXPECT_EQ(call.header.packet_type, 5);
    EXPECT_EQ(call.header.client_id, "C7");
    EXPECT_EQ(call.header.merchant_id, "M100");
    if (!c.line.empty()) {
      // Second from last because the success line is logged after the answer. The card appears
      // masked here even though the payload sent it in clear.
      EXPECT_EQ(InfoLines().at(InfoLines().size() - 2),
                "ABOUT TO SEND CARD ENQUIRY REQUEST: " + c.line);
    }
    EXPECT_EQ(InfoLines().back(), std::string(kSucceeded) + "VISA");
  }
  // The loyalty and ATM letters, L and A, are not in the table above; both are checked with a
  // dipped card and no card data.
  for (QVCARDENQUIRY_CARDCLASS c : {QVCARDENQUIRY_CC_LOYALTY, QVCARDENQUIRY_CC_ATM}) {
    control_->calls.clear();
    Answer(5, kVisaAnswer);
    ASSERT_EQ(Enquire(QVCARDENQUIRY_DE_DIPPED, "", "", c), 0);
    EXPECT_EQ(control_->calls[0].payload, c == QVCARDENQUIRY_CC_LOYALTY ? "P,D,,,L" : "P,D,,,A");
  }
  EXPECT_TRUE(ErrorLines().empty());
}

// A 23-field answer fills every reader. In field order the fields are: allowed bits, data-field
// bits, card, expiry, start date, issue, class letter, scheme, name, currencies, DCC currencies,
// last reference, last date and last time. After those come the last response letter, the last
// date of use, the entry letter, the track, the three EMV values, the fuel product restriction and
// the flags.
TEST_F(CardEnquiryTest, AnswerFillsTheProperties) {
  Answer(5,
         "65536,3,411111******1111,2812,2001,02,P,VISA,J SMITH,826,978:840,77,20150301,"
         "101010,R,20150302,S,;411111******1111=2812?,VISA CREDIT,VISA PREF,A0000000031010,"
         "RESTRICT1,4");
  ASSERT_EQ(Enquire(), 0) << enquiry_.strErrorMessage();
  EXPECT_EQ(enquiry_.lAllowedTransactions(), 65536);
  EXPECT_EQ(enquiry_.lDataFields(), 3);
  EXPECT_EQ(enquiry_.strCardNumber(), "411111******1111");
  EXPECT_EQ(enquiry_.strExpiryDate(), "2812");
  EXPECT_EQ(enquiry_.strStartDate(), "2001");
  EXPECT_EQ(enquiry_.strIssueNo(), "02");
  EXPECT_EQ(enquiry_.lCardClass(), QVCARDENQUIRY_CC_PETROL);
  EXPECT_EQ(enquiry_.strSchemeName(), "VISA");
  EXPECT_EQ(enquiry_.strCardHolderName(), "J SMITH");
  EXPECT_EQ(enquiry_.strCurrencies(), "826");
  EXPECT_EQ(enquiry_.strDCCCurrencies(), "978:840");
  EXPECT_EQ(enquiry_.lLastTransactionRefNo(), 77);
  EXPECT_EQ(enquiry_.strLastTransactionDate(), "20150301");
  EXPECT_EQ(enquiry_.strLastTransactionTime(), "101010");
  // The letter "R" in field 14 maps to referred.
  EXPECT_EQ(enquiry_.lLastTransactionResponse(), QVCARDENQUIRY_LTR_REFERRED);
  EXPECT_EQ(enquiry_.strLastDateOfCardUse(), "20150302");
  // The entry comes from the answer's letter "S", not from the dipped entry passed in the request.
  EXPECT_EQ(enquiry_.lDataEntry(), QVCARDENQUIRY_DE_SWIPED);
  EXPECT_EQ(enquiry_.strTrackData(), ";411111******1111=2812?");
  EXPECT_EQ(enquiry_.strEmvApplicationLabel(), "VISA CREDIT");
  EXPECT_EQ(enquiry_.strEmvPreferredApplicationLabel(), "VISA PREF");
  EXPECT_EQ(enquiry_.strEmvApplicationIdentifier(), "A0000000031010");
  EXPECT_EQ(enquiry_.strPetrolProductRestriction(), "RESTRICT1");
  // Flags of 4 in field 22 set this property, as the Readers case for flags 4 also shows.
  QVCARDENQUIRY_CARDPROPERTIES print = QVCARDENQUIRY_CP_PRINTBUNKERTOTAL;
  EXPECT_TRUE(enquiry_.CardProperty(print));

  // 21 fields leave the restriction and the flags as they were.
  Answer(5, EnquiryAnswer({{6, "X"}, {16, "C"}}));
  ASSERT_EQ(Enquire(), 0) << enquiry_.strErrorMessage();
  // The letter "X" names no class and yields single purpose here, and "C" in field 16 means
  // tapped.
  EXPECT_EQ(enquiry_.lCardClass(), QVCARDENQUIRY_CC_SINGLEPURPOSE);
  EXPECT_EQ(enquiry_.lDataEntry(), QVCARDENQUIRY_DE_TAPPED);
  EXPECT_EQ(enquiry_.lLastTransactionResponse(), QVCARDENQUIRY_LTR_NONE);
  // An empty field 0 reads as 0.
  EXPECT_EQ(enquiry_.lAllowedTransactions(), 0) << "not a number";
  EXPECT_EQ(enquiry_.strPetrolProductRestriction(), "RESTRICT1");
  EXPECT_TRUE(enquiry_.CardProperty(print));
}

// The switch's answers that are not a card's, and the codes that send the
// card elsewhere.
TEST_F(CardEnquiryTest, FailuresAndSpecialCodes) {
  // The type is the answer's packet type; error_code is the code carried by a type 7 answer. The
  // result is the return value: 2 sends the card to the till's reader, 4 to the PIN pad, and 1 is
  // a plain failure.
  const struct {
    const char* why;
    int32_t type;
    std::string payload;
    int32_t error_code;
    bool external_swipe;
    int32_t result, code;
    std::string text, last_line;
  } cases[] = {
      {"20 fields", 5, EnquiryAnswer({}, 20), 0, false, 1, 30027,
       "Invalid number of fields in card enquiry response payload packet", kFailed},
      {"unsplittable", 5, "1,2,\"3", 0, false, 1, 30026,
       "Error breaking out card enquiry response payload packet", kFailed},
      {"swipe on the till", 7, "SWIPE", 12100, false, 2, 12100, "SWIPE", kSwipeLine},
      {"insert on the PIN pad", 7, "INSERT", 16800, false, 4, 16800, "INSERT",
       "CARD ENQUIRY RESPONSE : Card is a chip card and must be inserted on PED"},
      {"smart card silent", 7, "SILENT", 15000, false, 2, 15000, "SILENT", kSwipeLine},
      {"smart card silent, external reader", 7, "SILENT", 15000, true, 1, 15000, "SILENT", kFailed},
      {"another error", 7, "DECLINED", 11900, false, 1, 11900, "DECLINED", kFailed},
      {"closed", 18, "", 0, false, 1, 30001, "Connection to Quorvane closed", kFailed},
      {"unexpected", 9, "", 0, false, 1, 30002, "Got unexpected packet from Quorvane", kFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // An external reader turns the silent smart card code 15000 from "swipe on the till" (result
    // 2) into a failure (result 1).
    parms_->bExternalSwipe = c.external_swipe;
    Answer(c.type, c.payload, c.error_code);
    const size_t errors = ErrorLines().size();
    // A fresh object per case, so that no earlier error code or property can pass a check by
    // chance.
    QVClientCardEnquiry enquiry;
    EXPECT_EQ(enquiry.CardEnquiry(QVCARDENQUIRY_TM_CUSTOMERPRESENT, "", "", QVCARDENQUIRY_DE_DIPPED,
                                  QVCARDENQUIRY_CC_CREDIT),
              c.result);
    EXPECT_EQ(enquiry.lErrorCode(), c.code);
    EXPECT_EQ(enquiry.strErrorMessage(), c.text);
    // Every failure, including the special codes 2 and 4, logs exactly one error line built from
    // the same code and text that the object reports.
    EXPECT_EQ(ErrorLines().size(), errors + 1);
    EXPECT_EQ(ErrorLines().back(), ErrorLine(c.code, c.text));
    EXPECT_EQ(InfoLines().back(), c.last_line);
  }
  EXPECT_EQ(Count(kSucceeded), 0u);
}

// Each case fails every check that comes after the one it targets. For example, "not started" also
// sets not logged in and a broken link, so the expected code proves that the checks run in the
// order started, logged in, link intact, token offline.
TEST_F(CardEnquiryTest, PreconditionsInOrder) {
  const struct {
    const char* why;
    bool started, logged_in, intact, offline;
    std::string card;
    QVCARDENQUIRY_DATAENTRY entry;
    int32_t code;
    std::string text;
  } cases[] = {
      {"not started", false, false, false, true, "tok:1", QVCARDENQUIRY_DE_KEYED, 30003,
       "Communications object not created. Must start client"},
      {"not logged in", true, false, false, true, "tok:1", QVCARDENQUIRY_DE_KEYED, 30006,
       "Client not currently logged into Quorvane"},
      {"link closed", true, true, false, false, "tok:1", QVCARDENQUIRY_DE_KEYED, 30001,
       "Connection to Quorvane closed"},
      {"keyed token offline", true, true, true, true, "tok:1", QVCARDENQUIRY_DE_KEYED, 30258,
       "Token transaction not allowed in offline mode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // A null connection control stands for a client that was never started.
    QVClient::State().oConnectionControl = c.started ? control_ : nullptr;
    control_->logged_in = c.logged_in;
    control_->still_connected = c.intact;
    control_->offline = c.offline;
    // Card data saved before each enquiry; the check after the call shows that every precondition
    // failure wipes them.
    QVClient::gSaveCardData(kCard, kTrack);
    EXPECT_EQ(Enquire(c.entry, c.card), 1);
    EXPECT_EQ(enquiry_.lErrorCode(), c.code);
    EXPECT_EQ(enquiry_.strErrorMessage(), c.text);
    EXPECT_EQ(ErrorLines().back(), ErrorLine(c.code, c.text));
    EXPECT_EQ(InfoLines().back(), kFailed);
    std::string pan, track;
    QVClient::gGetSavedCardData(pan, track);
    EXPECT_EQ(pan + track, "") << "the saved card is gone";
  }
  // No precondition failure reaches the switch.
  EXPECT_TRUE(control_->calls.empty());
}

// Each case answers with 23 fields: its allowed bits at field 0, its data-field bits at 1, its
// class letter at 6 and its flags at 22. The class letter decides how the data-field bits are
// read: "P" uses the fuel readers, "C" the payment ones.
TEST_F(CardEnquiryTest, Readers) {
  using Check = std::function<void(QVClientCardEnquiry&)>;
  // Each cast turns a plain int into its enum, so out-of-range values such as -1, 10 and 14 can be
  // passed to the readers.
  const auto allowed = [](int32_t t) { return static_cast<QVCARDENQUIRY_ALLOWEDTRANSACTIONS>(t); };
  const auto field = [](int32_t f) { return static_cast<QVCARDENQUIRY_DATAFIELDS>(f); };
  const auto fuel = [](int32_t f) { return static_cast<QVCARDENQUIRY_PETROLDATAFIELDS>(f); };
  const struct {
    const char* why;
    std::string allowed_bits, data_fields, card_class, flags;
    Check check;
  } cases[] = {
      {"payment is bit 65536, not 512", "65536", "0", "C", "0",
       [&](QVClientCardEnquiry& e) {
         EXPECT_TRUE(e.IsTransactionTypeAllowed(QVCARDENQUIRY_AT_PAYMENT));
         EXPECT_FALSE(e.IsTransactionTypeAllowed(QVCARDENQUIRY_AT_SALE));
       }},
      {"bit 512 is no payment; sale to cheque are bits 1 to 256", "511", "0", "C", "0",
       [&](QVClientCardEnquiry& e) {
         EXPECT_FALSE(e.IsTransactionTypeAllowed(QVCARDENQUIRY_AT_PAYMENT));
         // 511 sets bits 1 to 256, one for each type 0 to 8.
         for (int32_t t = 0; t <= 8; ++t) EXPECT_TRUE(e.IsTransactionTypeAllowed(allowed(t)));
         EXPECT_FALSE(e.IsTransactionTypeAllowed(allowed(-1)));
         EXPECT_FALSE(e.IsTransactionTypeAllowed(allowed(10)));
       }},
      {"both expiry bits: optional wins", "0", "3", "C", "0",
       [&](QVClientCardEnquiry& e) {
         EXPECT_EQ(e.DataFieldRequirement(QVCARDENQUIRY_DF_EXIPRYDATE), QVCARDENQUIRY_RT_OPTIONAL);
         EXPECT_EQ(e.DataFieldRequirement(QVCARDENQUIRY_DF_STARTDATE),
                   QVCARDENQUIRY_RT_NOTREQUIRED);
       }},
      {"required bits of CV2 and reference text 4", "0", "268435968", "C", "0",
       [&](QVClientCardEnquiry& e) {
         EXPECT_EQ(e.DataFieldRequirement(QVCARDENQUIRY_DF_CV2), QVCARDENQUIRY_RT_REQUIRED);
         EXPECT_EQ(e.DataFieldRequirement(QVCARDENQUIRY_DF_REFERENCETEXT4),
                   QVCARDENQUIRY_RT_REQUIRED);
         EXPECT_EQ(e.DataFieldRequirement(field(-1)), QVCARDENQUIRY_RT_NOTREQUIRED);
         EXPECT_EQ(e.DataFieldRequirement(field(10)), QVCARDENQUIRY_RT_NOTREQUIRED);
       }},
      {"fuel fields; the supplementary id is never required", "0", "-1", "P", "0",
       [&](QVClientCardEnquiry& e) {
         // A data-field value of -1 sets every bit, so each fuel field 0 to 12 reads as optional,
         // while the supplementary id still reads as not required.
         for (int32_t f = 0; f <= 12; ++f)
           EXPECT_EQ(e.PetrolDataFieldRequirement(fuel(f)), QVCARDENQUIRY_RT_OPTIONAL);
         EXPECT_EQ(e.PetrolDataFieldRequirement(QVCARDENQUIRY_PDF_SUPPLEMENTARYID),
                   QVCARDENQUIRY_RT_NOTREQUIRED);
         EXPECT_EQ(e.PetrolDataFieldRequirement(fuel(-1)), QVCARDENQUIRY_RT_NOTREQUIRED);
         EXPECT_EQ(e.PetrolDataFieldRequirement(fuel(14)), QVCARDENQUIRY_RT_NOTREQUIRED);
       }},
      {"product validation required, hours engine run required", "0", "671088640", "P", "0",
       [&](QVClientCardEnquiry& e) {
         EXPECT_EQ(e.PetrolDataFieldRequirement(QVCARDENQUIRY_PDF_PRODUCTVALIDATION),
                   QVCARDENQUIRY_RT_REQUIRED);
         EXPECT_EQ(e.PetrolDataFieldRequirement(QVCARDENQUIRY_PDF_HOURSENGINERUN),
                   QVCARDENQUIRY_RT_REQUIRED);
         EXPECT_EQ(e.PetrolDataFieldRequirement(QVCARDENQUIRY_PDF_REFERENCETEXT2),
                   QVCARDENQUIRY_RT_NOTREQUIRED);
       }},
      {"fuel reference text 3 is bit 33554432", "0", "33554432", "P", "0",
       [&](QVClientCardEnquiry& e) {
         EXPECT_FALSE(e.ReferenceText1Numeric());
         EXPECT_TRUE(e.ReferenceText2Numeric());
         EXPECT_TRUE(e.ReferenceText3Numeric());
         EXPECT_TRUE(e.ReferenceText4Numeric());
         EXPECT_EQ(e.OdometerReadingUnit(), QVCARDENQUIRY_ODMR_KILOMETERS);
       }},
      {"fuel reference text 1, odometer in miles", "0", "4194560", "P", "0",
       [&](QVClientCardEnquiry& e) {
         EXPECT_TRUE(e.ReferenceText1Numeric());
         EXPECT_FALSE(e.ReferenceText3Numeric());
         EXPECT_EQ(e.OdometerReadingUnit(), QVCARDENQUIRY_ODMR_MILES);
       }},
      {"payment card reference texts", "0", "603979776", "C", "0",
       [&](QVClientCardEnquiry& e) {
         EXPECT_FALSE(e.ReferenceText1Numeric());
         EXPECT_FALSE(e.ReferenceText2Numeric());
         EXPECT_TRUE(e.ReferenceText3Numeric());
         EXPECT_TRUE(e.ReferenceText4Numeric());
       }},
      {"issue number and CV2 lengths, the first bit wins", "0", "192", "C", "0",
       [&](QVClientCardEnquiry& e) {
         EXPECT_EQ(e.IssueNumberLength(), 1);
         EXPECT_EQ(e.CV2NumberLength(), 0);
       }},
      {"two-digit issue number, CV2 of 4 and 6", "0", "10368", "C", "0",
       [&](QVClientCardEnquiry& e) {
         EXPECT_EQ(e.IssueNumberLength(), 2);
         EXPECT_EQ(e.CV2NumberLength(), 4);
       }},
      {"flags 4: print bunker total and PIN method 1", "0", "0", "P", "4",
       [&](QVClientCardEnquiry& e) {
         // Property 2 is the only one that flags 4 sets. The property is passed as a variable and
         // is checked to be unchanged after the call.
         for (int32_t p : {0, 1, 2, 3, -1}) {
           auto property = static_cast<QVCARDENQUIRY_CARDPROPERTIES>(p);
           EXPECT_EQ(e.CardProperty(property), p == 2) << p;
           EXPECT_EQ(property, p) << "never changed";
         }
         EXPECT_EQ(e.PinEncryptionMethod(), QVCARDENQUIRY_PIN_METHOD1);
       }},
      {"flags 67: international, bunker, other PIN method", "0", "0", "P", "67",
       [&](QVClientCardEnquiry& e) {
         QVCARDENQUIRY_CARDPROPERTIES international = QVCARDENQUIRY_CP_INTERNATIONALCARD;
         QVCARDENQUIRY_CARDPROPERTIES bunker = QVCARDENQUIRY_CP_BUNKERCARD;
         EXPECT_TRUE(e.CardProperty(international));
         EXPECT_TRUE(e.CardProperty(bunker));
         EXPECT_EQ(e.PinEncryptionMethod(), QVCARDENQUIRY_PIN_OTHER);
       }},
      {"no flags: no PIN method", "0", "0", "C", "0",
       [&](QVClientCardEnquiry& e) { EXPECT_EQ(e.PinEncryptionMethod(), QVCARDENQUIRY_PIN_NONE); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    Answer(5, EnquiryAnswer(
                  {{0, c.allowed_bits}, {1, c.data_fields}, {6, c.card_class}, {22, c.flags}}, 23));
    QVClientCardEnquiry enquiry;
    ASSERT_EQ(enquiry.CardEnquiry(QVCARDENQUIRY_TM_CUSTOMERPRESENT, "", "", QVCARDENQUIRY_DE_DIPPED,
                                  QVCARDENQUIRY_CC_CREDIT),
              0)
        << enquiry.strErrorMessage();
    c.check(enquiry);
  }
}

// Online with the local answer on: a keyed or swiped card is first tried
// against the offline configuration, which knows no card here: its failure
// is logged and the switch answers.
TEST_F(CardEnquiryTest, LocalAnswerIsTriedFirst) {
  // With the local answer on, only keyed or swiped cards that carry a number or a track are looked
  // up locally.
  parms_->bOfflineCardEnquiry = true;
  const struct {
    const char* why;
    QVCARDENQUIRY_DATAENTRY entry;
    std::string card, track;
    bool tried;
  } cases[] = {
      {"swiped", QVCARDENQUIRY_DE_SWIPED, "", kTrack, true},
      {"keyed", QVCARDENQUIRY_DE_KEYED, kCard, "", true},
      {"dipped", QVCARDENQUIRY_DE_DIPPED, kCard, kTrack, false},
      {"tapped", QVCARDENQUIRY_DE_TAPPED, kCard, kTrack, false},
      {"nothing to look up", QVCARDENQUIRY_DE_SWIPED, "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    control_->calls.clear();
    const size_t errors = ErrorLines().size();
    Answer(5, kVisaAnswer);
    ASSERT_EQ(Enquire(c.entry, c.card, c.track), 0) << enquiry_.strErrorMessage();
    EXPECT_EQ(control_->calls.size(), 1u) << "the switch answers";
    // A local lookup that is tried and finds no card adds exactly one error line, yet the enquiry
    // still succeeds through the switch.
    EXPECT_EQ(ErrorLines().size(), errors + (c.tried ? 1 : 0));
  }
}

// Fuel processing is on, and the fuel configuration has four flags: swiped registration, swiped
// odometer, bunker card and print bunker total.
class FuelCardEnquiryTest : public CardEnquiryTest {
 protected:
  FuelCardEnquiryTest() {
    parms_->bFuelProcessingEnabled = true;
    // The folder is a member, so it already exists when this constructor body writes the
    // configuration into it.
    parms_->strFuelConfigFileLocation = fuel_.path();
    WriteFuelConfig(fuel_.path(), {kFlagSwipedRegistration, kFlagSwipedOdometer, kFlagBunkerCard,
                                   kFlagPrintBunkerTotal});
  }
  // The switch's answer for a swiped fuel card.
  void AnswerFuelCard(const std::string& card = kFuelCard) {
    // A petrol-class swiped answer of 23 fields. Its data fields are 1 and its scheme is
    // "SWITCHFUEL", so values that differ afterwards come from the fuel checks.
    Answer(5, EnquiryAnswer({{0, "1"},
                             {1, "1"},
                             {2, card},
                             {6, "P"},
                             {7, "SWITCHFUEL"},
                             {16, "S"},
                             {17, ";" + card + "=2812101" + "0123456789?"}},
                            23));
  }

  testsupport::TempFolder fuel_;
};

TEST_F(FuelCardEnquiryTest, ChecksReplaceTheSwitchsTerms) {
  // The fuel checks replace the switch's data-field bits 1 with the bits 4, 6, 9 and 29, and its
  // scheme with "fuelcard". Bunker and print bunker total come from the configured flags;
  // international is not among them and stays false.
  AnswerFuelCard();
  ASSERT_EQ(Enquire(QVCARDENQUIRY_DE_SWIPED, "", kFuelTrack, QVCARDENQUIRY_CC_PETROL), 0)
      << enquiry_.strErrorMessage();
  // Registration and odometer optional, card verification, product validation.
  EXPECT_EQ(enquiry_.lDataFields(), Bits({4, 6, 9, 29}));
  EXPECT_EQ(enquiry_.PetrolDataFieldRequirement(QVCARDENQUIRY_PDF_REGNUMBER),
            QVCARDENQUIRY_RT_OPTIONAL);
  QVCARDENQUIRY_CARDPROPERTIES international = QVCARDENQUIRY_CP_INTERNATIONALCARD;
  QVCARDENQUIRY_CARDPROPERTIES bunker = QVCARDENQUIRY_CP_BUNKERCARD;
  QVCARDENQUIRY_CARDPROPERTIES print = QVCARDENQUIRY_CP_PRINTBUNKERTOTAL;
  EXPECT_FALSE(enquiry_.CardProperty(international));
  EXPECT_TRUE(enquiry_.CardProperty(bunker));
  EXPECT_TRUE(enquiry_.CardProperty(print));
  EXPECT_EQ(enquiry_.strSchemeName(), "fuelcard");
  EXPECT_EQ(enquiry_.strRegistration(), "");
  EXPECT_EQ(enquiry_.strSupplementaryId(), "");
  const std::vector<std::string> lines = InfoLines();
  ASSERT_GE(lines.size(), 5u);
  // The last five info lines: the masked fuel request, one line each for registration and mileage,
  // the summary of the checked answer and the success line naming the fuel scheme.
  EXPECT_EQ(std::vector<std::string>(lines.end() - 5, lines.end()),
            (std::vector<std::string>{
                "[FUEL CARD ENQUIRY REQ : ;700012******8901=2812101**********?]",
                "Reg=optional",
                "Mil=optional",
                "[FUEL CARD ENQUIRY RSP : SchemeName=fuelcard, DataFieldRequirements=" +
                    std::to_string(Bits({4, 6, 9, 29})) +
                    ", BunkerCard=True, InternationalCard=False, PrintBunkerTotal=True, "
                    "RegistrationNo=Required, Mileage=Required]",
                std::string(kSucceeded) + "fuelcard",
            }));
  EXPECT_TRUE(ErrorLines().empty());
}

TEST_F(FuelCardEnquiryTest, IgnoredChecksKeepTheSwitchsTerms) {
  // With the checks ignored, the switch's bits and scheme stay and no fuel request or response
  // line is logged.
  parms_->bIgnoreFuelChecks = true;
  AnswerFuelCard();
  ASSERT_EQ(Enquire(QVCARDENQUIRY_DE_SWIPED, "", kFuelTrack, QVCARDENQUIRY_CC_PETROL), 0);
  EXPECT_EQ(enquiry_.lDataFields(), 1);
  EXPECT_EQ(enquiry_.strSchemeName(), "SWITCHFUEL");
  EXPECT_EQ(Count("[FUEL CARD ENQUIRY"), 0u);

  parms_->bIgnoreFuelChecks = false;
  // With fuel processing off, the switch's data-field bits 1 also stay unchanged.
  parms_->bFuelProcessingEnabled = false;
  AnswerFuelCard();
  ASSERT_EQ(Enquire(QVCARDENQUIRY_DE_SWIPED, "", kFuelTrack, QVCARDENQUIRY_CC_PETROL), 0);
  EXPECT_EQ(enquiry_.lDataFields(), 1);
}

TEST_F(FuelCardEnquiryTest, RefusedCardFails) {
  // The switch answers with success, but the fuel checks refuse this number: the enquiry returns 1
  // with code 11900 and logs one error line.
  AnswerFuelCard("6999990000000001");
  EXPECT_EQ(Enquire(QVCARDENQUIRY_DE_SWIPED, "", kFuelTrack, QVCARDENQUIRY_CC_PETROL), 1);
  EXPECT_EQ(enquiry_.lErrorCode(), 11900);
  EXPECT_EQ(enquiry_.strErrorMessage(), "CARD NOT SUPPORTED");
  EXPECT_EQ(ErrorLines(), std::vector<std::string>{ErrorLine(11900, "CARD NOT SUPPORTED")});
  EXPECT_EQ(InfoLines().back(), kFailed);
}

}  // namespace
}  // namespace qvclient::testing

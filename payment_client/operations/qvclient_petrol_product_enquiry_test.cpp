/*
 * Tests the petrol product enquiry against fuel configuration files for one card, written to a
 * temporary folder. It covers how each entry method builds the check record, the keyed and swiped
 * lists and their masked log lines, and product-map substitution with its fallback when the map
 * cannot be read. It also walks the frame and fuel checks in order, expecting one error line per
 * failure while the earlier answer stays untouched. No case sends anything to the switch.
 */
#include "payment_client/operations/qvclient_petrol_product_enquiry.h"

#include <filesystem>
#include <functional>
#include <string>

#include "payment_client/cards/fuel_cfg_testing.h"
#include "payment_client/operations/request_frame_testing.h"
#include "tests/support/temp_folder.h"

namespace qvclient::testing {
namespace {

// These are the separators inside a product list; Shown prints them as <FS> and <RS>.
const std::string FS(1, 28), RS(1, 30);

// Card type 10 covers 7000...; a swiped card's restriction code stands at
// offset 24 of its track.
constexpr const char* kCard = "7000120345678901";
constexpr const char* kTrack = ";7000120345678901=28121010000056789?";
// This is kTrack as the log shows it: the card number keeps its first six and last four digits,
// and the rest is masked.
constexpr const char* kMaskedTrack = ";700012******8901=2812101**********?";

std::string Entry(const std::string& code, const std::string& description, const std::string& plu,
                  const std::string& fields) {
  // Each of the four fields is closed by FS, and RS then closes the entry. For example,
  // Entry("007", "DIESEL", "P7", "5") gives "007<FS>DIESEL<FS>P7<FS>5<FS><RS>".
  return code + FS + description + FS + plu + FS + fields + FS + RS;
}
const std::string kDiesel = Entry("007", "DIESEL", "P7", "5");
const std::string kLpg = Entry("012", "LPG", "P12", "4");
const std::string kAdBlue = Entry("009", "ADBLUE", "P9", "4");

// A list as the log shows it.
std::string Shown(const std::string& list) {
  std::string shown;
  for (char c : list) shown += c == FS[0] ? "<FS>" : c == RS[0] ? "<RS>" : std::string(1, c);
  return shown;
}

class PetrolProductEnquiryTest : public RequestFrameTest {
 protected:
  // Each test starts logged in, with fuel processing on and the fuel folder holding one card's
  // files.
  PetrolProductEnquiryTest() {
    LogIn();
    parms_->bFuelProcessingEnabled = true;
    parms_->strFuelConfigFileLocation = fuel_.path();
    WriteOneFuelCardFiles(fuel_.path());
  }
  void WriteMap(const std::string& text) {
    // The map goes into the fixture's config folder, which the enquiry finds through
    // strConfigFileLocation.
    testsupport::WriteText(config_folder_ / "FuelProductMap.ini", text);
  }
  // The default restriction "3" allows diesel and AdBlue for this card.
  int32_t Keyed(const std::string& restriction = "3") {
    enquiry_.lDataEntry = QVPETROLPRODUCT_DE_KEYED;
    enquiry_.strCardNumber = kCard;
    enquiry_.strProductRestriction = restriction;
    return enquiry_.ProductEnquiry();
  }

  testsupport::TempFolder fuel_;
  QVClientPetrolProductEnquiry enquiry_;
};

TEST_F(PetrolProductEnquiryTest, RecordForTheChecksByEntryMethod) {
  enquiry_.strCardNumber = kCard;
  enquiry_.strTrackData = kTrack;
  enquiry_.strProductRestriction = "3";
  const struct {
    int32_t entry;
    QVTRANSINFO_DATAENTRY record_entry;
    std::string pan, track, restriction;
  } cases[] = {
      {0, QVTRANSINFO_DE_KEYED, kCard, "", "3"},      {1, QVTRANSINFO_DE_SWIPED, "", kTrack, ""},
      {2, QVTRANSINFO_DE_DIPPED, kCard, kTrack, ""},  {3, QVTRANSINFO_DE_DIPPED, kCard, kTrack, ""},
      {-1, QVTRANSINFO_DE_DIPPED, kCard, kTrack, ""},
  };
  for (const auto& c : cases) {
    enquiry_.lDataEntry = static_cast<QVPETROLPRODUCT_DATAENTRY>(c.entry);
    const QVClientTransInfo record = enquiry_.CheckRecord();
    EXPECT_EQ(record.lDataEntry, c.record_entry) << c.entry;
    EXPECT_EQ(record.strPAN, c.pan) << c.entry;
    EXPECT_EQ(record.strTrack2Data, c.track) << c.entry;
    EXPECT_EQ(record.strProductRestriction, c.restriction) << c.entry;
  }
}

TEST_F(PetrolProductEnquiryTest, KeyedAndSwipedListsWithMaskedLogLines) {
  ASSERT_EQ(Keyed(), 0) << enquiry_.strErrorMessage();
  EXPECT_EQ(enquiry_.strProductInfo(), kDiesel + kAdBlue);
  EXPECT_EQ(enquiry_.lProductCount(), 2);
  // An empty restriction leaves only diesel, as the failure message notes.
  ASSERT_EQ(Keyed(""), 0) << "restriction 00000 is not allowed group 4";
  EXPECT_EQ(enquiry_.strProductInfo(), kDiesel);

  enquiry_.lDataEntry = QVPETROLPRODUCT_DE_SWIPED;
  enquiry_.strTrackData = kTrack;
  // The swiped card takes its restriction from the track, which here allows all three products.
  ASSERT_EQ(enquiry_.ProductEnquiry(), 0) << enquiry_.strErrorMessage();
  EXPECT_EQ(enquiry_.strProductInfo(), kDiesel + kLpg + kAdBlue);
  EXPECT_EQ(enquiry_.lProductCount(), 3);

  // Keyed enquiries log the masked number, and the swiped one logs the masked track.
  EXPECT_EQ(
      LogLines(kInfoTag),
      (std::vector<std::string>{
          "[OFFLINE FUEL PRODUCT ENQUIRY : 700012******8901]",
          "[OFFLINE FUEL PRODUCT RESPONSE : ProductCount=2, ProductInfo=" +
              Shown(kDiesel + kAdBlue) + "]",
          "[OFFLINE FUEL PRODUCT ENQUIRY : 700012******8901]",
          "[OFFLINE FUEL PRODUCT RESPONSE : ProductCount=1, ProductInfo=" + Shown(kDiesel) + "]",
          std::string("[OFFLINE FUEL PRODUCT ENQUIRY : ") + kMaskedTrack + "]",
          "[OFFLINE FUEL PRODUCT RESPONSE : ProductCount=3, ProductInfo=" +
              Shown(kDiesel + kLpg + kAdBlue) + "]",
      }));
  EXPECT_TRUE(ErrorLines().empty());
  EXPECT_TRUE(control_->calls.empty()) << "nothing goes to the switch";
}

TEST_F(PetrolProductEnquiryTest, ProductMapGivesTheTillsCodes) {
  enquiry_.lDataEntry = QVPETROLPRODUCT_DE_SWIPED;
  enquiry_.strTrackData = kTrack;
  // 012 maps to GAS. 099 matches no product, so only LPG's code changes and the count stays 3.
  WriteMap("[MAPPING]\r\nCount=2\r\n1=012,GAS\r\n2=099,NONE\r\n");
  ASSERT_EQ(enquiry_.ProductEnquiry(), 0) << enquiry_.strErrorMessage();
  EXPECT_EQ(enquiry_.strProductInfo(), kDiesel + Entry("GAS", "LPG", "P12", "4") + kAdBlue);
  EXPECT_EQ(enquiry_.lProductCount(), 3);

  // A map that cannot be read is logged, and the own codes go out.
  parms_->strConfigFileLocation = "";
  ASSERT_EQ(enquiry_.ProductEnquiry(), 0) << enquiry_.strErrorMessage();
  EXPECT_EQ(enquiry_.strProductInfo(), kDiesel + kLpg + kAdBlue);
  ASSERT_EQ(ErrorLines().size(), 1u);
  EXPECT_TRUE(ErrorLines()[0].starts_with(
      "Error Code=30000, Error Message=TQvFuelProductMap.ReadConfiguration() Failed - "))
      << ErrorLines()[0];
  EXPECT_EQ(enquiry_.lErrorCode(), 0);
}

TEST_F(PetrolProductEnquiryTest, ChecksInOrderAndFailuresLoggedOnce) {
  // This first keyed success sets the list and the count of 2, which every failure case below must
  // leave unchanged.
  ASSERT_EQ(Keyed(), 0);
  const std::string list = enquiry_.strProductInfo();
  const struct {
    const char* why;
    std::function<void()> set;
    int32_t code;
    std::string text;
  } cases[] = {
      {"not started, fuel off", [&] { NotStarted(); }, 30003,
       "Communications object not created. Must start client"},
      {"not logged in, link closed",
       [&] {
         QVClient::State().oConnectionControl = control_;
         control_->logged_in = false;
         control_->CloseLink();
       },
       30006, "Client not currently logged into Quorvane"},
      {"link closed", [&] { LogIn(); }, 30001, "Connection to Quorvane closed"},
      {"fuel processing off",
       [&] {
         control_->still_connected = true;
         parms_->strFuelConfigFileLocation = "/no/such/folder";
       },
       30232, "Client not enabled for fuel processing"},
      {"no prod.csv",
       [&] {
         parms_->bFuelProcessingEnabled = true;
         parms_->strFuelConfigFileLocation = fuel_.path();
         // Removing prod.csv makes the file checks fail with 30218. Its text is not compared.
         std::filesystem::remove(fuel_ / "prod.csv");
       },
       30218, ""},
  };
  // Fuel processing is off from the start, so the first case shows that the started state is
  // checked before fuel processing.
  parms_->bFuelProcessingEnabled = false;
  size_t lines = 0;
  // Each case builds on the state the previous one left, so each failure reaches one check further
  // down the order.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    c.set();
    const size_t info = LogLines(kInfoTag).size();
    EXPECT_EQ(Keyed(), 1);
    EXPECT_EQ(enquiry_.lErrorCode(), c.code);
    if (!c.text.empty()) {
      EXPECT_EQ(enquiry_.strErrorMessage(), c.text);
    }
    ASSERT_EQ(ErrorLines().size(), ++lines);
    EXPECT_EQ(ErrorLines().back(), ErrorLine(enquiry_.lErrorCode(), enquiry_.strErrorMessage()));
    // Only the checks of the files start with the information line.
    EXPECT_EQ(LogLines(kInfoTag).size(), info + (c.code == 30218 ? 1 : 0));
    EXPECT_EQ(enquiry_.strProductInfo(), list);
    EXPECT_EQ(enquiry_.lProductCount(), 2);
  }
}

}  // namespace
}  // namespace qvclient::testing

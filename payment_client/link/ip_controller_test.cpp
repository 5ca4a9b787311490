/*
 * Tests the IP fallback of TQvClientIPController against a real INI file in a temporary folder.
 * Each test writes the [IP FALLBACK] section, initialises the controller with addresses A, B and C
 * on ports 1001 to 1003, and then checks two things: the connection order from
 * GetConnectionDetails, and the section's IPAddress and CurrentTransactionCount read back from
 * disk. Calls to SetConnectionDetails and IncrementFallbackCounter between initialisations stand
 * in for connections and confirmed transactions. Later checks in a test rely on what earlier calls
 * wrote.
 */
#include "payment_client/link/ip_controller.h"

#include <gtest/gtest.h>

#include "tests/support/temp_folder.h"

namespace qvclient {
namespace {

constexpr const char* kIni = "QvClientConfig.ini";

class IPControllerTest : public ::testing::Test {
 protected:
  void WriteIni(const std::string& fallback_section) {
    // Each call replaces the whole file, so a loop case never sees the previous case's values; the
    // [GENERAL] section always comes before the fallback section.
    testsupport::WriteText(folder_ / kIni,
                           "[GENERAL]\r\nKeep=1\r\n[IP FALLBACK]\r\n" + fallback_section);
  }
  // A fresh TKvIniFile per call reads what the controller wrote to disk, not what it holds.
  // "<missing>" is passed as the default value, so an empty result means the key is present with
  // no value.
  std::string Value(const char* key) {
    common::TKvIniFile ini;
    ini.strIniFileDir = folder_.path();
    ini.strIniFileName = kIni;
    return ini.GetINIString("IP FALLBACK", key, "<missing>", 10000);
  }
  // Ports 1001, 1002 and 1003 pair with A, B and C, so the order string shows which port went with
  // which address; `second` lets a test blank the second address.
  void Initialise(int32_t index = 0, bool force = false, const std::string& second = "B") {
    controller_.InitialiseController("A", second, "C", 1001, 1002, 1003, folder_.path(), kIni,
                                     index, force);
  }
  // Example: with B recorded as the fallback this gives "B:1002 C:1003 A:1001"; an unfilled slot
  // shows as ":0", as after naming a single server.
  std::string Order() {
    common::TConnectionInfo info;
    controller_.GetConnectionDetails(info);
    return info.strIPAddress1 + ":" + std::to_string(info.lIPPortNo1) + " " + info.strIPAddress2 +
           ":" + std::to_string(info.lIPPortNo2) + " " + info.strIPAddress3 + ":" +
           std::to_string(info.lIPPortNo3);
  }

  testsupport::TempFolder folder_;
  TQvClientIPController controller_;
};

// Each case writes its section and initialises once. The expected order shows which address leads,
// and address_after and count_after show whether initialisation rewrote the section. A count equal
// to the maximum (10 of 10) resets to A with count 0. A maximum that is 0, absent or not a number
// turns the fallback off, as does an unknown address D. Enabled=FALSE leaves the file as written.
TEST_F(IPControllerTest, OrderOfAddressesFromTheRecordedFallback) {
  struct Case {
    const char* section;
    const char* order;
    const char* address_after;
    const char* count_after;
    const char* reason;
  } cases[] = {
      {"Enabled=TRUE\r\nMaxTransactions=10\r\nIPAddress=B\r\nCurrentTransactionCount=3\r\n",
       "B:1002 C:1003 A:1001", "B", "3", "fallback to the second address, count below the maximum"},
      {"Enabled=true\r\nMaxTransactions=10\r\nIPAddress=C\r\nCurrentTransactionCount=0\r\n",
       "C:1003 A:1001 B:1002", "C", "0", "fallback to the third; the flag matches in any case"},
      {"Enabled=TRUE\r\nMaxTransactions=10\r\nIPAddress=B\r\nCurrentTransactionCount=10\r\n",
       "A:1001 B:1002 C:1003", "", "0", "maximum reached: first address again, fallback reset"},
      {"Enabled=TRUE\r\nMaxTransactions=0\r\nIPAddress=B\r\nCurrentTransactionCount=0\r\n",
       "A:1001 B:1002 C:1003", "", "0", "a maximum of 0 never uses the fallback"},
      {"Enabled=TRUE\r\nIPAddress=B\r\nCurrentTransactionCount=0\r\n", "A:1001 B:1002 C:1003", "",
       "0", "no maximum reads as 0"},
      {"Enabled=TRUE\r\nMaxTransactions=ten\r\nIPAddress=B\r\nCurrentTransactionCount=0\r\n",
       "A:1001 B:1002 C:1003", "", "0", "a maximum that is not a number reads as 0"},
      {"Enabled=TRUE\r\nMaxTransactions=10\r\nIPAddress=D\r\nCurrentTransactionCount=1\r\n",
       "A:1001 B:1002 C:1003", "", "0", "a recorded address no longer configured is forgotten"},
      {"Enabled=FALSE\r\nMaxTransactions=10\r\nIPAddress=B\r\nCurrentTransactionCount=3\r\n",
       "A:1001 B:1002 C:1003", "B", "3", "disabled: always in order, and the file is left alone"},
  };
  for (const auto& k : cases) {
    WriteIni(k.section);
    Initialise();
    EXPECT_EQ(Order(), k.order) << k.reason;
    EXPECT_EQ(Value("IPAddress"), k.address_after) << k.reason;
    EXPECT_EQ(Value("CurrentTransactionCount"), k.count_after) << k.reason;
  }
}

// Follows one fallback through its life with MaxTransactions=3. Connecting to B records it at
// count 0, and two confirmations make the count 2. The next start leads with B, and a third
// confirmation reaches 3, so the start after that returns to A and clears the address.
TEST_F(IPControllerTest, ConnectionsAndConfirmationsMoveTheFallback) {
  WriteIni("Enabled=TRUE\r\nMaxTransactions=3\r\n");
  Initialise();
  EXPECT_EQ(Order(), "A:1001 B:1002 C:1003");
  // The section has no IPAddress yet; connecting to an address other than the first records it and
  // starts its count at 0.
  controller_.SetConnectionDetails("B");
  EXPECT_EQ(Value("IPAddress"), "B");
  EXPECT_EQ(Value("CurrentTransactionCount"), "0");
  controller_.IncrementFallbackCounter();
  controller_.IncrementFallbackCounter();
  EXPECT_EQ(Value("CurrentTransactionCount"), "2");

  // The next start tries B first; connecting to B again keeps its count.
  Initialise();
  EXPECT_EQ(Order(), "B:1002 C:1003 A:1001");
  controller_.SetConnectionDetails("B");
  // B is already the recorded address, so reconnecting to it keeps the count of 2 instead of
  // restarting it.
  EXPECT_EQ(Value("CurrentTransactionCount"), "2");
  controller_.IncrementFallbackCounter();

  // Three confirmations reach the maximum: the next start goes back to A.
  Initialise();
  EXPECT_EQ(Order(), "A:1001 B:1002 C:1003");
  EXPECT_EQ(Value("IPAddress"), "");

  // Connected to the first address: confirmations do not count, and a
  // recorded fallback is cleared.
  controller_.SetConnectionDetails("C");
  // Connecting to C records C; connecting to A next clears it, and a confirmation while on A
  // leaves the count at 0.
  EXPECT_EQ(Value("IPAddress"), "C");
  controller_.SetConnectionDetails("A");
  EXPECT_EQ(Value("IPAddress"), "");
  controller_.IncrementFallbackCounter();
  EXPECT_EQ(Value("CurrentTransactionCount"), "0");

  controller_.SetConnectionDetails("B");
  // ResetFallbackSettings clears the recorded address even straight after connecting to B.
  controller_.ResetFallbackSettings();
  EXPECT_EQ(Value("IPAddress"), "");
}

// With an empty second address the second slot takes A's address and port, giving "A:1001 A:1001
// C:1003". The recorded B matches no configured address and is not tried first, and a link
// reporting A is treated as being on the first address.
TEST_F(IPControllerTest, EmptySecondAddressIsTheFirst) {
  WriteIni("Enabled=TRUE\r\nMaxTransactions=3\r\nIPAddress=B\r\nCurrentTransactionCount=1\r\n");
  Initialise(0, false, "");
  EXPECT_EQ(Order(), "A:1001 A:1001 C:1003");
  controller_.SetConnectionDetails("A");  // what the link reports for the second address
  EXPECT_EQ(Value("IPAddress"), "");
  controller_.IncrementFallbackCounter();
  EXPECT_EQ(Value("CurrentTransactionCount"), "0");
}

// The index names one server, with 2 giving B and 3 giving C. Without force only that server is
// filled in, and the section is neither read nor written. With force it is written as the fallback
// at count 0 and leads the order.
TEST_F(IPControllerTest, NamedAndForcedServers) {
  // Named without force: that server alone, no fallback, the file not read.
  WriteIni("Enabled=TRUE\r\nMaxTransactions=10\r\nIPAddress=C\r\nCurrentTransactionCount=1\r\n");
  Initialise(2, false);
  EXPECT_EQ(Order(), "B:1002 :0 :0");
  controller_.SetConnectionDetails("B");
  EXPECT_EQ(Value("IPAddress"), "C");

  // Forced: recorded as the fallback at once and tried first.
  Initialise(2, true);
  EXPECT_EQ(Value("IPAddress"), "B");
  EXPECT_EQ(Value("CurrentTransactionCount"), "0");
  EXPECT_EQ(Order(), "B:1002 C:1003 A:1001");

  // Disabled: a forced server's address is the only write.
  WriteIni("Enabled=no\r\nMaxTransactions=10\r\nCurrentTransactionCount=7\r\n");
  Initialise(3, true);
  EXPECT_EQ(Value("IPAddress"), "C");
  EXPECT_EQ(Value("CurrentTransactionCount"), "7");
  EXPECT_EQ(Order(), "A:1001 B:1002 C:1003");
}

}  // namespace
}  // namespace qvclient

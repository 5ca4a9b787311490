/*
 * Tests the ProgID registry both directly through QvClientClasses() and through the built shared
 * library loaded by InProcessServer. Every object is driven only through the late-bound Dispatch
 * interface: Put and Get by member name, Call with an argument vector, and IdOfName for dispatch
 * ids. The checks cover name lookup in any letter case, values converted to a property's type,
 * by-reference arguments written back into the caller's vector, and each dispatch error code. Most
 * request classes run with no started client, so they report 30003. The login test changes
 * module-wide state and the crypto library, and it restores both at its end.
 */
#include "payment_client/session/qvclient_classes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/encryption.h"
#include "payment_client/link/client_parms.h"
#include "payment_client/link/qvclient_module.h"
#include "payment_client/record/trans_info.h"
#include "payment_client/record/trans_info_enums.h"
#include "platform/automation/class_registry.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/member_table.h"
#include "tests/support/crypto_library.h"
#include "tests/support/temp_folder.h"

namespace qvclient {
namespace {

using platform::Result;
using platform::automation::Dispatch;
using platform::automation::Variant;
namespace automation = platform::automation;

// Creates through the registry. On failure it records a non-fatal error with the status text and
// returns nullptr. gtest's ASSERT macros only work in functions returning void, so each caller
// follows with ASSERT_NE to stop its own test.
std::unique_ptr<Dispatch> CreateOrFail(const char* prog_id) {
  Result<std::unique_ptr<Dispatch>> created = QvClientClasses().Create(prog_id);
  EXPECT_TRUE(created.ok()) << prog_id << ": " << created.status().ToString();
  return created.ok() ? std::move(*created) : nullptr;
}

TEST(QvClientClassesTest, RegistersEachCreatableClassByProgId) {
  // The expected list is in registration order, so it must change whenever a line in the registry
  // is added, removed or moved.
  EXPECT_EQ(QvClientClasses().ProgIds(),
            (std::vector<std::string>{"QVClient2.QVClientParms",
                                      "QVClient2.QVClientTransInfo",
                                      "QVClient2.QVClientEmvForceOnline",
                                      "QVClient2.TQVOfflineStatus",
                                      "QVClient2.TQVSubmitOfflineTransactions",
                                      "QVClient2.QVClientPetrolProductInfo",
                                      "QVClient2.QVClientLogin",
                                      "QVClient2.QVClientPasswordUpdate",
                                      "QVClient2.QVClientReceiptInfo",
                                      "QVClient2.QVClientDccEnquiry",
                                      "QVClient2.QvClientDccPrompt",
                                      "QVClient2.TQvBatchPacket",
                                      "QVClient2.QVClientBatch",
                                      "QVClient2.QVClientReport",
                                      "QVClient2.QVClientPetrolProductEnquiry",
                                      "QVClient2.QVClientFuelCardBalance",
                                      "QVClient2.QVClientPinVerification",
                                      "QVClient2.QVClientActivation",
                                      "QVClient2.QVClientTerminateClient",
                                      "QVClient2.QVClientTerminateServer",
                                      "QVClient2.QVClientStartQuorvane",
                                      "QVClient2.QVClientRemoveCard",
                                      "QVClient2.QVClientClearFallback",
                                      "QVClient2.QVClientCardReaderStatus",
                                      "QVClient2.QVClientArchive",
                                      "QVClient2.QVClientFetchFile",
                                      "QVClient2.QVClientEVoucher",
                                      "QVClient2.QVClientSchemeInfo",
                                      "QVClient2.QVClientCardEnquiry",
                                      "QVClient2.QVClientStartTransaction",
                                      "QVClient2.QVClientTransaction",
                                      "QVClient2.QVClientPreAuthInfo",
                                      "QVClient2.QVClientGratuity",
                                      "QVClient2.QVClientTransactionLimits",
                                      "QVClient2.QVClientCardToken",
                                      "QVClient2.QVClientTfsSave",
                                      "QVClient2.QVClientTfsReceiptInfo",
                                      "QVClient2.QVClientTfsConfirm",
                                      "QVClient2.QVClientTfsRefundData",
                                      "QVClient2.QVClientGiftCardAdmin",
                                      "QVClient2.QVClientTopUpEnquiry",
                                      "QVClient2.QVClientTopupAuthorisation",

                                      "QVClient2.QVClientConfirmTransaction",
                                      "QVClient2.QVClientSession",
                                      "QVClient2.THex",
                                      "QVClient2.TQvEncryptionKeyFile"}));
  // Lower-case, upper-case and mixed forms of registered ids must all create an object, which
  // shows lookup ignores case.
  for (const char* prog_id : {"qvclient2.qvclientparms", "QVCLIENT2.QVCLIENTEMVFORCEONLINE",
                              "QVClient2.tqvofflinestatus"})
    EXPECT_NE(CreateOrFail(prog_id), nullptr) << "in any letter case";
  // An unregistered id gives a failed Result with kNotRegistered, not a null object.
  EXPECT_EQ(QvClientClasses().Create("QVClient2.QVClientNothing").status().code(),
            automation::kNotRegistered);
}

// The receipt information's error properties may be written; the prompt's
// answer may not.
TEST(QvClientClassesTest, ReceiptInfoAndDccPromptByName) {
  std::unique_ptr<Dispatch> info = CreateOrFail("QVClient2.QVClientReceiptInfo");
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(info->Put("strErrorMessage", Variant("cleared")).ok());
  // Member names also ignore case: the value put under "LERRORCODE" is read back under
  // "lErrorCode" below.
  EXPECT_TRUE(info->Put("LERRORCODE", Variant(int32_t{12})).ok());
  EXPECT_TRUE(info->Put("lCardClass", Variant(int32_t{1})).ok());
  EXPECT_EQ(*info->Get("strErrorMessage"), Variant("cleared"));
  EXPECT_EQ(*info->Get("lErrorCode"), Variant(int32_t{12}));

  std::unique_ptr<Dispatch> prompt = CreateOrFail("QVClient2.QvClientDccPrompt");
  ASSERT_NE(prompt, nullptr);
  // Dispatch ids follow the order of members in the interface, so adding or reordering members
  // changes the ids these tests expect.
  EXPECT_EQ(*prompt->IdOfName("lResponseCode"), 3);
  EXPECT_EQ(prompt->Put("lResponseCode", Variant(int32_t{1})).code(), automation::kReadOnly);
  // The text "1.5" is converted on Put to the property's double type, so it reads back as the
  // number 1.5.
  EXPECT_TRUE(prompt->Put("dExchangeRate", Variant("1.5")).ok());
  EXPECT_EQ(*prompt->Get("dExchangeRate"), Variant(1.5));
}

// The fuel classes by name: the PIN check's answer passed by reference, its
// result read-only; the enquiry's entry method written as a number.
TEST(QvClientClassesTest, FuelClassesByName) {
  std::unique_ptr<Dispatch> pin = CreateOrFail("QVClient2.QVClientPinVerification");
  ASSERT_NE(pin, nullptr);
  // The argument vector is a named lvalue because Call writes by-reference arguments back into it.
  std::vector<Variant> answer = {Variant("B")};
  EXPECT_EQ(*pin->Call("BreakOutPayLoad", answer), Variant(int32_t{0}));
  EXPECT_EQ(*pin->Get("lResponseCode"), Variant(int32_t{2}));
  // The result of the PIN check can be read but not put.
  EXPECT_EQ(pin->Put("lResponseCode", Variant(int32_t{0})).code(), automation::kReadOnly);
  EXPECT_EQ(*pin->IdOfName("BreakOutPayLoad"), 2);

  std::unique_ptr<Dispatch> enquiry = CreateOrFail("QVClient2.QVClientPetrolProductEnquiry");
  ASSERT_NE(enquiry, nullptr);
  // The entry method is stored as a number and reads back unchanged.
  EXPECT_TRUE(enquiry->Put("lDataEntry", Variant(int32_t{1})).ok());
  EXPECT_EQ(*enquiry->Get("lDataEntry"), Variant(int32_t{1}));
  EXPECT_EQ(*enquiry->IdOfName("strTrackData"), 8);

  std::unique_ptr<Dispatch> balance = CreateOrFail("QVClient2.QVClientFuelCardBalance");
  ASSERT_NE(balance, nullptr);
  EXPECT_EQ(*balance->IdOfName("lTransactionReference"), 5);
}

// Late bound, the start method takes the settings as an object and the
// e-voucher lookup writes its texts back into the caller's arguments.
TEST(QvClientClassesTest, StartQuorvaneAndEVoucherByName) {
  std::unique_ptr<Dispatch> start = CreateOrFail("QVClient2.QVClientStartQuorvane");
  ASSERT_NE(start, nullptr);
  // The unique_ptr converts to a shared_ptr so the settings object can be carried inside a Variant
  // as the first argument.
  std::shared_ptr<Dispatch> parms = CreateOrFail("QVClient2.QVClientParms");
  EXPECT_EQ(*start->Call("StartQuorvane", {Variant(parms), "M1", "C1", "pw", "db", "dbpw", "pp"}),
            Variant(int32_t{0}));
  EXPECT_EQ(*start->Get("lResponseType"), Variant(int32_t{0}));

  std::unique_ptr<Dispatch> vouchers = CreateOrFail("QVClient2.QVClientEVoucher");
  ASSERT_NE(vouchers, nullptr);
  // Five arguments, the last three empty texts that the call may fill. With no data it returns 1
  // and leaves the error text checked below.
  std::vector<Variant> args = {int32_t{0}, "pan", "", "", ""};
  EXPECT_EQ(*vouchers->Call("GetEVoucherInfo", args), Variant(int32_t{1}));
  EXPECT_EQ(*vouchers->Get("strErrorMessage"), Variant("Error getting EVoucher info line 0"));
}

// QVClientParms reached by name: its one property table, in interface order
// after SetSettingsFromConfigFile, each value converted to the property's type.
TEST(QvClientClassesTest, ParmsPropertiesAreReachedByName) {
  std::unique_ptr<Dispatch> parms = CreateOrFail("QVClient2.QVClientParms");
  ASSERT_NE(parms, nullptr);
  // The method takes id 0 and the properties start at 1. The last property's id therefore equals
  // Properties().size(), and the upper-case spelling still resolves to it.
  EXPECT_EQ(*parms->IdOfName("SetSettingsFromConfigFile"), 0);
  EXPECT_EQ(*parms->IdOfName("strIPAddress1"), 1);
  EXPECT_EQ(*parms->IdOfName("BUSEAUTHPACKETFORFUEL"),
            static_cast<int32_t>(QVClientParms::Properties().size()));

  // Each case puts a value, expects the given status code, then reads back what the property
  // holds. For example, "4000" becomes int32 4000, int32 12 becomes "12", and int32 40000 exceeds
  // the int16 limit of 32767, so it gives kOverflow and the property stays 0.
  struct Case {
    const char* name;
    Variant put;
    Variant read_back;
    int error;
  } cases[] = {
      {"lPort1", Variant("4000"), Variant(int32_t{4000}), 0},
      {"strMerchantID", Variant(int32_t{12}), Variant("12"), 0},
      {"iComPort", Variant(int32_t{3}), Variant(int16_t{3}), 0},
      {"dStopbit", Variant("1.5"), Variant(1.5), 0},
      {"bFilterErrors", Variant("true"), Variant(true), 0},
      {"lOperatingMode", Variant(int16_t{2}), Variant(int32_t{2}), 0},
      {"lPort2", Variant("x"), Variant(int32_t{0}), automation::kTypeMismatch},
      {"iDatabits", Variant(int32_t{40000}), Variant(int16_t{0}), automation::kOverflow},
      {"strNoSuchProperty", Variant("x"), Variant(), automation::kUnknownMember},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parms->Put(c.name, c.put).code(), c.error) << c.name;
    // An unknown member has no value to read back, so only the put is checked.
    if (c.error != automation::kUnknownMember) {
      EXPECT_EQ(*parms->Get(c.name), c.read_back) << c.name;
    }
  }
}

TEST(QvClientClassesTest, ParmsFillFromTheConfigurationFileLateBound) {
  testsupport::TempFolder folder;
  // A one-section configuration file with CRLF line ends that sets only MerchantID.
  testsupport::WriteText(folder / "QvClientConfig.ini", "[CLIENT INFO]\r\nMerchantID=4321\r\n");
  std::unique_ptr<Dispatch> parms = CreateOrFail("QVClient2.QVClientParms");
  ASSERT_NE(parms, nullptr);
  // Takes the folder and the file name as two separate arguments.
  ASSERT_TRUE(parms->Call("SetSettingsFromConfigFile", {folder.path(), "QvClientConfig.ini"}).ok());
  // MerchantID=4321 from the file arrives as the text "4321" in strMerchantID.
  EXPECT_EQ(*parms->Get("strMerchantID"), Variant("4321"));
  // With one argument too few, Call fails with kArgumentCount.
  EXPECT_EQ(parms->Call("SetSettingsFromConfigFile", {folder.path()}).status().code(),
            automation::kArgumentCount);
}

TEST(QvClientClassesTest, EmvForceOnlineAndOfflineStatusAreCallable) {
  std::unique_ptr<Dispatch> emv = CreateOrFail("QVClient2.QVClientEmvForceOnline");
  ASSERT_NE(emv, nullptr);
  // The same three inputs are repeated in TheLibraryCreatesEveryRequestClass, so the linked and
  // library-loaded classes can be compared.
  EXPECT_EQ(*emv->Call("GetForceOnlineType", {"0040000000", "0000000000", "0040000000"}),
            Variant(int32_t{QVTRANSINFO_FO_CARDEXPIRED}));

  testsupport::TempFolder folder;
  const std::string location = folder.path() + "/";
  std::unique_ptr<Dispatch> status = CreateOrFail("QVClient2.TQVOfflineStatus");
  ASSERT_NE(status, nullptr);
  // Only three arguments: strStartTime is optional, and is read back as empty below.
  ASSERT_TRUE(status->Call("SetSettings", {location, "1500", int32_t{3}}).ok())
      << "strStartTime left out";
  // Reads the settings back from the same location into the properties checked next.
  ASSERT_TRUE(status->Call("GetCurrentSettings", {location}).ok());
  EXPECT_EQ(*status->Get("lValue"), Variant(int32_t{1500}));
  EXPECT_EQ(*status->Get("lNumTransactions"), Variant(int32_t{3}));
  EXPECT_EQ(*status->Get("strStartTime"), Variant(""));
  // A plain int32 converts implicitly to a Variant for Put.
  EXPECT_EQ(status->Put("lValue", int32_t{0}).code(), automation::kReadOnly);
}

TEST(QvClientClassesTest, PetrolProductInfoIsCallable) {
  std::unique_ptr<Dispatch> info = CreateOrFail("QVClient2.QVClientPetrolProductInfo");
  ASSERT_NE(info, nullptr);
  ASSERT_TRUE(info->Call("AddProductInfo", {"12", "1500", "", int32_t{3}, false}).ok());
  // The literal is split after each "\x1c" because a hex escape keeps taking hex digits:
  // "\x1c1500" would parse as one oversized escape, not a byte followed by "1500".
  const std::string sold =
      "12\x1c"
      "1500\x1c"
      "3\x1c"
      "0\x1e";
  EXPECT_EQ(*info->Get("strProductInfo"), Variant(sold));
  // The text is parsed back; GetProductInfo with index 1 then reaches the single product and
  // exposes its amount, 1500.
  EXPECT_EQ(*info->Call("BreakoutProducts", {sold, true}), Variant(int32_t{0}));
  EXPECT_EQ(*info->Call("GetProductInfo", {int32_t{1}}), Variant(int32_t{0}));
  EXPECT_EQ(*info->Get("lAmount"), Variant(int32_t{1500}));
  // Split before "5" for the same hex-escape reason. This form passes two arguments, leaving out
  // bSoldProducts.
  EXPECT_EQ(*info->Call("BreakoutProducts", {"7\x1cOIL\x1cP\x1c"
                                             "5\x1c\x1e"}),
            Variant(int32_t{0}))
      << "bSoldProducts left out";
  EXPECT_EQ(*info->Call("DataFieldRequirement", {int32_t{2}, int32_t{1}}), Variant(true));
  // Product fields filled by parsing are read-only to the caller.
  EXPECT_EQ(info->Put("lQuantity", int32_t{1}).code(), automation::kReadOnly);
}

// The login reached by name: properties put and read, a by-reference
// argument written back, and the dispatch errors.
TEST(QvClientClassesTest, LoginLateBound) {
  // The login needs the crypto library; the default library is restored at the end of this test.
  testsupport::UseCryptoLibrary(VANTICRYPT_LIBRARY_PATH);
  auto parms = std::make_unique<QVClientParms>();
  parms->strIPAddress2 = "10.0.0.2";
  parms->lPort2 = 7002;
  QVClient::State().oParms = std::move(parms);

  std::unique_ptr<Dispatch> login = CreateOrFail("qvclient2.QVCLIENTLOGIN");
  ASSERT_NE(login, nullptr);
  ASSERT_TRUE(login->Put("bNoRetry", true).ok());
  // The text "2" is converted to a number for the retry index and appears as the final payload
  // field.
  ASSERT_TRUE(login->Put("IRETRYINDEX", "2").ok());
  // The empty fifth argument is filled by reference with the payload.
  std::vector<Variant> args = {"M100", "C7", "secret", int32_t{0}, Variant()};
  EXPECT_EQ(*login->Call("GetPayload", args), Variant(int32_t{0}));
  // If the written-back value is not text, an empty string is used, so the ends_with check fails
  // with a message instead of dereferencing a failed Result.
  const std::string payload = args[4].ToText().ok() ? *args[4].ToText() : "";
  EXPECT_TRUE(payload.ends_with(",10.0.0.2,7002,2")) << payload;
  EXPECT_EQ(*login->Get("lErrorCode"), Variant(int32_t{0}));

  EXPECT_EQ(login->Put("lErrorCode", int32_t{1}).code(), automation::kReadOnly);
  // Each of these shows one dispatch error: an unknown method name, text that is not a number, an
  // argument of the wrong type, and an argument count that does not match.
  EXPECT_EQ(login->Call("LoginAgain", {}).status().code(), automation::kUnknownMember);
  EXPECT_EQ(login->Put("iRetryIndex", "two").code(), automation::kTypeMismatch);
  EXPECT_EQ(login->Call("ClientPrivilege", {"x"}).status().code(), automation::kTypeMismatch);
  EXPECT_EQ(login->Call("Logout", {int32_t{1}}).status().code(), automation::kArgumentCount);

  std::unique_ptr<Dispatch> update = CreateOrFail("QVClient2.QVClientPasswordUpdate");
  ASSERT_NE(update, nullptr);
  EXPECT_EQ(*update->Call("UpdatePassword", {"M100", "C7", "old", "new"}), Variant(int32_t{0}));
  // UpdatePassword returns 0 even though lErrorCode is 30003, so a caller must read the error
  // property and not rely only on the return value.
  EXPECT_EQ(*update->Get("lErrorCode"), Variant(int32_t{30003}));

  // Resets the module state and the crypto library so that later tests in the same process start
  // from defaults.
  QVClient::State() = QVClient::ModuleState{};
  common::SetCryptoLibrary(common::kDefaultCryptoLibrary);
}

// Without a started client both fail with 30003; the transaction's
// operations take the caller's record object.
TEST(QvClientClassesTest, StartTransactionAndTransactionLateBound) {
  std::unique_ptr<Dispatch> start = CreateOrFail("QVClient2.QVClientStartTransaction");
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(*start->IdOfName("StartTransaction"), 0);
  // Twelve arguments. With no started client the call returns 1 and sets lErrorCode to 30003.
  EXPECT_EQ(
      *start->Call("StartTransaction", {"826", int32_t{100}, int32_t{0}, int32_t{0}, int32_t{1},
                                        "Shop", "High St", "en", true, true, true, false}),
      Variant(int32_t{1}));
  EXPECT_EQ(*start->Get("lErrorCode"), Variant(int32_t{30003}));
  EXPECT_EQ(*start->Call("IsDataEntryTypeSupported", {int32_t{0}}), Variant(false));
  EXPECT_EQ(start->Put("lResponseCode", int32_t{1}).code(), automation::kReadOnly);

  std::unique_ptr<Dispatch> tx = CreateOrFail("QVClient2.QVClientTransaction");
  ASSERT_NE(tx, nullptr);
  EXPECT_EQ(*tx->IdOfName("lErrorCode"), 5);
  // The record is created directly as a Dispatch and passed as an object argument.
  std::shared_ptr<Dispatch> record = automation::Create<QVClientTransInfo>();
  EXPECT_EQ(*tx->Call("SaveTransaction", {record}), Variant(int32_t{1}));
  EXPECT_EQ(*tx->Call("PinEntryBypass", {int32_t{0}, record}), Variant(int32_t{1}));
  EXPECT_EQ(*tx->Get("lErrorCode"), Variant(int32_t{30003}));
  // A text where the record object is expected gives kTypeMismatch rather than a call.
  EXPECT_EQ(tx->Call("AuthTransaction", {"record"}).status().code(), automation::kTypeMismatch);
  EXPECT_EQ(tx->Put("strErrorMessage", "x").code(), automation::kReadOnly);
}

// libQvClient.so loaded as a caller loads it, its classes created through
// its one export.
TEST(QvClientClassesTest, TheLibraryCreatesItsClassesThroughItsExport) {
  // Loads the built library by path, as an outside caller would, and creates objects only through
  // its export. This checks that lookup, case handling and conversions behave the same across the
  // library boundary.
  automation::InProcessServer server;
  const platform::Status opened = server.Open(QVCLIENT_LIBRARY_PATH);
  ASSERT_TRUE(opened.ok()) << opened.ToString();
  Result<std::unique_ptr<Dispatch>> parms = server.Create("QVClient2.QVClientParms");
  ASSERT_TRUE(parms.ok()) << parms.status().ToString();
  ASSERT_TRUE((*parms)->Put("strIPAddress1", "10.0.0.1").ok());
  EXPECT_EQ(*(*parms)->Get("STRIPADDRESS1"), Variant("10.0.0.1"));
  EXPECT_EQ((*parms)->Put("lPort1", "x").code(), automation::kTypeMismatch);

  Result<std::unique_ptr<Dispatch>> login = server.Create("QVClient2.QVClientLogin");
  ASSERT_TRUE(login.ok()) << login.status().ToString();
  // Login returns 0 but reports through its properties that no client has been started.
  EXPECT_EQ(*(*login)->Call("Login", {"M100", "C7", "secret", int32_t{0}}), Variant(int32_t{0}));
  EXPECT_EQ(*(*login)->Get("lErrorCode"), Variant(int32_t{30003}));
  EXPECT_EQ(*(*login)->Get("strErrorMessage"),
            Variant("Communications object not created. Must start client"));

  // An unknown id fails with both the kNotRegistered code and its standard context text.
  const Result<std::unique_ptr<Dispatch>> missing = server.Create("QVClient2.NoSuchClass");
  EXPECT_EQ(missing.status().code(), automation::kNotRegistered);
  EXPECT_EQ(missing.status().context(), automation::kNotRegisteredText);
}

// Every public request class, and the other classes a till creates, made
// through the library's export and read by name as a late-bound caller does.
TEST(QvClientClassesTest, TheLibraryCreatesEveryRequestClass) {
  automation::InProcessServer server;
  const platform::Status opened = server.Open(QVCLIENT_LIBRARY_PATH);
  ASSERT_TRUE(opened.ok()) << opened.ToString();
  const struct {
    const char* class_name;
    const char* property;
    Variant value;
  } rows[] = {
      {"QVClientLogin", "lErrorCode", int32_t{0}},
      {"QVClientPasswordUpdate", "lErrorCode", int32_t{0}},
      {"QVClientActivation", "lErrorCode", int32_t{0}},
      {"QVClientTerminateClient", "lErrorCode", int32_t{0}},
      {"QVClientTerminateServer", "lErrorCode", int32_t{0}},
      {"QVClientStartQuorvane", "lErrorCode", int32_t{0}},
      {"QVClientRemoveCard", "lErrorCode", int32_t{0}},
      {"QVClientClearFallback", "lErrorCode", int32_t{0}},
      {"QVClientCardReaderStatus", "lErrorCode", int32_t{0}},
      {"QVClientArchive", "lErrorCode", int32_t{0}},
      {"QVClientFetchFile", "lErrorCode", int32_t{0}},
      {"QVClientEVoucher", "lNoPans", int32_t{0}},
      {"QVClientSchemeInfo", "strErrorMessage", ""},
      {"QVClientBatch", "lErrorCode", int32_t{0}},
      {"QVClientReport", "lErrorCode", int32_t{0}},
      {"QVClientReceiptInfo", "lErrorCode", int32_t{0}},
      {"QVClientDccEnquiry", "lErrorCode", int32_t{0}},
      {"QvClientDccPrompt", "lErrorCode", int32_t{0}},
      {"QVClientPreAuthInfo", "lErrorCode", int32_t{0}},
      {"QVClientGratuity", "lErrorCode", int32_t{0}},
      {"QVClientTransactionLimits", "lErrorCode", int32_t{0}},
      {"QVClientPinVerification", "lErrorCode", int32_t{0}},
      {"QVClientCardToken", "strToken", ""},
      {"QVClientTfsSave", "lErrorCode", int32_t{0}},
      {"QVClientTfsReceiptInfo", "lErrorCode", int32_t{0}},
      {"QVClientTfsConfirm", "lErrorCode", int32_t{0}},
      {"QVClientTfsRefundData", "lErrorCode", int32_t{0}},
      {"QVClientGiftCardAdmin", "lCardBalance", int32_t{0}},
      {"QVClientTopUpEnquiry", "lOptionCount", int32_t{0}},
      {"QVClientTopupAuthorisation", "lPayPointRefNo", int32_t{0}},
      {"QVClientFuelCardBalance", "lErrorCode", int32_t{0}},
      {"TQvBatchPacket", "lErrorCode", int32_t{0}},
      {"QVClientPetrolProductInfo", "lProductCount", int32_t{0}},
      {"QVClientPetrolProductEnquiry", "lErrorCode", int32_t{0}},
  };
  for (const auto& row : rows) {
    const std::string prog_id = std::string("QVClient2.") + row.class_name;
    Result<std::unique_ptr<Dispatch>> object = server.Create(prog_id);
    // ASSERT stops at the first class that cannot be created, since the property read after it
    // would dereference a failed Result.
    ASSERT_TRUE(object.ok()) << prog_id << ": " << object.status().ToString();
    const Result<Variant> value = (*object)->Get(row.property);
    ASSERT_TRUE(value.ok()) << prog_id << "." << row.property << ": " << value.status().ToString();
    EXPECT_EQ(*value, row.value) << prog_id << "." << row.property;
  }
  // The force-online decision has no property: its one method by name.
  Result<std::unique_ptr<Dispatch>> emv = server.Create("QVClient2.QVClientEmvForceOnline");
  ASSERT_TRUE(emv.ok()) << emv.status().ToString();
  EXPECT_EQ(*(*emv)->Call("GetForceOnlineType", {"0040000000", "0000000000", "0040000000"}),
            Variant(int32_t{QVTRANSINFO_FO_CARDEXPIRED}));
}

// Every class of the type library, created through the library's export.
TEST(QvClientClassesTest, TheLibraryCreatesEveryPublicClass) {
  automation::InProcessServer server;
  const platform::Status opened = server.Open(QVCLIENT_LIBRARY_PATH);
  ASSERT_TRUE(opened.ok()) << opened.ToString();
  // Takes the ids from the linked registry and creates each one through the loaded library.
  // EXPECT, not ASSERT, reports every id that fails, not just the first.
  const std::vector<std::string> prog_ids = QvClientClasses().ProgIds();
  // Must match the number of registrations in qvclient_classes.cpp.
  EXPECT_EQ(prog_ids.size(), 46u);
  for (const std::string& prog_id : prog_ids) {
    const Result<std::unique_ptr<Dispatch>> object = server.Create(prog_id);
    EXPECT_TRUE(object.ok()) << prog_id << ": " << object.status().ToString();
  }
}

// The session, THex and the key file, late bound through the library.
TEST(QvClientClassesTest, SessionHexAndKeyFileLateBound) {
  automation::InProcessServer server;
  const platform::Status opened = server.Open(QVCLIENT_LIBRARY_PATH);
  ASSERT_TRUE(opened.ok()) << opened.ToString();
  // Same as CreateOrFail, but creates through the loaded library.
  const auto create = [&](const char* prog_id) {
    Result<std::unique_ptr<Dispatch>> object = server.Create(prog_id);
    EXPECT_TRUE(object.ok()) << prog_id << ": " << object.status().ToString();
    return object.ok() ? std::move(*object) : nullptr;
  };

  std::unique_ptr<Dispatch> session = create("QVClient2.QVClientSession");
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(*session->IdOfName("GetStatusCodeAndMessage"), 5);
  // Values that are already stale must be overwritten: with no status recorded, both by-reference
  // arguments come back as 0 and empty.
  std::vector<Variant> status = {int32_t{7}, "stale"};
  ASSERT_TRUE(session->Call("GetStatusCodeAndMessage", status).ok());
  EXPECT_EQ(status, (std::vector<Variant>{int32_t{0}, ""})) << "no status: written back";
  EXPECT_EQ(*session->Call("StopClient", {}), Variant(int32_t{0})) << "nothing to stop";
  EXPECT_EQ(session->Put("lErrorCode", int32_t{1}).code(), automation::kReadOnly);

  std::unique_ptr<Dispatch> hex = create("QVClient2.THex");
  ASSERT_NE(hex, nullptr);
  // The hex of "AB" is appended to the existing "00" rather than replacing it, giving "004142".
  std::vector<Variant> text = {"AB", "00"};
  EXPECT_EQ(*hex->Call("ConvertCharStringToHexString", text), Variant(int32_t{0}));
  EXPECT_EQ(text[1], Variant("004142")) << "appended";
  std::vector<Variant> bytes = {"00ABFF", ""};
  EXPECT_EQ(*hex->Call("ConvertHexStringToByteArray", bytes), Variant(int32_t{0}));
  // Built with an explicit length of 3 because the leading zero byte would end a plain C string.
  EXPECT_EQ(bytes[1], Variant(std::string("\x00\xAB\xFF", 3)));
  // Converts back, passing the byte count 3 explicitly, so the round trip gives "00ABFF".
  std::vector<Variant> back = {bytes[1], int32_t{3}, ""};
  EXPECT_EQ(*hex->Call("ConvertByteArrayToHexString", back), Variant(int32_t{0}));
  EXPECT_EQ(back[2], Variant("00ABFF"));
  std::vector<Variant> bad = {"4a", ""};
  // The lower-case 'a' in "4a" is rejected. Its reported position 2 shows that positions count
  // from 1.
  EXPECT_EQ(*hex->Call("ConvertHexStringToCharString", bad), Variant(int32_t{1}));
  EXPECT_EQ(*hex->Get("strErrorMessage"),
            Variant("THex.ConvertHexStringToCharString() Failed - Invalid hex digit 'a' at "
                    "position 2"));

  testsupport::TempFolder folder;
  std::unique_ptr<Dispatch> written = create("QVClient2.TQvEncryptionKeyFile");
  ASSERT_NE(written, nullptr);
  ASSERT_TRUE(written->Put("strKey", "30819F").ok());
  ASSERT_TRUE(written->Put("dtKeyExpiryDate", "20251231").ok());
  // An impossible month is rejected with kTypeMismatch, and the earlier valid expiry date stays in
  // place.
  EXPECT_EQ(written->Put("dtKeyExpiryDate", "20251301").code(), automation::kTypeMismatch);
  ASSERT_TRUE(written->Put("lKeyIndex", "3").ok());
  // Writes the key file into the folder. A fresh object then reads it, so the values checked come
  // from the file rather than from memory.
  EXPECT_EQ(*written->Call("UpdateConfiguration", {folder.path()}), Variant(int32_t{0}));
  std::unique_ptr<Dispatch> read = create("QVClient2.TQvEncryptionKeyFile");
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(*read->Call("ReadConfiguration", {folder.path()}), Variant(int32_t{0}));
  EXPECT_EQ(*read->Get("strKey"), Variant("30819F"));
  EXPECT_EQ(*read->Get("dtKeyExpiryDate"), Variant("20251231"));
  EXPECT_EQ(*read->Get("lKeyIndex"), Variant(int32_t{3}));
  // lKeySize reads back as 2048 although it was never put.
  EXPECT_EQ(*read->Get("lKeySize"), Variant(int32_t{2048}));
  // Reading from a folder that does not exist returns 1 and sets lErrorCode to 30196.
  EXPECT_EQ(*read->Call("ReadConfiguration", {folder.path() + "/missing"}), Variant(int32_t{1}));
  EXPECT_EQ(*read->Get("lErrorCode"), Variant(int32_t{30196}));
}

}  // namespace
}  // namespace qvclient

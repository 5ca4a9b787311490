// The built add-in library loaded by its path, as the till bridge and the
// retail host load it: its classes created by ProgID through its one export
// and their members called late bound by dispatch id, with the library's
// objects passed to one another by reference.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "addin/hooks/addin_classes.h"
#include "addin/settings/retail_host_testing.h"
#include "addin/settings/settings_store_testing.h"
#include "addin/settings/tms_call_testing.h"
#include "platform/automation/class_registry.h"
#include "platform/automation/dispatch.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_folder.h"

namespace ccaddin {
namespace {

using platform::Result;
using platform::Status;
using platform::automation::Dispatch;
using platform::automation::InProcessServer;
using platform::automation::InvokeKind;
using platform::automation::Variant;
using Bytes = std::vector<uint8_t>;

// The library, loaded once for the process and never unloaded (a library
// that made Qt's objects is not unloaded safely).
const InProcessServer& Library() {
  // Allocated with new and never deleted, so no destructor unloads the library at process exit;
  // the static makes the load happen once for every test in the process.
  static const InProcessServer* server = [] {
    auto* loaded = new InProcessServer();
    const Status opened = loaded->Open(MERVASCO_CREDITCARD_LIBRARY_PATH);
    // A failed Open is only a nonfatal expectation; the unopened server is still cached and
    // returned.
    EXPECT_TRUE(opened.ok()) << opened.ToString();
    return loaded;
  }();
  return *server;
}

// Wraps the created object in a shared_ptr so it can go into Variant arguments and be compared
// afterwards; on failure it records the ProgID and status and returns null, which callers catch
// with ASSERT_TRUE.
std::shared_ptr<Dispatch> New(const std::string& prog_id) {
  Result<std::unique_ptr<Dispatch>> object = Library().Create(prog_id);
  EXPECT_TRUE(object.ok()) << prog_id << ": " << object.status().ToString();
  if (!object.ok()) return nullptr;
  return std::shared_ptr<Dispatch>(std::move(*object));
}

// Member `id` invoked as a late-bound caller does; by-reference arguments
// are written back into `arguments`.
Result<Variant> ById(Dispatch& object, int32_t id, InvokeKind kind,
                     std::vector<Variant>& arguments) {
  Variant result;
  // The arguments go in as a span over the caller's vector, which is how Invoke's by-reference
  // write-back reaches the test; on a failed status the result is dropped and the status returned.
  const Status status = object.Invoke(id, kind, std::span<Variant>(arguments), result);
  if (!status.ok()) return status;
  return result;
}
// Takes its arguments by value, so anything written back is lost; tests that inspect write-back
// call ById with a vector of their own.
Result<Variant> CallId(Dispatch& object, int32_t id, std::vector<Variant> arguments = {}) {
  return ById(object, id, InvokeKind::Call, arguments);
}
Result<Variant> GetId(Dispatch& object, int32_t id) {
  std::vector<Variant> none;
  return ById(object, id, InvokeKind::Get, none);
}
Status PutId(Dispatch& object, int32_t id, Variant value) {
  std::vector<Variant> argument = {std::move(value)};
  return ById(object, id, InvokeKind::Put, argument).status();
}

// Each char passes through unsigned char first, since toupper and tolower need a non-negative
// value; for instance "Ab.c" with toupper becomes "AB.C".
std::string Cased(std::string text, int (*change)(int)) {
  for (char& c : text) c = static_cast<char>(change(static_cast<unsigned char>(c)));
  return text;
}

// The library's settings key in a store of the test's own: the library
// reads the store's root from the environment.
class AddinLibraryTest : public testing::Test {
 protected:
  // Written in the constructor body, after every member below exists and before any test creates a
  // library object, so the library sees this test's folder as its configuration location.
  AddinLibraryTest() {
    store_.Put("ConfigFileLocation", folder_.path());
    store_.Put("DailyTmsCall", "0");
  }

  testsupport::TempFolder folder_{"addin_library"};
  fakes::ScopedSettingsStore store_;
  // Initialised from store_.root(), so store_ must stay declared above root_; declaration order
  // fixes construction and, reversed, teardown.
  testsupport::ScopedEnv root_{"EFT_REGISTRY_ROOT", store_.root()};
  // No display: a window the library shows reads as closed at once.
  testsupport::ScopedEnv no_x_{"DISPLAY", std::nullopt};
  testsupport::ScopedEnv no_wayland_{"WAYLAND_DISPLAY", std::nullopt};
  testsupport::ScopedEnv no_platform_{"QT_QPA_PLATFORM", std::nullopt};
};

// Each registered ProgID is tried four ways: as registered, all upper case, all lower case, and
// with a capital second C in the prefix; an unregistered name must fail with kNotRegistered and
// its fixed text.
TEST_F(AddinLibraryTest, CreatesEveryClassByProgIdInAnyLetterCase) {
  const std::vector<std::string> prog_ids = AddinClasses().ProgIds();
  ASSERT_FALSE(prog_ids.empty());
  for (const std::string& prog_id : prog_ids) {
    // The class name is whatever follows the first dot; with no dot, npos + 1 wraps to zero and
    // the whole ProgID is used.
    const std::string class_name = prog_id.substr(prog_id.find('.') + 1);
    for (const std::string& spelling :
         {prog_id, Cased(prog_id, ::toupper), Cased(prog_id, ::tolower),
          "MervascoCCAddin." + class_name}) {
      EXPECT_TRUE(Library().Create(spelling).ok()) << spelling;
    }
  }
  const auto missing = Library().Create("MervascoCcAddin.TNoSuchHook");
  EXPECT_EQ(missing.status().code(), platform::automation::kNotRegistered);
  EXPECT_EQ(missing.status().context(), platform::automation::kNotRegisteredText);
}

TEST_F(AddinLibraryTest, TransactionHookProcessByIdTakesTheCallersObjects) {
  const auto hook = New("MervascoCcAddin.TTransactionHook");
  const auto till = New("MervascoCcAddin.TTillInformation");
  const auto info = New("MervascoCcAddin.TTransactionInfo");
  ASSERT_TRUE(hook && till && info);
  ASSERT_TRUE(info->Put("lResponseCode", int32_t{2}).ok());
  ASSERT_TRUE(info->Put("strAuthorisationCode", "OLD").ok());
  ASSERT_TRUE(info->Put("strPanLast4Digits", "0010").ok());

  // Kept in a named vector so the write-back can be checked; with both amounts zero Process
  // returns false and clears the passed info object, so the response code set to 2 reads back 0.
  std::vector<Variant> args = {int32_t{0}, int32_t{0}, till, info};
  EXPECT_EQ(*ById(*hook, 0x60030003, InvokeKind::Call, args), Variant(false))
      << "no amount: no payment";
  EXPECT_EQ(*GetId(*info, 0x6803001C), Variant(int32_t{0})) << "the caller's object cleared";
  EXPECT_EQ(*info->Get("strAuthorisationCode"), Variant(""));
  EXPECT_EQ(*info->Get("strPanLast4Digits"), Variant(""));
  EXPECT_EQ(args[3], Variant(info)) << "the same object, by reference";

  // Each case breaks one rule of Process's four parameters: swapped objects or text for an object
  // give kTypeMismatch, three arguments give kArgumentCount.
  const struct {
    std::vector<Variant> args;
    int code;
    const char* why;
  } refused[] = {
      {{int32_t{0}, int32_t{0}, info, till},
       platform::automation::kTypeMismatch,
       "the objects swapped"},
      {{int32_t{0}, int32_t{0}, Variant("till"), info},
       platform::automation::kTypeMismatch,
       "text for an object"},
      {{int32_t{0}, int32_t{0}, till}, platform::automation::kArgumentCount, "one left out"},
  };
  // Each case is copied because ById takes a non-const vector it may write into.
  for (auto c : refused)
    EXPECT_EQ(ById(*hook, 0x60030003, InvokeKind::Call, c.args).status().code(), c.code) << c.why;
}

TEST_F(AddinLibraryTest, TillInformationPropertiesByTheirIds) {
  const auto till = New("MervascoCcAddin.TTillInformation");
  ASSERT_TRUE(till);
  const struct {
    int32_t id;
    const char* name;
  } properties[] = {
      {0x6803000F, "strMerchantName"},    {0x6803000E, "strAddressLine1"},
      {0x6803000D, "strAddressLine2"},    {0x6803000C, "strAddressLine3"},
      {0x6803000B, "strSitePhoneNumber"}, {0x6803000A, "strTillNumber"},
      {0x68030009, "strStoreNumber"},     {0x68030008, "strReceiptNumber"},
  };
  // All writes come before any read, so a put by one id that landed on another property shows in
  // the later reads.
  for (const auto& p : properties)
    ASSERT_TRUE(PutId(*till, p.id, std::string("value of ") + p.name).ok()) << p.name;
  for (const auto& p : properties) {
    EXPECT_EQ(*till->IdOfName(p.name), p.id) << p.name;
    EXPECT_EQ(*GetId(*till, p.id), Variant(std::string("value of ") + p.name)) << p.name;
  }
}

TEST_F(AddinLibraryTest, TransactionInfoReadsByTheBridgesIds) {
  const auto info = New("MervascoCcAddin.TTransactionInfo");
  ASSERT_TRUE(info);
  EXPECT_EQ(*GetId(*info, 0x6803001C), Variant(int32_t{0})) << "a new one: TRANSINFO_RC_NONE";
  // Put by name as the text "1500" and read by id as the Long 1500, so the put converts text for a
  // Long property.
  ASSERT_TRUE(info->Put("lCashbackAmount", "1500").ok());
  EXPECT_EQ(*GetId(*info, 0x68030012), Variant(int32_t{1500}));
  EXPECT_EQ(GetId(*info, 0).status().code(), platform::automation::kUnknownMember)
      << "a position is no id";
}

TEST_F(AddinLibraryTest, ReceiptProviderAnswersFromAnotherThread) {
  const auto provider = New("MervascoCcAddin.TReceiptProvider");
  ASSERT_TRUE(provider);
  // Each Result starts holding a Variant so it is valid before the thread assigns it; the join
  // below makes the thread's writes visible before the checks.
  Result<Variant> initialised = Variant(), count = Variant(), text = Variant();
  // All three calls run on a thread other than the creating one: InitialiseReceipts, then the
  // count, then the text of receipt 0.
  std::thread reader([&] {
    initialised = CallId(*provider, 0x60030004);
    count = CallId(*provider, 0x60030000);
    text = CallId(*provider, 0x60030001, {int32_t{0}});
  });
  reader.join();
  EXPECT_EQ(*initialised, Variant());
  EXPECT_EQ(*count, Variant(int32_t{0})) << "emptied";
  EXPECT_EQ(*text, Variant("")) << "no receipt 0 in an empty store";
}

TEST_F(AddinLibraryTest, HexByteArraysByReference) {
  const auto hex = New("MervascoCcAddin.THex");
  ASSERT_TRUE(hex);
  // "0AFF7" has five digits: 0A and FF become two bytes, the lone 7 is ignored, and the caller's
  // array {9} is replaced by the result.
  std::vector<Variant> to_bytes = {"0AFF7", Bytes{9}};
  EXPECT_EQ(*ById(*hex, 0x60030008, InvokeKind::Call, to_bytes), Variant(int32_t{0}));
  EXPECT_EQ(to_bytes[1], Variant(Bytes{0x0A, 0xFF})) << "written back; a last single digit ignored";

  // Three bytes but a count of 2, so only 0A and FF are converted and appended to the caller's
  // "x".
  std::vector<Variant> to_text = {Bytes{0x0A, 0xFF, 0x00}, int32_t{2}, "x"};
  EXPECT_EQ(*ById(*hex, 0x60030006, InvokeKind::Call, to_text), Variant(int32_t{0}));
  EXPECT_EQ(to_text[2], Variant("x0AFF")) << "appended to the caller's text";
  EXPECT_EQ(to_text[0], Variant(Bytes{0x0A, 0xFF, 0x00})) << "the input comes back unchanged";

  std::vector<Variant> text_for_bytes = {"0AFF", int32_t{2}, ""};
  EXPECT_EQ(ById(*hex, 0x60030006, InvokeKind::Call, text_for_bytes).status().code(),
            platform::automation::kTypeMismatch)
      << "a byte array is none of the other types";

  // "0G" holds a non-hex digit: the call returns 1 and strErrorMessage, read by its id, keeps a
  // non-empty reason.
  std::vector<Variant> bad = {"0G", Bytes{}};
  EXPECT_EQ(*ById(*hex, 0x60030008, InvokeKind::Call, bad), Variant(int32_t{1}));
  EXPECT_NE(GetId(*hex, 0x68030005)->ToText().value_or(""), "") << "the reason is kept";
}

TEST_F(AddinLibraryTest, ReportAndReceiptHooksAnswerTheBridgesIds) {
  const auto till = New("MervascoCcAddin.TTillInformation");
  const auto report = New("MervascoCcAddin.TReportHook");
  const auto receipt = New("MervascoCcAddin.TReceiptHook");
  ASSERT_TRUE(till && report && receipt);
  // With no display, report type 1 returns false; the report hook answers only at 0x60030001 and
  // the receipt hook at 0x60030000, and IdOfName finds each in any letter case.
  EXPECT_EQ(*CallId(*report, 0x60030001, {till, int32_t{1}}), Variant(false))
      << "an X report with no window to run it in";
  EXPECT_EQ(CallId(*report, 0x60030000, {till, int32_t{1}}).status().code(),
            platform::automation::kUnknownMember);
  EXPECT_EQ(*CallId(*receipt, 0x60030000, {till, int32_t{-1}}), Variant(false))
      << "no window to print from";
  EXPECT_EQ(*report->IdOfName("process"), 0x60030001);
  EXPECT_EQ(*receipt->IdOfName("PROCESS"), 0x60030000);
}

TEST_F(AddinLibraryTest, RunTaskStartsTheTmsCall) {
  fakes::InstallTmsScript(folder_.path());
  const auto task = New("MervascoCcAddin.TRunTaskHook");
  ASSERT_TRUE(task);
  // Task 1 returns an empty Variant; PumpUntil keeps processing events while it polls for the
  // script's marker file for up to ten seconds.
  EXPECT_EQ(*CallId(*task, 0x60030000, {int32_t{1}}), Variant()) << "TASK_DOTIMSCALL";
  EXPECT_TRUE(
      platform::PumpUntil([&] { return std::filesystem::exists(folder_ / fakes::kTmsCallMarker); },
                          platform::Deadline::In(platform::Millis(10000))))
      << "the script ran";
}

// The retail host creates its hooks by ProgID and hands Process its own
// session, an object the library did not make.
TEST_F(AddinLibraryTest, RetailHooksTakeTheHostsSession) {
  const auto tender = New("MervascoCCAddin.TRmsTransactionHook");
  const auto report = New("MervascoCcAddin.TRMsReportHook");
  const auto receipt = New("mervascoccaddin.trmsreceipthook");
  ASSERT_TRUE(tender && report && receipt);
  const std::shared_ptr<fakes::FakeHostObject> session = fakes::MakeHostSession();
  const fakes::FakeHostTransaction host = fakes::AddHostTransaction(*session, 7, {});
  // The host session upcast to the Dispatch interface, so it travels in a Variant as the library's
  // own objects do.
  const std::shared_ptr<Dispatch> foreign = session;

  std::vector<Variant> args = {foreign};
  // Transaction type 7 makes Process return true; the fake's Gets for TransactionType must be 1,
  // and args[0] must still hold the same session.
  EXPECT_EQ(*ById(*tender, 0x60030001, InvokeKind::Call, args), Variant(true))
      << "type 7 is not paid";
  EXPECT_EQ(host.transaction->Gets("TransactionType"), 1) << "read from the host's object";
  EXPECT_EQ(args[0], Variant(foreign)) << "the same session, by reference";
  EXPECT_EQ(*CallId(*report, 0x60030001, {foreign}), Variant(true)) << "type 7 is no report";
  EXPECT_EQ(*CallId(*receipt, 0x60030001, {foreign}), Variant(true)) << "always True";
  // Text where the session belongs is a type mismatch, and the Rms transaction hook has no member
  // at 0x60030000.
  EXPECT_EQ(CallId(*tender, 0x60030001, {Variant("session")}).status().code(),
            platform::automation::kTypeMismatch);
  EXPECT_EQ(CallId(*tender, 0x60030000, {foreign}).status().code(),
            platform::automation::kUnknownMember);
}

}  // namespace
}  // namespace ccaddin

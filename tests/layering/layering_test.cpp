// Keeps the layering of the tree: reads every #include "..." line of the
// sources and fails, naming the file and the include, where a folder includes
// a folder it may not. The table below is the rule (the README's layout
// table says the same in words); a new folder gets a row here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Matches every folder.
constexpr std::string_view kAnything = "*";
// The public classes of libQvClient.so: all that code above the payment
// client's own folders sees of it.
constexpr std::string_view kQvClient = "payment_client/qvclient.h";

struct Row {
  // A folder (with its subfolders that have no row of their own), or one
  // header that is a folder's only public face.
  std::string_view folder;
  // What its files may include besides their own folder.
  std::vector<std::string_view> may_include;
};

// Lowest first. A folder never includes one above it.
const std::vector<Row>& Table() {
  static const std::vector<Row> table = [] {
    // The C interface of the crypto bridge, the only part of it others may include.
    constexpr std::string_view kVanticrypt = "crypto_bridge/vanticrypt.h";
    const std::vector<std::string_view> common_all = {"common/serial", "common", "platform",
                                                      kVanticrypt};
    const std::vector<std::string_view> pc_order = {
        "payment_client/link",           "payment_client/record",  "payment_client/cards",
        "payment_client/record/payload", "payment_client/offline", "payment_client/operations",
        "payment_client/session"};
    std::vector<Row> rows = {
        {"platform", {}},
        {"platform/forms", {"platform"}},
        {"platform/windows", {"platform/forms", "platform"}},
        {"platform/automation", {"platform"}},
        {"crypto_bridge/libcommon", {"platform"}},
        {"crypto_bridge/libcrypt", {"crypto_bridge/libcommon", "platform"}},
        {"crypto_bridge",
         {"crypto_bridge/libcrypt", "crypto_bridge/libcommon", kVanticrypt, "platform"}},
        {kVanticrypt, {}},
        {"common", {"platform", kVanticrypt}},
        {"common/serial", {"common", "platform", kVanticrypt}},
        {"common/serial/ui",
         {"common/serial", "common", "platform/windows", "platform", kVanticrypt}},
    };
    // The payment client's classes are created late bound too.
    std::vector<std::string_view> client_base = common_all;
    client_base.push_back("platform/automation");
    // Inside the payment client each folder may include those below it.
    for (size_t i = 0; i < pc_order.size(); ++i) {
      Row row{pc_order[i], client_base};
      row.may_include.insert(row.may_include.end(), pc_order.begin(), pc_order.begin() + i);
      rows.push_back(row);
    }
    std::vector<std::string_view> client = client_base;
    client.insert(client.end(), pc_order.begin(), pc_order.end());
    // The deliverable's own files directly in payment_client/ include its
    // public header too.
    std::vector<std::string_view> deliverable = client;
    deliverable.push_back(kQvClient);
    rows.push_back({"payment_client", deliverable});
    // The public classes of the payment client, the one header above it that
    // the add-in includes.
    rows.push_back({kQvClient, client});
    // The add-in: each folder above the one before, with the toolkit-free
    // form model from the shared state on (its receipt question goes
    // through the dialog service) and the windows' toolkit
    // from their views on; each reaches the payment client through kQvClient
    // alone. Files directly in addin/ make the library of them all.
    const std::vector<std::string_view> addin_order = {"addin/settings",  "addin/receipts",
                                                       "addin/core",      "addin/window",
                                                       "addin/window/ui", "addin/hooks"};
    std::vector<std::string_view> addin = client_base;
    addin.push_back(kQvClient);
    for (std::string_view folder : addin_order) {
      if (folder == "addin/core") addin.push_back("platform/forms");
      if (folder == "addin/window/ui")
        addin.insert(addin.end(), {"platform/windows", "common/serial/ui"});
      rows.push_back({folder, addin});
      addin.push_back(folder);
    }
    rows.push_back({"addin", addin});
    // The programs add the windows.
    std::vector<std::string_view> program = client;
    program.insert(program.end(),
                   {"payment_client", "platform/windows", "common/serial/ui", "platform/forms"});
    program.insert(program.end(), addin_order.begin(), addin_order.end());
    program.push_back("addin");
    for (std::string_view p : {"download_client", "download_copier"}) rows.push_back({p, program});
    // The configurator stands on the add-in's settings alone; its presenters
    // on the form model, their Qt views in ui/.
    std::vector<std::string_view> configurator = client_base;
    configurator.insert(configurator.end(), {kQvClient, "addin/settings", "platform/forms"});
    rows.push_back({"configurator", configurator});
    configurator.insert(configurator.end(),
                        {"configurator", "platform/windows", "common/serial/ui"});
    rows.push_back({"configurator/ui", configurator});
    // The till bridge loads the add-in at run time and includes none of it.
    rows.push_back(
        {"till_bridge",
         {"platform", "platform/windows", "platform/automation", "platform/forms", "common"}});
    // Its Qt window and program.
    rows.push_back({"till_bridge/ui",
                    {"till_bridge", "platform", "platform/windows", "platform/automation",
                     "platform/forms", "common"}});
    // The download profile and the download engine stand on the shared
    // modules alone, the engine on the profile it reads; the rest of the
    // download client is above both.
    rows.push_back({"download_client/profile", common_all});
    std::vector<std::string_view> engine = common_all;
    engine.push_back("download_client/profile");
    rows.push_back({"download_client/protocol", engine});
    for (Row& row : rows)
      if (row.folder == "download_client")
        row.may_include.insert(row.may_include.end(),
                               {"download_client/protocol", "download_client/profile"});
    // Test peers share no code with the production framing and headers.
    rows.push_back({"simulators", common_all});
    // The shared test support serves the tests of every layer, so it stays
    // below the payment client.
    rows.push_back({"tests/support", {"common", "platform/windows", "platform", kVanticrypt}});
    // The message-box service's toolkit-free header: the configurator's
    // presenters ask through it, and whatever may include the windows layer
    // may include it.
    constexpr std::string_view kPromptService = "platform/windows/prompt_service.h";
    for (Row& row : rows) {
      const auto& may = row.may_include;
      if (row.folder == "platform/windows" || row.folder == "configurator" ||
          std::find(may.begin(), may.end(), "platform/windows") != may.end())
        row.may_include.push_back(kPromptService);
    }
    rows.push_back({kPromptService, {}});
    for (std::string_view any : {"tests", "bench", "fuzz"}) rows.push_back({any, {kAnything}});
    return rows;
  }();
  return table;
}

// What test files and *_testing.h helpers may include besides their
// folder's row: the test peers and the shared test support.
const std::vector<std::string_view> kTestSupport = {"simulators", "tests/support"};

// A folder that only a few others may include, whatever their rows say.
struct Sealed {
  std::string_view folder;
  // The rows whose files may include it besides its own.
  std::vector<std::string_view> reached_from;
  std::string_view why;
};

const std::vector<Sealed> kSealed = {
    // The connection controller is the session's: the deliverable's own files
    // directly in payment_client/ make it, and all other code works through
    // the abstract TQVConnectionControl of link/. End-to-end tests,
    // benchmarks and fuzz targets drive the session directly.
    {"payment_client/session",
     {"payment_client", kQvClient, "tests", "bench", "fuzz"},
     "reaches the connection controller only through TQVConnectionControl in "
     "payment_client/link"},
};

bool Within(std::string_view path, std::string_view folder) {
  return path == folder ||
         (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

// The row a path (a file or an include, from the root) belongs to: the
// longest folder that holds it. Null when no row does.
const Row* RowOf(std::string_view path) {
  const Row* best = nullptr;
  for (const Row& row : Table()) {
    if (Within(path, row.folder) && (!best || row.folder.size() > best->folder.size())) best = &row;
  }
  return best;
}

bool IsTestFile(std::string_view path) {
  const std::string stem = fs::path(path).stem().string();
  return stem.ends_with("_test") || stem.ends_with("_testing") || stem.ends_with("test_main");
}

// Empty when `file` may include `include`; otherwise why not.
std::string Refusal(std::string_view file, std::string_view include) {
  const Row* from = RowOf(file);
  if (!from) return "the file's folder has no row in the layering table";
  const Row* to = RowOf(include);
  if (!to) return "the include names no folder of the tree (paths start at the root)";
  if (to == from) return {};
  for (const Sealed& sealed : kSealed) {
    if (!Within(include, sealed.folder) || Within(file, sealed.folder)) continue;
    const auto& allowed = sealed.reached_from;
    if (std::find(allowed.begin(), allowed.end(), from->folder) == allowed.end())
      return std::string(from->folder) + " " + std::string(sealed.why);
  }
  const auto& may = from->may_include;
  if (std::find(may.begin(), may.end(), kAnything) != may.end()) return {};
  if (std::find(may.begin(), may.end(), to->folder) != may.end()) return {};
  if (IsTestFile(file)) {
    for (std::string_view support : kTestSupport)
      if (Within(include, support)) return {};
  }
  return std::string(from->folder) + " may not include " + std::string(to->folder);
}

struct Violation {
  std::string where;  // file:line
  std::string include;
  std::string why;
};

std::vector<Violation> ScanTree(const fs::path& root) {
  static const std::regex kInclude(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<Violation> found;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory()) {
      // Build trees, the version control's folder and hidden folders hold no sources of ours.
      if (name.starts_with(".") || name.starts_with("build")) it.disable_recursion_pending();
      continue;
    }
    const std::string ext = it->path().extension().string();
    if (ext != ".h" && ext != ".cpp" && ext != ".cc" && ext != ".hpp") continue;
    const std::string file = fs::relative(it->path(), root).generic_string();
    std::ifstream in(it->path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      if (line.find("include") == std::string::npos) continue;
      std::smatch m;
      if (!std::regex_search(line, m, kInclude)) continue;
      const std::string why = Refusal(file, m[1].str());
      if (!why.empty()) found.push_back({file + ":" + std::to_string(number), m[1].str(), why});
    }
  }
  return found;
}

TEST(LayeringTest, EveryIncludeKeepsTheLayering) {
  const fs::path root = EFT_SOURCE_ROOT;
  ASSERT_TRUE(fs::exists(root / "platform")) << root;
  for (const Violation& v : ScanTree(root))
    ADD_FAILURE() << v.where << " includes \"" << v.include << "\": " << v.why;
}

// The rule itself, on cases that show each part of it.
TEST(LayeringTest, RulesTable) {
  struct Case {
    const char* file;
    const char* include;
    bool allowed;
    const char* reason;
  } cases[] = {
      {"common/logging.cpp", "platform/path.h", true, "downwards"},
      {"platform/path.cpp", "common/failure.h", false, "upwards"},
      {"platform/clock.cpp", "platform/windows/text.h", false, "the core does not need Qt"},
      {"platform/path.cpp", "platform/automation/variant.h", false, "nor late binding"},
      {"platform/forms/form.cpp", "platform/windows/text.h", false, "the form model has no Qt"},
      {"platform/forms/form.cpp", "common/failure.h", false, "the form model stands on platform"},
      {"platform/windows/a.cpp", "platform/forms/form.h", true, "views mirror the form model"},
      {"addin/window/a.cpp", "platform/forms/form.h", true, "presenters are forms"},
      {"common/a.cpp", "platform/automation/variant.h", false, "common binds nothing late"},
      {"payment_client/link/a.cpp", "platform/automation/variant.h", true, "classes are bound"},
      {"common/serial/x.h", "download_client/shell/y.h", false, "common includes nothing above"},
      {"common/encryption.cpp", "crypto_bridge/vanticrypt.h", true, "the C interface"},
      {"common/encryption.cpp", "crypto_bridge/libcrypt/aes.h", false, "not its insides"},
      {"crypto_bridge/libcommon/a.cpp", "common/failure.h", false, "the bridge stands apart"},
      {"crypto_bridge/libcommon/a_test.cpp", "tests/support/temp_folder.h", true, "test support"},
      {"payment_client/link/a.cpp", "payment_client/cards/b.h", false, "link is lowest"},
      {"payment_client/cards/a.cpp", "payment_client/record/b.h", true, "record is below"},
      {"payment_client/record/a.cpp", "payment_client/record/payload/b.h", false,
       "payload is above cards"},
      {"payment_client/record/payload/a.cpp", "payment_client/cards/b.h", true, "cards is below"},
      {"payment_client/session/a.cpp", "payment_client/link/b.h", true, "far below"},
      {"payment_client/offline/a.cpp", "payment_client/session/b.h", false, "upwards"},
      {"payment_client/session/a_test.cpp", "payment_client/session/b.h", true, "its own tests"},
      {"payment_client/qvclient_classes.cpp", "payment_client/session/b.h", true,
       "the deliverable's glue makes the controller"},
      {"addin/hooks/a.cpp", "payment_client/session/b.h", false,
       "the controller is reached through TQVConnectionControl"},
      {"payment_client/operations/a.cpp", "payment_client/link/connection_control.h", true,
       "the abstract controller is open to all above it"},
      {"addin/hooks/a.cpp", "payment_client/link/connection_control.h", false,
       "the add-in sees the payment client through qvclient.h alone"},
      {"addin/core/a.cpp", "payment_client/qvclient.h", true, "the public classes"},
      {"addin/settings/a.cpp", "payment_client/record/trans_info.h", false, "qvclient.h alone"},
      {"addin/core/a.cpp", "addin/settings/b.h", true, "settings is below"},
      {"addin/settings/a.cpp", "addin/core/b.h", false, "settings is lowest"},
      {"addin/receipts/a.cpp", "addin/core/b.h", false, "receipts never read the shared state"},
      {"addin/core/a.cpp", "platform/windows/text.h", false, "no toolkit below the views"},
      {"addin/window/a.cpp", "platform/windows/text.h", false, "presenters are toolkit-free"},
      {"addin/window/a.cpp", "platform/forms/form.h", true, "on the toolkit-free form model"},
      {"addin/core/a.cpp", "platform/forms/dialog_service.h", true, "the receipt question"},
      {"addin/receipts/a.cpp", "platform/forms/dialog_service.h", false, "receipts ask nothing"},
      {"addin/window/ui/a.cpp", "platform/windows/text.h", true, "the views"},
      {"addin/hooks/a.cpp", "addin/window/ui/b.h", true, "the hooks show the windows"},
      {"addin/a.cpp", "addin/hooks/b.h", true, "the library of every folder"},
      {"addin/hooks/a.cpp", "addin/b.h", false, "the library's glue is on top"},
      {"configurator/a.cpp", "addin/settings/b.h", true, "the configurator builds the settings"},
      {"configurator/a.cpp", "addin/core/b.h", false, "the configurator links the settings alone"},
      {"configurator/a.cpp", "platform/windows/text.h", false, "presenters are toolkit-free"},
      {"configurator/a.cpp", "platform/windows/prompt_service.h", true,
       "presenters ask through the toolkit-free message-box service"},
      {"configurator/ui/a.cpp", "platform/windows/text.h", true, "the views"},
      {"configurator/ui/a.cpp", "configurator/b.h", true, "views over their presenters"},
      {"tests/a_test.cpp", "payment_client/session/b.h", true, "end-to-end tests drive it"},
      {"tests/support/a.cpp", "payment_client/session/b.h", false, "support serves every layer"},
      {"download_client/shell/a.cpp", "payment_client/session/b.h", false,
       "programs do not reach the controller"},
      {"download_client/shell/ui/a.cpp", "download_client/shell/b.h", true,
       "views over their presenters"},
      {"download_client/shell/ui/a.cpp", "platform/windows/form_view.h", true, "the views"},
      {"fuzz/a_fuzz.cpp", "payment_client/session/b.h", true, "fuzz targets drive it directly"},
      {"payment_client/link/a.cpp", "simulators/switch_sim.h", false, "production needs no peer"},
      {"payment_client/link/a_test.cpp", "simulators/switch_sim.h", true, "tests use peers"},
      {"payment_client/link/a_testing.h", "simulators/switch_sim.h", true, "test helpers too"},
      {"payment_client/link/a_test.cpp", "tests/support/temp_folder.h", true, "test support"},
      {"payment_client/link/a.cpp", "tests/support/temp_folder.h", false, "tests only"},
      {"tests/support/a.cpp", "payment_client/link/b.h", false, "support serves every layer"},
      {"tests/support/a.cpp", "common/encryption.h", true, "common is below it"},
      {"simulators/switch_sim.cpp", "payment_client/link/header_pkt.h", false,
       "peers share no code with production"},
      {"simulators/switch_crypto.cpp", "common/encryption.h", true, "common is shared"},
      {"download_client/shell/a.cpp", "common/serial/b.h", true, "programs on top"},
      {"download_client/shell/a.cpp", "till_bridge/b.h", false, "programs stand apart"},
      {"download_client/protocol/a.cpp", "common/serial/b.h", true, "the engine on common"},
      {"download_client/protocol/a.cpp", "addin/settings/b.h", false, "and on nothing above"},
      {"download_client/shell/a.cpp", "download_client/protocol/b.h", true, "the shell on it"},
      {"simulators/a.cpp", "download_client/protocol/b.h", false, "peers share nothing"},
      {"download_client/protocol/a.cpp", "download_client/profile/b.h", true,
       "the engine reads the profile"},
      {"download_client/profile/a.cpp", "download_client/protocol/b.h", false,
       "the profile is below the engine"},
      {"download_client/profile/a.cpp", "download_client/shell/b.h", false, "and below the shell"},
      {"download_client/shell/a.cpp", "download_client/profile/b.h", true, "the shell edits it"},
      {"addin/hooks/a.cpp", "till_bridge/b.h", false, "programs are above the add-in"},
      {"bench/a.cpp", "payment_client/link/b.h", true, "benchmarks may include anything"},
      {"fuzz/a_fuzz.cpp", "payment_client/link/b.h", true, "fuzz targets too"},
      {"newfolder/a.cpp", "platform/path.h", false, "a new folder needs a row"},
      {"common/a.cpp", "a.h", false, "paths start at the root"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Refusal(c.file, c.include).empty(), c.allowed)
        << c.file << " -> " << c.include << " (" << c.reason << "): " << Refusal(c.file, c.include);
  }
}

}  // namespace

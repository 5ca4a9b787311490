/*
 * Exercises the registry store through its public calls against a fresh root for each test. The
 * RegistryTest fixture points the root at a folder that does not exist yet, so the first write
 * must create it. TearDown clears the publish hook and restores the default root, so no test leaks
 * state into the next. Tests read the hive file back raw through HiveText to check what reaches
 * disk. Some replace the file with WriteFileAtomically to act as another writer or to plant a
 * damaged file. The publish hook lets a test count rewrites, or refuse one to show that a failed
 * write leaves the file unchanged.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "platform/atomic_file.h"
#include "tests/support/temp_folder.h"

namespace platform {
namespace {

using namespace std::string_literals;

class RegistryTest : public ::testing::Test {
 protected:
  // A root below the temporary folder that does not exist yet.
  void SetUp() override { SetRegistryRoot(dir_ + "/reg"); }
  // The hook is cleared first so that a test which failed between setting and clearing it cannot
  // make the next test's writes fail. The empty root restores the default folder.
  void TearDown() override {
    SetBeforePublishHook(nullptr);
    SetRegistryRoot("");
  }
  // The read's status is ignored, so tests compare only the returned text as the bytes of the
  // file.
  std::string HiveText(RegHive hive) {
    std::string text;
    ReadWholeFile(HiveFilePath(hive), text);
    return text;
  }
  testsupport::TempFolder folder_;
  // This must stay declared after folder_, because members are built in declaration order and this
  // reads folder_.path().
  std::string dir_ = folder_.path();
};

// One key gets each value type, then is reopened through a path in other case: lookups fold case,
// but the stored path and names keep the case they were created with.
TEST_F(RegistryTest, TypedValuesRoundTripWithNamesMatchedWithoutCase) {
  RegistryKey key;
  ASSERT_EQ(RegistryKey::Create(RegHive::LocalMachine, "SOFTWARE\\Mervasco\\App", key).code(), 0);
  ASSERT_EQ(key.SetValue("Name", RegValue::Text("plain")).code(), 0);
  ASSERT_EQ(key.SetValue("Path", RegValue::Text("%TEMP%\\x", true)).code(), 0);
  ASSERT_EQ(key.SetValue("Count", RegValue::Number(0xDEADBEEF)).code(), 0);
  // The empty name addresses the key's default value.
  ASSERT_EQ(key.SetValue("", RegValue::Text("default")).code(), 0);

  RegistryKey again;
  ASSERT_EQ(RegistryKey::Open(RegHive::LocalMachine, "software\\MERVASCO\\app", again).code(), 0);
  EXPECT_EQ(again.path(), "SOFTWARE\\Mervasco\\App");  // the case it was created with
  RegValue v;
  ASSERT_EQ(again.QueryValue("NAME", v).code(), 0);
  EXPECT_EQ(v, RegValue::Text("plain"));
  ASSERT_EQ(again.QueryValue("path", v).code(), 0);
  EXPECT_EQ(v.type, RegType::ExpandString);
  EXPECT_EQ(v.data, "%TEMP%\\x");
  ASSERT_EQ(again.QueryValue("count", v).code(), 0);
  EXPECT_EQ(v.type, RegType::Dword);
  EXPECT_EQ(v.AsNumber(), 0xDEADBEEFu);
  // A Dword's data holds its four bytes lowest first, as RegValue::Number stores them.
  EXPECT_EQ(v.data, std::string("\xEF\xBE\xAD\xDE", 4));
  ASSERT_EQ(again.QueryValue("", v).code(), 0);
  EXPECT_EQ(v.data, "default");

  // Overwriting in another case keeps one value; deleting removes it.
  ASSERT_EQ(again.SetValue("name", RegValue::Text("second")).code(), 0);
  // This reads through the first handle. A handle holds only its hive and path, so it sees the
  // write made through the other handle.
  ASSERT_EQ(key.QueryValue("Name", v).code(), 0);
  EXPECT_EQ(v.data, "second");
  EXPECT_EQ(key.DeleteValue("NaMe").code(), 0);
  EXPECT_EQ(key.QueryValue("Name", v).code(), ENOENT);
  // A second delete of the same value reports ENOENT rather than succeeding silently.
  EXPECT_EQ(key.DeleteValue("Name").code(), ENOENT);

  // Parents exist as keys; the other hives are untouched.
  RegistryKey parent;
  // Create made every missing parent, so this key exists although it was never created directly. A
  // sibling and another hive stay empty, and the empty path opens the hive's root key.
  EXPECT_EQ(RegistryKey::Open(RegHive::LocalMachine, "Software", parent).code(), 0);
  EXPECT_EQ(RegistryKey::Open(RegHive::LocalMachine, "Software\\Other", parent).code(), ENOENT);
  EXPECT_EQ(RegistryKey::Open(RegHive::CurrentUser, "Software", parent).code(), ENOENT);
  EXPECT_EQ(RegistryKey::Open(RegHive::LocalMachine, "", parent).code(), 0);
}

// The existing parent keeps its created case even when the new path spells it differently.
TEST_F(RegistryTest, CreatingUnderAnExistingParentKeepsItsCase) {
  RegistryKey key;
  ASSERT_EQ(RegistryKey::Create(RegHive::CurrentUser, "Environment", key).code(), 0);
  ASSERT_EQ(RegistryKey::Create(RegHive::CurrentUser, "ENVIRONMENT\\Sub", key).code(), 0);
  EXPECT_EQ(key.path(), "Environment\\Sub");
}

// The hive format uses [section] lines, name=type:data lines, ';' comments and backslash paths.
// These names and texts contain those characters, plus CR LF, a NUL and a byte above 0x7F, and
// each must read back unchanged.
TEST_F(RegistryTest, AwkwardBytesSurviveTheFile) {
  const std::string name = "a=b;[c]%d\\e";
  // The s suffix keeps the whole literal, including the embedded NUL at which a plain char pointer
  // would stop.
  const std::string text = "line1\r\nline2=\x00[x]%20\xA3;\x7F"s;
  RegistryKey key;
  ASSERT_EQ(RegistryKey::Create(RegHive::LocalMachine, "K[1]=;", key).code(), 0);
  ASSERT_EQ(key.SetValue(name, RegValue::Text(text)).code(), 0);
  // A name that starts with ';' is the one most likely to be read back as a comment line; an empty
  // text must also survive.
  ASSERT_EQ(key.SetValue(";starts", RegValue::Text("")).code(), 0);
  RegistryKey again;
  ASSERT_EQ(RegistryKey::Open(RegHive::LocalMachine, "k[1]=;", again).code(), 0);
  RegValue v;
  ASSERT_EQ(again.QueryValue(name, v).code(), 0);
  EXPECT_EQ(v.data, text);
  ASSERT_EQ(again.QueryValue(";STARTS", v).code(), 0);
  EXPECT_EQ(v.data, "");
}

// Leading, trailing or doubled backslashes make an empty segment. Both calls refuse these with
// EINVAL, and the key stays closed.
TEST_F(RegistryTest, MalformedKeyPathsAreRefused) {
  for (const char* path : {"\\SOFTWARE", "SOFTWARE\\", "SOFTWARE\\\\Mervasco", "\\"}) {
    RegistryKey key;
    EXPECT_EQ(RegistryKey::Create(RegHive::LocalMachine, path, key).code(), EINVAL) << path;
    EXPECT_EQ(RegistryKey::Open(RegHive::LocalMachine, path, key).code(), EINVAL) << path;
    EXPECT_FALSE(key.IsOpen());
  }
}

// Only the hive that was written to gets a file, named after the hive under the root and private
// to its owner.
TEST_F(RegistryTest, HiveFileIsPrivateAndOnePerHive) {
  RegistryKey key;
  ASSERT_EQ(RegistryKey::Create(RegHive::CurrentUser, "Environment", key).code(), 0);
  ASSERT_EQ(key.SetValue("PATH", RegValue::Text("x")).code(), 0);
  struct stat st;
  ASSERT_EQ(stat(HiveFilePath(RegHive::CurrentUser).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(HiveFilePath(RegHive::CurrentUser), dir_ + "/reg/HKEY_CURRENT_USER.hive");
  EXPECT_NE(stat(HiveFilePath(RegHive::LocalMachine).c_str(), &st), 0);
}

// A hook that returns false refuses the publish step. The write then fails, and both the file
// bytes and the value read back stay as before.
TEST_F(RegistryTest, InterruptedWriteLeavesTheHiveAsItWas) {
  RegistryKey key;
  ASSERT_EQ(RegistryKey::Create(RegHive::LocalMachine, "SOFTWARE", key).code(), 0);
  ASSERT_EQ(key.SetValue("A", RegValue::Text("old")).code(), 0);
  const std::string before = HiveText(RegHive::LocalMachine);
  SetBeforePublishHook([](const std::string&) { return false; });
  EXPECT_NE(key.SetValue("A", RegValue::Text("new")).code(), 0);
  SetBeforePublishHook(nullptr);
  EXPECT_EQ(HiveText(RegHive::LocalMachine), before);
  RegValue v;
  ASSERT_EQ(key.QueryValue("A", v).code(), 0);
  EXPECT_EQ(v.data, "old");
}

// Several values in one rewrite: all of them or, refused at the publish,
// none; a key that is not open is refused.
TEST_F(RegistryTest, SeveralValuesGoInOneRewrite) {
  RegistryKey key;
  ASSERT_EQ(RegistryKey::Create(RegHive::LocalMachine, "SOFTWARE\\X", key).code(), 0);
  ASSERT_EQ(key.SetValue("A", RegValue::Text("old")).code(), 0);
  // The hook's lambda captures nothing and reaches the counter as a static local. The counter is
  // reset because it outlives a single run of the test.
  static int publishes = 0;
  publishes = 0;
  SetBeforePublishHook([](const std::string&) { return ++publishes, true; });
  // Two of the four entries name an existing or repeated value in other case. "a" updates "A" and
  // keeps its stored case, and the later "b" overwrites "B", giving three values in one publish.
  ASSERT_EQ(key.SetValues({{"a", RegValue::Text("new")},
                           {"B", RegValue::Number(2)},
                           {"C", RegValue::Text("c")},
                           {"b", RegValue::Number(3)}})
                .code(),
            0);
  EXPECT_EQ(publishes, 1);
  std::vector<NamedRegValue> values;
  ASSERT_EQ(key.QueryAllValues(values).code(), 0);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0].name, "A");
  EXPECT_EQ(values[0].value.data, "new");
  // The existing A stays first, then B and C in order of first appearance, so index 1 is B with
  // its last number.
  EXPECT_EQ(values[1].value.AsNumber(), 3u) << "the last of a name given twice";

  const std::string before = HiveText(RegHive::LocalMachine);
  // A refused publish of a batch leaves the file byte for byte as before, so neither the new A nor
  // D reaches it.
  SetBeforePublishHook([](const std::string&) { return false; });
  EXPECT_NE(key.SetValues({{"A", RegValue::Text("newer")}, {"D", RegValue::Text("d")}}).code(), 0);
  SetBeforePublishHook(nullptr);
  EXPECT_EQ(HiveText(RegHive::LocalMachine), before);

  RegistryKey other;
  // The failed Open leaves other closed, and a closed key's SetValues returns EBADF.
  ASSERT_EQ(RegistryKey::Open(RegHive::LocalMachine, "SOFTWARE\\Z", other).code(), ENOENT);
  EXPECT_EQ(other.SetValues({{"A", RegValue::Text("x")}}).code(), EBADF);
}

// Hooks and hooks merge into one key. Only direct children are listed: Inner is a grandchild,
// while "Hooks Old" and "Hook" only share a prefix. Lower-cased sorting gives 000, 001, Abc.
TEST_F(RegistryTest, SubkeyNamesAreTheDirectChildrenOnly) {
  RegistryKey key;
  for (const char* path : {"SOFTWARE\\Hooks\\001", "SOFTWARE\\Hooks\\000\\Inner",
                           "SOFTWARE\\Hooks Old\\005", "SOFTWARE\\hooks\\Abc", "SOFTWARE\\Hook"})
    ASSERT_EQ(RegistryKey::Create(RegHive::LocalMachine, path, key).code(), 0) << path;
  RegistryKey hooks;
  ASSERT_EQ(RegistryKey::Open(RegHive::LocalMachine, "SOFTWARE\\HOOKS", hooks).code(), 0);
  std::vector<std::string> names;
  ASSERT_EQ(hooks.QuerySubkeyNames(names).code(), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"000", "001", "Abc"}));
  RegistryKey root;
  ASSERT_EQ(RegistryKey::Open(RegHive::LocalMachine, "", root).code(), 0);
  // names is reused, so the call must replace its contents rather than append to them.
  ASSERT_EQ(root.QuerySubkeyNames(names).code(), 0);
  EXPECT_EQ(names, std::vector<std::string>{"SOFTWARE"});
}

// An appended line without a type makes the hive unreadable. Reads, writes and opens all return
// EBADMSG, and no write replaces the damaged file.
TEST_F(RegistryTest, DamagedHiveIsNeitherReadNorOverwritten) {
  RegistryKey key;
  ASSERT_EQ(RegistryKey::Create(RegHive::LocalMachine, "SOFTWARE", key).code(), 0);
  const std::string damaged = HiveText(RegHive::LocalMachine) + "Broken line without type\n";
  ASSERT_TRUE(WriteFileAtomically(HiveFilePath(RegHive::LocalMachine), damaged, 0600).ok());
  RegValue v;
  EXPECT_EQ(key.QueryValue("A", v).code(), EBADMSG);
  EXPECT_EQ(key.SetValue("A", RegValue::Text("x")).code(), EBADMSG);
  EXPECT_EQ(RegistryKey::Open(RegHive::LocalMachine, "SOFTWARE", key).code(), EBADMSG);
  EXPECT_EQ(HiveText(RegHive::LocalMachine), damaged);
}

// Two threads each write 15 distinct values through their own handle. Had either rewrite started
// from a hive loaded before the other's publish, values would be lost, so all 30 must be found
// afterwards.
TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  RegistryKey key;
  ASSERT_EQ(RegistryKey::Create(RegHive::LocalMachine, "SOFTWARE", key).code(), 0);
  auto writer = [&](char tag) {
    RegistryKey mine;
    ASSERT_EQ(RegistryKey::Open(RegHive::LocalMachine, "SOFTWARE", mine).code(), 0);
    for (int i = 0; i < 15; ++i)
      ASSERT_EQ(mine.SetValue(std::string(1, tag) + std::to_string(i), RegValue::Number(i)).code(),
                0);
  };
  std::thread a(writer, 'a'), b(writer, 'b');
  a.join();
  b.join();
  for (char tag : {'a', 'b'}) {
    for (int i = 0; i < 15; ++i) {
      RegValue v;
      EXPECT_EQ(key.QueryValue(std::string(1, tag) + std::to_string(i), v).code(), 0) << tag << i;
    }
  }
}

// A hive file changed by someone else is read again, even when the change
// keeps its size and its modification time.
TEST_F(RegistryTest, ChangedHiveFileIsReadAgain) {
  RegistryKey key;
  ASSERT_EQ(RegistryKey::Create(RegHive::LocalMachine, "SOFTWARE", key).code(), 0);
  ASSERT_EQ(key.SetValue("A", RegValue::Text("one")).code(), 0);
  const std::string file = HiveFilePath(RegHive::LocalMachine);
  RegValue v;
  ASSERT_EQ(key.QueryValue("A", v).code(), 0);
  EXPECT_EQ(v.data, "one");

  // Replaced as a writer replaces it, the same size.
  std::string text = HiveText(RegHive::LocalMachine);
  // The replacement has the same length, so the file size does not change.
  text.replace(text.find("one"), 3, "two");
  ASSERT_TRUE(WriteFileAtomically(file, text, 0600).ok());
  ASSERT_EQ(key.QueryValue("A", v).code(), 0);
  EXPECT_EQ(v.data, "two");

  // Rewritten in place, the same size, its time put back.
  struct stat before;
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  text.replace(text.find("two"), 3, "six");
  // The file is rewritten in place, then futimens restores its earlier access and modification
  // times, so only the content differs.
  const int fd = open(file.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(futimens(fd, times), 0);
  close(fd);
  ASSERT_EQ(key.QueryValue("A", v).code(), 0);
  EXPECT_EQ(v.data, "six");
}

// Values are found through an index: a key with 100,000 values reads and
// changes correctly (the registry benchmark measures the time).
TEST_F(RegistryTest, KeyWithManyValues) {
  constexpr int kValues = 100000;
  // The hive is built straight in the file format: a comment header, the root key's section, then
  // the SOFTWARE section with name=dword:hex lines.
  std::string text = "; registry hive HKEY_LOCAL_MACHINE\n[]\n[SOFTWARE]\n";
  for (int i = 0; i < kValues; ++i) {
    char line[64];
    // %08x writes eight hex digits; for example, 10 gives Value10=dword:0000000a.
    std::snprintf(line, sizeof line, "Value%d=dword:%08x\n", i, i);
    text += line;
  }
  // value7 repeats Value7 in other case, and this later line gives it 0xffffffff.
  text += "value7=dword:ffffffff\n";  // a repeated name: the last line wins
  // The fixture leaves the root uncreated, so it is made here before the file is written into it.
  ASSERT_EQ(mkdir((dir_ + "/reg").c_str(), 0700), 0);
  ASSERT_TRUE(WriteFileAtomically(HiveFilePath(RegHive::LocalMachine), text, 0600).ok());

  RegistryKey key;
  ASSERT_EQ(RegistryKey::Open(RegHive::LocalMachine, "software", key).code(), 0);
  RegValue v;
  for (int i : {0, 1, kValues / 2, kValues - 1}) {
    ASSERT_EQ(key.QueryValue("VALUE" + std::to_string(i), v).code(), 0) << i;
    EXPECT_EQ(v.AsNumber(), static_cast<uint32_t>(i));
  }
  ASSERT_EQ(key.QueryValue("Value7", v).code(), 0);
  EXPECT_EQ(v.AsNumber(), 0xffffffffu);
  EXPECT_EQ(key.QueryValue("Value" + std::to_string(kValues), v).code(), ENOENT);

  // This deletes, recreates under other case, changes a neighbour, and deletes a name that only
  // extends an existing one. The following reads check that lookups stay right after a removal.
  ASSERT_EQ(key.DeleteValue("value10").code(), 0);
  ASSERT_EQ(key.SetValue("Value10", RegValue::Text("back")).code(), 0);
  ASSERT_EQ(key.SetValue("value11", RegValue::Text("changed")).code(), 0);
  EXPECT_EQ(key.DeleteValue("value10x").code(), ENOENT);
  for (auto [name, expected] : {std::pair{"Value10", "back"}, {"Value11", "changed"}}) {
    ASSERT_EQ(key.QueryValue(name, v).code(), 0);
    EXPECT_EQ(v.data, expected);
  }
  ASSERT_EQ(key.QueryValue("Value12", v).code(), 0);
  EXPECT_EQ(v.AsNumber(), 12u) << "values after a deleted one are still found";
  // The deleted value comes back at the end of the key, in the order of creation.
  const std::string after = HiveText(RegHive::LocalMachine);
  // The old dword line is gone and the recreated value is written after the last original value.
  // Value11 keeps its place just before Value12.
  EXPECT_EQ(after.find("Value10=dword"), std::string::npos);
  EXPECT_GT(after.find("Value10=sz:back"), after.find("Value99999=dword"));
  EXPECT_NE(after.find("Value11=sz:changed\nValue12="), std::string::npos);
}

// Setting beta again updates Beta in place: it keeps its first name and position, while its type
// and data change.
TEST_F(RegistryTest, AllValuesOfAKeyInCreationOrder) {
  RegistryKey key;
  ASSERT_EQ(RegistryKey::Create(RegHive::LocalMachine, "SOFTWARE\\App", key).code(), 0);
  ASSERT_EQ(key.SetValue("Beta", RegValue::Text("b")).code(), 0);
  ASSERT_EQ(key.SetValue("Alpha", RegValue::Number(7)).code(), 0);
  ASSERT_EQ(key.SetValue("beta", RegValue::Text("b2", true)).code(), 0);
  std::vector<NamedRegValue> values;
  ASSERT_EQ(key.QueryAllValues(values).code(), 0);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].name, "Beta");
  EXPECT_EQ(values[0].value, RegValue::Text("b2", true));
  EXPECT_EQ(values[1].name, "Alpha");
  ASSERT_NE(FindRegValue(values, "ALPHA"), nullptr);
  EXPECT_EQ(FindRegValue(values, "ALPHA")->AsNumber(), 7u);
  EXPECT_EQ(FindRegValue(values, "Gamma"), nullptr);

  // A default-built key is closed. It returns EBADF, and the output vector is emptied although it
  // held values.
  RegistryKey closed;
  EXPECT_EQ(closed.QueryAllValues(values).code(), EBADF);
  EXPECT_TRUE(values.empty());
}

TEST_F(RegistryTest, SecretsLiveApartInAPrivateFile) {
  RegistryKey key;
  ASSERT_EQ(RegistryKey::Create(RegHive::LocalMachine, "SOFTWARE\\App", key).code(), 0);
  ASSERT_EQ(key.SetValue("Visible", RegValue::Text("plain")).code(), 0);
  std::string text;
  // Before any secret file exists, a query reports ENOENT.
  EXPECT_EQ(key.QuerySecretValue("Password", text).code(), ENOENT) << "no secret file yet";
  ASSERT_EQ(key.SetSecretValue("Password", "s3cr=t\nline").code(), 0);

  RegistryKey again;
  ASSERT_EQ(RegistryKey::Open(RegHive::LocalMachine, "software\\app", again).code(), 0);
  ASSERT_EQ(again.QuerySecretValue("PASSWORD", text).code(), 0);
  EXPECT_EQ(text, "s3cr=t\nline");
  RegValue v;
  // The secret is kept apart: the hive has no value of that name, and none of its text reaches the
  // hive file.
  EXPECT_EQ(again.QueryValue("Password", v).code(), ENOENT) << "not a value of the hive";
  EXPECT_EQ(HiveText(RegHive::LocalMachine).find("s3cr"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(SecretFilePath(RegHive::LocalMachine).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(SecretFilePath(RegHive::LocalMachine), dir_ + "/reg/HKEY_LOCAL_MACHINE.secret");

  // A secret never creates its key.
  RegistryKey gone;
  // The key is created, then its section is cut from the hive behind the handle. SetSecretValue
  // must then report ENOENT instead of bringing the key back.
  ASSERT_EQ(RegistryKey::Create(RegHive::LocalMachine, "SOFTWARE\\Gone", gone).code(), 0);
  std::string hive = HiveText(RegHive::LocalMachine);
  hive.erase(hive.find("[SOFTWARE\\Gone]\n"), std::string("[SOFTWARE\\Gone]\n").size());
  ASSERT_TRUE(WriteFileAtomically(HiveFilePath(RegHive::LocalMachine), hive, 0600).ok());
  EXPECT_EQ(gone.SetSecretValue("Password", "x").code(), ENOENT);
}

// Each case exposes the secret file after a successful write. Reads and writes must then both
// return EACCES, the read must empty its output, and the file keeps its old content.
TEST_F(RegistryTest, ExposedSecretFileIsRefused) {
  struct Case {
    const char* what;
    bool needs_root;  // to give the file away
    std::function<void(const std::string& file)> expose;
  } cases[] = {
      {"readable by its group", false, [](const std::string& f) { chmod(f.c_str(), 0640); }},
      {"readable by others", false, [](const std::string& f) { chmod(f.c_str(), 0604); }},
      {"another user's", true,
       [](const std::string& f) { ASSERT_EQ(chown(f.c_str(), 65534, -1), 0); }},
      {"a symbolic link", false,
       [this](const std::string& f) {
         // The file moves away and a link takes its place, so its mode and owner are unchanged;
         // being a link is the only thing to refuse.
         ASSERT_EQ(rename(f.c_str(), (dir_ + "/elsewhere").c_str()), 0);
         ASSERT_EQ(symlink((dir_ + "/elsewhere").c_str(), f.c_str()), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Giving the file to another owner needs root, so without it this case is skipped.
    if (c.needs_root && ::geteuid() != 0) continue;
    // Each case starts from an empty root, so no exposure from an earlier case carries over.
    testsupport::RemoveTree(dir_ + "/reg");
    RegistryKey key;
    ASSERT_EQ(RegistryKey::Create(RegHive::LocalMachine, "SOFTWARE", key).code(), 0);
    ASSERT_EQ(key.SetSecretValue("Password", "old").code(), 0);
    const std::string file = SecretFilePath(RegHive::LocalMachine);
    c.expose(file);
    std::string text = "left";
    EXPECT_EQ(key.QuerySecretValue("Password", text).code(), EACCES);
    EXPECT_EQ(text, "");
    EXPECT_EQ(key.SetSecretValue("Password", "new").code(), EACCES);
    std::string bytes;
    // In the link case this reads through the link to the moved file.
    ASSERT_TRUE(ReadWholeFile(file, bytes).ok());
    EXPECT_NE(bytes.find("old"), std::string::npos) << "left as it was";
  }
}

// Hive names match exactly, case included, unlike key and value names.
TEST(RegistryHiveNames, ExactNamesOnly) {
  RegHive hive;
  ASSERT_TRUE(HiveFromName("HKEY_DYN_DATA", hive));
  EXPECT_EQ(hive, RegHive::DynData);
  EXPECT_STREQ(HiveName(RegHive::CurrentConfig), "HKEY_CURRENT_CONFIG");
  EXPECT_FALSE(HiveFromName("hkey_local_machine", hive));
}

}  // namespace
}  // namespace platform

/*
 * Tests the automation layer: conversions between Variant types, named and numbered access to an
 * object's members through a Dispatch, and creating objects by ProgID through a ClassRegistry.
 * Conversion cases are table-driven: Convert picks the Variant To* method for the target type, and
 * Gives folds its Result into an Expected, which is compared on both error code and value.
 * Dispatch tests share a fixture in which the Dispatch wraps the same Sample the test holds, so
 * each put or call can be checked directly on Sample's fields. Registry tests each build their own
 * registry.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/automation/class_registry.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/member_table.h"
#include "platform/automation/variant.h"

namespace platform::automation {
namespace {

// ---------------------------------------------------------------------------
// Conversions.

// What a conversion should give: a value, or the code of its failure.
struct Expected {
  // Stays a default Variant when the conversion fails, so the value comparison also holds for
  // failing cases.
  Variant value;
  // 0 means the conversion succeeded; otherwise it is a code such as kTypeMismatch or kOverflow.
  int error = 0;
};

// Pairs the code with an empty Variant, matching what Gives returns on failure, so a failing case
// compares equal on both fields.
Expected Fails(int error) {
  return {Variant(), error};
}

template <typename T>
Expected Gives(Result<T> result) {
  // On failure only the status code is kept; on success the value is rewrapped through ToVariant
  // and error stays 0.
  if (!result.ok()) return Fails(result.status().code());
  return {ToVariant(*result)};
}

using Bytes = std::vector<uint8_t>;

struct ConversionCase {
  Variant from;
  Variant::Type to;
  Expected expected;
  // Streamed into each expectation, so a failing row names itself in the test output.
  const char* why;
};

Expected Convert(const Variant& from, Variant::Type to) {
  // Each target type maps to its To* method; Object and any other type fall to ToObject.
  switch (to) {
    case Variant::Type::Boolean:
      return Gives(from.ToBoolean());
    case Variant::Type::Integer:
      return Gives(from.ToInteger());
    case Variant::Type::Long:
      return Gives(from.ToLong());
    case Variant::Type::Double:
      return Gives(from.ToDouble());
    case Variant::Type::Text:
      return Gives(from.ToText());
    case Variant::Type::Bytes:
      return Gives(from.ToBytes());
    default:
      // Bytes targets are handled by the case above; everything else left over goes through
      // ToObject.
      return Gives(from.ToObject());
  }
}

// Expectations show Long as 32-bit and Integer as 16-bit, and fractional text rounds half to even:
// 2.5 gives 2, 3.5 gives 4, -2.5 gives -2.
TEST(VariantTest, ConvertsAsTheRuntimeDoes) {
  using T = Variant::Type;
  // A null object pointer; wrapped in a Variant it still counts as an object, so numeric, text and
  // bytes conversions of it fail.
  const std::shared_ptr<Dispatch> none;
  const ConversionCase cases[] = {
      {Variant("12"), T::Long, {int32_t{12}}, "text that is a number"},
      {Variant(" -12 "), T::Long, {int32_t{-12}}, "blanks and a sign"},
      {Variant("+7"), T::Integer, {int16_t{7}}, "a plus sign"},
      {Variant("2.5"), T::Long, {int32_t{2}}, "a half rounds to even, down"},
      {Variant("3.5"), T::Long, {int32_t{4}}, "a half rounds to even, up"},
      {Variant("-2.5"), T::Long, {int32_t{-2}}, "negative halves to even"},
      {Variant("1.5E3"), T::Long, {int32_t{1500}}, "an exponent"},
      {Variant(".5"), T::Double, {0.5}, "no whole digits"},
      {Variant("x"), T::Long, Fails(kTypeMismatch), "not a number"},
      {Variant(""), T::Long, Fails(kTypeMismatch), "empty text is no number"},
      {Variant("12x"), T::Long, Fails(kTypeMismatch), "trailing garbage"},
      {Variant("1E"), T::Double, Fails(kTypeMismatch), "an exponent without digits"},
      {Variant("1,5"), T::Double, Fails(kTypeMismatch), "the decimal point is always '.'"},
      {Variant("2147483647"), T::Long, {int32_t{2147483647}}, "the largest Long"},
      {Variant("-2147483648"), T::Long, {int32_t{-2147483647 - 1}}, "the smallest Long"},
      {Variant("2147483648"), T::Long, Fails(kOverflow), "one past the largest Long"},
      {Variant("99999999999"), T::Long, Fails(kOverflow), "far past"},
      {Variant("32768"), T::Integer, Fails(kOverflow), "past the largest Integer"},
      {Variant(int32_t{-32769}), T::Integer, Fails(kOverflow), "a Long too small for Integer"},
      {Variant(int32_t{-32768}), T::Integer, {int16_t{-32768}}, "the smallest Integer"},
      {Variant(2147483647.5), T::Long, Fails(kOverflow), "rounds past the largest Long"},
      {Variant(std::nan("")), T::Long, Fails(kOverflow), "not a number as a Double"},
      {Variant("1E400"), T::Double, Fails(kOverflow), "beyond a Double"},
      {Variant("1E-400"), T::Double, {0.0}, "below a Double reads as 0"},
      {Variant(true), T::Long, {int32_t{-1}}, "True is -1"},
      {Variant(false), T::Text, {"False"}, "False as text"},
      {Variant(true), T::Text, {"True"}, "True as text"},
      {Variant(" tRUE "), T::Boolean, {true}, "True in any case, blanks around"},
      {Variant("false"), T::Boolean, {false}, "False"},
      {Variant("0"), T::Boolean, {false}, "numeric text 0"},
      {Variant("-0.5"), T::Boolean, {true}, "any other number is True"},
      {Variant("yes"), T::Boolean, Fails(kTypeMismatch), "no other words"},
      {Variant(int16_t{3}), T::Boolean, {true}, "a number"},
      {Variant(), T::Long, {int32_t{0}}, "Empty is 0"},
      {Variant(), T::Text, {""}, "Empty is empty text"},
      {Variant(), T::Boolean, {false}, "Empty is False"},
      {Variant(1.5), T::Text, {"1.5"}, "a Double as text"},
      {Variant(0.1 + 0.2), T::Text, {"0.3"}, "fifteen significant digits"},
      {Variant(1e20), T::Text, {"1E+20"}, "an exponent in capitals"},
      {Variant(-0.0), T::Text, {"0"}, "no negative zero"},
      {Variant(int32_t{-5}), T::Text, {"-5"}, "a Long as text"},
      {Variant(int32_t{5}), T::Object, Fails(kTypeMismatch), "a number is no object"},
      {Variant(none), T::Long, Fails(kTypeMismatch), "an object is no number"},
      {Variant(none), T::Text, Fails(kTypeMismatch), "nor text"},
      {Variant(Bytes{1, 255}), T::Bytes, {Bytes{1, 255}}, "bytes as bytes"},
      {Variant(Bytes{}), T::Boolean, Fails(kTypeMismatch), "bytes are no Boolean"},
      {Variant(Bytes{7}), T::Long, Fails(kTypeMismatch), "nor a number"},
      {Variant(Bytes{65}), T::Text, Fails(kTypeMismatch), "nor text"},
      {Variant(Bytes{}), T::Object, Fails(kTypeMismatch), "nor an object"},
      {Variant(), T::Bytes, Fails(kTypeMismatch), "not even Empty becomes bytes"},
      {Variant("AB"), T::Bytes, Fails(kTypeMismatch), "text is no bytes"},
      {Variant(none), T::Bytes, Fails(kTypeMismatch), "an object is no bytes"},
  };
  // Both fields are compared for every row, so a failure must also leave the value empty and a
  // success must carry error 0.
  for (const auto& c : cases) {
    const Expected got = Convert(c.from, c.to);
    EXPECT_EQ(got.error, c.expected.error) << c.why;
    EXPECT_EQ(got.value, c.expected.value) << c.why;
  }
}

TEST(VariantTest, FailuresCarryTheRuntimeTexts) {
  // Besides the code, the status context carries the message text shown to scripts.
  EXPECT_EQ(Variant("x").ToLong().status().context(), "Type mismatch");
  EXPECT_EQ(Variant("1E10").ToLong().status().context(), "Overflow");
}

// ---------------------------------------------------------------------------
// Dispatch through a member table.

enum Colour : int32_t { kRed = 0, kBlue = 2 };

// A class a caller creates and hands to another object's method.
struct Record {
  // The only member Dispatch can reach by name, through the table below.
  std::string strOwner;

  static const MemberTable<Record>& Members() {
    // Function-local static, built once on first use and shared by every Dispatch over a Record.
    static const MemberTable<Record> table = {Property<&Record::strOwner>("strOwner")};
    return table;
  }
};

// Covers each member kind a table can list: plain fields, an enumeration, a read-only getter, a
// getter/setter pair, and methods with by-reference, optional and object parameters.
class Sample {
 public:
  int32_t lCount = 0;
  std::string strName;
  Colour lColour = kRed;

  // Registered read-only, so only Fail can change it and puts are refused with kReadOnly.
  int32_t lErrorCode() const { return lErrorCode_; }
  double dRate() const { return dRate_; }
  // The setter doubles its input, so putting 1.25 reads back 2.5, proving Put and Get go through
  // these accessors rather than the private field.
  void dRate(double rate) { dRate_ = rate * 2; }

  // Appends `strSuffix` to the by-reference `strText` and counts the calls
  // in the by-reference `lCalls`; returns the new length.
  int32_t Append(std::string& strText, const std::string& strSuffix, int32_t& lCalls) {
    strText += strSuffix;
    ++lCalls;
    return static_cast<int32_t>(strText.size());
  }
  // The sum, where `iStep` may be left out.
  int32_t Add(int32_t lValue, int16_t iStep) { return lValue + iStep; }
  void Fail() { lErrorCode_ = 30000; }
  // Copies the name into a record the caller passes as an object.
  void Stamp(Record& oRecord) { oRecord.strOwner = strName; }
  // Appends the by-reference `btData`'s length to it.
  void Grow(std::vector<uint8_t>& btData) { btData.push_back(static_cast<uint8_t>(btData.size())); }

  static const MemberTable<Sample>& Members() {
    // Positions in this list are the member ids: lCount is 0 and Fail is 7, ten entries in all.
    static const MemberTable<Sample> table = {
        Property<&Sample::lCount>("lCount"),
        Property<&Sample::strName>("strName"),
        Property<&Sample::lColour>("lColour"),
        ReadOnly<&Sample::lErrorCode>("lErrorCode"),
        Property<static_cast<double (Sample::*)() const>(&Sample::dRate),
                 static_cast<void (Sample::*)(double)>(&Sample::dRate)>("dRate"),
        Method<&Sample::Append>("Append"),
        Method<&Sample::Add>("Add", 1),
        Method<&Sample::Fail>("Fail"),
        Method<&Sample::Stamp>("Stamp"),
        Method<&Sample::Grow>("Grow"),
    };
    return table;
  }

 private:
  int32_t lErrorCode_ = 0;
  double dRate_ = 0;
};

// A fresh Sample per test; the Dispatch shares ownership of it, so the test can read fields the
// dispatch changed.
class DispatchTest : public ::testing::Test {
 protected:
  std::shared_ptr<Sample> sample_ = std::make_shared<Sample>();
  std::unique_ptr<Dispatch> object_ = MakeDispatch(sample_);
};

// Names match in any case, and values convert to the member's type on the way in: text "12"
// becomes Long 12, Long 5 becomes text "5".
TEST_F(DispatchTest, GetsAndPutsPropertiesByNameInAnyCase) {
  ASSERT_TRUE(object_->Put("LCOUNT", "12").ok()) << "text converts to Long";
  EXPECT_EQ(sample_->lCount, 12);
  EXPECT_EQ(*object_->Get("lcount"), Variant(int32_t{12}));
  ASSERT_TRUE(object_->Put("strName", int32_t{5}).ok());
  EXPECT_EQ(sample_->strName, "5");
  ASSERT_TRUE(object_->Put("lColour", int16_t{2}).ok());
  EXPECT_EQ(sample_->lColour, kBlue);
  EXPECT_EQ(*object_->Get("lColour"), Variant(int32_t{2})) << "an enumeration reads as Long";
  ASSERT_TRUE(object_->Put("dRate", 1.25).ok());
  EXPECT_EQ(*object_->Get("dRate"), Variant(2.5)) << "through the accessors";
  ASSERT_TRUE(object_->Call("Fail").ok());
  EXPECT_EQ(*object_->Get("lErrorCode"), Variant(int32_t{30000}));
}

// All statuses are computed while the array is built, in order, before any check runs.
TEST_F(DispatchTest, FailuresComeBackAsStatus) {
  struct Case {
    Status status;
    int code;
    const char* text;
    const char* why;
  } cases[] = {
      {object_->Put("lErrorCode", int32_t{1}), kReadOnly, kReadOnlyText, "read-only put"},
      {object_->Put("lNoSuch", int32_t{1}), kUnknownMember, kUnknownMemberText, "unknown put"},
      {object_->Get("lNoSuch").status(), kUnknownMember, kUnknownMemberText, "unknown get"},
      {object_->Call("NoSuch").status(), kUnknownMember, kUnknownMemberText, "unknown call"},
      {object_->Put("lCount", "x"), kTypeMismatch, "Type mismatch", "text that is no Long"},
      {object_->Put("lCount", "3000000000"), kOverflow, "Overflow", "text beyond a Long"},
      {object_->Call("Add", {}).status(), kArgumentCount, kArgumentCountText, "too few"},
      {object_->Call("Add", {int32_t{1}, int16_t{2}, int16_t{3}}).status(), kArgumentCount,
       kArgumentCountText, "too many"},
      {object_->Call("lCount", {int32_t{1}}).status(), kArgumentCount, kArgumentCountText,
       "a property takes no arguments"},
      {object_->Put("Add", int32_t{1}), kArgumentCount, kArgumentCountText, "a put on a method"},
      {object_->Call("Add", {"x"}).status(), kTypeMismatch, "Type mismatch", "a bad argument"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.status.code(), c.code) << c.why;
    EXPECT_EQ(c.status.context(), c.text) << c.why;
  }
  // Both puts to lCount above were refused, so it must still hold its initial 0.
  EXPECT_EQ(sample_->lCount, 0) << "a refused put changes nothing";
  Variant result;
  // 99 lies past the ten positions of Sample's table.
  EXPECT_EQ(object_->Invoke(99, InvokeKind::Get, {}, result).code(), kUnknownMember)
      << "an id past the table";
}

TEST_F(DispatchTest, CallsConvertArgumentsAndLeaveOutOptionalOnes) {
  // Text "40" converts to the Long parameter before the call: 40 + 2 = 42.
  EXPECT_EQ(*object_->Call("add", {"40", int16_t{2}}), Variant(int32_t{42}));
  EXPECT_EQ(*object_->Call("Add", {int32_t{40}}), Variant(int32_t{40})) << "iStep left out is 0";
  EXPECT_EQ(*object_->Call("Fail"), Variant()) << "a method without a result";
  // Get and Call are interchangeable on a plain read: a get of a method runs it, a call of a
  // property reads it.
  EXPECT_EQ(*object_->Get("Fail"), Variant()) << "a get of a method calls it";
  EXPECT_EQ(*object_->Call("lErrorCode"), Variant(int32_t{30000}))
      << "a call of a property reads it";
}

// Append returns the length 4 of "abcd"; lCalls, given as Integer 4, comes back as Long 5 because
// its parameter is int32_t&.
TEST_F(DispatchTest, WritesByReferenceArgumentsBack) {
  std::vector<Variant> args = {Variant("ab"), Variant("cd"), Variant(int16_t{4})};
  EXPECT_EQ(*object_->Call("Append", args), Variant(int32_t{4}));
  EXPECT_EQ(args[0], Variant("abcd")) << "by reference: written back";
  EXPECT_EQ(args[1], Variant("cd")) << "by value: left alone";
  EXPECT_EQ(args[2], Variant(int32_t{5})) << "written back as the parameter's type";

  // Grow appends the old size 2, giving {9, 8, 2}.
  std::vector<Variant> bytes = {Bytes{9, 8}};
  ASSERT_TRUE(object_->Call("Grow", bytes).ok());
  EXPECT_EQ(bytes[0], Variant(Bytes{9, 8, 2})) << "a byte array by reference";

  // "many" fails to convert for the third parameter, so the call is refused before Append runs and
  // the first argument keeps "ab".
  std::vector<Variant> bad = {Variant("ab"), Variant("cd"), Variant("many")};
  EXPECT_EQ(object_->Call("Append", bad).status().code(), kTypeMismatch);
  EXPECT_EQ(bad[0], Variant("ab")) << "nothing is written back after a refusal";
}

// An object argument reaches the method as the Record behind the caller's Dispatch, not a copy.
TEST_F(DispatchTest, ObjectArgumentsAreTheCallersOwnObjects) {
  sample_->strName = "till 4";
  std::shared_ptr<Dispatch> record = Create<Record>();
  std::vector<Variant> args = {record};
  EXPECT_EQ(*object_->Call("Stamp", args), Variant());
  EXPECT_EQ(*record->Get("strOwner"), Variant("till 4")) << "changed in place";
  EXPECT_EQ(args[0], Variant(record)) << "the argument still names the same object";

  // A Dispatch over a Sample, which cannot bind to a Record& parameter.
  std::shared_ptr<Dispatch> other_class = Create<Sample>();
  const struct {
    std::vector<Variant> args;
    int code;
    const char* why;
  } refused[] = {
      {{other_class}, kTypeMismatch, "an object of another class"},
      {{Variant("record")}, kTypeMismatch, "not an object"},
      {{std::shared_ptr<Dispatch>()}, kTypeMismatch, "no object"},
      {{}, kArgumentCount, "left out"},
  };
  // Each row is copied per loop pass because Call may write back into its arguments; an empty list
  // trips the argument count check.
  for (auto c : refused) EXPECT_EQ(object_->Call("Stamp", c.args).status().code(), c.code) << c.why;
}

TEST_F(DispatchTest, IdsFollowTheTableOrder) {
  // Lookup ignores case and yields the table position.
  EXPECT_EQ(*object_->IdOfName("LCOUNT"), 0);
  EXPECT_EQ(*object_->IdOfName("fail"), 7);
  Variant result;
  Variant value("9");
  // The id from IdOfName works directly with Invoke; the one-element span holds the text put
  // value.
  ASSERT_TRUE(object_->Invoke(0, InvokeKind::Put, std::span<Variant>(&value, 1), result).ok());
  EXPECT_EQ(sample_->lCount, 9);
}

// A class whose members keep the ids a published interface gave them.
struct Published {
  int32_t lValue = 0;
  int32_t Twice(int32_t lIn) { return 2 * lIn; }

  static const MemberTable<Published>& Members() {
    static const MemberTable<Published> table = {
        Method<&Published::Twice>("Twice").WithId(0x60030001),
        Property<&Published::lValue>("lValue").WithId(0x68030000),
    };
    return table;
  }
};

TEST(FixedIdTest, NamesGiveTheFixedIdsAndTheIdsFindTheMembers) {
  const auto published = std::make_shared<Published>();
  const std::unique_ptr<Dispatch> object = MakeDispatch(published);
  EXPECT_EQ(*object->IdOfName("twice"), 0x60030001);
  EXPECT_EQ(*object->IdOfName("LVALUE"), 0x68030000);

  Variant result;
  Variant value(int32_t{21});
  // The call goes straight to Twice by its fixed id: 2 * 21 = 42.
  ASSERT_TRUE(
      object->Invoke(0x60030001, InvokeKind::Call, std::span<Variant>(&value, 1), result).ok());
  EXPECT_EQ(result, Variant(int32_t{42}));
  ASSERT_TRUE(
      object->Invoke(0x68030000, InvokeKind::Put, std::span<Variant>(&value, 1), result).ok());
  EXPECT_EQ(published->lValue, 21);
  EXPECT_EQ(*object->Get("lValue"), Variant(int32_t{21})) << "by name, through the fixed id";
  // With fixed ids, positions 0 and 1, a neighbouring value and -1 all resolve to no member.
  for (const int32_t unknown : {0, 1, 0x60030000, -1}) {
    EXPECT_EQ(object->Invoke(unknown, InvokeKind::Get, {}, result).code(), kUnknownMember)
        << "the positions are no ids here: " << unknown;
  }
}

// ---------------------------------------------------------------------------
// The class registry.

TEST(ClassRegistryTest, CreatesByProgIdInAnyCase) {
  // Each test gets its own empty registry.
  ClassRegistry registry;
  ASSERT_TRUE(registry.Register("Test2.Sample", &Create<Sample>));
  // ProgIDs compare without case, so the upper-case duplicate is refused; a null factory is
  // refused too.
  EXPECT_FALSE(registry.Register("TEST2.SAMPLE", &Create<Sample>)) << "one class per ProgID";
  EXPECT_FALSE(registry.Register("Test2.Other", nullptr));
  // ProgIds lists the spelling given at registration.
  EXPECT_EQ(registry.ProgIds(), std::vector<std::string>{"Test2.Sample"});

  Result<std::unique_ptr<Dispatch>> created = registry.Create("test2.SAMPLE");
  ASSERT_TRUE(created.ok());
  ASSERT_TRUE((*created)->Put("lCount", int32_t{3}).ok());
  EXPECT_EQ(*(*created)->Get("lCount"), Variant(int32_t{3}));
  // Creation runs the factory again, so the 3 put into the first object does not show here.
  Result<std::unique_ptr<Dispatch>> second = registry.Create("Test2.Sample");
  EXPECT_EQ(*(*second)->Get("lCount"), Variant(int32_t{0})) << "each creation is a new object";

  // An unregistered ProgID fails with kNotRegistered and its standard text.
  const Status missing = registry.Create("Test2.Missing").status();
  EXPECT_EQ(missing.code(), kNotRegistered);
  EXPECT_EQ(missing.context(), kNotRegisteredText);
}

TEST(ClassRegistryTest, ServesTheExportOverTheRegistry) {
  ClassRegistry registry;
  registry.Register("Test2.Sample", &Create<Sample>);
  // Preset to a non-null value so the test can see a failed call reset the out pointer to nullptr.
  Dispatch* object = reinterpret_cast<Dispatch*>(1);
  EXPECT_EQ(ServeCreateObject(registry, "Test2.Missing", &object), kNotRegistered);
  EXPECT_EQ(object, nullptr);
  // A null ProgID or a null out pointer is rejected with EINVAL before any lookup.
  EXPECT_EQ(ServeCreateObject(registry, nullptr, &object), EINVAL);
  EXPECT_EQ(ServeCreateObject(registry, "Test2.Sample", nullptr), EINVAL);
  // Success returns 0 and passes the new object out; the test takes ownership with unique_ptr.
  ASSERT_EQ(ServeCreateObject(registry, "TEST2.sample", &object), 0);
  std::unique_ptr<Dispatch> owned(object);
  EXPECT_EQ(*owned->Get("lCount"), Variant(int32_t{0}));

  // Loading a missing library fails, and without a loaded server Create has nothing to call.
  InProcessServer server;
  EXPECT_FALSE(server.Open("/nonexistent/libNoSuchServer.so").ok());
  EXPECT_FALSE(server.Create("Test2.Sample").ok()) << "nothing loaded";
}

}  // namespace
}  // namespace platform::automation

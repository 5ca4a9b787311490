/*
 * Exercises TList with TString and uint32_t values: appending copies and ranges, unlinking by
 * index and by pointer, the logged null item for a missing index, and appends racing from four
 * threads. Values reads a list back through GetAt and Fill appends C strings, so expectations
 * compare plain std::string vectors. LogRecorder collects the error entries the list writes, so
 * their exact texts can be checked.
 */
#include "crypto_bridge/libcommon/tlist.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "crypto_bridge/libcommon/log_recorder_testing.h"
#include "crypto_bridge/libcommon/tstring.h"
#include "crypto_bridge/libcommon/tthread.h"

namespace vanticrypt {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Indexes through GetAt, so each element costs a walk from the head and takes the list's section
// once per call.
std::vector<std::string> Values(TList<TString>& list) {
  std::vector<std::string> values;
  for (uint32_t i = 0; i < list.Count(); ++i) values.emplace_back(list.GetAt(i).GetData());
  return values;
}

void Fill(TList<TString>& list, std::initializer_list<const char*> values) {
  for (const char* v : values) list.Append(TString(v));
}

TEST(TListTest, AppendsCopiesAndRanges) {
  TList<TString> five;
  Fill(five, {"a", "b", "c", "d", "e"});
  TList<TString> tail;
  // Start 2 of five leaves 3 available, so kAll is cut down to those 3.
  tail.AppendRange(five, 2, TList<TString>::kAll);
  EXPECT_THAT(Values(tail), ElementsAre("c", "d", "e"));
  tail.AppendRange(five, 1, 2);
  // A start past the end gives 0 available, so nothing is appended and nothing is logged.
  tail.AppendRange(five, 9, 1);
  EXPECT_THAT(Values(tail), ElementsAre("c", "d", "e", "b", "c"));

  TString original("x");
  TList<TString> copies;
  copies.Append(original);
  original = "changed";
  // Each call counts its source before linking, so one element becomes two and then four instead
  // of growing without end.
  copies.Append(copies).Append(copies);  // a list appended to itself doubles once per call
  EXPECT_THAT(Values(copies), ElementsAre("x", "x", "x", "x"));
}

TEST(TListTest, RemovalKeepsTheLinksAndRefusesStrangers) {
  LogRecorder log;
  TList<TString> list;
  Fill(list, {"a", "b", "c", "d"});
  // Removing index 1 (b) leaves a,c,d; index 2 is then d, leaving a,c; node 0 is a.
  EXPECT_EQ(list.RemoveAt(1), 0);
  EXPECT_EQ(list.RemoveAt(2), 0);
  EXPECT_EQ(list.RemoveNode(list.GetNode(0)), 0);
  EXPECT_THAT(Values(list), ElementsAre("c"));
  list.Append(TString("e"));
  EXPECT_THAT(Values(list), ElementsAre("c", "e"));
  EXPECT_THAT(log.Texts(), IsEmpty());

  TList<TString> other;
  Fill(other, {"z"});
  // A node of another list is not on this list's chain, so it is refused and the other list keeps
  // its element.
  EXPECT_EQ(list.RemoveNode(other.GetNode(0)), -1);
  EXPECT_EQ(list.RemoveNode(nullptr), -1);
  EXPECT_EQ(list.Count(), 2u);
  EXPECT_EQ(other.Count(), 1u);
  EXPECT_THAT(log.Texts(), ElementsAre("Attempted to remove non-existent item.",
                                       "Null value(s) passed to TList::RemoveNode()."));

  list.RemoveAll();
  EXPECT_EQ(list.Count(), 0u);
  list.Append(TString("again"));
  EXPECT_THAT(Values(list), ElementsAre("again"));
}

TEST(TListTest, OutOfRangeGivesTheNullItem) {
  LogRecorder log;
  TList<TString> empty;
  // GetNode reports the index plus one, while RemoveAt reports it as given, hence 1 and 0 in the
  // two entries.
  EXPECT_EQ(empty.RemoveAt(0), -1);
  EXPECT_THAT(log.Texts(),
              ElementsAre("Attempted to access member: 1 of 0.", "Item: 0 not found."));

  log.Clear();
  TList<uint32_t> numbers;
  numbers.Append(5);
  EXPECT_EQ(numbers.GetAt(0), 5u);
  // Each GetAt(1) logs and resets the null item to T(), so the 99 written here is gone by the next
  // call.
  numbers.GetAt(1) = 99;  // writing into the null item does not stick
  EXPECT_EQ(numbers.GetAt(1), 0u);
  TList<TString> texts;
  EXPECT_STREQ(texts.GetAt(0).GetData(), "");
  EXPECT_THAT(log.Texts(), ElementsAre("Attempted to access member: 2 of 1.",
                                       "Attempted to access member: 2 of 1.",
                                       "Attempted to access member: 1 of 0."));
}

struct SharedList {
  TList<uint32_t> list;
  std::atomic<uint32_t> next_thread{0};
};

uint32_t AppendThousand(void* argument) {
  auto* shared = static_cast<SharedList*>(argument);
  // The atomic post-increment gives the four threads distinct bases 0, 1000, 2000 and 3000.
  const uint32_t base = shared->next_thread++ * 1000;
  for (uint32_t i = 0; i < 1000; ++i) shared->list.Append(base + i);
  return 0;
}

TEST(TListTest, SharedBetweenThreadsKeepsEveryElement) {
  SharedList shared;
  std::vector<std::unique_ptr<TThread>> threads;
  for (int i = 0; i < 4; ++i) {
    threads.push_back(std::make_unique<TThread>(AppendThousand, &shared, 0));
  }
  for (auto& thread : threads) ASSERT_EQ(thread->Wait(TThread::kInfinite), 1);

  ASSERT_EQ(shared.list.Count(), 4000u);
  std::set<uint32_t> seen;
  // GetNode and following next pointers take no lock, so the walk holds the list's section itself.
  TCriticalSectionLock lock(shared.list.GetSection());
  for (auto* node = shared.list.GetNode(0); node; node = node->next) seen.insert(node->value);
  EXPECT_EQ(seen.size(), 4000u);
  // 4000 distinct values whose largest is 3999 can only be 0 to 3999 once each, so no append was
  // lost or doubled.
  EXPECT_EQ(*seen.rbegin(), 3999u);
}

}  // namespace
}  // namespace vanticrypt

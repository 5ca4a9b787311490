/*
 * Checks that a copy equals its source, that one changed field breaks equality, and that both
 * constructors give equal triples.
 */
#include "crypto_bridge/libcommon/tstringtriple.h"

#include <gtest/gtest.h>

namespace vanticrypt {
namespace {

TEST(TStringTripleTest, EqualOnlyWhenAllThreeAre) {
  const TStringTriple a("host", "user", "key");
  TStringTriple copy(a);
  EXPECT_TRUE(copy == a);
  copy.third = "other";
  EXPECT_TRUE(copy != a);
  copy = a;
  EXPECT_EQ(copy, TStringTriple(TString("host"), TString("user"), TString("key")));
  // Fields compare by position, so the same strings in another order differ.
  EXPECT_NE(TStringTriple("a", "b", "c"), TStringTriple("a", "c", "b"));
}

}  // namespace
}  // namespace vanticrypt

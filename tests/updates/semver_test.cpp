/*
 * Runs tables of literal version strings through parse and checks acceptance, round trips,
 * ordering and the beta test.
 */
#include "updates/semver.h"

#include <gtest/gtest.h>

#include "updates/feed.h"

namespace {

using updates::semver::parse;

TEST(Semver, ParsesOnlyValidVersions) {
  for (const char* good :
       {"0.1.0-beta.8", "1.0.0", "1.0.0-rc.1", "10.20.30", "1.0.0-0A.is.legal", "1.0.0+001",
        "1.0.0-beta.9+abc.5", "1.0.0--", "18446744073709551615.0.0"}) {
    auto version = parse(good);
    ASSERT_TRUE(version) << good;
    // Printing must give back the exact input, build metadata included.
    EXPECT_EQ(version->to_string(), good);
  }
  // 18446744073709551615 is the largest unsigned 64-bit value, so the number one above it must be
  // refused, not wrapped to 0.
  for (const char* bad : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.00.0", "1.0.0-", "1.0.0-beta..1",
                          "1.0.0-01", "1.0.0+", "1.0.0-é", "v1.0.0", " 1.0.0", "1.0.0 ",
                          "18446744073709551616.0.0", "1.0.0-beta_1"}) {
    EXPECT_FALSE(parse(bad)) << bad;
  }
}

TEST(Semver, PrecedenceFollowsTheRules) {
  // Numeric parts compare as numbers: beta.2 comes before beta.11, though as text it would come
  // after.
  const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                             "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                             "1.0.0-rc.1",  "1.0.0",         "1.0.1",
                             "1.1.0",       "2.0.0",         "10.0.0"};
  // Neighbours are compared in both directions, so a comparison that always answers "less" fails.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto lower = *parse(ascending[i]);
    auto higher = *parse(ascending[i + 1]);
    EXPECT_EQ(updates::semver::precedence(lower, higher), std::strong_ordering::less)
        << ascending[i] << " < " << ascending[i + 1];
    EXPECT_EQ(updates::semver::precedence(higher, lower), std::strong_ordering::greater);
  }
  // Build metadata has no part in precedence.
  EXPECT_EQ(updates::semver::precedence(*parse("1.0.0+a"), *parse("1.0.0+b")),
            std::strong_ordering::equal);
}

TEST(Semver, BetaIsExactlyBetaDotDigits) {
  // The +x row shows that build metadata does not affect the answer, and the last row that case
  // does.
  const std::pair<const char*, bool> cases[] = {
      {"0.1.0-beta.8", true}, {"0.1.0-beta.10+x", true}, {"1.0.0", false},
      {"1.0.0-beta", false},  {"1.0.0-beta.1a", false},  {"1.0.0-beta.1.2", false},
      {"1.0.0-rc.1", false},  {"1.0.0-Beta.1", false},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(updates::beta(*parse(text)), want) << text;
}

}  // namespace

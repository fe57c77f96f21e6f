#include <gtest/gtest.h>

#include "rom_manager/disc_set.h"

namespace rom_manager::disc_set {
namespace {

TEST(MultiDiscInfo, MergeCompletesASetAndLabelsEachState) {
  MultiDiscInfo info;
  info.merge_disc(1, std::nullopt);
  EXPECT_EQ(info.status_label(), "Disc 1 imported — drop matching discs to complete the set");
  EXPECT_FALSE(info.is_incomplete());

  info.merge_disc(3, 3);
  EXPECT_EQ(info.present, (std::vector<std::uint32_t>{1, 3}));
  EXPECT_TRUE(info.is_incomplete());
  EXPECT_EQ(info.missing_discs(), (std::vector<std::uint32_t>{2}));
  EXPECT_EQ(info.status_label(), "Discs 2/3 — missing 2");

  info.merge_disc(2, std::nullopt);
  EXPECT_FALSE(info.is_incomplete());
  EXPECT_TRUE(info.missing_discs().empty());
  EXPECT_EQ(info.status_label(), "Discs 3/3");

  // The total only grows; disc 0 and repeats are ignored.
  info.merge_disc(2, 2);
  info.merge_disc(0, std::nullopt);
  info.merge_disc(3, std::nullopt);
  EXPECT_EQ(info.total, std::optional<std::uint32_t>(3));
  EXPECT_EQ(info.present, (std::vector<std::uint32_t>{1, 2, 3}));
}

TEST(MultiDiscInfo, LabelsWithoutTotalAndDiscsAboveTheTotal) {
  MultiDiscInfo info;
  EXPECT_EQ(info.status_label(), "Discs  imported");
  info.merge_disc(4, std::nullopt);
  info.merge_disc(2, std::nullopt);
  EXPECT_EQ(info.status_label(), "Discs 2, 4 imported");
  EXPECT_FALSE(info.is_incomplete());
  EXPECT_TRUE(info.missing_discs().empty());

  // A disc above the total neither completes nor breaks the set.
  MultiDiscInfo above{2, {1, 2, 5}};
  EXPECT_FALSE(above.is_incomplete());
  EXPECT_EQ(above.status_label(), "Discs 3/2");
  MultiDiscInfo short_set{3, {1, 5}};
  EXPECT_TRUE(short_set.is_incomplete());
  EXPECT_EQ(short_set.status_label(), "Discs 2/3 — missing 2, 3");

  MultiDiscInfo zero_total{0, {1}};
  EXPECT_FALSE(zero_total.is_incomplete());
  // A huge total from a file name is counted, not listed.
  MultiDiscInfo huge{UINT32_MAX, {1}};
  EXPECT_TRUE(huge.is_incomplete());
  // ...and its label names the first missing discs only, without listing
  // four billion numbers.
  const std::vector<std::uint32_t> first = huge.missing_discs();
  ASSERT_EQ(first.size(), MultiDiscInfo::MISSING_DISCS_LISTED);
  EXPECT_EQ(first.front(), 2u);
  EXPECT_EQ(first.back(), MultiDiscInfo::MISSING_DISCS_LISTED + 1);
  const std::string label = huge.status_label();
  EXPECT_TRUE(label.starts_with("Discs 1/4294967295 — missing 2, 3, 4, ")) << label;
  EXPECT_TRUE(label.ends_with(", 65, …")) << label;

  // A list exactly as long as the limit is shown whole.
  MultiDiscInfo at_limit{MultiDiscInfo::MISSING_DISCS_LISTED + 1, {1}};
  EXPECT_TRUE(at_limit.status_label().ends_with(", 65")) << at_limit.status_label();
}

}  // namespace
}  // namespace rom_manager::disc_set

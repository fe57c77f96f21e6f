#include "libretro/ports.h"

#include <gtest/gtest.h>

#include <string>

using libretro::ports::Connected;
using libretro::ports::DEVICE_JOYPAD;
using libretro::ports::DEVICE_NONE;
using libretro::ports::devices_to_send;
using libretro::ports::Layout;
using libretro::ports::multitap_options;
using libretro::ports::Plan;
using libretro::ports::port_plan;

namespace {

constexpr unsigned J = DEVICE_JOYPAD;
constexpr unsigned N = DEVICE_NONE;
constexpr std::optional<unsigned> X = std::nullopt;  // port not configured

TEST(LayoutTest, CoreIdsMapToTheirKindExactly) {
  const std::pair<const char*, std::uint8_t> cases[] = {
      {"gearsystem_libretro", 1},
      {"flycast_libretro", 2},
      {"stella2023_libretro", 2},
      {"mupen64plus_next_libretro", 2},
      {"mednafen_pce_fast_libretro", 2},
      {"fceumm_libretro", 3},
      {"bsnes_libretro", 4},
      {"pcsx_rearmed_libretro", 5},
      {"mednafen_saturn_libretro", 6},
      {"yabause_libretro", 7},
      {"snes9x_libretro", 0},
      {"mgba_libretro", 0},
      {"", 0},
      // Near misses stay unmanaged: the comparison is exact and case-sensitive.
      {"BSNES_libretro", 0},
      {"bsnes", 0},
      {"fceumm_libretro ", 0},
      {"mednafen_pce_fast", 0},
  };
  for (const auto& [id, kind] : cases) {
    EXPECT_EQ(Layout::for_core(id).kind, kind) << id;
  }
}

TEST(PortPlanTest, PlanFollowsTheConnectedFlagsPerLayout) {
  struct Case {
    Layout layout;
    Connected connected;
    Plan plan;
  };
  const Case cases[] = {
      {Layout::Unmanaged, {true, true, true, true}, {X, X, X, X}},
      // Port 1 is a joypad even when nothing is marked connected there.
      {Layout::TwoPorts, {false, false, false, false}, {J, N, X, X}},
      {Layout::TwoPorts, {true, true, true, true}, {J, J, X, X}},
      {Layout::FourPorts, {true, false, true, false}, {J, N, J, N}},
      {Layout::FourPorts, {false, true, false, true}, {J, J, N, J}},
      {Layout::PcsxMultitap, {true, true, true, false}, {J, J, J, N}},
      {Layout::SaturnMultitap, {true, false, false, true}, {J, N, N, J}},
      {Layout::YabauseMultitap, {true, true, false, false}, {J, J, N, N}},
      {Layout::FceummFourPlayer, {true, true, false, false}, {J, J, J, J}},
      {Layout::FceummFourPlayer, {true, false, true, false}, {J, J, 513u, J}},
      {Layout::FceummFourPlayer, {true, true, true, true}, {J, J, 513u, 513u}},
      {Layout::BsnesMultitap, {true, false, false, false}, {J, N, X, X}},
      {Layout::BsnesMultitap, {true, true, false, false}, {J, J, X, X}},
      {Layout::BsnesMultitap, {true, false, true, false}, {J, 257u, X, X}},
      {Layout::BsnesMultitap, {true, true, false, true}, {J, 257u, X, X}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(port_plan(c.layout, c.connected), c.plan)
        << "layout " << int(c.layout.kind) << " connected " << c.connected[0] << c.connected[1]
        << c.connected[2] << c.connected[3];
  }
}

TEST(PortPlanTest, ChangesSendOnlyNewOrDifferentDevicesAndNeverPortOneAgain) {
  struct Case {
    Layout layout;
    Connected now;
    std::optional<Connected> previous;
    Plan sent;
  };
  const Case cases[] = {
      // First configuration: every configured port, port 1 included.
      {Layout::BsnesMultitap, {true, true, false, false}, std::nullopt, {J, J, X, X}},
      // A third pad: only port 2 switches to the multitap.
      {Layout::BsnesMultitap,
       {true, true, true, false},
       Connected{true, true, false, false},
       {X, 257u, X, X}},
      // A fourth pad after the third changes nothing the core sees.
      {Layout::BsnesMultitap,
       {true, true, true, true},
       Connected{true, true, true, false},
       {X, X, X, X}},
      {Layout::FceummFourPlayer,
       {true, true, true, false},
       Connected{true, true, false, false},
       {X, X, 513u, X}},
      {Layout::PcsxMultitap,
       {true, false, false, false},
       Connected{true, false, true, false},
       {X, X, N, X}},
      // Port 1's own flag changing is never sent again.
      {Layout::FourPorts,
       {false, true, false, false},
       Connected{true, true, false, false},
       {X, X, X, X}},
      {Layout::Unmanaged, {true, true, true, true}, std::nullopt, {X, X, X, X}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(devices_to_send(c.layout, c.now, c.previous), c.sent)
        << "layout " << int(c.layout.kind);
  }
}

TEST(PortPlanTest, MultitapOptionsOnlyForTheThreeMultitapLayouts) {
  auto keys = [](Layout layout) {
    std::string all;
    for (const auto& option : multitap_options(layout)) {
      all += std::string(option.key) + "=" + std::string(option.value_without) + "/" +
             std::string(option.value_with) + ";";
    }
    return all;
  };
  EXPECT_EQ(keys(Layout::PcsxMultitap), "pcsx_rearmed_multitap=disabled/port 1;");
  EXPECT_EQ(keys(Layout::SaturnMultitap), "beetle_saturn_multitap_port1=disabled/enabled;");
  EXPECT_EQ(keys(Layout::YabauseMultitap),
            "yabause_multitap_port1=disabled/enabled;yabause_multitap_port2=disabled/enabled;");
  for (Layout layout : {Layout::Unmanaged, Layout::TwoPorts, Layout::FourPorts,
                        Layout::FceummFourPlayer, Layout::BsnesMultitap}) {
    EXPECT_EQ(keys(layout), "") << int(layout.kind);
  }
}

}  // namespace

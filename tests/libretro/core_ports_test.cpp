// The port plan as cores receive it: the scripted test core, installed under
// the ids of the cores with managed layouts, writes down every
// retro_set_controller_port_device call it gets.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/fake_output.h"
#include "libretro/core.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using libretro::core::InputState;
using libretro::core::RetroCore;
using test_support::ScopedEnv;
using test_support::TempDir;
using Connected = std::array<bool, 4>;

// Installs the scripted test core under a chosen id, sets which pads are connected and reads back
// the port calls the core wrote to its trace file. The id decides the port plan. connect stores
// the pad flags in the core record, load starts the game, and new_calls returns the trace lines
// that have come since it last ran. The constructor skips the calls made during opening, so a test
// sees only what its own connect, load, step or restore caused.
class PortsCore {
 public:
  explicit PortsCore(const std::string& id, const char* fixture = CARTVALE_TEST_CORE)
      : trace_env_("CARTVALE_TEST_CORE_TRACE", (dir_ / "trace.txt").string()),
        script_env_("CARTVALE_TEST_CORE_SCRIPT", std::nullopt) {
    fs::create_directories(dir_ / "cores");
    fs::create_symlink(fixture, dir_ / "cores" / (id + ".so"));
    libretro::core::OpenOptions options;
    options.cores_dir = dir_ / "cores";
    options.core_id = id;
    options.system_dir = dir_ / "system";
    options.save_dir = dir_ / "saves";
    auto host = std::make_shared<test_support::FakeHost>();
    host->default_device = std::nullopt;
    auto opened = RetroCore::open(options, audio::engine::AudioEngine(host));
    // A constructor cannot use a fatal assertion, so core stays null when opening fails.
    if (!opened) ADD_FAILURE() << opened.error().text();
    if (opened) core = std::move(*opened);
    // Some ids get a port call while they open, as yabause does right after init; those are
    // counted as seen.
    seen_ = port_calls().size();
  }

  void load() {
    test_support::write_file(dir_ / "game.bin", "GAME");
    auto loaded = core->load_game(dir_ / "game.bin");
    ASSERT_TRUE(loaded) << loaded.error().text();
  }

  // The connected flags change (buttons too, to show they do not matter).
  void connect(Connected connected, std::uint16_t buttons = 0) {
    InputState input;
    input.connected = connected;
    for (auto& port : input.ports) port.buttons = buttons;
    core->set_inputs(input);
  }

  // The port calls since the last time this was asked, as "port device".
  std::vector<std::string> new_calls() {
    // The whole trace is read anew and the first seen_ calls are dropped: with five calls on
    // record and four seen, only the fifth is returned. Asking again at once gives an empty list.
    std::vector<std::string> all = port_calls();
    std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
    seen_ = all.size();
    return fresh;
  }

  std::string option(const std::string& key) const {
    auto value = core->variable(key);
    return value ? std::string(*value) : "(none)";
  }

  std::unique_ptr<RetroCore> core;

 private:
  std::vector<std::string> port_calls() const {
    std::vector<std::string> calls;
    if (!fs::exists(dir_ / "trace.txt")) return calls;
    const std::string text = test_support::read_file(dir_ / "trace.txt");
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(start, end - start);
      // "port 1 257" becomes "1 257"; lines of other kinds are passed over.
      if (line.rfind("port ", 0) == 0) calls.push_back(line.substr(5));
      start = end + 1;
    }
    return calls;
  }

  TempDir dir_;
  ScopedEnv trace_env_;
  ScopedEnv script_env_;
  std::size_t seen_ = 0;
};

using Calls = std::vector<std::string>;

TEST(CorePortsTest, EachLayoutGetsItsPlanAtLoadAndOnlyChangesLater) {
  struct Step {
    Connected connected;
    Calls calls;
  };
  struct Case {
    const char* id;
    Connected at_launch;
    Calls at_load;
    // Each step starts from the pads of the step before, so its calls are the difference between
    // the two.
    std::vector<Step> later;
  };
  // In libretro's numbering device 0 is none and 1 is a joypad; 257 (1 * 256 + 1) and 513 (2 * 256
  // + 1) are joypad subclasses. bsnes gives port 1 the device 257 once a third pad is there, and a
  // fourth pad changes nothing more. fceumm sends all four ports at load, then 513 for port 2 or 3
  // when its pad appears. The PC Engine core gets a joypad on port 0 even with no pad connected,
  // so connecting one there later sends nothing. snes9x is sent no calls.
  const Case cases[] = {
      {"bsnes_libretro",
       {true, true, false, false},
       {"0 1", "1 1"},
       {{{true, true, true, false}, {"1 257"}},
        {{true, true, true, true}, {}},
        {{true, true, false, false}, {"1 1"}}}},
      {"fceumm_libretro",
       {true, true, false, false},
       {"0 1", "1 1", "2 1", "3 1"},
       {{{true, true, true, false}, {"2 513"}}, {{true, true, true, true}, {"3 513"}}}},
      {"pcsx_rearmed_libretro",
       {true, false, false, false},
       {"0 1", "1 0", "2 0", "3 0"},
       {{{true, false, true, false}, {"2 1"}}, {{true, false, false, false}, {"2 0"}}}},
      {"yabause_libretro",
       {true, false, false, false},
       {"0 1", "1 0", "2 0", "3 0"},
       {{{true, true, false, false}, {"1 1"}}}},
      {"mednafen_pce_fast_libretro",
       {false, false, false, false},
       {"0 1", "1 0", "2 0", "3 0"},
       {{{false, false, false, true}, {"3 1"}}, {{true, false, false, true}, {}}}},
      {"gearsystem_libretro",
       {true, true, true, true},
       {"0 1", "1 1"},
       {{{true, false, true, true}, {"1 0"}}}},
      {"snes9x_libretro",
       {true, true, true, true},
       {},
       {{{true, false, false, false}, {}}, {{true, true, true, false}, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    PortsCore env(c.id);
    ASSERT_TRUE(env.core);
    env.connect(c.at_launch);
    EXPECT_EQ(env.new_calls(), Calls{}) << "nothing is sent before the game is loaded";
    env.load();
    EXPECT_EQ(env.new_calls(), c.at_load);
    for (const Step& step : c.later) {
      env.connect(step.connected);
      EXPECT_EQ(env.new_calls(), step.calls);
    }
  }
}

TEST(CorePortsTest, PressingButtonsSendsNothing) {
  PortsCore env("fceumm_libretro");
  env.connect({true, true, false, false});
  env.load();
  // Drops the plan sent at load, so that what is left could only come from the buttons.
  env.new_calls();
  // The lowest bit, the highest bit, all bits, then a release.
  for (std::uint16_t buttons : {1, 0x8000, 0xFFFF, 0}) {
    env.connect({true, true, false, false}, buttons);
    env.core->step();
  }
  EXPECT_EQ(env.new_calls(), Calls{});
}

TEST(CorePortsTest, MultitapOptionsFollowTheThirdAndFourthPorts) {
  {
    PortsCore env("pcsx_rearmed_libretro");
    env.connect({true, true, false, false});
    EXPECT_EQ(env.option("pcsx_rearmed_multitap"), "(none)") << "two players keep the default";
    EXPECT_FALSE(env.core->variables_updated());
    env.load();
    env.connect({true, true, true, false});
    EXPECT_EQ(env.option("pcsx_rearmed_multitap"), "port 1");
    EXPECT_TRUE(env.core->variables_updated());
    // Cleared by hand, so that the next check tells whether the fourth pad raises it again.
    env.core->set_variables_updated(false);
    // A fourth pad next to the third changes nothing about the multitap.
    env.connect({true, true, true, true});
    EXPECT_FALSE(env.core->variables_updated());
    env.connect({true, true, false, false});
    // Once written, the option is switched off by name instead of going back to no value.
    EXPECT_EQ(env.option("pcsx_rearmed_multitap"), "disabled");
    EXPECT_TRUE(env.core->variables_updated());
  }
  {
    // A third player at launch switches the multitap on before the game loads.
    PortsCore env("yabause_libretro");
    env.connect({true, false, true, false});
    EXPECT_EQ(env.option("yabause_multitap_port1"), "enabled");
    EXPECT_EQ(env.option("yabause_multitap_port2"), "enabled");
    EXPECT_TRUE(env.core->variables_updated());
  }
  {
    PortsCore env("yabause_libretro");
    env.connect({true, true, false, false});
    EXPECT_EQ(env.option("yabause_multitap_port1"), "(none)") << "only ports 3 and 4 count";
  }
  {
    PortsCore env("mednafen_saturn_libretro");
    env.connect({true, false, false, true});
    EXPECT_EQ(env.option("beetle_saturn_multitap_port1"), "enabled");
  }
  {
    PortsCore env("bsnes_libretro");
    env.connect({true, true, true, true});
    EXPECT_FALSE(env.core->variables_updated()) << "bsnes has no multitap option";
  }
}

TEST(CorePortsTest, RestoringAStateSendsTheWholePlanAgain) {
  PortsCore env("bsnes_libretro");
  env.connect({true, true, true, false});
  env.load();
  env.core->step();
  auto state = env.core->save_state();
  ASSERT_TRUE(state) << state.error().text();
  env.new_calls();
  ASSERT_TRUE(env.core->load_state(*state));
  // No pad changed, so a plain comparison with the last plan would send nothing; after a restore
  // both ports are sent again, unchanged port 0 included.
  EXPECT_EQ(env.new_calls(), (Calls{"0 1", "1 257"}));
}

TEST(CorePortsTest, ACoreWithoutThePortCallStillOpensAndPlays) {
  PortsCore env("bsnes_libretro", CARTVALE_TEST_CORE_NO_PORT_DEVICE);
  ASSERT_TRUE(env.core);
  env.connect({true, true, true, true});
  env.load();
  env.connect({true, false, false, false});
  env.core->step();
  // The function that would write the port lines is absent from this fixture.
  EXPECT_EQ(env.new_calls(), Calls{});
}

}  // namespace

// The core binding against the project's scripted test core: the failures and
// answers that real cores do not show on demand.

#include "libretro/core.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/fake_output.h"
#include "libretro/pixels.h"
#include "support/lines.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace libretro::core {
namespace {

namespace fs = std::filesystem;
using test_support::lines_of;
using test_support::ScopedEnv;
using test_support::TempDir;

// Drives RetroCore and the libretro callbacks with a small core whose behaviour comes from a
// script and whose calls land in a trace file. TestCoreEnv sets both through the environment,
// links a fixture library into a cores folder and opens it, with or without a game. Tests then
// compare error sentences, getters and the order of trace lines. The callback tests call the C
// functions directly, and with_active decides which core record they reach. Looking in the
// process's memory map tells whether a failed opening left its library loaded.
bool maps_mention(const std::string& needle) {
  return test_support::read_file("/proc/self/maps").find(needle) != std::string::npos;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::ptrdiff_t index_of(const std::vector<std::string>& lines, const std::string& line) {
  const auto it = std::find(lines.begin(), lines.end(), line);
  return it == lines.end() ? -1 : it - lines.begin();
}

// A data folder with a cores folder holding a fixture core under a chosen id,
// and the script and trace of the test core.
class TestCoreEnv {
 public:
  explicit TestCoreEnv(const std::string& script = "")
      : script_env_("CARTVALE_TEST_CORE_SCRIPT", script),
        trace_env_("CARTVALE_TEST_CORE_TRACE", (dir_ / "trace.txt").string()) {
    fs::create_directories(cores());
  }

  fs::path cores() const { return dir_ / "cores"; }
  fs::path trace_path() const { return dir_ / "trace.txt"; }
  std::vector<std::string> trace() const { return lines_of(trace_path()); }
  const TempDir& dir() const { return dir_; }

  // The library is linked, not copied: RetroCore reports the path of the link, while the memory
  // map shows the fixture's real file name. With file_name a core can be put under one of the
  // other names that are searched for an id.
  fs::path install(const std::string& id, const char* fixture = CARTVALE_TEST_CORE,
                   const std::string& file_name = "") {
    const fs::path target = cores() / (file_name.empty() ? id + ".so" : file_name);
    fs::create_symlink(fixture, target);
    return target;
  }

  OpenOptions options(const std::string& id) const {
    OpenOptions o;
    o.cores_dir = cores();
    o.core_id = id;
    o.system_dir = dir_ / "system";
    // Two levels deep, so opening has to make the parent folder as well.
    o.save_dir = dir_ / "saves" / "game";
    return o;
  }

  fs::path game(const std::string& bytes = "GAME") const {
    const fs::path path = dir_ / "game.test";
    test_support::write_file(path, bytes);
    return path;
  }

  std::unique_ptr<RetroCore> open(const std::string& id,
                                  std::vector<std::pair<std::string, std::string>> forced = {}) {
    OpenOptions o = options(id);
    o.forced_options = std::move(forced);
    auto core = RetroCore::open(o, silent_audio());
    EXPECT_TRUE(core.has_value()) << (core ? "" : core.error().text());
    return core ? std::move(*core) : nullptr;
  }

  std::unique_ptr<RetroCore> open_with_game(const std::string& id = "cartvale_test_libretro") {
    // An id already linked is kept, so a test can install another fixture first and still use this
    // shortcut.
    if (!fs::exists(cores() / (id + ".so"))) install(id);
    auto core = open(id);
    if (!core) return nullptr;
    auto loaded = core->load_game(game());
    EXPECT_TRUE(loaded.has_value()) << (loaded ? "" : loaded.error().text());
    return loaded ? std::move(core) : nullptr;
  }

  // An engine on an output backend without devices: it buffers what the core
  // sends and plays nothing.
  static audio::engine::AudioEngine silent_audio() {
    auto host = std::make_shared<test_support::FakeHost>();
    host->default_device = std::nullopt;
    return audio::engine::AudioEngine(host);
  }

 private:
  TempDir dir_;
  ScopedEnv script_env_;
  ScopedEnv trace_env_;
};

// Bypasses env.open, which would record the expected failure as an error. If the core does open,
// the word returned matches no expected sentence, so the comparison fails.
std::string open_error(const TestCoreEnv& env, const std::string& id) {
  auto core = RetroCore::open(env.options(id), TestCoreEnv::silent_audio());
  if (core) return "opened";
  return core.error().text();
}

TEST(RetroCoreOpen, FailuresGiveTheirSentenceAndLeaveNothingLoaded) {
  TestCoreEnv env;
  const std::string cores = env.cores().string();

  EXPECT_EQ(open_error(env, "absent_libretro"),
            "core not found for `absent_libretro` — looked in " + cores);

  const fs::path junk = env.cores() / "junk_libretro.so";
  test_support::write_file(junk, "this is no shared library");
  const std::string junk_error = open_error(env, "junk_libretro");
  // Only the start is compared, since the words after the colon come from the system's loader.
  EXPECT_EQ(junk_error.rfind("failed to load core `" + junk.string() + "`: ", 0), 0u) << junk_error;

  struct Case {
    const char* fixture;
    std::string expected;
  };
  const Case cases[] = {
      {CARTVALE_TEST_CORE_NO_RUN, "core `{}` is missing symbol `retro_run`"},
      // Lacks retro_set_video_refresh and retro_run: the first in check order.
      {CARTVALE_TEST_CORE_MISSING_SEVERAL, "core `{}` is missing symbol `retro_set_video_refresh`"},
      {CARTVALE_TEST_CORE_API2, "core `{}` returned libretro API version 2, expected 1"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each fixture gets an id of its own, because a link cannot be made twice under one name. The
    // two characters {} of the sentence then give way to the link's path, which ends in
    // variant0_libretro.so for the first case.
    const std::string id = "variant" + std::to_string(n++) + "_libretro";
    const fs::path path = env.install(id, c.fixture);
    std::string expected = c.expected;
    expected.replace(expected.find("{}"), 2, path.string());
    EXPECT_EQ(open_error(env, id), expected);
    // The map lists loaded libraries by their real file, so the fixture's name is looked for and
    // not the link's. Finding it would mean that the failed opening kept the library.
    EXPECT_FALSE(maps_mention(fs::path(c.fixture).filename().string())) << c.fixture;
  }
  // Nothing of a failed opening reached the core's init.
  EXPECT_FALSE(contains(env.trace(), "init"));
}

TEST(RetroCoreOpen, AnUnresolvedFunctionFailsAtOpeningNotInTheGame) {
  TestCoreEnv env;
  const fs::path path = env.install("unresolved_libretro", CARTVALE_TEST_CORE_UNRESOLVED);
  const std::string error = open_error(env, "unresolved_libretro");
  EXPECT_EQ(error.rfind("failed to load core `" + path.string() + "`: ", 0), 0u) << error;
  // The missing name in the opening error shows that functions are bound when the library is
  // loaded. Bound on first use, the same gap would stop the process in the middle of a game.
  EXPECT_NE(error.find("cartvale_test_core_unresolved_function"), std::string::npos) << error;
}

// For the id pick_libretro the names tried are pick_libretro.so, pick_libretro_libretro.so and
// libpick_libretro.so, in this order. Plain opening of a FIFO for reading waits until a writer
// comes, so the file type has to be checked before the file is opened.
TEST(RetroCoreOpen, OnlyARegularFileIsOpened) {
  TestCoreEnv env;
  // A folder at the first candidate and a FIFO at the second must neither
  // hide the third nor block the opening.
  fs::create_directory(env.cores() / "pick_libretro.so");
  ASSERT_EQ(::mkfifo((env.cores() / "pick_libretro_libretro.so").c_str(), 0600), 0);
  const fs::path third = env.install("pick_libretro", CARTVALE_TEST_CORE, "libpick_libretro.so");
  auto core = env.open("pick_libretro");
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(core->info().path, third);
}

TEST(RetroCoreOpen, TheFirstCandidateWins) {
  TestCoreEnv env;
  // The second candidate is a library that would be refused for its API version, so a search that
  // skipped the first name could not succeed.
  env.install("two_libretro", CARTVALE_TEST_CORE_API2, "two_libretro_libretro.so");
  const fs::path first = env.install("two_libretro");
  auto core = env.open("two_libretro");
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(core->info().path, first);
}

TEST(RetroCoreOpen, YabauseNeedsThePortDeviceEntryPoint) {
  TestCoreEnv env;
  const fs::path path = env.install("yabause_libretro", CARTVALE_TEST_CORE_NO_PORT_DEVICE);
  // The id decides here: the same fixture opens under another name, but yabause is sent a port
  // call while it opens and so cannot do without the function.
  const std::string error = open_error(env, "yabause_libretro");
  EXPECT_EQ(error.rfind("failed to load core `" + path.string() + "`: ", 0), 0u) << error;

  // Any other core opens without it.
  env.install("other_libretro", CARTVALE_TEST_CORE_NO_PORT_DEVICE);
  EXPECT_NE(env.open("other_libretro"), nullptr);
}

TEST(RetroCoreOpen, YabauseGetsAJoypadOnPortOneAfterInit) {
  TestCoreEnv env;
  env.install("yabause_libretro");
  auto core = env.open("yabause_libretro");
  ASSERT_NE(core, nullptr);
  const auto trace = env.trace();
  ASSERT_GE(index_of(trace, "port 0 1"), 0);
  EXPECT_GT(index_of(trace, "port 0 1"), index_of(trace, "init"));
}

TEST(RetroCoreOpen, InitializesWithInfoFoldersAndOptions) {
  TestCoreEnv env("version=2.5-test");
  env.install("cartvale_test_libretro");
  auto core = env.open("cartvale_test_libretro",
                       {{"cartvale_test_region", "PAL"}, {"cartvale_test_forced", "yes"}});
  ASSERT_NE(core, nullptr);
  EXPECT_TRUE(core->initialized());
  EXPECT_FALSE(core->game_loaded());
  EXPECT_EQ(core->info().library_name, "CartVale test core");
  EXPECT_EQ(core->info().library_version, "2.5-test");
  // TestCoreEnv makes only the cores folder, so these two were created by the opening.
  EXPECT_TRUE(fs::is_directory(env.dir() / "system"));
  EXPECT_TRUE(fs::is_directory(env.dir() / "saves" / "game"));

  // The system info is asked for before the callbacks and retro_init.
  const auto trace = env.trace();
  EXPECT_LT(index_of(trace, "get_system_info"), index_of(trace, "set_environment"));
  EXPECT_LT(index_of(trace, "set_environment"), index_of(trace, "init"));

  // The forced value survives the core's own declaration of the key.
  EXPECT_EQ(core->variable("cartvale_test_region"), "PAL");
  EXPECT_EQ(core->variable("cartvale_test_speed"), "fast");
  EXPECT_EQ(core->variable("cartvale_test_palette"), "on");
  EXPECT_EQ(core->variable("cartvale_test_forced"), "yes");
  EXPECT_FALSE(core->variables_updated());
}

TEST(RetroCoreOpen, Mupen64ChoosesItsPlugins) {
  struct Case {
    std::optional<std::string> env;
    std::string rdp;
    std::string rsp;
  };
  // Letter case does not matter, and gliden is accepted for GlideN64. An unset variable or an
  // unknown word such as vulkan falls back to angrylion. The second plugin follows from the first:
  // cxd4 goes with angrylion, hle with gliden64.
  const Case cases[] = {
      {std::nullopt, "angrylion", "cxd4"}, {"SOFT", "angrylion", "cxd4"},
      {"Angrylion", "angrylion", "cxd4"},  {"GlideN64", "gliden64", "hle"},
      {"gliden", "gliden64", "hle"},       {"vulkan", "angrylion", "cxd4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.value_or("(unset)"));
    ScopedEnv rdp("CARTVALE_N64_RDP", c.env);
    TestCoreEnv env;
    env.install("mupen64plus_next_libretro");
    auto core = env.open("mupen64plus_next_libretro");
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->variable("mupen64plus-rdp-plugin"), c.rdp);
    EXPECT_EQ(core->variable("mupen64plus-rsp-plugin"), c.rsp);
    // Unlike forced options, the plugin choice is announced to the core as a change.
    EXPECT_TRUE(core->variables_updated());
  }
}

TEST(RetroCoreLoadGame, HandsTheCoreTheBytesOrThePath) {
  {
    TestCoreEnv env;
    auto core = env.open_with_game();
    ASSERT_NE(core, nullptr);
    const std::string path = (env.dir() / "game.test").string();
    EXPECT_TRUE(contains(env.trace(), "load path=" + path + " data=bytes size=4 first=71"));
    EXPECT_TRUE(core->game_loaded());
  }
  {
    TestCoreEnv env("fullpath");
    auto core = env.open_with_game();
    ASSERT_NE(core, nullptr);
    const std::string path = (env.dir() / "game.test").string();
    // A core that wants the path gets no data pointer, so there is no first byte (-1), but the
    // size of the file is still passed.
    EXPECT_TRUE(contains(env.trace(), "load path=" + path + " data=null size=4 first=-1"));
  }
}

TEST(RetroCoreLoadGame, FailuresGiveTheirSentence) {
  TestCoreEnv env;
  env.install("cartvale_test_libretro");
  auto core = env.open("cartvale_test_libretro");
  ASSERT_NE(core, nullptr);
  const fs::path missing = env.dir() / "missing.test";
  auto result = core->load_game(missing);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text(),
            "failed to load ROM `" + missing.string() + "`: file does not exist");
  EXPECT_FALSE(core->game_loaded());
}

TEST(RetroCoreLoadGame, ARefusedGameIsReleasedWithoutUnloading) {
  TestCoreEnv env("refuse");
  env.install("cartvale_test_libretro");
  auto core = env.open("cartvale_test_libretro");
  ASSERT_NE(core, nullptr);
  const fs::path game = env.game();
  auto result = core->load_game(game);
  ASSERT_FALSE(result.has_value());
  const std::string text = result.error().text();
  EXPECT_EQ(
      text.rfind("failed to load ROM `" + game.string() + "`: retro_load_game returned false (", 0),
      0u)
      << text;
  EXPECT_NE(text.find("OpenGL"), std::string::npos) << text;
  // The record has to be released before the trace is read, or deinit could not be in it yet.
  // libretro allows retro_unload_game only after a successful load, so a refused game goes
  // straight to deinit.
  core.reset();
  const auto trace = env.trace();
  EXPECT_TRUE(contains(trace, "deinit"));
  EXPECT_FALSE(contains(trace, "unload_game"));
}

TEST(RetroCoreLoadGame, PathsReachTheCoreAsTheirOwnBytes) {
  TestCoreEnv env;
  env.install("cartvale_test_libretro");
  OpenOptions options = env.options("cartvale_test_libretro");
  // The bytes 0xFF and 0xFE are never valid UTF-8, but a Linux file name may hold them. A path
  // that went through a text repair like c_str_to_string would name another folder, so paths must
  // be passed on byte for byte.
  options.system_dir = env.dir() / "sys\xff\xfe";
  auto opened = RetroCore::open(options, TestCoreEnv::silent_audio());
  ASSERT_TRUE(opened.has_value()) << opened.error().text();
  auto& core = *opened;
  const fs::path game = env.dir() / "g\xe9m.test";
  test_support::write_file(game, "X");
  ASSERT_TRUE(core->load_game(game).has_value());
  EXPECT_EQ(core->system_dir_string(), options.system_dir.native());
  const auto trace = env.trace();
  EXPECT_TRUE(contains(trace, "system_dir " + options.system_dir.native()));
  EXPECT_TRUE(contains(trace, "load path=" + game.native() + " data=bytes size=1 first=88"));
  EXPECT_TRUE(fs::is_directory(options.system_dir));
}

TEST(RetroCoreLoadGame, AZeroBaseSizeStartsWithOneBlackPixel) {
  TestCoreEnv env("base=0x0");
  auto core = env.open_with_game();
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(core->width(), 1u);
  EXPECT_EQ(core->height(), 1u);
  ASSERT_EQ(core->picture().size(), 1u);
  EXPECT_EQ(core->picture()[0], pixels::BLACK);
}

TEST(RetroCoreStep, FramesArriveConvertedInEveryFormat) {
  // The test core paints pixel (x, y) of frame n as red n, green x, blue y.
  struct Case {
    std::string script;
    std::uint8_t format;
    unsigned red, green, blue;  // of pixel (9, 5) in frame 60
  };
  // Short formats keep the upper bits of a channel, which are then stretched to 0-255 with integer
  // division. For format 2, red 60 becomes 60 >> 3 = 7 and 7 * 255 / 31 = 57, green 9 becomes 2
  // and then 8, and blue 5 becomes 0. In format 0 green has only five bits: 9 >> 3 = 1 gives 8 as
  // well. Format 1 comes through unchanged.
  const Case cases[] = {
      {"format=1", 1, 60, 9, 5},
      {"format=1 pad=12", 1, 60, 9, 5},
      {"format=2", 2, (60 >> 3) * 255 / 31, (9 >> 2) * 255 / 63, (5 >> 3) * 255 / 31},
      {"format=0 pad=6", 0, (60 >> 3) * 255 / 31, (9 >> 3) * 255 / 31, (5 >> 3) * 255 / 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    TestCoreEnv env(c.script + " base=40x30 aspect=1.25 fps=59.5 rate=32000");
    auto core = env.open_with_game();
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->fps(), 59.5);
    EXPECT_EQ(core->sample_rate(), 32000.0);
    EXPECT_FLOAT_EQ(core->aspect_ratio(), 1.25f);
    for (int i = 0; i < 60; ++i) core->step();
    EXPECT_EQ(core->frame_count(), 60u);
    EXPECT_EQ(core->pixel_format(), c.format);
    ASSERT_EQ(core->width(), 40u);
    ASSERT_EQ(core->height(), 30u);
    ASSERT_EQ(core->picture().size(), 40u * 30u);
    EXPECT_EQ(core->picture()[5 * 40 + 9], pixels::rgba(c.red, c.green, c.blue));
  }
}

TEST(RetroCoreState, SaveAndRestoreRoundTrip) {
  TestCoreEnv env;
  auto core = env.open_with_game();
  ASSERT_NE(core, nullptr);
  for (int i = 0; i < 10; ++i) core->step();
  auto state = core->save_state();
  ASSERT_TRUE(state.has_value()) << state.error().text();
  EXPECT_EQ(state->size(), 16u);
  for (int i = 0; i < 5; ++i) core->step();
  ASSERT_TRUE(core->load_state(*state).has_value());
  core->step();
  // Frame 15 had been reached; a run numbered 11 and not 16 proves that the counter went back to
  // the state from frame 10.
  EXPECT_EQ(env.trace().back(), "run 11 buttons=0");

  std::vector<std::uint8_t> damaged = *state;
  damaged[0] = 'X';
  auto restored = core->load_state(damaged);
  ASSERT_FALSE(restored.has_value());
  EXPECT_EQ(restored.error().text(), "failed to restore core state");
}

TEST(RetroCoreState, FailuresGiveTheirSentence) {
  {
    TestCoreEnv env("serialize_size=0");
    auto core = env.open_with_game();
    ASSERT_NE(core, nullptr);
    // The core offers the functions but reports a size of 0, which is an error of its own, apart
    // from missing functions.
    EXPECT_EQ(core->save_state().error().text(), "failed to serialize core state");
  }
  {
    TestCoreEnv env;
    env.install("nostates_libretro", CARTVALE_TEST_CORE_NO_STATES);
    auto core = env.open_with_game("nostates_libretro");
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->save_state().error().text(), "core does not support save states");
    const std::vector<std::uint8_t> bytes(16, 1);
    EXPECT_EQ(core->load_state(bytes).error().text(), "core does not support save states");
    // No bytes at all is a failed restore before anything else is asked.
    EXPECT_EQ(core->load_state({}).error().text(), "failed to restore core state");
  }
}

TEST(RetroCoreState, StartupStateOfMupenRunsOneMutedFrameFirst) {
  TestCoreEnv env;
  auto core = env.open_with_game("mupen64plus_next_libretro");
  ASSERT_NE(core, nullptr);
  core->step();
  auto state = core->save_state();
  ASSERT_TRUE(state.has_value());
  ASSERT_TRUE(core->load_startup_state("mupen64plus_next_libretro", *state).has_value());
  // The restore re-sends this core's port plan afterwards, and takes a
  // snapshot to fall back on first; only the order of the frame and the
  // restore matters here.
  auto trace = env.trace();
  std::erase_if(trace, [](const std::string& line) {
    return line.rfind("port ", 0) == 0 || line.rfind("serialize ", 0) == 0;
  });
  // The core had run one frame, so the muted one is number 2. It comes before the restore, so that
  // the state has the last word over what this frame changed.
  EXPECT_EQ(trace[trace.size() - 2], "run 2 buttons=0");
  EXPECT_EQ(trace.back(), "unserialize 16");
  // The muted frame's picture was not taken.
  EXPECT_EQ(core->frame_count(), 1u);
  // Left muted, the game would go on without new pictures or sound.
  EXPECT_FALSE(core->muted());
}

TEST(RetroCoreBattery, RegionsOnlyWhileAGameIsLoaded) {
  TestCoreEnv env("sram=8192 rtc=8");
  env.install("cartvale_test_libretro");
  auto core = env.open("cartvale_test_libretro");
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(core->battery_region(RETRO_MEMORY_SAVE_RAM), std::nullopt);
  ASSERT_TRUE(core->load_game(env.game()).has_value());
  core->step();
  auto sram = core->battery_region(RETRO_MEMORY_SAVE_RAM);
  ASSERT_TRUE(sram.has_value());
  EXPECT_EQ(sram->size(), 8192u);
  EXPECT_EQ((*sram)[0], 1);
  auto rtc = core->battery_region(RETRO_MEMORY_RTC);
  ASSERT_TRUE(rtc.has_value());
  EXPECT_EQ(rtc->size(), 8u);
  EXPECT_EQ(core->battery_region(RETRO_MEMORY_SYSTEM_RAM), std::nullopt);
}

TEST(RetroCoreRelease, UnloadsThenDeinitsThenCloses) {
  TestCoreEnv env;
  auto core = env.open_with_game();
  ASSERT_NE(core, nullptr);
  core.reset();
  const auto trace = env.trace();
  ASSERT_GE(index_of(trace, "unload_game"), 0);
  // The plus one demands that deinit is the very next call after unload_game, not only a later
  // one.
  EXPECT_EQ(index_of(trace, "unload_game") + 1, index_of(trace, "deinit"));
}

// Calls the environment callback as the core would, with the core active.
bool env_call(RetroCore& core, unsigned cmd, void* data) {
  // The callbacks are plain C functions without a core argument, so they find their core through
  // the active record. Called outside with_active, environment_callback answers false.
  return with_active(core, [&] { return environment_callback(cmd, data); });
}

TEST(EnvironmentCallback, AnswersTheCommandsItHandles) {
  TestCoreEnv env;
  auto core = env.open_with_game();
  ASSERT_NE(core, nullptr);
  RetroCore& c = *core;

  // call issues the command, answer is the expected return value, and check looks afterwards at
  // what the command wrote. Without a check of its own, a case tests the answer alone.
  struct Case {
    std::string name;
    std::function<bool()> call;
    bool answer;
    std::function<bool()> check = [] { return true; };
  };
  // The cases share these variables and the one core, so they depend on their order: the pixel
  // format set to 2 must still be there after the refused 3 and -1, and an option update raised in
  // one case is gone in the next.
  bool flag = false;
  unsigned number = 0;
  const char* text = nullptr;
  int format = 0;
  retro_game_geometry geometry{};
  retro_log_callback log{};
  retro_variable var{};
  const std::string cores_dir_unused;

  // The numbers are libretro's command numbers. They are compared whole: 0x1002C is handled with
  // its high bit, while 3 with 0x10000 added is not taken for command 3.
  const Case cases[] = {
      {"GET_CAN_DUPE",
       [&] {
         flag = false;
         return env_call(c, 3, &flag);
       },
       true, [&] { return flag; }},
      {"GET_CAN_DUPE null", [&] { return env_call(c, 3, nullptr); }, false},
      {"GET_SYSTEM_DIRECTORY", [&] { return env_call(c, 9, &text); }, true,
       [&] { return text == c.system_dir_string().c_str(); }},
      {"GET_SYSTEM_DIRECTORY null", [&] { return env_call(c, 9, nullptr); }, false},
      {"GET_SAVE_DIRECTORY", [&] { return env_call(c, 31, &text); }, true,
       [&] { return std::string(text) == (env.dir() / "saves" / "game").string(); }},
      {"SET_PIXEL_FORMAT 2",
       [&] {
         format = 2;
         return env_call(c, 10, &format);
       },
       true, [&] { return c.pixel_format() == 2; }},
      {"SET_PIXEL_FORMAT 3",
       [&] {
         format = 3;
         return env_call(c, 10, &format);
       },
       false, [&] { return c.pixel_format() == 2; }},
      {"SET_PIXEL_FORMAT -1",
       [&] {
         format = -1;
         return env_call(c, 10, &format);
       },
       false, [&] { return c.pixel_format() == 2; }},
      {"SET_INPUT_DESCRIPTORS null", [&] { return env_call(c, 11, nullptr); }, true},
      {"SET_HW_RENDER",
       [&] {
         // Refusing tells the core that it gets no OpenGL context; video_refresh_callback likewise
         // ignores frames marked as hardware buffers.
         retro_hw_render_callback hw{};
         hw.context_type = RETRO_HW_CONTEXT_OPENGL_CORE;
         return env_call(c, 14, &hw);
       },
       false},
      {"GET_VARIABLE undeclared",
       [&] {
         // The old pointer must be cleared on a miss. A core that ignores the return value would
         // otherwise go on with the stale text.
         var = {"never_declared", "stale"};
         return env_call(c, 15, &var);
       },
       false, [&] { return var.value == nullptr; }},
      {"GET_VARIABLE null key",
       [&] {
         var = {nullptr, nullptr};
         return env_call(c, 15, &var);
       },
       false},
      {"GET_VARIABLE declared",
       [&] {
         var = {"cartvale_test_region", nullptr};
         return env_call(c, 15, &var);
       },
       true, [&] { return var.value != nullptr && std::string(var.value) == "Auto"; }},
      {"SET_VARIABLES null", [&] { return env_call(c, 16, nullptr); }, false},
      {"GET_VARIABLE_UPDATE after a host write",
       [&] {
         // The flag is good for one reading: asking passes it to the core and clears it, so the
         // following case, which starts from true, must get false.
         c.insert_variable("cartvale_test_region", "NTSC");
         c.set_variables_updated(true);
         flag = false;
         return env_call(c, 17, &flag);
       },
       true, [&] { return flag && !c.variables_updated(); }},
      {"GET_VARIABLE_UPDATE again",
       [&] {
         flag = true;
         return env_call(c, 17, &flag);
       },
       true, [&] { return !flag; }},
      {"SET_SUPPORT_NO_GAME", [&] { return env_call(c, 18, nullptr); }, true},
      {"GET_LOG_INTERFACE", [&] { return env_call(c, 27, &log); }, true,
       [&] { return log.log == &cartvale_retro_log_printf; }},
      {"SET_CONTROLLER_INFO", [&] { return env_call(c, 35, nullptr); }, true},
      {"SET_GEOMETRY null", [&] { return env_call(c, 37, nullptr); }, true},
      {"SET_GEOMETRY",
       [&] {
         // Only the aspect ratio changes at once. The width stays 64, because the stored picture
         // takes a new size when a frame of that size arrives.
         geometry = {999, 999, 999, 999, 1.5f};
         return env_call(c, 37, &geometry);
       },
       true, [&] { return c.aspect_ratio() == 1.5f && c.width() == 64; }},
      {"GET_CORE_OPTIONS_VERSION",
       [&] {
         number = 7;
         return env_call(c, 52, &number);
       },
       true, [&] { return number == 1; }},
      {"SET_CORE_OPTIONS null", [&] { return env_call(c, 53, nullptr); }, false},
      {"SET_CORE_OPTIONS_INTL null us",
       [&] {
         retro_core_options_intl intl{nullptr, nullptr};
         return env_call(c, 54, &intl);
       },
       false},
      {"SET_CORE_OPTIONS_DISPLAY", [&] { return env_call(c, 55, nullptr); }, true},
      {"GET_PREFERRED_HW_RENDER",
       [&] {
         number = 0;
         return env_call(c, 56, &number);
       },
       false},
      {"SET_HW_SHARED_CONTEXT", [&] { return env_call(c, 0x1002C, nullptr); }, true},
      {"unhandled 0", [&] { return env_call(c, 0, &flag); }, false},
      {"unhandled 2", [&] { return env_call(c, 2, &flag); }, false},
      {"unhandled 57", [&] { return env_call(c, 57, &flag); }, false},
      {"flag bits are not masked", [&] { return env_call(c, 3 | 0x10000, &flag); }, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(k.call(), k.answer);
    EXPECT_TRUE(k.check());
  }
}

TEST(EnvironmentCallback, UnhandledCommandsCostOneTraceLine) {
  TestCoreEnv env;
  auto core = env.open_with_game();
  ASSERT_NE(core, nullptr);
  test_support::LogCapture capture("trace");
  bool flag = false;
  // 0x10024 is 65536 + 36, which is 65572 in the logged line.
  EXPECT_FALSE(env_call(*core, 0x10024, &flag));
  EXPECT_TRUE(capture.contains("unhandled RETRO_ENVIRONMENT cmd=65572"));
}

TEST(OptionStore, DeclarationsTakeTheFirstChoiceAndNeverReplace) {
  TestCoreEnv env;
  auto core = env.open_with_game();
  ASSERT_NE(core, nullptr);
  // A declaration is a label, a semicolon and the choices split by bars, and an entry with a null
  // key ends the list. Spaces around a choice are cut and empty choices are passed over, so "S;
  // slow  |fast" gives slow and "Speed; |fast|slow" gives fast. Without a semicolon the whole text
  // is the list of choices. If no choice is left, or the text is null, the key gets no value.
  retro_variable vars[] = {
      {"twice", "First; x|y"},
      {"twice", "Second; z"},
      {"blank", "Blank; | |"},
      {"plain", "on|off"},
      {"nulled", nullptr},
      {"spaced", "S;   slow  |fast"},
      {"region", "Region; Auto|NTSC|PAL"},
      {"speed", "Speed; |fast|slow"},
      {nullptr, nullptr},
  };
  EXPECT_TRUE(env_call(*core, RETRO_ENVIRONMENT_SET_VARIABLES, vars));
  EXPECT_EQ(core->variable("twice"), "x");
  EXPECT_EQ(core->variable("blank"), std::nullopt);
  EXPECT_EQ(core->variable("plain"), "on");
  EXPECT_EQ(core->variable("nulled"), std::nullopt);
  EXPECT_EQ(core->variable("spaced"), "slow");
  EXPECT_EQ(core->variable("region"), "Auto");
  EXPECT_EQ(core->variable("speed"), "fast");

  retro_variable empty[] = {{nullptr, nullptr}};
  EXPECT_TRUE(env_call(*core, RETRO_ENVIRONMENT_SET_VARIABLES, empty));

  // Version-1 definitions: the default, else the first non-empty value.
  static retro_core_option_definition defs[5] = {};
  defs[0].key = "with_default";
  defs[0].values[0] = {"a", nullptr};
  // b is not among the listed values, and still it is taken: a default is not compared with the
  // list.
  defs[0].default_value = "b";
  defs[1].key = "empty_default";
  defs[1].values[0] = {"", nullptr};
  defs[1].values[1] = {"on", nullptr};
  defs[1].values[2] = {"off", nullptr};
  defs[1].default_value = "";
  defs[2].key = "nothing";
  defs[2].values[0] = {"", nullptr};
  defs[3].key = "twice";
  // The key already has x from the older command. Both commands fill the same store, so this
  // default is ignored.
  defs[3].default_value = "replaced";
  EXPECT_TRUE(env_call(*core, RETRO_ENVIRONMENT_SET_CORE_OPTIONS, defs));
  EXPECT_EQ(core->variable("with_default"), "b");
  EXPECT_EQ(core->variable("empty_default"), "on");
  EXPECT_EQ(core->variable("nothing"), std::nullopt);
  EXPECT_EQ(core->variable("twice"), "x");

  static retro_core_option_definition intl_defs[2] = {};
  intl_defs[0].key = "from_intl";
  intl_defs[0].default_value = "yes";
  retro_core_options_intl intl{intl_defs, nullptr};
  EXPECT_TRUE(env_call(*core, RETRO_ENVIRONMENT_SET_CORE_OPTIONS_INTL, &intl));
  EXPECT_EQ(core->variable("from_intl"), "yes");

  // The host's own writes replace; a value with a NUL byte is dropped.
  core->insert_variable("twice", "host");
  EXPECT_EQ(core->variable("twice"), "host");
  // The length 3 is given so that the NUL byte becomes part of the string. Read as a C string the
  // value would end after a, so it is dropped: the old value stays, and a new key is not created.
  core->insert_variable("twice", std::string("a\0b", 3));
  EXPECT_EQ(core->variable("twice"), "host");
  core->insert_variable("new_key", std::string("a\0b", 3));
  EXPECT_EQ(core->variable("new_key"), std::nullopt);
}

TEST(VideoCallback, RepeatsAndRefusedFramesLeaveThePictureAlone) {
  TestCoreEnv env("base=8x4");
  auto core = env.open_with_game();
  ASSERT_NE(core, nullptr);
  core->step();
  const std::vector<std::uint32_t> before = core->picture();
  const std::uint64_t count = core->frame_count();
  // There are only four bytes behind this pointer, so the refused sizes must be turned down before
  // pixels are read.
  const std::uint8_t pixel[4] = {1, 2, 3, 4};
  with_active(*core, [&] {
    // A null frame means that the last picture is shown again, which cores may send because
    // GET_CAN_DUPE is answered with true.
    video_refresh_callback(nullptr, 8, 4, 32);
    video_refresh_callback(RETRO_HW_FRAME_BUFFER_VALID, 8, 4, 32);
    video_refresh_callback(pixel, 0, 4, 32);
    video_refresh_callback(pixel, 8, 0, 32);
    // Sizes no frame can have: refused before anything is computed from them.
    video_refresh_callback(pixel, 0xFFFFFFFFu, 0xFFFFFFFFu, 4);
    video_refresh_callback(pixel, 1, 0x80000000u, ~std::size_t{0});
  });
  EXPECT_EQ(core->frame_count(), count);
  EXPECT_EQ(core->width(), 8u);
  EXPECT_EQ(core->picture(), before);

  core->set_muted(true);
  core->step();
  core->set_muted(false);
  EXPECT_EQ(core->frame_count(), count);

  // A size change resizes the picture to the new frame.
  with_active(*core, [&] { video_refresh_callback(pixel, 1, 1, 4); });
  EXPECT_EQ(core->frame_count(), count + 1);
  EXPECT_EQ(core->width(), 1u);
  ASSERT_EQ(core->picture().size(), 1u);
}

TEST(InputStateCallback, AnswersFromTheStoredInput) {
  TestCoreEnv env;
  auto core = env.open_with_game();
  ASSERT_NE(core, nullptr);
  InputState input;
  // A is bit 8 and R3 is bit 15, the highest button, so the value is 0x8100. Port 0 stays at zero
  // to show that the ports are kept apart.
  input.ports[1].buttons = (1u << RETRO_DEVICE_ID_JOYPAD_A) | (1u << RETRO_DEVICE_ID_JOYPAD_R3);
  input.ports[1].left_x = -1234;
  input.ports[1].left_y = 77;
  input.ports[1].right_x = 32767;
  input.ports[1].right_y = -32768;
  core->set_inputs(input);

  struct Case {
    unsigned port, device, index, id;
    std::int16_t expected;
  };
  // Ids past the last button, a third stick or axis, and a fifth port give 0 and must not read
  // beyond the stored input. The button mask query gets 0 too, as do 257 and 513, since only the
  // plain device numbers are matched. For the analog device, index 0 is the left stick and 1 the
  // right, with id 0 for x and 1 for y.
  const Case cases[] = {
      {1, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_A, 1},
      {1, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_R3, 1},
      {1, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_B, 0},
      {1, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_MASK, 0},
      {1, RETRO_DEVICE_JOYPAD, 0, 16, 0},
      {0, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_A, 0},
      {1, RETRO_DEVICE_ANALOG, 0, 0, -1234},
      {1, RETRO_DEVICE_ANALOG, 0, 1, 77},
      {1, RETRO_DEVICE_ANALOG, 1, 0, 32767},
      {1, RETRO_DEVICE_ANALOG, 1, 1, -32768},
      {1, RETRO_DEVICE_ANALOG, 0, 2, 0},
      {1, RETRO_DEVICE_ANALOG, 2, 0, 0},
      {1, 257, 0, RETRO_DEVICE_ID_JOYPAD_A, 0},
      {1, 513, 0, RETRO_DEVICE_ID_JOYPAD_A, 0},
      {4, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_A, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.port << " " << c.device << " " << c.index << " " << c.id);
    EXPECT_EQ(
        with_active(*core, [&] { return input_state_callback(c.port, c.device, c.index, c.id); }),
        c.expected);
  }

  // The core reads port 1 every frame.
  input.ports[0].buttons = 0x0101;
  core->set_inputs(input);
  core->step();
  EXPECT_EQ(env.trace().back(), "run 1 buttons=257");
}

TEST(Callbacks, AnswerNothingOnAThreadWithoutAnActiveCore) {
  TestCoreEnv env;
  auto core = env.open_with_game();
  ASSERT_NE(core, nullptr);
  InputState input;
  // All buttons are held on port 0, so a callback that still reached this core would answer 1.
  input.ports[0].buttons = 0xFFFF;
  core->set_inputs(input);
  const std::uint64_t count = core->frame_count();
  bool flag = false;
  const std::uint8_t pixel[4] = {};
  const std::int16_t samples[2] = {1, 2};
  // This thread has a core record, but none is active on it now.
  EXPECT_FALSE(environment_callback(RETRO_ENVIRONMENT_GET_CAN_DUPE, &flag));
  EXPECT_FALSE(flag);
  EXPECT_EQ(input_state_callback(0, RETRO_DEVICE_JOYPAD, 0, 0), 0);
  video_refresh_callback(pixel, 1, 1, 4);
  // The batch is reported as taken, so that a core does not send the same samples again.
  EXPECT_EQ(audio_sample_batch_callback(samples, 1), 1u);
  audio_sample_callback(1, 2);
  input_poll_callback();
  EXPECT_EQ(core->frame_count(), count);
}

TEST(AudioCallbacks, DeliverToTheCoresEngine) {
  for (const char* mode : {"audio=batch", "audio=single"}) {
    SCOPED_TRACE(mode);
    TestCoreEnv env(std::string(mode) + " rate=48000 fps=60");
    auto core = env.open_with_game();
    ASSERT_NE(core, nullptr);
    core->audio().start(core->sample_rate());
    const auto& samples = core->audio().shared()->samples;
    core->step();
    {
      // The inner block lets go of the mutex before the core steps again, since its audio
      // callbacks feed this buffer.
      std::lock_guard lock(samples.mutex);
      // 48000 / 60 is 800 pairs per frame, with two values each.
      EXPECT_EQ(samples.value.size(), 2u * 800u);
      // The tone's second frame: a 440 Hz sine at 48 kHz, both channels.
      const auto expected =
          static_cast<std::int16_t>(8000.0 * std::sin(2.0 * M_PI * 440.0 / 48000));
      // Elements 0 and 1 are the first pair, where the sine is still 0. For the second pair 8000 *
      // sin(0.0576) is about 460.5, which the cast cuts to 460.
      EXPECT_EQ(samples.value[2], expected);
      EXPECT_EQ(samples.value[3], expected);
    }
    core->set_muted(true);
    core->step();
    core->set_muted(false);
    std::lock_guard lock(samples.mutex);
    EXPECT_EQ(samples.value.size(), 2u * 800u);
  }
}

// Runs `body` with standard error going to a file, and returns what it wrote.
std::string capture_stderr(const std::function<void()>& body) {
  TempDir dir;
  const fs::path path = dir / "stderr.txt";
  // Redirecting descriptor 2 itself also catches output that does not go through C++ streams. Text
  // still buffered is flushed first, or it would end up in the file.
  std::fflush(stderr);
  const int saved = ::dup(2);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(fd, 2);
  ::close(fd);
  body();
  // Flushed again while descriptor 2 still points at the file; later, the rest would go to the
  // real standard error.
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  return test_support::read_file(path);
}

TEST(LogInterface, PrefixesTheLevelLetterAndAddsNoNewline) {
  const std::string out = capture_stderr([] {
    cartvale_retro_log_printf(RETRO_LOG_DEBUG, "d%d\n", 1);
    cartvale_retro_log_printf(RETRO_LOG_INFO, "i%s\n", "2");
    // With no newline in the text, the next message continues on the same line, as in "[core:W]
    // w[core:E] e".
    cartvale_retro_log_printf(RETRO_LOG_WARN, "w");
    cartvale_retro_log_printf(RETRO_LOG_ERROR, "e\n");
    // An unknown level is shown as I, and the null format in the next call writes nothing.
    cartvale_retro_log_printf(static_cast<retro_log_level>(7), "seven\n");
    cartvale_retro_log_printf(RETRO_LOG_ERROR, nullptr);
  });
  EXPECT_EQ(out, "[core:D] d1\n[core:I] i2\n[core:W] w[core:E] e\n[core:I] seven\n");
}

TEST(CStrToString, RepairsInvalidUtf8AndAcceptsNull) {
  EXPECT_EQ(c_str_to_string(nullptr), "");
  EXPECT_EQ(c_str_to_string("plain"), "plain");
  // A lone 0xFF is not valid UTF-8 and becomes the three bytes of U+FFFD. The literals are split
  // because in "\xffb" the b would be read as part of the hex number.
  EXPECT_EQ(c_str_to_string("a\xff"
                            "b"),
            "a\xef\xbf\xbd"
            "b");
}

}  // namespace
}  // namespace libretro::core

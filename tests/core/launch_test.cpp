// The launch of a game with the scripted test core: the order of its steps,
// its cancel points, the decisions it takes from the core id, and every way it
// ends without a machine.

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/runner.h"
#include "save_states/save_states.h"
#include "support/lines.h"
#include "support/temp_dir.h"

namespace core::runner {
namespace {

namespace fs = std::filesystem;
using test_support::count_of_prefix;
using test_support::index_of_prefix;
using test_support::lines_of;
using test_support::ScopedEnv;
using test_support::TempDir;
using Bytes = std::vector<std::uint8_t>;
using LoadOutputFor = tl::expected<std::pair<Machine, Started>, emulator::EmulatorError>;

// A state as the test core writes it: "TCST", the frame counter, zeros.
Bytes test_core_state(std::uint64_t frame, std::size_t size = 16) {
  // The counter takes bytes 4 to 11 in the byte order of the host, so size must be at least 12. A
  // core restored from test_core_state(41) runs frame 42 next. Tests pass a size other than 16 to
  // get a state that the core refuses.
  Bytes bytes(size, 0);
  std::memcpy(bytes.data(), "TCST", 4);
  std::memcpy(bytes.data() + 4, &frame, sizeof frame);
  return bytes;
}

// An ASSERT in here leaves this helper and marks the test as failed, but the calling test goes on.
void write_zip(const fs::path& path, const std::vector<std::string>& members) {
  int error = 0;
  // ZIP_TRUNCATE drops the members of an existing archive, so a test can write the same path again
  // with other names.
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(zip, nullptr);
  // Static because libzip does not copy the buffer. It reads the bytes in zip_close, after the
  // loop has ended.
  static const char data[] = "BIOS";
  for (const std::string& name : members) {
    zip_source_t* source = zip_source_buffer(zip, data, 4, 0);
    // On success the archive takes over the source, so it is not freed here.
    ASSERT_GE(zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE), 0);
  }
  // The archive is written to disk at this point, so an error in an added member can still show up
  // here.
  ASSERT_EQ(zip_close(zip), 0);
}

// A data folder with the test core installed under a chosen core id, a game,
// and the core's script and trace. The sound goes to ALSA's null device, so
// the launch starts a real stream on any machine.
class LaunchEnv : public ::testing::Test {
 protected:
  // dir_ is declared before the overrides, so its path is ready when their values are built. HOME
  // is set before the body runs, and the ALSA cache is dropped after .asoundrc is written, so the
  // next stream is opened with that file.
  LaunchEnv()
      : home_("HOME", (dir_ / "home").string()),
        trace_env_("CARTVALE_TEST_CORE_TRACE", (dir_ / "trace.txt").string()) {
    fs::create_directories(dir_ / "cores");
    test_support::write_file(dir_ / "home" / ".asoundrc", "pcm.!default { type null }\n");
    snd_config_update_free_global();
    entry_.id = "c0ffee01";
    entry_.title = "Test Game (USA)";
    entry_.path = dir_ / "roms" / entry_.id / "game.test";
    entry_.system = rom_manager::System::GameBoy;
    test_support::write_file(entry_.path, "GAME");
  }
  // The configuration cached from this test's folder must not outlive the folder.
  ~LaunchEnv() override { snd_config_update_free_global(); }

  void script(const std::string& text) { script_env_.emplace("CARTVALE_TEST_CORE_SCRIPT", text); }

  // The launch finds a core by its id plus ".so", so one test core can stand in for any id.
  // create_symlink throws if the name exists, so a test installs each id once.
  void install(const std::string& id, const char* fixture = CARTVALE_TEST_CORE) {
    fs::create_symlink(fixture, dir_ / "cores" / (id + ".so"));
  }

  // The uneven pattern of connected pads lets a test see that the values arrive in their order.
  // Tests change the returned copy when they need another game or system.
  Launch request(const std::string& core = "cartvale_test_libretro", bool resume = false) const {
    Launch launch;
    launch.entry = entry_;
    launch.cores_dir = dir_ / "cores";
    launch.system_dir = dir_ / "bios";
    launch.saves_dir = dir_ / "saves";
    launch.store = store_;
    launch.core = core;
    launch.connected = {true, false, true, false};
    launch.resume = resume;
    return launch;
  }

  // Runs the launch on the calling thread with no GL context and a flag that is never raised. The
  // flag is a local, which is enough because load() has returned by the time it goes away.
  LoadOutputFor load(Launch launch) {
    const std::atomic<bool> cancel{false};
    return Launch::load(std::move(launch), nullptr, cancel);
  }

  std::vector<std::string> trace() const { return lines_of(dir_ / "trace.txt"); }
  // The stem is the core id without "_libretro", so cartvale_test_libretro keeps its resume point
  // in cartvale_test.resume.
  fs::path resume_file(const std::string& stem = "cartvale_test") const {
    return dir_ / "states" / entry_.id / (stem + ".resume");
  }
  // With the error code, a folder that does not exist gives an empty list instead of an exception.
  // The names are sorted because a directory is listed in no particular order.
  std::vector<std::string> state_files() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir_ / "states" / entry_.id, ec)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir_;
  ScopedEnv home_;
  ScopedEnv trace_env_;
  std::optional<ScopedEnv> script_env_;
  rom_manager::RomEntry entry_;
  // Works on the same data folder as the launch, so a state saved through it is what a launch with
  // resume on finds.
  save_states::SaveStateStore store_{dir_.path()};
};

std::string text_of(const LoadOutputFor& r) {
  return r ? std::string("started") : r.error().text();
}

TEST_F(LaunchEnv, StartsTheGameAndReportsWhatTheWindowNeeds) {
  install("cartvale_test_libretro");
  script("base=64x48 aspect=1.5 fps=59.94 version=2.5 sram=8");
  auto result = load(request());
  ASSERT_TRUE(result) << text_of(result);
  auto& [machine, started] = *result;

  EXPECT_EQ(started.status, "Running CartVale test core 2.5 (" +
                                (dir_ / "cores" / "cartvale_test_libretro.so").string() +
                                ") — Test Game (USA)");
  EXPECT_EQ(started.core_version, "2.5");
  // The reported stem is the full core id, while the battery files below drop "_libretro".
  EXPECT_EQ(started.save_stem, "cartvale_test_libretro");
  EXPECT_DOUBLE_EQ(started.fps, 59.94);
  EXPECT_EQ(started.connected, (std::array<bool, 4>{true, false, true, false}));
  EXPECT_FALSE(started.resumed);
  EXPECT_TRUE(started.states_supported);
  EXPECT_EQ(started.notice, std::nullopt);
  EXPECT_EQ(started.frame.width, 64u);
  EXPECT_EQ(started.frame.height, 48u);
  // The display width follows from the height and the aspect ratio: 48 * 1.5 = 72. The picture
  // itself keeps its 64 columns.
  EXPECT_FLOAT_EQ(started.frame.display_width, 72.0f);
  ASSERT_EQ(started.frame.pixels.size(), 64u * 48u);

  ASSERT_TRUE(machine.core);
  EXPECT_TRUE(machine.core->game_loaded());
  // Both files have an entry, although the script gives the core save RAM only.
  ASSERT_EQ(machine.batteries.size(), 2u);
  EXPECT_EQ(machine.batteries[0].path(), dir_ / "saves" / entry_.id / "cartvale_test.srm");
  EXPECT_EQ(machine.batteries[1].path(), dir_ / "saves" / entry_.id / "cartvale_test.rtc");

  // One frame was enough: the core showed a picture at once.
  const auto lines = trace();
  EXPECT_EQ(count_of_prefix(lines, "run "), 1u);
  EXPECT_LT(index_of_prefix(lines, "init"), index_of_prefix(lines, "load path="));
  EXPECT_LT(index_of_prefix(lines, "load path="), index_of_prefix(lines, "run 1"));
  // -1 stands for no matching line: without a resume, no state is restored.
  EXPECT_EQ(index_of_prefix(lines, "unserialize"), -1);
}

TEST_F(LaunchEnv, CoreWithoutStateFunctionsStartsWithoutStateSupport) {
  // This build of the core lacks the state functions. That costs the game its save states but does
  // not stop it from starting.
  install("cartvale_test_libretro", CARTVALE_TEST_CORE_NO_STATES);
  auto result = load(request());
  ASSERT_TRUE(result) << text_of(result);
  EXPECT_FALSE(result->second.states_supported);
}

// Frames the core runs before the launch gives up on its first picture: one
// (four after a resume), then up to 180 more.
TEST_F(LaunchEnv, WaitsABoundedNumberOfFramesForTheFirstPicture) {
  // blank is the number of frames without a picture, so the first picture comes with frame blank +
  // 1. A fresh start may run 1 + 180 = 181 frames: blank=180 shows its picture on the last of
  // them, and blank=181 fails after the same 181. After a resume the limit is 4 + 180 = 184, which
  // blank=183 just reaches.
  struct Case {
    unsigned long long blank;
    bool resume;
    bool starts;
    std::size_t frames_run;
  };
  const Case cases[] = {
      {100, false, true, 101},      {180, false, true, 181},     {181, false, false, 181},
      {1000000, false, false, 181}, {1000000, true, false, 184}, {183, true, true, 184},
  };
  install("cartvale_test_libretro");
  for (const Case& c : cases) {
    SCOPED_TRACE("blank=" + std::to_string(c.blank) + (c.resume ? " resumed" : ""));
    fs::remove(dir_ / "trace.txt");
    script("blank=" + std::to_string(c.blank));
    if (c.resume) {
      // With a counter of 0 the restored core numbers its frames from 1, as after a fresh start,
      // so blank means the same in both kinds of case.
      ASSERT_TRUE(store_.save(entry_, "cartvale_test_libretro", "1.0", test_core_state(0)));
    }
    auto result = load(request("cartvale_test_libretro", c.resume));
    if (c.starts) {
      ASSERT_TRUE(result) << text_of(result);
      EXPECT_EQ(result->second.resumed, c.resume);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().text(), "The emulator did not produce a picture.");
    }
    EXPECT_EQ(count_of_prefix(trace(), "run "), c.frames_run);
    // Whether started or not, the core was released in the end.
    result = tl::unexpected(emulator::EmulatorError::message(""));
    EXPECT_EQ(trace().back(), "deinit");
  }
}

TEST_F(LaunchEnv, RaisedCancelFlagEndsTheLaunchBeforeAnyFileIsTouched) {
  // This core id gets a save folder of its own during a launch, so the check below that no saves
  // folder exists has something to catch. The resume point is there for the same reason.
  install("yabause_libretro");
  ASSERT_TRUE(store_.save(entry_, "yabause_libretro", "1.0", test_core_state(3)));
  const auto states_before = state_files();
  // Raised before the launch begins, so the first cancel point already ends it.
  const std::atomic<bool> cancel{true};
  auto result = Launch::load(request("yabause_libretro", true), nullptr, cancel);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "Launch cancelled");
  EXPECT_TRUE(result.error().is<emulator::EmulatorError::Message>());
  EXPECT_FALSE(fs::exists(dir_ / "trace.txt"));  // the core was never opened
  EXPECT_FALSE(fs::exists(dir_ / "saves"));
  EXPECT_EQ(state_files(), states_before);
}

TEST_F(LaunchEnv, CancelWhileTheCoreLoadsTheGameEndsAtTheNextCancelPoint) {
  install("cartvale_test_libretro");
  const fs::path fifo = dir_ / "hold";
  // The core opens this FIFO while it loads the game and waits there, which holds the launch at a
  // known place without any sleep.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  script("load_wait=" + fifo.string() + " sram=8");
  test_support::write_file(dir_ / "saves" / entry_.id / "cartvale_test.srm", "SAVEDATA");

  // The launch runs on a worker thread, which leaves this thread free to cancel it.
  auto boot = Boot::spawn(request());
  ASSERT_TRUE(boot) << boot.error().text();
  // Opening the FIFO for writing waits until the core has opened it inside
  // retro_load_game.
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The flag goes up while the core is still held. If the FIFO were closed first, the launch could
  // pass its next cancel point before the flag was raised.
  boot->cancel();
  ::close(fd);  // the load finishes now
  // The result is polled once below, without a loop, so the worker has to be finished first.
  boot->worker().release();

  auto result = boot->poll();
  // Two layers: the outer value says that a result has arrived, the inner one whether the launch
  // succeeded.
  ASSERT_TRUE(result);
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error().text(), "Launch cancelled");
  const auto lines = trace();
  EXPECT_NE(index_of_prefix(lines, "load resumed"), -1);
  // The load ran to its end, but the cancel took effect before the first frame.
  EXPECT_EQ(count_of_prefix(lines, "run "), 0u);
  EXPECT_EQ(lines.back(), "deinit");
  EXPECT_NE(index_of_prefix(lines, "unload_game"), -1);
  // The core was closed with 8 bytes of save RAM of its own, and the player's file still has its
  // old content.
  EXPECT_EQ(test_support::read_file(dir_ / "saves" / entry_.id / "cartvale_test.srm"), "SAVEDATA");
}

TEST_F(LaunchEnv, SpawnedLaunchSendsItsResultAndThenServesJobs) {
  install("cartvale_test_libretro");
  auto boot = Boot::spawn(request());
  ASSERT_TRUE(boot) << boot.error().text();
  // The application polls once per frame; so does the test, with a deadline
  // far beyond any launch of the test core.
  tl::expected<Boot::Result, channel::Empty> result = tl::unexpected(channel::Empty::NotYet);
  // Stops at a result, at any error other than NotYet, or after 60000 tries with a pause of 1 ms
  // each, which is at least a minute.
  for (int i = 0; i < 60000 && !result && result.error() == channel::Empty::NotYet; ++i) {
    result = boot->poll();
    if (!result) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(result);
  ASSERT_TRUE(*result) << (*result).error().text();
  // The runner takes over the worker that loaded the core, so the core goes on running on the
  // thread it was started on. Both layers of the result were checked above, so it can be moved
  // out.
  Runner runner = Runner::on_thread(boot->take_worker(), std::move(**result));
  EXPECT_FALSE(runner.paused);
  ASSERT_TRUE(runner.advance(3));
  // One frame from the launch and three from advance().
  EXPECT_EQ(count_of_prefix(trace(), "run "), 4u);
  // The function is handed to the runner instead of touching the core from this thread, since the
  // machine belongs to the worker.
  auto frames = runner.call([](Machine& machine) { return machine.core->frame_count(); });
  ASSERT_TRUE(frames);
  EXPECT_EQ(*frames, 4u);
}

// The cores that are told what to be before they declare their options, and
// that get a save folder of their own per game.
TEST_F(LaunchEnv, ForcedOptionsOutrankTheCoresOwnDefaults) {
  // In a libretro declaration the first value listed is the default. Each expected line names the
  // second one, such as "enabled" from "disabled|enabled", so a core left at its defaults would
  // fail the case.
  struct Case {
    std::string core;
    std::string declarations;
    std::vector<std::string> expected;
    std::string sub_folder;
  };
  const Case cases[] = {
      {"yabause_libretro",
       "declare=yabause_force_hle_bios:disabled|enabled",
       {"option yabause_force_hle_bios=enabled"},
       "yabause"},
      {"geolith_hle_libretro",
       "declare=geolith_system_type:mvs|aes declare=geolith_region:jp|us",
       {"option geolith_system_type=aes", "option geolith_region=us"},
       "geolith_hle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.core);
    // A trace left from the first core would also contain a save_dir line and options.
    fs::remove(dir_ / "trace.txt");
    install(c.core);
    script(c.declarations);
    auto result = load(request(c.core));
    ASSERT_TRUE(result) << text_of(result);
    const auto lines = trace();
    for (const std::string& line : c.expected) EXPECT_NE(index_of_prefix(lines, line), -1) << line;
    const fs::path folder = dir_ / "saves" / entry_.id / c.sub_folder;
    // The core is told this folder, and the launch has created it as well.
    EXPECT_NE(index_of_prefix(lines, "save_dir " + folder.string()), -1);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(result->second.save_stem, c.core);
    // The battery files stay in the plain saves folder.
    EXPECT_EQ(result->first.batteries[0].path().parent_path(), dir_ / "saves" / entry_.id);
  }
}

TEST_F(LaunchEnv, GameIdThatCannotNameASaveFolderIsRefusedBeforeTheCoreOpens) {
  install("yabause_libretro");
  install("geolith_hle_libretro");
  // An empty name, a path separator, the parent folder, a dot inside the name and letters outside
  // ASCII. The usual id of these tests, c0ffee01, is accepted.
  for (const std::string id : {"", "a/b", "..", "c0ffee.01", "caf\xc3\xa9"}) {
    for (const std::string core : {"yabause_libretro", "geolith_hle_libretro"}) {
      SCOPED_TRACE(core + " id=" + id);
      Launch launch = request(core);
      launch.entry.id = id;
      auto result = load(std::move(launch));
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().text(), "Invalid game save folder.");
    }
  }
  // Checked once after the loops: had any of the ten launches opened the core or made a folder, it
  // would still be there.
  EXPECT_FALSE(fs::exists(dir_ / "trace.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "saves"));
}

TEST_F(LaunchEnv, SaveFolderThatCannotBeCreatedFailsTheLaunch) {
  install("yabause_libretro");
  // A plain file takes the place of the game's folder, so no folder can be created beneath it.
  test_support::write_file(dir_ / "saves" / entry_.id, "a file where the folder goes");
  auto result = load(request("yabause_libretro"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text().rfind("Cannot create the save folder: ", 0), 0u)
      << result.error().text();
  // The folder is prepared before the core is opened, so this failure leaves no trace.
  EXPECT_FALSE(fs::exists(dir_ / "trace.txt"));
}

TEST_F(LaunchEnv, NeoGeoCoreIsToldWhichBiosItHas) {
  // The trace is shared by the three launches below. The first must not create it, and it is
  // removed before the third.
  install("geolith_libretro");
  fs::create_directories(dir_ / "bios");
  script("declare=geolith_system_type:mvs|aes declare=geolith_region:jp|us");

  // No recognised archive: the BIOS is required.
  write_zip(dir_ / "bios" / "neogeo.zip", {"readme.txt"});
  auto missing = load(request("geolith_libretro"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(),
            "BIOS required: a complete neogeo.zip or aes.zip — Check the contents of the MVS or "
            "AES BIOS archive.");
  // The BIOS check comes before the core is opened.
  EXPECT_FALSE(fs::exists(dir_ / "trace.txt"));

  // neogeo.zip still unrecognised, aes.zip recognised: its kind and region.
  write_zip(dir_ / "bios" / "aes.zip", {"000-lo.lo", "neo-epo.bin"});
  auto aes = load(request("geolith_libretro"));
  ASSERT_TRUE(aes) << text_of(aes);
  // The stem names the kind of machine instead of the core id, so the saves of an AES and an MVS
  // game do not share a file.
  EXPECT_EQ(aes->second.save_stem, "geolith_aes");
  EXPECT_EQ(aes->first.batteries[0].path().filename(), "geolith_aes.srm");
  auto lines = trace();
  EXPECT_NE(index_of_prefix(lines, "option geolith_system_type=aes"), -1);
  EXPECT_NE(index_of_prefix(lines, "option geolith_region=us"), -1);
  EXPECT_NE(index_of_prefix(lines, "save_dir " + (dir_ / "saves").string()), -1);

  // A recognised neogeo.zip wins over aes.zip.
  fs::remove(dir_ / "trace.txt");
  // Replaces the unrecognised archive. aes.zip stays where it is, so both are now recognised and
  // the launch has to choose.
  write_zip(dir_ / "bios" / "neogeo.zip", {"000-lo.lo", "sfix.sfix", "sm1.sm1", "japan-j3.bin"});
  auto mvs = load(request("geolith_libretro"));
  ASSERT_TRUE(mvs) << text_of(mvs);
  EXPECT_EQ(mvs->second.save_stem, "geolith_mvs");
  lines = trace();
  EXPECT_NE(index_of_prefix(lines, "option geolith_system_type=mvs"), -1);
  EXPECT_NE(index_of_prefix(lines, "option geolith_region=jp"), -1);
}

TEST_F(LaunchEnv, NeoGeoCoreThatIsNotInstalledFailsAsAMissingCore) {
  // Neither the core nor a BIOS archive is installed. The missing core is what gets reported, not
  // the BIOS.
  auto result = load(request("geolith_libretro"));
  ASSERT_FALSE(result);
  ASSERT_TRUE(result.error().is<emulator::EmulatorError::Core>());
  // get_if can be dereferenced here because the ASSERT above has made sure of the kind of error.
  EXPECT_TRUE(result.error()
                  .get_if<emulator::EmulatorError::Core>()
                  ->error.is<libretro::core::CoreError::NotFound>());
}

TEST_F(LaunchEnv, DreamcastSheetsAreCheckedByTheirExtensionInAnyCase) {
  install("cartvale_test_libretro");
  struct Case {
    std::string file_name;
    bool checked;
  };
  // A name that consists of ".gdi" alone has no extension by the rules of std::filesystem, and the
  // extension of "disc.gdi.bin" is ".bin". Neither file is checked.
  const Case cases[] = {{"disc.gdi", true},
                        {"disc.GDI", true},
                        {"disc.cdi", false},
                        {".gdi", false},
                        {"disc.gdi.bin", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_name);
    Launch launch = request();
    launch.entry.system = rom_manager::System::Dreamcast;
    launch.entry.path = dir_ / "dc" / c.file_name;
    // The text is no valid track list, so a sheet that is checked must fail. The test core does
    // not mind the content, so one that is not checked starts.
    test_support::write_file(launch.entry.path, "not a track list\n");
    auto result = load(std::move(launch));
    if (c.checked) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().text(),
                "Cannot open the Dreamcast disc: invalid Dreamcast GDI track list. Add the GDI and "
                "its tracks together.");
    } else {
      EXPECT_TRUE(result) << text_of(result);
    }
  }
  // Another system's ".gdi" file is the core's business.
  Launch other = request();
  // The file is the one the first case wrote, which failed as a Dreamcast game. request() leaves
  // the system at Game Boy, and the same file now starts.
  other.entry.path = dir_ / "dc" / "disc.gdi";
  EXPECT_TRUE(load(std::move(other)));
}

TEST_F(LaunchEnv, CoreAndGameFailuresReleaseTheCore) {
  install("cartvale_test_libretro");
  install("cartvale_api2_libretro", CARTVALE_TEST_CORE_API2);

  auto missing = load(request("nothing_libretro"));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<emulator::EmulatorError::Core>());

  auto api = load(request("cartvale_api2_libretro"));
  ASSERT_FALSE(api);
  EXPECT_TRUE(api.error().is<emulator::EmulatorError::Core>());

  // Set after the two failures above, which do not get as far as loading a game.
  script("refuse");
  auto refused = load(request());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text().rfind("failed to load ROM `", 0), 0u) << refused.error().text();
  // The core refused the game but had been initialised, so it has to be closed again.
  EXPECT_EQ(trace().back(), "deinit");
}

TEST_F(LaunchEnv, BatterySavesGoIntoTheCoreBeforeItsFirstFrame) {
  install("cartvale_test_libretro");
  script("sram=8 partial_restore");
  // Eight characters, the same length as the save RAM in the script.
  test_support::write_file(dir_ / "saves" / entry_.id / "cartvale_test.srm", "ABCDEFGH");
  auto result = load(request());
  ASSERT_TRUE(result) << text_of(result);
  auto region = result->first.core->battery_region(0);
  ASSERT_TRUE(region);
  // The first frame wrote its number into the first byte; the rest is the file.
  EXPECT_EQ(std::string(region->begin() + 1, region->end()), "BCDEFGH");
}

TEST_F(LaunchEnv, BatteryFileThatCannotBeReadFailsTheLaunch) {
  install("cartvale_test_libretro");
  script("sram=8");
  const fs::path srm = dir_ / "saves" / entry_.id / "cartvale_test.srm";
  fs::create_directories(srm);  // exists, but is no file
  auto result = load(request());
  ASSERT_FALSE(result);
  ASSERT_TRUE(result.error().is<emulator::EmulatorError::SaveRead>());
  EXPECT_EQ(result.error().text().rfind("could not read the game's save " + srm.string() + ": ", 0),
            0u)
      << result.error().text();
  const auto lines = trace();
  // The core was open when the file turned out to be unreadable, as the deinit below shows, but
  // the game never ran a frame without its save.
  EXPECT_EQ(count_of_prefix(lines, "run "), 0u);
  EXPECT_EQ(lines.back(), "deinit");
}

// Other cores get no folder of their own, but the id still names the game's
// battery folder: one that could point elsewhere never reaches a path.
TEST_F(LaunchEnv, GameIdThatCannotNameABatteryFolderFailsTheLaunch) {
  install("cartvale_test_libretro");
  Launch launch = request();
  // Joined to the saves folder this would lead to "escape" beside it, which is the path checked
  // below.
  launch.entry.id = "../escape";
  auto result = load(std::move(launch));
  ASSERT_FALSE(result);
  ASSERT_TRUE(result.error().is<emulator::EmulatorError::SaveRead>());
  EXPECT_TRUE(result.error().text().ends_with(": invalid game ID")) << result.error().text();
  EXPECT_FALSE(fs::exists(dir_ / "escape"));
  // Here the id is checked after the core has opened, unlike for the cores with a folder of their
  // own, so there is a trace and it ends with the core closed.
  EXPECT_EQ(trace().back(), "deinit");
}

TEST_F(LaunchEnv, ResumePointIsRestoredAfterTheBatterySavesAndStartsPaused) {
  install("cartvale_test_libretro");
  script("sram=8");
  // The script sets no version, so the core reports 1.0. The state has to carry the same version
  // to be accepted.
  ASSERT_TRUE(store_.save(entry_, "cartvale_test_libretro", "1.0", test_core_state(41)));
  auto result = load(request("cartvale_test_libretro", true));
  ASSERT_TRUE(result) << text_of(result);
  auto& started = result->second;
  EXPECT_TRUE(started.resumed);
  EXPECT_EQ(started.notice, std::nullopt);
  EXPECT_TRUE(started.status.ends_with(" — Test Game (USA) · resumed")) << started.status;

  // Restored before the first frame, which continues from the state's count;
  // four frames settle the restored core.
  const auto lines = trace();
  // 16 is the size of the saved state in bytes.
  EXPECT_LT(index_of_prefix(lines, "load path="), index_of_prefix(lines, "unserialize 16"));
  EXPECT_LT(index_of_prefix(lines, "unserialize 16"), index_of_prefix(lines, "run 42"));
  // Frames 42 to 45. A start without a resume runs one.
  EXPECT_EQ(count_of_prefix(lines, "run "), 4u);
  EXPECT_EQ(lines.back(), "run 45 buttons=0");

  Runner runner = Runner::held_inline(std::move(result->first), std::move(started));
  // The runner is paused because the launch resumed, so the player is not dropped into a moving
  // game.
  EXPECT_TRUE(runner.paused);
  // Using the resume point does not remove it.
  EXPECT_TRUE(fs::exists(resume_file()));
}

TEST_F(LaunchEnv, ResumeOffLeavesTheResumePointAlone) {
  install("cartvale_test_libretro");
  // The version does not match the core's. A launch that looked at this file would set it aside
  // and give a notice, so the checks below would catch it.
  ASSERT_TRUE(store_.save(entry_, "cartvale_test_libretro", "0.1-other", test_core_state(41)));
  const std::string before = test_support::read_file(resume_file());
  auto result = load(request("cartvale_test_libretro", false));
  ASSERT_TRUE(result) << text_of(result);
  EXPECT_FALSE(result->second.resumed);
  EXPECT_EQ(result->second.notice, std::nullopt);
  EXPECT_EQ(index_of_prefix(trace(), "unserialize"), -1);
  EXPECT_EQ(state_files(), std::vector<std::string>{"cartvale_test.resume"});
  EXPECT_EQ(test_support::read_file(resume_file()), before);
}

// Every unusable resume point: the game starts from the beginning, says why,
// and the files are set aside so that the next launch does not offer them.
TEST_F(LaunchEnv, UnusableResumePointIsSetAsideWithANotice) {
  struct Case {
    std::string name;
    std::string version;  // recorded in the file
    Bytes state;
    std::string reason;
  };
  // Each case breaks one thing. The first state has the right size but another version. The second
  // has the right version but 20 bytes where the core expects 16, so the core itself refuses it.
  const Case cases[] = {
      {"version", "0.9", test_core_state(41), "it was made by version 0.9 of the emulator core"},
      {"refused", "1.0", test_core_state(41, 20), "failed to restore core state"},
  };
  install("cartvale_test_libretro");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file set aside by the previous case would otherwise be counted below.
    fs::remove_all(dir_ / "states");
    fs::remove(dir_ / "trace.txt");
    ASSERT_TRUE(store_.save(entry_, "cartvale_test_libretro", c.version, c.state));
    auto result = load(request("cartvale_test_libretro", true));
    ASSERT_TRUE(result) << text_of(result);
    EXPECT_FALSE(result->second.resumed);
    EXPECT_FALSE(result->second.status.ends_with("resumed"));
    // The notice uses the title without its region, so "Test Game (USA)" becomes "Test Game".
    EXPECT_EQ(result->second.notice,
              "Test Game started from the beginning. Its resume point could not be used: " +
                  c.reason + ".");
    const auto files = state_files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].rfind("cartvale_test.resume.unused-", 0), 0u) << files[0];
    // A single frame, as in a fresh start, and not the four that follow a restored state.
    EXPECT_EQ(count_of_prefix(trace(), "run "), 1u);

    // The next launch finds no resume point.
    auto again = load(request("cartvale_test_libretro", true));
    ASSERT_TRUE(again) << text_of(again);
    // The file is still in the folder, but under its new name it no longer counts as a resume
    // point.
    EXPECT_EQ(again->second.notice, std::nullopt);
    EXPECT_FALSE(again->second.resumed);
  }
}

// A core that applies part of a state before refusing it: the game that starts
// is the one from the beginning, with the battery file's save RAM, not the
// half-restored mixture.
TEST_F(LaunchEnv, RefusedResumePointLeavesNoHalfRestoredGame) {
  install("cartvale_test_libretro");
  // The saved state is 24 bytes long, so it matches neither size that the core reports.
  for (const std::string size : {"20", "0"}) {
    SCOPED_TRACE("serialize_size=" + size);
    fs::remove_all(dir_ / "states");
    fs::remove(dir_ / "trace.txt");
    script("sram=8 partial_restore serialize_size=" + size);
    // Written again for each case, so that both start from the same save.
    test_support::write_file(dir_ / "saves" / entry_.id / "cartvale_test.srm", "ABCDEFGH");
    ASSERT_TRUE(store_.save(entry_, "cartvale_test_libretro", "1.0", test_core_state(41, 24)));

    auto result = load(request("cartvale_test_libretro", true));
    ASSERT_TRUE(result) << text_of(result);
    EXPECT_FALSE(result->second.resumed);
    EXPECT_TRUE(result->second.notice.has_value());
    auto region = result->first.core->battery_region(0);
    ASSERT_TRUE(region);
    // The first byte is left out because the first frame writes its number there. The other seven
    // must come from the battery file and not from the refused state.
    EXPECT_EQ(std::string(region->begin() + 1, region->end()), "BCDEFGH");
    // The first frame is frame 1, not the scribbled counter's successor.
    EXPECT_EQ(trace().back(), "run 1 buttons=0");
  }
}

}  // namespace
}  // namespace core::runner

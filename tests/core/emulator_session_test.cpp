// The emulator session against the scripted test core: attaching a game,
// saves on the UI thread and in the background (driven by a clock the test
// moves), the failure paths, resume points and the gamepad bits of the menus.

#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <map>
#include <set>

#include "core/emulator.h"
#include "core/session_support.h"
#include "input/mapping.h"
#include "rom_manager/bios.h"
#include "rom_manager/profile.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using core::emulator::BackgroundSave;
using core::emulator::EmulatorError;
using core::emulator::EmulatorSession;
using core::emulator::SaveResult;
using session_test::GameToOpen;
using session_test::ManualClock;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

namespace {

// Builds the failed form of a result, whose error is plain text; success is the empty `{}`.
SaveResult fail(const char* text) { return tl::unexpected(std::string(text)); }
// The failure text of a result, or "ok".
std::string outcome(const SaveResult& result) { return result ? "ok" : result.error(); }

// ---------------------------------------------------------------------------
// The background-save handle

TEST(BackgroundSave, JoinGivesTheWorkResult) {
  auto ok = BackgroundSave::start([]() -> SaveResult { return {}; });
  EXPECT_EQ(outcome(ok.join()), "ok");
  // Joining leaves the handle usable: it still answers finished() and ran_on_caller() afterwards.
  EXPECT_TRUE(ok.finished());
  EXPECT_FALSE(ok.ran_on_caller());

  auto failed = BackgroundSave::start([]() -> SaveResult { return fail("disk full"); });
  EXPECT_EQ(outcome(failed.join()), "disk full");
}

// The exception does not leave the save. Its own text goes to the log, while the result carries a
// fixed sentence.
TEST(BackgroundSave, AnExceptionInsideIsCouldNotSaveTheGame) {
  test_support::LogCapture log;
  auto save = BackgroundSave::start([]() -> SaveResult { throw std::runtime_error("boom"); });
  EXPECT_EQ(outcome(save.join()), "Could not save the game");
  EXPECT_TRUE(log.contains("boom"));
}

TEST(BackgroundSave, FinishedOnlyOnceTheWorkHasEnded) {
  std::promise<void> go;
  // A shared future can be copied into the lambda; a plain one could only be moved.
  auto gate = go.get_future().share();
  auto save = BackgroundSave::start([gate]() -> SaveResult {
    gate.wait();
    return {};
  });
  // The work is still held at the gate here, so the answer does not depend on how fast the thread
  // is.
  EXPECT_FALSE(save.finished());
  go.set_value();
  EXPECT_TRUE(save.join());
  EXPECT_TRUE(save.finished());
}

TEST(BackgroundSave, WithoutAThreadTheWorkRunsOnTheCaller) {
  test_support::LogCapture log;
  std::thread::id ran_on;
  // The second argument takes the place of creating the thread and throws what std::thread throws
  // when the system has none to give. start() then does the work itself, so the save is not lost.
  auto save = BackgroundSave::start(
      [&]() -> SaveResult {
        ran_on = std::this_thread::get_id();
        return fail("written here");
      },
      [](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      });
  // Checked before join(), so the work must have been done inside start().
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_TRUE(save.ran_on_caller());
  EXPECT_TRUE(save.finished());
  EXPECT_EQ(outcome(save.join()), "written here");
  EXPECT_TRUE(log.contains("could not start the background save"));
}

// The inner block ends without a join(). The work takes 50 ms and refers to `written` on this
// stack, so a destructor that did not wait would leave the flag false here and the thread writing
// through a dead reference later.
TEST(BackgroundSave, DroppingTheHandleWaitsForTheSaveInFlight) {
  std::atomic<bool> written{false};
  {
    auto save = BackgroundSave::start([&]() -> SaveResult {
      std::this_thread::sleep_for(50ms);
      written = true;
      return {};
    });
  }
  EXPECT_TRUE(written);
}

// ---------------------------------------------------------------------------
// The BIOS requirement

struct ValidateCase {
  const char* name;
  rom_manager::System system;
  const char* file;
  std::vector<const char*> bios_folder;  // files put into the BIOS folder
  // No value means that the game may start.
  std::optional<std::string> error;      // with "{bios}" for the BIOS folder
};

TEST(EmulatorSessionValidate, BiosRules) {
  const std::vector<ValidateCase> cases = {
      {"playstation needs none", rom_manager::System::PlayStation, "game.cue", {}, std::nullopt},
      {"a system without BIOS files", rom_manager::System::Nes, "game.nes", {}, std::nullopt},
      {"neo geo cartridge without an archive",
       rom_manager::System::NeoGeo,
       "game.neo",
       {},
       "BIOS required: neogeo.zip or aes.zip — Add your MVS or AES BIOS archive to the BIOS "
       "folder without unpacking it."},
      {"the extension in capitals",
       rom_manager::System::NeoGeo,
       "GAME.NEO",
       {},
       "BIOS required: neogeo.zip or aes.zip — Add your MVS or AES BIOS archive to the BIOS "
       "folder without unpacking it."},
      {"neo geo cartridge with aes.zip",
       rom_manager::System::NeoGeo,
       "game.neo",
       {"aes.zip"},
       std::nullopt},
      {"saturn without its BIOS",
       rom_manager::System::SegaSaturn,
       "game.cue",
       {},
       "BIOS required: sega_101.bin — Import sega_101.bin (Saturn BIOS (Japan)) via drag & drop or "
       "place it in {bios}/"},
      {"saturn with its BIOS",
       rom_manager::System::SegaSaturn,
       "game.cue",
       {"sega_101.bin"},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh data folder per case, so a BIOS file from one row cannot satisfy the next.
    TempDir data;
    // Set before bios_dir() is called, so that the folder it names lies in the temporary
    // directory.
    ScopedEnv env("CARTVALE_DATA_DIR", data.path().string());
    const fs::path bios = rom_manager::bios::bios_dir();
    fs::create_directories(bios);
    // The content is a dummy and validate() still accepts it: the file's name and place are what
    // counts here.
    for (const char* name : c.bios_folder) write_file(bios / name, "BIOS");

    rom_manager::RomEntry entry;
    entry.id = "ab12";
    entry.title = "Game";
    // No such file is written. validate() works from the path alone, and `GAME.NEO` gets the same
    // answer as `game.neo`.
    entry.path = data / "roms" / c.file;
    entry.system = c.system;
    const auto* profile = rom_manager::profile::profile(c.system);
    ASSERT_NE(profile, nullptr);

    auto result = EmulatorSession::validate(entry, *profile, {}, bios);
    if (!c.error) {
      EXPECT_TRUE(result) << result.error().text();
      continue;
    }
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is<EmulatorError::BiosRequired>());
    std::string expected = *c.error;
    // The folder is a new one on every run, so the table holds a placeholder for it; 6 is the
    // length of `{bios}`.
    if (auto at = expected.find("{bios}"); at != std::string::npos)
      expected.replace(at, 6, bios.string());
    EXPECT_EQ(result.error().text(), expected);
  }
}

// ---------------------------------------------------------------------------
// A session over the scripted core

class FakePads : public input::gamepad::Backend {
 public:
  using Button = input::gamepad::Button;
  struct Pad {
    std::set<Button> down;
  };
  // The id of a pad is its index in pads_. The Connected event is queued for next_event(), through
  // which the manager learns of the pad.
  input::gamepad::PadId add() {
    pads_.push_back({});
    events_.push_back({input::gamepad::PadEvent::Kind::Connected, pads_.size() - 1});
    return pads_.size() - 1;
  }
  // Hands out the queued events oldest first, and nothing once the queue is empty.
  std::optional<input::gamepad::PadEvent> next_event() override {
    if (events_.empty()) return std::nullopt;
    auto e = events_.front();
    events_.pop_front();
    return e;
  }
  std::vector<input::gamepad::PadInfo> pads() const override {
    std::vector<input::gamepad::PadInfo> out;
    for (std::size_t i = 0; i < pads_.size(); ++i) out.push_back({i, true});
    return out;
  }
  bool connected(input::gamepad::PadId id) const override { return id < pads_.size(); }
  // Indexes without a range check, so the id has to come from add().
  bool is_pressed(input::gamepad::PadId id, Button b) const override {
    return pads_[id].down.count(b) != 0;
  }
  float axis(input::gamepad::PadId, input::gamepad::Axis) const override { return 0.0f; }
  std::string name(input::gamepad::PadId) const override { return "Fake pad"; }

  // Public, because the session owns the backend through a base pointer; a test keeps its own
  // FakePads pointer and changes `down` between polls.
  std::vector<Pad> pads_;
  std::deque<input::gamepad::PadEvent> events_;
};

// Every test gets its own folder, clock and game entry. The session's time moves with
// clock.advance(), so a period of 30 seconds passes without waiting.
class SessionTest : public ::testing::Test {
 protected:
  // Declared before `entry`, whose initializer already uses it for the path of the game.
  TempDir dir;
  ManualClock clock;
  rom_manager::RomEntry entry = [&] {
    rom_manager::RomEntry e;
    e.id = "c0ffee";
    e.title = "Legend, The (Europe)";
    e.path = dir / "roms" / "c0ffee" / "game.test";
    e.system = rom_manager::System::GameBoy;
    return e;
  }();
  // The file names drop the `_libretro` of the core id: `scripted_libretro` saves to
  // `scripted.srm`.
  fs::path srm() const { return dir / "saves" / "c0ffee" / "scripted.srm"; }
  fs::path rtc() const { return dir / "saves" / "c0ffee" / "scripted.rtc"; }
  fs::path resume() const { return dir / "states" / "c0ffee" / "scripted.resume"; }

  // The control maps are read from disk right here, so a test that stores its own has to write
  // input_maps.json before this call.
  EmulatorSession session(std::unique_ptr<input::gamepad::Backend> pads = nullptr) {
    return EmulatorSession(input::gamepad::GamepadManager(std::move(pads)),
                           input::mapping::InputMapStore::load(dir.path()),
                           save_states::SaveStateStore(dir.path()),
                           {dir / "cores", dir / "bios", dir / "saves"}, nullptr, clock.fn());
  }

  // The scripted core installed as "scripted_libretro" with a game to load.
  GameToOpen game(const std::string& script, const char* fixture = CARTVALE_TEST_CORE) {
    // The script travels in the environment, so it must be set before the core starts. emplace()
    // drops the previous value first, which lets a test call game() twice.
    script_env_.emplace("CARTVALE_TEST_CORE_SCRIPT", script);
    fs::create_directories(dir / "cores");
    // create_symlink() throws when the name is taken, and a second game() in the same test would
    // meet the first link.
    fs::remove(dir / "cores" / "scripted_libretro.so");
    fs::create_symlink(fixture, dir / "cores" / "scripted_libretro.so");
    write_file(entry.path, "GAME");
    GameToOpen g;
    g.options.cores_dir = dir / "cores";
    g.options.core_id = "scripted_libretro";
    g.options.system_dir = dir / "bios";
    g.options.save_dir = dir / "saves";
    g.entry = entry;
    g.saves_dir = dir / "saves";
    g.save_stem = "scripted_libretro";
    return g;
  }

  // A failed start returns from here with no game attached; it does not end the calling test.
  void attach(EmulatorSession& s, const GameToOpen& g) {
    auto runner = session_test::start_inline(g);
    ASSERT_TRUE(runner);
    s.attach(entry, std::move(*runner));
  }

  // Keeps the script in place until the next game() or the end of the test.
  std::optional<ScopedEnv> script_env_;
};

TEST(EmulatorSessionCreate, TheApplicationsSessionUsesTheDataDirectoryAndResourceFolders) {
  TempDir data;
  // There are two roots: cores and BIOS files come from the resource root, while saves and states
  // go below the data directory.
  TempDir root;
  fs::create_directories(root / "cores");
  fs::create_directories(root / "bios");
  ScopedEnv data_env("CARTVALE_DATA_DIR", data.path().string());
  ScopedEnv root_env("CARTVALE_ROOT", root.path().string());
  input::mapping::InputMapsFile file;
  file.systems["Nes"].keyboard = {{"KeyZ", 0}};
  write_file(data / "input_maps.json", input::mapping::serialize_input_maps(file));

  auto s = EmulatorSession::create(input::gamepad::GamepadManager(nullptr), data.path(), nullptr);
  EXPECT_EQ(s.folders().cores, root / "cores");
  EXPECT_EQ(s.folders().system, root / "bios");
  EXPECT_EQ(s.folders().saves, data / "saves");
  EXPECT_EQ(s.store().root(), data / "states");
  EXPECT_EQ(s.control_maps().systems(), file.systems);
  EXPECT_EQ(s.status, "Ready");
  EXPECT_FALSE(s.entry());
  EXPECT_FALSE(s.runner());
  EXPECT_FALSE(s.boot);
  EXPECT_FALSE(s.gl_context());
}

TEST_F(SessionTest, WithoutAGameNothingIsSavedAndTheMenusSayNoGame) {
  auto s = session();
  EXPECT_EQ(s.status, "Ready");
  EXPECT_EQ(s.frame_duration(), 16'666'667ns);

  // Two answers in one: the call succeeded, and the job inside is empty because there is nothing
  // to write.
  auto job = s.collect_save(true);
  ASSERT_TRUE(job);
  EXPECT_FALSE(*job);
  EXPECT_TRUE(s.save_now(true));
  EXPECT_FALSE(fs::exists(dir / "saves"));
  EXPECT_FALSE(fs::exists(dir / "states"));

  EXPECT_FALSE(s.has_resume_point());
  EXPECT_EQ(s.save_resume_point(), "No game running");
  EXPECT_EQ(s.load_resume_point(), "No game running");

  // Twice the autosave period, so it is the missing game and not the timer that keeps a save from
  // starting.
  clock.advance(60s);
  s.autosave();
  EXPECT_FALSE(s.background_save_running());
  EXPECT_FALSE(s.notice);
}

TEST_F(SessionTest, AttachTakesOverTheLaunchAndStartsPacingAndTimer) {
  auto s = session();
  s.notice = "older notice";
  auto g = game("sram=16 fps=50");
  g.resumed = true;
  auto runner = session_test::start_inline(g);
  ASSERT_TRUE(runner);
  // Put there by hand, as a launch would do it. attach() moves it to the session, where it
  // replaces the older notice, and leaves the runner's empty.
  runner->notice = "Legend started from the beginning.";
  // Moves time on after the session was made, so the checks on last_tick() and autosave_timer()
  // show that attach() sets both.
  clock.advance(5s);
  s.attach(entry, std::move(*runner));

  EXPECT_EQ(s.status, "Running Legend, The (Europe)");
  EXPECT_EQ(s.notice, "Legend started from the beginning.");
  EXPECT_FALSE(s.runner()->notice);
  // One second over 50 frames is 20 ms. The accumulator starts with the same amount, so one whole
  // frame is already due.
  EXPECT_EQ(s.frame_duration(), 20ms);
  EXPECT_EQ(s.accumulator(), 20ms);
  EXPECT_EQ(s.last_tick(), s.now());
  EXPECT_EQ(s.autosave_timer(), s.now());
  for (const auto& port : s.port_masks()) EXPECT_TRUE(port.reset);
  ASSERT_TRUE(s.entry());
  EXPECT_EQ(s.entry()->id, "c0ffee");
  // Restored from its resume point: the game opens paused.
  EXPECT_TRUE(s.runner()->paused);

  // A launch without a notice leaves the session's notice alone.
  s.stop_without_save();
  // This script names no rate, and the session goes to 60 frames per second, 16,666,667 ns,
  // instead of keeping the 20 ms of the game before.
  auto again = session_test::start_inline(game("sram=16"));
  ASSERT_TRUE(again);
  s.attach(entry, std::move(*again));
  EXPECT_EQ(s.notice, "Legend started from the beginning.");
  EXPECT_FALSE(s.runner()->paused);
  EXPECT_EQ(s.frame_duration(), 16'666'667ns);
}

TEST_F(SessionTest, StoredControlMapsReplaceEachPartOnlyWhenNotEmpty) {
  input::mapping::InputMapsFile file;
  // Player 1 keeps the built-in keys and plays the pad as stored; player 2
  // the other way round.
  file.systems["GameBoy"].gamepad = {{"East", 0}, {"South", 8}};
  // `:P2` in the key stands for the second port, index 1 in port_maps; the key without a suffix is
  // the first port.
  file.systems["GameBoy:P2"].keyboard = {{"KeyZ", 8}};
  write_file(dir / "input_maps.json", input::mapping::serialize_input_maps(file));

  auto s = session();
  attach(s, game("sram=16"));
  const auto built_in = input::mapping::default_system_map();
  EXPECT_EQ(s.port_maps[0].keyboard, built_in.keyboard);
  EXPECT_EQ(s.port_maps[0].gamepad, file.systems["GameBoy"].gamepad);
  EXPECT_EQ(s.port_maps[1].keyboard, file.systems["GameBoy:P2"].keyboard);
  EXPECT_EQ(s.port_maps[1].gamepad, built_in.gamepad);
  // Ports without a stored entry get the built-in map as a whole.
  EXPECT_EQ(s.port_maps[2], built_in);
  EXPECT_EQ(s.port_maps[3], built_in);
}

TEST_F(SessionTest, PadBitsForTheMenusUseTheBuiltInLayout) {
  auto pads = std::make_unique<FakePads>();
  // Moving the unique_ptr does not move the object, so this pointer stays good as long as the
  // session lives.
  FakePads* fake = pads.get();
  fake->add();
  fake->add();
  input::mapping::InputMapsFile file;
  file.systems["GameBoy"].gamepad = {{"South", 8}, {"East", 0}};  // swapped by the player
  write_file(dir / "input_maps.json", input::mapping::serialize_input_maps(file));

  auto s = session(std::move(pads));
  attach(s, game("sram=16"));
  EXPECT_EQ(s.poll_gamepad_state(), 0);
  // With the stored map South would be button 8 and the mask 0x110. The built-in layout makes it
  // bit 0, and with bit 4 of the second pad or-ed in the result is 0x11.
  fake->pads_[0].down = {FakePads::Button::South};
  fake->pads_[1].down = {FakePads::Button::DPadUp};
  // Bottom face button is B (bit 0), the second pad's up is bit 4.
  EXPECT_EQ(s.poll_gamepad_state(), (1u << 0) | (1u << 4));
  // The first pad still holds South, so the mask is 0x001 | 0x100 = 0x101.
  fake->pads_[1].down = {FakePads::Button::East};
  EXPECT_EQ(s.poll_gamepad_state(), (1u << 0) | (1u << 8));
}

TEST_F(SessionTest, HasResumePointTable) {
  struct Case {
    const char* name;
    bool states_supported;
    std::vector<const char*> files;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"nothing on disk", true, {}, false},
      {"the resume file", true, {"scripted.resume"}, true},
      {"the legacy pair", true, {"scripted.state", "scripted.meta.json"}, true},
      {"only the legacy state", true, {"scripted.state"}, false},
      {"only the legacy header", true, {"scripted.meta.json"}, false},
      {"another core's file", true, {"other.resume"}, false},
      {"a core without states", false, {"scripted.resume"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Leftovers of the row before would change the answer of this one.
    fs::remove_all(dir / "states");
    auto s = session();
    auto g = game("sram=16");
    g.states_supported = c.states_supported;
    auto runner = session_test::start_inline(g);
    ASSERT_TRUE(runner);
    // A single `x` is no valid resume file, so the answers below come from which files exist and
    // not from what is in them.
    for (const char* name : c.files) write_file(dir / "states" / "c0ffee" / name, "x");
    EXPECT_FALSE(s.has_resume_point());  // no game yet
    s.attach(entry, std::move(*runner));
    EXPECT_EQ(s.has_resume_point(), c.expected);
    // The files are still on disk after the stop; it is the missing game that makes the answer
    // false.
    s.stop_without_save();
    EXPECT_FALSE(s.has_resume_point());
  }
}

TEST_F(SessionTest, AutosaveWaitsThirtySecondsThenSavesInTheBackground) {
  auto s = session();
  attach(s, game("sram=16"));
  // Opening the game ran frame 1, so three more make the 4 checked below.
  ASSERT_TRUE(s.runner()->advance(3));

  // One millisecond short of the period. The finish_autosave() that follows has nothing to wait
  // for and does nothing.
  clock.advance(29'999ms);
  s.autosave();
  EXPECT_FALSE(s.background_save_running());
  s.finish_autosave();
  EXPECT_FALSE(fs::exists(srm()));

  clock.advance(1ms);
  s.autosave();
  EXPECT_TRUE(s.background_save_running());
  // The timer restarts as the save begins, before its files are known to be written.
  EXPECT_EQ(s.autosave_timer(), s.now());
  // Waits for the thread, so the files can be read right after.
  s.finish_autosave();
  EXPECT_FALSE(s.background_save_running());
  // Four frames ran: the counter in the save RAM says so, and the resume
  // point was written with it.
  EXPECT_EQ(static_cast<uint8_t>(read_file(srm()).at(0)), 4);
  EXPECT_TRUE(fs::exists(resume()));
  EXPECT_FALSE(s.notice);

  // The period starts again from the last save.
  clock.advance(29s);
  s.autosave();
  EXPECT_FALSE(s.background_save_running());
}

TEST_F(SessionTest, AutosaveLeavesARunningSaveAloneUntilItHasFinished) {
  auto s = session();
  attach(s, game("sram=16"));
  // If an assertion leaves the test early, destroying `go` makes the gate ready as well. The
  // session is destroyed after it and so does not wait forever for its save.
  std::promise<void> go;
  auto gate = go.get_future().share();
  // Shared ownership, since the thread counts up after the save itself is done and may outlast
  // this variable.
  auto ended = std::make_shared<std::atomic<int>>(0);
  // A save thread waits at the gate, does the save and then counts up. Once set, the gate stays
  // open, so the second save passes straight through.
  s.set_save_thread_starter([gate, ended](std::function<void()> body) {
    return std::thread([gate, ended, body] {
      gate.wait();
      body();
      ++*ended;
    });
  });
  ASSERT_TRUE(s.runner()->advance(1));  // frame 2
  clock.advance(30s);
  s.autosave();
  ASSERT_TRUE(s.background_save_running());
  const auto first = s.autosave_timer();

  // Long past the period, but the first save still runs: nothing happens.
  ASSERT_TRUE(s.runner()->advance(1));  // frame 3
  // The first save began at 30 seconds and the clock now stands at 70, so the period alone would
  // allow another.
  clock.advance(40s);
  s.autosave();
  EXPECT_EQ(s.autosave_timer(), first);
  EXPECT_FALSE(fs::exists(srm()));

  go.set_value();
  // Real time, since the thread does not follow the manual clock. The limit keeps the loop from
  // running forever if the save is stuck.
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (*ended == 0 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(1ms);
  ASSERT_EQ(*ended, 1);
  // The bytes were copied when the save began at frame 2, so the frame that ran since is not in
  // the file.
  EXPECT_EQ(read_file(srm()).at(0), 2);
  // Collects the finished save and, with 40 seconds gone, starts the next one, which carries frame
  // 3.
  s.autosave();
  EXPECT_EQ(s.autosave_timer(), s.now());
  s.finish_autosave();
  EXPECT_EQ(read_file(srm()).at(0), 3);
  EXPECT_FALSE(s.notice);
}

TEST_F(SessionTest, WithoutASaveThreadTheAutosaveIsWrittenAtOnce) {
  auto s = session();
  attach(s, game("sram=16"));
  s.set_save_thread_starter([](std::function<void()>) -> std::thread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  ASSERT_TRUE(s.runner()->advance(1));
  // A folder in the place of the file makes the write fail whatever rights the user running the
  // tests has.
  fs::create_directories(srm());

  test_support::LogCapture log;
  clock.advance(30s);
  s.autosave();
  // The save was done and collected within autosave(), so the notice is there without a
  // finish_autosave().
  EXPECT_FALSE(s.background_save_running());
  ASSERT_TRUE(s.notice);
  // `Legend, The (Europe)` reads `The Legend` in messages: the article moves to the front and the
  // region is dropped.
  EXPECT_TRUE(s.notice->starts_with("Could not save The Legend: ")) << *s.notice;
  EXPECT_TRUE(log.contains("could not start the background save"));
  EXPECT_FALSE(s.runner()->paused);

  fs::remove_all(srm());
  s.notice.reset();
  // No frame has run since the failure, yet the save RAM is written now, because a failed save
  // does not count as saved.
  clock.advance(30s);
  s.autosave();
  EXPECT_EQ(read_file(srm()).size(), 16u);
  EXPECT_FALSE(s.notice);
}

TEST_F(SessionTest, AFailedSavePausesARunningGameAndTheNextSaveWritesEverything) {
  auto s = session();
  attach(s, game("sram=16 rtc=8"));
  ASSERT_TRUE(s.runner()->advance(1));
  fs::create_directories(srm());  // a folder where the save RAM file goes

  test_support::LogCapture log;
  auto failed = s.save_now(true);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is<EmulatorError::SaveFailed>());
  EXPECT_TRUE(failed.error().text().starts_with("Could not save The Legend: "))
      << failed.error().text();
  EXPECT_TRUE(s.runner()->paused);
  EXPECT_EQ(s.status, "Paused");
  // The same text reaches the caller, the notice and the log.
  EXPECT_EQ(s.notice, failed.error().text());
  EXPECT_TRUE(log.contains("cartvale::core::emulator|warning|" + failed.error().text()));
  // The clock and the resume point went to disk all the same.
  EXPECT_TRUE(fs::exists(rtc()));
  EXPECT_TRUE(fs::exists(resume()));

  // No frame ran since: nothing changed, yet both files are written again.
  fs::remove_all(srm());
  // The clock file had been written without trouble, but after a failure the next save repeats
  // both files, so this one must come back too.
  fs::remove(rtc());
  s.notice.reset();
  ASSERT_TRUE(s.save_now(false));
  EXPECT_EQ(read_file(srm()).size(), 16u);
  EXPECT_EQ(read_file(rtc()).size(), 8u);
  EXPECT_FALSE(s.notice);

  // And once written, an unchanged game writes nothing.
  fs::remove(rtc());
  // The file is gone from disk and still is not written: whether something changed is judged by
  // what was last saved, not by looking into the folder.
  ASSERT_TRUE(s.save_now(false));
  EXPECT_FALSE(fs::exists(rtc()));
}

TEST_F(SessionTest, AFailedSaveOfAPausedGameKeepsItsStatus) {
  auto s = session();
  attach(s, game("sram=16"));
  ASSERT_TRUE(s.runner()->advance(1));
  s.runner()->paused = true;
  // A running game would get the status "Paused" on failure; the player's own pause must not be
  // relabelled.
  s.status = "Paused by the menu";
  fs::create_directories(srm());
  EXPECT_FALSE(s.save_now(false));
  EXPECT_TRUE(s.runner()->paused);
  EXPECT_EQ(s.status, "Paused by the menu");
}

TEST_F(SessionTest, SaveNowCollectsARunningBackgroundSaveFirst) {
  auto s = session();
  attach(s, game("sram=16"));
  ASSERT_TRUE(s.runner()->advance(1));
  fs::create_directories(srm());

  clock.advance(30s);
  s.autosave();
  ASSERT_TRUE(s.background_save_running());
  // Not finished_autosave: save_now has to collect it itself. Wait until the
  // background write has failed, then take the obstacle away.
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  // The resume file serves as the sign that the save RAM write has been tried, which relies on the
  // save RAM going first within a save.
  while (!fs::exists(resume()) && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(1ms);
  fs::remove_all(srm());

  // The result speaks of the new save, which succeeds. The older failure comes out through the
  // notice.
  ASSERT_TRUE(s.save_now(false));
  EXPECT_FALSE(s.background_save_running());
  // The background failure is the notice, and because it was noted before the
  // new save, the unchanged save RAM was written again.
  ASSERT_TRUE(s.notice);
  EXPECT_TRUE(s.notice->starts_with("Could not save The Legend: ")) << *s.notice;
  EXPECT_EQ(read_file(srm()).size(), 16u);
  // A background failure does not pause the game.
  EXPECT_FALSE(s.runner()->paused);
}

TEST_F(SessionTest, AGoneCoreThreadIsReportedByEveryExchange) {
  auto s = session();
  // Needs a core thread of its own, because the test is about that thread ending.
  auto runner = session_test::start_on_thread(game("sram=16"));
  ASSERT_TRUE(runner);
  s.attach(entry, std::move(*runner));
  ASSERT_TRUE(s.runner()->advance(1));
  // A job that fails ends the core thread.
  auto ended = s.runner()->call([](core::runner::Machine&) { throw std::runtime_error("crash"); });
  // The exception comes back as a failed call and is not thrown into the test.
  ASSERT_FALSE(ended);

  const std::string gone = "The emulator worker stopped unexpectedly.";
  auto job = s.collect_save(true);
  ASSERT_FALSE(job);
  EXPECT_EQ(job.error().text(), gone);
  auto saved = s.save_now(true);
  ASSERT_FALSE(saved);
  // A Message and not SaveFailed: the trouble lies with the core thread, not with a file.
  EXPECT_TRUE(saved.error().is<EmulatorError::Message>());
  EXPECT_EQ(saved.error().text(), gone);
  EXPECT_EQ(s.save_resume_point(), gone);
  // With no resume file on disk the answer would be "No saved resume point", and the check would
  // say nothing about the core thread.
  ASSERT_TRUE(save_states::SaveStateStore(dir.path())
                  .save(entry, "scripted_libretro", "1.0", std::vector<uint8_t>(16, 'z')));
  EXPECT_EQ(s.load_resume_point(), gone);

  clock.advance(30s);
  s.autosave();
  EXPECT_EQ(s.notice, gone);
  EXPECT_FALSE(s.background_save_running());

  // The text is taken as it is, and the newer failure replaces the notice.
  s.note_save_result(fail("Could not save Legend: disk full"));
  EXPECT_EQ(s.notice, "Could not save Legend: disk full");
  // The runner stays until the game is stopped.
  EXPECT_TRUE(s.runner());
  s.stop_without_save();
  EXPECT_FALSE(s.runner());
}

TEST_F(SessionTest, ResumePointActionsOfThePauseMenu) {
  auto s = session();
  attach(s, game("sram=16"));
  ASSERT_TRUE(s.runner()->advance(4));  // frame 5

  EXPECT_EQ(s.load_resume_point(), "No saved resume point");
  EXPECT_EQ(s.save_resume_point(), "Resume point saved");
  EXPECT_TRUE(s.has_resume_point());

  // On to frame 15, so that going back to frame 5 can be told from simply playing on.
  ASSERT_TRUE(s.runner()->advance(10));
  // Input set by hand, as if held while the menu was open; kept, it would carry over into the
  // restored game.
  s.runner()->input.ports[0].buttons = 0x0101;
  s.runner()->input.ports[2].left_x = -300;
  EXPECT_EQ(s.load_resume_point(), "Resume point loaded");
  // Held input is dropped, the pads stay connected, and two frames ran from
  // the restored counter.
  EXPECT_EQ(s.runner()->input.ports[0], libretro::core::PortInput{});
  EXPECT_EQ(s.runner()->input.ports[2], libretro::core::PortInput{});
  EXPECT_TRUE(s.runner()->input.connected[0]);
  auto counter = s.runner()->call([](core::runner::Machine& m) { return m.core->frame_count(); });
  ASSERT_TRUE(counter);
  // Byte 0 of the save RAM holds the frame counter: the restored 5 plus two frames gives 7.
  // Without the restore it would be 17.
  auto sram0 = s.runner()->call(
      [](core::runner::Machine& m) { return battery::region_copy(*m.core, 0).at(0); });
  ASSERT_TRUE(sram0);
  EXPECT_EQ(*sram0, 7);

  // A damaged resume point is reported with the problem's text.
  write_file(resume(), "HOLLOWFEN RESUME but not really");
  auto damaged = s.load_resume_point();
  EXPECT_TRUE(damaged.starts_with("Could not load resume point: ")) << damaged;

  // A resume point the core refuses is reported with the core's text.
  ASSERT_TRUE(save_states::SaveStateStore(dir.path())
                  .save(entry, "scripted_libretro", "1.0", std::vector<uint8_t>(16, 'z')));
  // The store took these bytes without complaint, so the refusal is the core's: its own states
  // begin with `TCST`, not with `z`.
  auto refused = s.load_resume_point();
  EXPECT_TRUE(refused.starts_with("Could not load resume point: ")) << refused;

  // A resume point that cannot be written.
  fs::remove(resume());
  // A folder with something in it cannot be replaced by a file through a rename.
  fs::create_directories(resume() / "in the way");
  auto unwritable = s.save_resume_point();
  EXPECT_TRUE(unwritable.starts_with("Could not save resume point: ")) << unwritable;
}

TEST_F(SessionTest, WithoutStateSupportTheActionsDoNotTouchTheDisk) {
  auto s = session();
  auto g = game("sram=16");
  g.states_supported = false;
  auto runner = session_test::start_inline(g);
  ASSERT_TRUE(runner);
  s.attach(entry, std::move(*runner));
  // Reading this text would give a "Could not load" message, and a save would overwrite it, so
  // both kinds of access would show.
  write_file(resume(), "not a resume file");
  EXPECT_EQ(s.save_resume_point(), "Save states not supported for this core");
  EXPECT_EQ(s.load_resume_point(), "Save states not supported for this core");
  EXPECT_EQ(read_file(resume()), "not a resume file");
}

TEST_F(SessionTest, StopDropsTheGameButKeepsNoticeAndMaps) {
  // Reports its destruction through the flag, since the test hands the object over and cannot look
  // at it afterwards.
  struct Texture : core::emulator::FrameTexture {
    explicit Texture(bool* freed) : freed(freed) {}
    ~Texture() override { *freed = true; }
    bool* freed;
  };
  auto s = session();
  auto runner = session_test::start_on_thread(game("sram=16"));
  ASSERT_TRUE(runner);
  s.attach(entry, std::move(*runner));
  bool freed = false;
  s.frame_texture = std::make_unique<Texture>(&freed);
  s.notice = "keep me";
  auto maps = s.port_maps;

  s.stop_without_save();
  EXPECT_FALSE(s.runner());
  EXPECT_FALSE(s.entry());
  EXPECT_TRUE(freed);
  EXPECT_EQ(s.status, "Stopped");
  EXPECT_EQ(s.notice, "keep me");
  EXPECT_EQ(s.port_maps, maps);
  // Taking the notice hands over the text and clears it, so it is shown once.
  EXPECT_EQ(s.take_notice(), "keep me");
  EXPECT_FALSE(s.notice);
}

TEST_F(SessionTest, ACoreThatCrashesAfterASaveLeavesTheSavedFilesIntact) {
  // Opening runs frame 1 and two more make 3, where the save happens. The five frames after it
  // would pass frame 6, where the script crashes.
  auto g = game("sram=16 rtc=8 crash_at=6");
  EXPECT_DEATH(
      {
        auto s = session();
        auto runner = session_test::start_on_thread(g);
        // Any way out but the crash makes the death expectation fail.
        if (!runner) std::_Exit(0);
        s.attach(entry, std::move(*runner));
        if (!s.runner()->advance(2) || !s.save_now(true)) std::_Exit(0);
        (void)s.runner()->advance(5);
        std::_Exit(0);
      },
      "");

  // Saved after frame 3, and nothing half written next to the files.
  const std::string saved = read_file(srm());
  ASSERT_EQ(saved.size(), 16u);
  EXPECT_EQ(saved[0], 3);
  EXPECT_EQ(read_file(rtc()), std::string(8, '\0'));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(srm().parent_path()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // The complete list is compared, so a leftover temporary file would show up as an extra name.
  EXPECT_EQ(names, (std::vector<std::string>{"scripted.rtc", "scripted.srm"}));

  auto state = save_states::SaveStateStore(dir.path()).load(entry, "scripted_libretro", "1.0");
  ASSERT_TRUE(state) << state.error().text();
  // load() can also succeed without finding a state, so both layers are checked.
  ASSERT_TRUE(*state);
  ASSERT_EQ((*state)->size(), 16u);
  EXPECT_EQ(std::string((*state)->begin(), (*state)->begin() + 4), "TCST");
  // The byte after the four letters is the frame counter, the same 3 as in the save RAM: both
  // files come from one moment.
  EXPECT_EQ((**state)[4], 3);
}

}  // namespace

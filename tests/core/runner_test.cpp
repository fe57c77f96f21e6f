// The core thread and the runner against the scripted test core: the call
// protocol, the frame advance, the start and release of the thread, and a
// thread that is gone.

#include "core/runner.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/fake_output.h"
#include "support/temp_dir.h"
#include "support/threads.h"

namespace {

namespace fs = std::filesystem;
using core::emulator::EmulatorError;
using core::runner::Boot;
using core::runner::Frame;
using core::runner::LaunchOutput;
using core::runner::Machine;
using core::runner::Runner;
using core::runner::Started;
using libretro::core::RetroCore;
using test_support::ScopedEnv;
using test_support::TempDir;

// Adds one for each thread of this process whose name matches, since a true comparison counts as
// 1. The name has 13 characters and so fits the 15 that Linux keeps of a thread name.
std::size_t core_threads() {
  std::size_t n = 0;
  for (const auto& name : test_support::own_thread_names()) n += name == "cartvale-core";
  return n;
}

// A cores folder with the scripted core, its script and its trace.
class CoreEnv {
 public:
  // The initialisers build the trace path from dir_, which works because members are built in the
  // order they are declared, not in the order written here. The variables belong to the process,
  // so a core opened on the core thread reads the same script as one opened inline.
  explicit CoreEnv(const std::string& script = "")
      : script_env_("CARTVALE_TEST_CORE_SCRIPT", script),
        trace_env_("CARTVALE_TEST_CORE_TRACE", (dir_ / "trace.txt").string()) {
    fs::create_directories(dir_ / "cores");
    // The link's name without ".so" has to match the core_id in open(), because the core is looked
    // up by that id in the cores folder.
    fs::create_symlink(CARTVALE_TEST_CORE, dir_ / "cores" / "cartvale_test_libretro.so");
    test_support::write_file(dir_ / "game.bin", "GAME");
  }

  // Opens the core and loads the game, as a launch would (without its
  // warm-up). Runs on whichever thread calls it.
  tl::expected<Machine, EmulatorError> open() const {
    libretro::core::OpenOptions options;
    options.cores_dir = dir_ / "cores";
    options.core_id = "cartvale_test_libretro";
    options.system_dir = dir_ / "system";
    options.save_dir = dir_ / "saves";
    auto host = std::make_shared<test_support::FakeHost>();
    // With no default device the tests do not depend on the sound hardware of the machine they run
    // on.
    host->default_device = std::nullopt;
    auto core = RetroCore::open(options, audio::engine::AudioEngine(host));
    if (!core) return tl::unexpected(EmulatorError(EmulatorError::Core{core.error()}));
    auto loaded = (*core)->load_game(dir_ / "game.bin");
    if (!loaded) return tl::unexpected(EmulatorError(EmulatorError::Core{loaded.error()}));
    Machine machine;
    // The machine takes over ownership of the core, so whoever holds the machine decides when and
    // on which thread the core is released.
    machine.core = std::move(*core);
    return machine;
  }

  // A launcher for the core thread: open, one frame, the first picture.
  core::runner::Launcher launcher(bool resumed = false) const {
    // The lambda keeps a pointer to this environment and uses it later on the core thread, so the
    // environment must outlive the launch. The stop flag is ignored: this launch cannot be
    // cancelled halfway.
    return [this, resumed](const std::atomic<bool>&) -> LaunchOutput {
      auto machine = open();
      if (!machine) return tl::unexpected(machine.error());
      machine->core->step();
      // std::move is only a cast here. The machine really moves inside the pair's constructor,
      // after started() has read the core through it.
      return std::pair{std::move(*machine), started(*machine->core, resumed)};
    };
  }

  // Must run while the core is still reachable, so before its machine is moved away. The connected
  // ports have a gap on purpose of comparison: true, false, true, false shows a shifted or
  // shortened copy that four equal values would hide.
  static Started started(const RetroCore& core, bool resumed = false) {
    Started s;
    s.core_version = core.info().library_version;
    s.status = "Running";
    s.frame = Frame::read(core);
    s.save_stem = "cartvale_test_libretro";
    s.fps = core.fps();
    s.connected = {true, false, true, false};
    s.resumed = resumed;
    s.states_supported = true;
    return s;
  }

  // Goes through the whole start: spawn, wait for the launch result, then hand the worker over.
  // The worker has to leave the boot before this function returns, because a boot that still owns
  // its thread stops it when it is destroyed.
  Runner thread_runner() const {
    auto boot = Boot::spawn_with(launcher());
    EXPECT_TRUE(boot) << (boot ? "" : boot.error().text());
    auto result = wait_for_result(*boot);
    EXPECT_TRUE(result) << (result ? "" : result.error().text());
    return Runner::on_thread(boot->take_worker(), std::move(*result));
  }

  // Runs one frame before the runner exists, just as launcher() does, so both back ends start at
  // frame 1 and a test can expect the same numbers from either.
  Runner inline_runner() const {
    auto machine = open();
    EXPECT_TRUE(machine);
    machine->core->step();
    // Made in a statement of its own, since the arguments of one call have no fixed order and the
    // core must be read before the machine is moved.
    Started s = started(*machine->core);
    return Runner::held_inline(std::move(*machine), std::move(s));
  }

  // Folds two levels into one: an empty optional, which means that the thread ended without a
  // result, becomes an ordinary error, so callers have a single value to check.
  static Boot::Result wait_for_result(Boot& boot) {
    auto result = boot.wait();
    if (!result) return tl::unexpected(EmulatorError::message("no result"));
    return std::move(*result);
  }

  // Reads the file afresh on each call, so lines the core adds later show up in the next call. A
  // trace that does not exist yet gives an empty list.
  std::vector<std::string> trace() const {
    std::vector<std::string> lines;
    if (!fs::exists(dir_ / "trace.txt")) return lines;
    const std::string text = test_support::read_file(dir_ / "trace.txt");
    std::size_t start = 0;
    // For "a\nb\n" start goes 0, 2, 4 and the loop ends with "a" and "b", without an empty line
    // for the last newline. A last line that lacks its newline is kept as well, because end then
    // falls back to the text's size.
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }

  // rfind with position 0 can match only at the start of the line, so this is a prefix test that
  // does not search the rest. The space in "run " keeps longer words that begin with "run" out of
  // the count.
  std::size_t count(const std::string& prefix) const {
    std::size_t n = 0;
    for (const auto& line : trace()) n += line.rfind(prefix, 0) == 0;
    return n;
  }

 private:
  // Has to stay the first member: trace_env_ is built from its path, and members are destroyed in
  // reverse, so the folder goes last.
  TempDir dir_;
  ScopedEnv script_env_;
  ScopedEnv trace_env_;
};

// Red is the lowest byte of a pixel. The scripted core paints its frame number there, so a test
// can tell which frame a picture came from; one byte can tell frames apart up to 255. An empty
// picture makes at() throw.
std::uint8_t red_of(const Frame& frame) { return frame.pixels.at(0) & 0xFF; }

}  // namespace

namespace {

// The display height is the pixel height in each case. The width is aspect times height when the
// aspect is positive and finite, and the pixel width otherwise.
TEST(FrameReadTest, DisplaySizeFollowsTheAspectOrSquarePixels) {
  struct Case {
    const char* script;
    std::uint32_t width, height;
    float display_width;
  };
  // With an aspect of 1.3333334 a height of 224 gives a width of about 298.67 instead of 256.
  // Zero, a negative number, NaN and infinity each have a case, since a plain "not zero" test
  // would let the last three through.
  const Case cases[] = {
      {"base=320x240 aspect=0", 320, 240, 320.0f},
      {"base=256x224 aspect=1.3333334", 256, 224, 1.3333334f * 224.0f},
      {"base=256x224 aspect=-1.5", 256, 224, 256.0f},
      {"base=160x144 aspect=nan", 160, 144, 160.0f},
      {"base=160x144 aspect=inf", 160, 144, 160.0f},
      // A base size of 0×0 starts as one black pixel.
      {"base=0x0 aspect=0", 1, 1, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    CoreEnv env(c.script);
    auto machine = env.open();
    ASSERT_TRUE(machine) << machine.error().text();
    // No frame has run yet, so this reads the picture the core holds straight after the game was
    // loaded.
    const Frame frame = Frame::read(*machine->core);
    EXPECT_EQ(frame.width, c.width);
    EXPECT_EQ(frame.height, c.height);
    EXPECT_FLOAT_EQ(frame.display_width, c.display_width);
    EXPECT_FLOAT_EQ(frame.display_height, static_cast<float>(c.height));
    EXPECT_EQ(frame.pixels.size(), std::size_t{c.width} * c.height);
  }
}

TEST(RunnerTest, AStartedRecordBecomesTheRunnersState) {
  CoreEnv env("base=256x224 aspect=1.3333334");
  // Runner and machine end with each pass, so the first core is gone before the second one is
  // opened.
  for (bool resumed : {false, true}) {
    auto machine = env.open();
    ASSERT_TRUE(machine);
    machine->core->step();
    Started started = CoreEnv::started(*machine->core, resumed);
    started.notice = "a notice";
    Runner runner = Runner::held_inline(std::move(*machine), std::move(started));
    EXPECT_EQ(runner.paused, resumed) << "a resumed game starts paused";
    EXPECT_EQ(runner.status, "Running");
    EXPECT_EQ(runner.notice, "a notice");
    EXPECT_EQ(runner.save_stem, "cartvale_test_libretro");
    EXPECT_TRUE(runner.states_supported);
    ASSERT_TRUE(runner.frame);
    // The single step above drew frame 1, and the runner must offer that picture without an
    // advance of its own.
    EXPECT_EQ(red_of(*runner.frame), 1);
    EXPECT_FLOAT_EQ(runner.display_size[0], 1.3333334f * 224.0f);
    EXPECT_EQ(runner.display_size[1], 224.0f);
    EXPECT_EQ(runner.input.connected, (std::array<bool, 4>{true, false, true, false}));
    // The record says which ports are connected but carries no buttons, so the input starts out as
    // the default, with nothing pressed.
    for (const auto& port : runner.input.ports) EXPECT_EQ(port, libretro::core::PortInput{});
  }
}

TEST(RunnerTest, AdvanceRunsAllFramesInOneJobAndKeepsTheLastPicture) {
  CoreEnv env;
  for (bool on_thread : {true, false}) {
    SCOPED_TRACE(on_thread ? "core thread" : "inline");
    Runner runner = on_thread ? env.thread_runner() : env.inline_runner();
    EXPECT_EQ(runner.is_inline(), !on_thread);
    runner.frame.reset();  // the game window took the first picture
    // Sets one bit in the low byte and one in the high byte, 256 + 1 = 257 in the trace, so a mask
    // cut to eight bits would show up as 1.
    runner.input.ports[0].buttons = 0x0101;
    // The launch has already traced a run, so the test compares with a count taken here rather
    // than with a fixed number.
    const std::size_t runs_before = env.count("run ");
    ASSERT_TRUE(runner.advance(3));
    EXPECT_EQ(env.count("run "), runs_before + 3);
    auto lines = env.trace();
    // Frames 2 to 4, all with the input set before the advance.
    EXPECT_EQ(lines[lines.size() - 1], "run 4 buttons=257");
    // Frame 1 belonged to the launch, so an advance by three covers frames 2, 3 and 4, and the
    // third line from the end is frame 2.
    EXPECT_EQ(lines[lines.size() - 3], "run 2 buttons=257");
    ASSERT_TRUE(runner.frame);
    EXPECT_EQ(red_of(*runner.frame), 4) << "the picture of the last frame";

    // A picture still waiting is replaced by the newer one.
    ASSERT_TRUE(runner.advance(1));
    EXPECT_EQ(red_of(*runner.frame), 5);
  }
}

TEST(RunnerTest, AShownPicturesBufferCarriesTheNextPicture) {
  CoreEnv env;
  for (bool on_thread : {true, false}) {
    SCOPED_TRACE(on_thread ? "core thread" : "inline");
    Runner runner = on_thread ? env.thread_runner() : env.inline_runner();
    ASSERT_TRUE(runner.frame);
    Frame shown = std::move(*runner.frame);
    runner.frame.reset();
    // Noted before the picture is given back. Moving a vector hands over its memory without
    // copying, so the address can still be recognised afterwards.
    const std::uint32_t* buffer = shown.pixels.data();
    runner.recycle(std::move(shown));
    // An advance without a picture hands the buffer back for the next one.
    ASSERT_TRUE(runner.call([](Machine& m) { m.core->set_muted(true); }));
    // Frame 2 runs muted and yields no picture. The recycled buffer must survive this advance
    // instead of being lost with it.
    ASSERT_TRUE(runner.advance(1));
    ASSERT_TRUE(runner.call([](Machine& m) { m.core->set_muted(false); }));
    ASSERT_TRUE(runner.advance(1));
    ASSERT_TRUE(runner.frame);
    EXPECT_EQ(runner.frame->pixels.data(), buffer);
    // Red is 3, not 2: the muted frame still counted inside the core. The picture size has not
    // changed, so the old memory is large enough to be filled again.
    EXPECT_EQ(red_of(*runner.frame), 3);
    EXPECT_EQ(runner.frame->pixels.size(), 64u * 48u);
    EXPECT_EQ(runner.frame->pixels.back() & 0xFF, 3u) << "every pixel is the new picture's";
  }
}

TEST(RunnerTest, AnAdvanceWithoutAPictureKeepsFrameAndDisplaySize) {
  CoreEnv env("base=100x50 aspect=3");
  Runner runner = env.thread_runner();
  runner.frame.reset();
  // A muted core ignores its pictures: the frame counter does not move.
  ASSERT_TRUE(runner.call([](Machine& m) { m.core->set_muted(true); }));
  ASSERT_TRUE(runner.advance(2));
  EXPECT_FALSE(runner.frame) << "a taken picture is not brought back";
  // 3 × 50 = 150, the size set by the first picture. It must outlast the taken frame, because the
  // window still shows that picture.
  EXPECT_EQ(runner.display_size, (std::array<float, 2>{150.0f, 50.0f}));
}

TEST(RunnerTest, CallsReturnTheirValuesInOrderOnTheCoreThread) {
  CoreEnv env;
  Runner runner = env.thread_runner();
  std::vector<int> order;
  for (int i = 0; i < 20; ++i) {
    // The job writes to a local of this thread without a lock. That works because call() returns
    // only once the job's value is back, so the two threads do not touch the vector at the same
    // time.
    auto value = runner.call([i, &order](Machine&) {
      order.push_back(i);
      return i * i;
    });
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, i * i);
  }
  EXPECT_EQ(order.size(), 20u);
  // The path names whichever thread reads it, so reading it inside the job shows where jobs run.
  // The kernel adds the newline.
  auto name =
      runner.call([](Machine&) { return test_support::read_file("/proc/thread-self/comm"); });
  ASSERT_TRUE(name);
  EXPECT_EQ(*name, "cartvale-core\n");
  auto state = runner.call([](Machine& m) { return m.core->save_state(); });
  ASSERT_TRUE(state);
  // Two results are nested here: the outer one says whether the job ran at all, the inner one
  // whether the core could save its state.
  ASSERT_TRUE(*state) << "a core error travels inside the value";
  EXPECT_EQ((*state)->size(), 16u);
}

TEST(RunnerTest, ReleasingTheRunnerReleasesTheCoreAndLeavesNoThread) {
  CoreEnv env;
  // Counts threads of any name, so a helper thread left behind would be noticed too, not just the
  // core thread.
  const std::size_t threads_before = test_support::own_thread_names().size();
  {
    Runner runner = env.thread_runner();
    ASSERT_TRUE(runner.advance(1));
    EXPECT_EQ(core_threads(), 1u);
    EXPECT_EQ(env.count("deinit"), 0u);
  }
  EXPECT_EQ(core_threads(), 0u);
  EXPECT_EQ(test_support::own_thread_names().size(), threads_before);
  auto lines = env.trace();
  ASSERT_GE(lines.size(), 2u);
  // The game must be unloaded before the core is shut down, and both have to be finished by the
  // time the runner's destructor returns.
  EXPECT_EQ(lines[lines.size() - 2], "unload_game");
  EXPECT_EQ(lines.back(), "deinit");
}

TEST(RunnerTest, AThreadThatDiedInAJobAnswersEveryCallWithTheSameSentence) {
  CoreEnv env;
  {
    Runner runner = env.thread_runner();
    // The exception ends the core thread and does not reach the caller, who gets an error value
    // instead.
    auto failed = runner.call([](Machine&) -> int { throw std::runtime_error("broken job"); });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "The emulator worker stopped unexpectedly.");
    EXPECT_TRUE(failed.error().is<EmulatorError::Message>());
    runner.frame.reset();
    auto advanced = runner.advance(1);
    ASSERT_FALSE(advanced);
    EXPECT_EQ(advanced.error().text(), "The emulator worker stopped unexpectedly.");
    EXPECT_FALSE(runner.frame);
    auto after = runner.call([](Machine&) { return 1; });
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().text(), "The emulator worker stopped unexpectedly.");
    // The one run is the launch's own step, so the failed advance did not reach the core.
    EXPECT_EQ(env.count("run "), 1u) << "no job ran after the failure";
    // Still a value that can be released.
  }
  // The machine went with the thread, released once.
  EXPECT_EQ(env.count("deinit"), 1u);
  EXPECT_EQ(core_threads(), 0u);
}

TEST(BootTest, ALaunchFailureArrivesAsTheResultAndTheThreadEnds) {
  auto boot = Boot::spawn_with([](const std::atomic<bool>&) -> LaunchOutput {
    return tl::unexpected(EmulatorError::message("The emulator did not produce a picture."));
  });
  ASSERT_TRUE(boot);
  auto result = boot->wait();
  ASSERT_TRUE(result);
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error().text(), "The emulator did not produce a picture.");
  // Release waits for the thread to end, which makes the checks after it independent of timing.
  boot->worker().release();
  EXPECT_TRUE(boot->finished());
  // The result was already taken by wait(), and with the thread gone no other can come, hence
  // Closed and not NotYet.
  EXPECT_EQ(boot->poll().error(), core::channel::Empty::Closed);
}

TEST(BootTest, AThreadThatEndsWithoutAResultClosesTheResultChannel) {
  auto boot = Boot::spawn_with(
      [](const std::atomic<bool>&) -> LaunchOutput { throw std::runtime_error("launch blew up"); });
  ASSERT_TRUE(boot);
  // An empty optional differs from a launch error: here there was no result at all, because the
  // launcher threw.
  EXPECT_EQ(boot->wait(), std::nullopt);
  EXPECT_EQ(boot->poll().error(), core::channel::Empty::Closed);
}

TEST(BootTest, CancellingStopsALaunchThatWaitsForTheStopFlag) {
  auto boot = Boot::spawn_with([](const std::atomic<bool>& stop) -> LaunchOutput {
    // Sleeps until the flag is no longer false, so cancel() has to wake the waiter as well as set
    // the flag; otherwise the thread would hang here.
    stop.wait(false);
    return tl::unexpected(EmulatorError::message("Launch cancelled"));
  });
  ASSERT_TRUE(boot);
  // Reliable without a delay, as the launcher cannot return before cancel() is called.
  EXPECT_EQ(boot->poll().error(), core::channel::Empty::NotYet);
  EXPECT_FALSE(boot->finished());
  boot->cancel();
  EXPECT_TRUE(boot->worker().stopping());
  auto result = boot->wait();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->error().text(), "Launch cancelled");
  boot->worker().release();
  EXPECT_TRUE(boot->finished());
  EXPECT_EQ(core_threads(), 0u);
}

TEST(BootTest, ALaunchThatSucceedsAfterItWasCancelledReleasesTheCoreAtOnce) {
  CoreEnv env;
  auto boot = Boot::spawn_with([&env](const std::atomic<bool>& stop) -> LaunchOutput {
    auto machine = env.open();
    if (!machine) return tl::unexpected(machine.error());
    // Holds the launch back until the cancel has happened, so the success comes after it on every
    // run.
    stop.wait(false);
    machine->core->step();
    return std::pair{std::move(*machine), CoreEnv::started(*machine->core)};
  });
  ASSERT_TRUE(boot);
  boot->cancel();
  // The result is still delivered, but the job channel is closed: the
  // thread releases the core and ends.
  auto result = boot->wait();
  ASSERT_TRUE(result);
  EXPECT_TRUE(*result);
  // Joins the thread first; the trace could otherwise be read before the core has written its last
  // line.
  boot->worker().release();
  EXPECT_EQ(env.count("deinit"), 1u);
  EXPECT_EQ(core_threads(), 0u);
}

TEST(BootTest, DroppingTheBootDuringTheLaunchReleasesTheCoreNobodyCanUse) {
  CoreEnv env;
  // Declared outside the block so that it outlives the thread, which writes to it.
  std::atomic<bool> opened = false;
  {
    auto boot = Boot::spawn_with([&env, &opened](const std::atomic<bool>& stop) -> LaunchOutput {
      auto machine = env.open();
      if (!machine) return tl::unexpected(machine.error());
      opened = true;
      opened.notify_all();
      stop.wait(false);
      machine->core->step();
      return std::pair{std::move(*machine), CoreEnv::started(*machine->core)};
    });
    ASSERT_TRUE(boot);
    // Makes sure that a core is open when the boot is dropped; otherwise the drop could come
    // before there was anything to release.
    opened.wait(false);
  }
  // Leaving the block has to set the stop flag and join the thread, as the launcher waits for that
  // flag. The counts of exactly 1 rule out both a leak and a second release.
  EXPECT_EQ(env.count("unload_game"), 1u);
  EXPECT_EQ(env.count("deinit"), 1u);
  EXPECT_EQ(core_threads(), 0u);
}

TEST(BootTest, ACoreThreadThatCannotStartIsAnErrorValue) {
  // In a fresh child process (no thread stacks cached from earlier tests)
  // whose address space has no room for a thread stack.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve address space of their own";
#endif
  // This style starts the test program anew for the child instead of only forking, which gives the
  // fresh process the test needs.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child exits with 0 when the boot came back as an error, and its text on stderr must match
  // the system's message for EAGAIN.
  EXPECT_EXIT(
      {
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        long pages = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
          // The first number in statm is the total address space in pages. With 10000 pages of
          // 4096 bytes the limit becomes 40960000 + 2097152 = 43057152 bytes, which leaves 2 MiB
          // to spare, less than a usual thread stack.
          if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
          std::fclose(statm);
        }
        limit.rlim_cur = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (2 << 20);
        setrlimit(RLIMIT_AS, &limit);
        auto boot = Boot::spawn_with([](const std::atomic<bool>&) -> LaunchOutput {
          return tl::unexpected(EmulatorError::message("ran"));
        });
        std::fprintf(stderr, "%s\n", boot ? "started" : boot.error().text().c_str());
        std::_Exit(boot ? 1 : 0);
      },
      testing::ExitedWithCode(0), "Resource temporarily unavailable");
}

}  // namespace

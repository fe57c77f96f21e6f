/*
 * Checks the pieces of an install one at a time, without a server: error texts, the hashing copy
 * with its size limit, the library probe, temporary files and the background job. The job tests
 * pass their own body in place of a real install, so they decide what it returns or throws. The
 * job runs that body on its own thread, shares a Progress with it and hands the result back
 * through a channel that poll() reads without waiting.
 */
#include "cores/install.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>

#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using cores::install::InstallError;
using cores::install::InstallResult;

TEST(InstallError, TextsFillTheFailureLine) {
  // The detail goes in brackets after the sentence for its kind; cancelled and mismatch carry
  // none, so their text has no brackets.
  const std::pair<InstallError, const char*> cases[] = {
      {InstallError::download("HTTP status 404"), "the download failed (HTTP status 404)"},
      {InstallError::cancelled(), "the install was cancelled"},
      {InstallError::mismatch(), "the download did not match CartVale's record of this core"},
      {InstallError::archive("x.so is missing"),
       "the downloaded archive is damaged (x.so is missing)"},
      {InstallError::load("libretro API 2"),
       "the core could not be loaded on this computer (libretro API 2)"},
      {InstallError::io(io::Error(io::ErrorKind::Other, "No space left on device")),
       "the cores folder could not be written (No space left on device)"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.text(), text);
}

// A source of `total` bytes of 'a', handed out in reads of at most 4 KiB.
cores::install::ByteSource bytes_of(std::uint64_t total) {
  // The count lives behind a shared pointer so that copies of the source draw on the same
  // remainder, and so that the const call operator can lower it.
  auto left = std::make_shared<std::uint64_t>(total);
  return [left](char* buffer, std::size_t size) -> tl::expected<std::size_t, std::string> {
    // For 65537 bytes and a large enough buffer this gives 16 reads of 4096, one of 1, then 0 for
    // the end.
    const std::size_t n = std::min<std::uint64_t>({*left, size, 4096});
    std::fill(buffer, buffer + n, 'a');
    *left -= n;
    return n;
  };
}

TEST(CopyHashed, CopiesUpToTheLimitAndRefusesOneByteMore) {
  // This is 512 MiB, 512 * 1024 * 1024.
  EXPECT_EQ(cores::install::MAX_LIBRARY_BYTES, 536870912u);
  test_support::TempDir dir;
  std::atomic<bool> cancel{false};
  // The limit is inclusive: 65536 bytes pass at a limit of 65536. The outer value tells whether
  // the copy ran without error, the inner one holds the digest.
  auto exact = cores::install::copy_hashed(bytes_of(65536), dir / "exact", cancel, 65536);
  ASSERT_TRUE(exact);
  ASSERT_TRUE(*exact);
  EXPECT_EQ(**exact, "bf718b6f653bebc184e1479f1935b8da974d701b893afcf49e701f3e2f9f9c5a");
  EXPECT_EQ(test_support::read_file(dir / "exact"), std::string(65536, 'a'));

  auto over = cores::install::copy_hashed(bytes_of(65537), dir / "over", cancel, 65536);
  // Too much data is not an error of the copy: the outer value is there and the inner one is
  // empty, which leaves the caller to decide what it means.
  ASSERT_TRUE(over);
  EXPECT_FALSE(*over);
}

TEST(CopyHashed, PassesCancelReadAndWriteFailuresOn) {
  test_support::TempDir dir;
  std::atomic<bool> cancel{true};
  EXPECT_EQ(cores::install::copy_hashed(bytes_of(10), dir / "a", cancel).error(),
            InstallError::cancelled());
  cancel = false;
  // The text a source fails with becomes the detail of a download error.
  auto broken = [](char*, std::size_t) -> tl::expected<std::size_t, std::string> {
    return tl::unexpected(std::string("CRC error"));
  };
  EXPECT_EQ(cores::install::copy_hashed(broken, dir / "b", cancel).error(),
            InstallError::download("CRC error"));
  // The parent folder does not exist, so the file cannot be created. The kind alone is compared,
  // as the text comes from the system.
  auto unwritable = cores::install::copy_hashed(bytes_of(10), dir / "missing" / "c", cancel);
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error().kind, InstallError::Kind::Io);
}

TEST(ProbeLibrary, AcceptsOnlyLoadableApiOneLibraries) {
  test_support::TempDir dir;
  test_support::write_file(dir / "not_a_library.so", "text");
  EXPECT_TRUE(cores::install::probe_library(CARTVALE_TEST_CORE));
  EXPECT_EQ(cores::install::probe_library(CARTVALE_TEST_CORE_API2).error(), "libretro API 2");
  auto no_symbol = cores::install::probe_library(CARTVALE_GL_SYMBOLS);
  ASSERT_FALSE(no_symbol);
  // The message has to name the absent symbol; the wording around it is left open.
  EXPECT_NE(no_symbol.error().find("retro_api_version"), std::string::npos) << no_symbol.error();
  EXPECT_FALSE(cores::install::probe_library(dir / "not_a_library.so"));
  EXPECT_FALSE(cores::install::probe_library(dir / "missing.so"));
}

TEST(TempFile, IsRemovedUnlessKept) {
  test_support::TempDir dir;
  fs::path dropped, kept;
  {
    auto a = cores::install::TempFile::create(dir.path(), "mgba_libretro", "download");
    auto b = cores::install::TempFile::create(dir.path(), "mgba_libretro", "part");
    // Nothing is written under this path, so its cleanup has to cope with that too.
    auto never = cores::install::TempFile::create(dir.path(), "mgba_libretro", "other");
    // The process id keeps two processes apart, and the suffix keeps the files of one process
    // apart.
    EXPECT_EQ(a.path(), dir / (".mgba_libretro." + std::to_string(::getpid()) + ".download"));
    test_support::write_file(a.path(), "x");
    test_support::write_file(b.path(), "y");
    b.keep();
    // The paths are copied out because the objects are gone after this block, when the check is
    // made.
    dropped = a.path();
    kept = b.path();
  }
  EXPECT_FALSE(fs::exists(dropped));
  EXPECT_TRUE(fs::exists(kept));
}

cores::catalog::CoreEntry mgba() {
  cores::catalog::CoreEntry core;
  core.core = "mgba_libretro";
  core.name = "mGBA";
  return core;
}

// The digests stay unset, since the bodies used with this record never check them.
cores::catalog::Build build_of_size(std::uint64_t size) {
  cores::catalog::Build build;
  build.target = "linux-x86_64";
  build.file = "linux-x86_64/mgba_libretro-000000000000.so.zip";
  build.size = size;
  build.version = "0.11";
  return build;
}

InstallResult wait_for(cores::install::InstallJob& job) {
  for (;;) {
    if (auto result = job.poll()) return std::move(*result);
    std::this_thread::sleep_for(5ms);
  }
}

TEST(InstallJob, RunsItsBodyOnANamedThreadAndHandsBackOneResult) {
  const auto core = mgba();
  const auto build = build_of_size(1000);
  // The mirror address ends in a slash and build.file is appended to it. It must be set before
  // start(), which works out the address.
  test_support::ScopedEnv mirror("CARTVALE_CORE_MIRROR", "https://user:pw@mirror.test/cores/");
  std::atomic<bool> release{false};
  test_support::LogCapture log("info");
  auto job = cores::install::InstallJob::start(
      core, build, rom_manager::System::GameBoyAdvance, "/nowhere/cores",
      [&](const cores::install::Task& task, cores::install::Progress& progress) -> InstallResult {
        // Reports 250 of 1000 bytes and then holds the body, so the test can look at a job that is
        // still running.
        progress.downloaded = 250;
        while (!release) std::this_thread::sleep_for(1ms);
        // Linux allows 16 bytes for a thread name, including the closing zero.
        char name[16] = {};
        ::pthread_getname_np(::pthread_self(), name, sizeof name);
        // Packs all that the body saw into one path. relative_path() drops the leading slash,
        // because appending an absolute path would replace everything before it.
        return fs::path(name) / task.core / task.url / task.cores_dir.relative_path();
      });
  // The address is logged without its credentials; the download uses it whole.
  EXPECT_TRUE(
      log.contains("cartvale::app|info|installing mgba_libretro 0.11 from "
                   "https://mirror.test/cores/linux-x86_64/mgba_libretro-000000000000.so.zip"));
  EXPECT_FALSE(log.contains("pw@"));
  EXPECT_EQ(job.core_name, "mGBA");
  EXPECT_EQ(job.total, 1000u);
  EXPECT_EQ(job.system, rom_manager::System::GameBoyAdvance);
  EXPECT_FALSE(job.poll());
  while (job.progress->downloaded.load() == 0) std::this_thread::sleep_for(1ms);
  // 250 / 1000 is 0.25. The wait above is needed because the thread may not have reached its first
  // store yet.
  EXPECT_DOUBLE_EQ(job.fraction(), 0.25);
  release = true;
  auto result = wait_for(job);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, fs::path("install-mgba_li") / "mgba_libretro" /
                         "https://user:pw@mirror.test/cores/linux-x86_64/"
                         "mgba_libretro-000000000000.so.zip" /
                         "nowhere/cores");
}

TEST(InstallJob, ASizeOfZeroShowsNoProgressAndAVanishedThreadIsAFailure) {
  auto job = cores::install::InstallJob::start(
      mgba(), build_of_size(0), rom_manager::System::GameBoyAdvance, "/nowhere",
      [](const cores::install::Task&, cores::install::Progress&) -> InstallResult {
        // An exception leaving a thread would end the process, so the job has to turn it into an
        // Io failure.
        throw std::runtime_error("boom");
      });
  // With a total of 0 there is nothing to divide by, so the fraction stays at 0.
  EXPECT_EQ(job.fraction(), 0.0);
  auto failed = wait_for(job);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, InstallError::Kind::Io);

  auto [sender, receiver] = core::channel::make<InstallResult>();
  cores::install::InstallJob orphan;
  orphan.result = std::move(receiver);
  // Closing the channel without sending stands for a thread that ended with no result. poll() must
  // report a failure then, or a caller would go on polling forever.
  sender.close();
  auto stopped = orphan.poll();
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->error(),
            InstallError::io(io::Error(io::ErrorKind::Other, "install thread stopped")));
}

TEST(InstallJob, ThreadNamesFitLinux) {
  // The limit is 15 characters: "install-" takes 8, which leaves 7 for "mgba_li".
  EXPECT_EQ(cores::install::thread_name("mgba_libretro"), "install-mgba_li");
  EXPECT_EQ(cores::install::thread_name("x"), "install-x");
}

}  // namespace

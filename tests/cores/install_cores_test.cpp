#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>

#include "cores/install.h"
#include "digest/sha256.h"
#include "support/http_server.h"
#include "support/temp_dir.h"
#include "support/zip_tool.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using cores::install::InstallError;
using Kind = cores::install::InstallError::Kind;
using cores::install::InstallResult;
using test_support::HttpServer;
using test_support::read_file;
using test_support::write_file;

// A real core is needed because an install goes as far as loading the library, which made-up bytes
// would not survive.
const fs::path GAMBATTE = fs::path(CARTVALE_TEST_CORES_DIR) / "gambatte_libretro.so";

// A ZIP holding `members` (name -> bytes), made by the zip program.
std::string zip_of(const std::vector<std::pair<std::string, std::string>>& members) {
  test_support::TempDir work;
  std::vector<std::string> names;
  for (const auto& [name, bytes] : members) {
    // A member such as "lib/gambatte_libretro.so" needs its folder first; for a plain name the
    // parent is the work folder, which already exists.
    fs::create_directories((work / name).parent_path());
    write_file(work / name, bytes);
    names.push_back(name);
  }
  // EXPECT, not ASSERT: gtest's fatal assertions return without a value, which a function
  // returning a string cannot do.
  EXPECT_TRUE(test_support::zip_members(work / "out.zip", work.path(), names));
  return read_file(work / "out.zip");
}

cores::catalog::Build build_of(const std::string& archive, const std::string& library) {
  cores::catalog::Build build;
  build.target = "linux-x86_64";
  build.version = "test";
  build.file =
      "linux-x86_64/gambatte_libretro-" + digest::sha256_hex(archive).substr(0, 12) + ".so.zip";
  build.size = archive.size();
  // Two digests cover two stages: this one the archive as downloaded, the next one the library
  // unpacked from it. A test can break one and leave the other true.
  build.sha256 = digest::sha256_hex(archive);
  build.library_sha256 = digest::sha256_hex(library);
  return build;
}

// A cores folder that already holds an older gambatte library.
class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(cores);
    write_file(cores / "gambatte_libretro.so", OLD_LIBRARY);
  }

  cores::install::Task task_for(const std::string& url, const cores::catalog::Build& build) const {
    return cores::install::Task{url, "gambatte_libretro", build, cores, std::nullopt};
  }

  // What the cores folder holds.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& item : fs::directory_iterator(cores))
      out.push_back(item.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted before they are compared
    // with a list.
    std::sort(out.begin(), out.end());
    return out;
  }

  void expect_untouched() const {
    // The exact list catches temporary files left behind; the content check below catches a
    // library that was replaced under the same name.
    EXPECT_EQ(names(), std::vector<std::string>{"gambatte_libretro.so"});
    EXPECT_EQ(read_file(cores / "gambatte_libretro.so"), OLD_LIBRARY);
  }

  static constexpr const char* OLD_LIBRARY = "the library installed before";
  test_support::TempDir root;
  fs::path cores = root / "cores";
  // Members are initialised in the order they are declared, so library has to stay above archive,
  // and root above cores.
  const std::string library = read_file(GAMBATTE);
  const std::string archive = zip_of({{"gambatte_libretro.so", library}});
  cores::install::Progress progress;
};

TEST_F(Install, InstallsARealCoreOverHttps) {
  test_support::TempDir certificates_dir;
  auto certificates = test_support::make_certificates(certificates_dir.path());
  HttpServer server(
      [&](const HttpServer::Request&, HttpServer::Connection& connection) {
        connection.write(HttpServer::reply(200, archive));
      },
      certificates);
  const auto build = build_of(archive, library);
  auto task = task_for(server.url("/cores/" + build.file), build);
  // The server's certificate was made for this test, so the install has to be told which authority
  // to accept.
  task.ca_file = certificates.ca;
  auto installed = cores::install::install(task, progress);
  ASSERT_TRUE(installed) << installed.error().text();
  EXPECT_EQ(*installed, cores / "gambatte_libretro.so");
  EXPECT_EQ(read_file(*installed), library);
  struct stat st {};
  ASSERT_EQ(::stat(installed->c_str(), &st), 0);
  // The mask keeps the setuid, setgid and sticky bits in the comparison, so the mode must be 0755
  // and nothing more.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(progress.downloaded.load(), archive.size());
  EXPECT_EQ(names(), std::vector<std::string>{"gambatte_libretro.so"});
  // Exactly one request is expected: no probing request before the download and no second try.
  EXPECT_EQ(server.requests(), std::vector<std::string>{"GET /cores/" + build.file});
}

TEST_F(Install, CopiesFromALocalMirrorUnderTheSameChecks) {
  const auto build = build_of(archive, library);
  write_file(root / "mirror.zip", archive);
  auto installed = cores::install::install(
      task_for("file://" + (root / "mirror.zip").string(), build), progress);
  ASSERT_TRUE(installed) << installed.error().text();
  EXPECT_EQ(read_file(*installed), library);

  auto missing =
      cores::install::install(task_for("file://" + (root / "none.zip").string(), build), progress);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), InstallError::download("No such file or directory"));
}

// One row of the failure table. make returns the bytes to serve and the record to check them
// against; a null serve means send_whole, and an empty detail means only the kind is compared.
struct HostileCase {
  const char* what;
  // The archive and the catalog's record of it.
  std::function<std::pair<std::string, cores::catalog::Build>(const std::string& archive,
                                                              const std::string& library)>
      make;
  // What the server sends for it.
  std::function<void(const std::string& archive, HttpServer::Connection&)> serve;
  Kind kind;
  const char* detail;
};

void send_whole(const std::string& archive, HttpServer::Connection& connection) {
  connection.write(HttpServer::reply(200, archive));
}

// The record is true here, so the failure has to come from the way the server answers.
auto same = [](const std::string& archive, const std::string& library) {
  return std::pair{archive, build_of(archive, library)};
};

// The catalog's record of `archive`, served as `served`.
auto served_as = [](std::function<std::string(std::string)> change) {
  return [change](const std::string& archive,
                  const std::string&) -> std::pair<std::string, cores::catalog::Build> {
    // Only the served bytes are changed; the record still describes the untouched archive, so size
    // or digest must disagree.
    return {change(archive), build_of(archive, read_file(GAMBATTE))};
  };
};

auto zipped = [](std::vector<std::pair<std::string, std::string>> members, bool record_library) {
  return [members, record_library](
             const std::string&,
             const std::string& library) -> std::pair<std::string, cores::catalog::Build> {
    std::vector<std::pair<std::string, std::string>> filled = members;
    // The library bytes are known only when the case runs, so the table names them with "@" marks,
    // which are replaced here in a copy of the members.
    for (auto& [name, bytes] : filled)
      if (bytes == "@gambatte")
        bytes = library;
      else if (bytes == "@api2")
        bytes = read_file(CARTVALE_TEST_CORE_API2);
    const std::string archive = zip_of(filled);
    // With record_library set, the record takes the digest of the first member, whatever it is.
    // The API 2 core then passes both digest checks and is refused only on loading.
    return {archive, build_of(archive, record_library ? filled[0].second : library)};
  };
};

TEST_F(Install, EveryHostileAnswerFailsAndLeavesTheFolderAsItWas) {
  const HostileCase cases[] = {
      {"one byte too many", served_as([](std::string a) { return a + "x"; }), send_whole,
       Kind::Mismatch, ""},
      {"short archive", served_as([](std::string a) { return a.substr(0, a.size() / 2); }),
       send_whole, Kind::Mismatch, ""},
      {"altered byte", served_as([](std::string a) {
         // Flipping one bit keeps the size right, so only the digest can show the change.
         a[a.size() / 2] ^= 1;
         return a;
       }),
       send_whole, Kind::Mismatch, ""},
      {"early close", same,
       [](const std::string& a, HttpServer::Connection& c) {
         // The header promises the full size but half the body follows. This counts as a failed
         // transfer, not as a mismatch.
         c.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(a.size()) + "\r\n\r\n" +
                 a.substr(0, a.size() / 2));
       },
       Kind::Download, ""},
      {"404", same,
       [](const std::string&, HttpServer::Connection& c) { c.write(HttpServer::reply(404, "")); },
       Kind::Download, "HTTP status 404"},
      {"500", same,
       [](const std::string&, HttpServer::Connection& c) { c.write(HttpServer::reply(500, "")); },
       Kind::Download, "HTTP status 500"},
      {"not a ZIP",
       [](const std::string&, const std::string& library) {
         // The record is built from these same bytes, so size and digest agree and the failure
         // comes from opening the archive.
         const std::string bytes = "this is not an archive at all";
         return std::pair{bytes, build_of(bytes, library)};
       },
       send_whole, Kind::Archive, ""},
      {"library in a subfolder", zipped({{"lib/gambatte_libretro.so", "@gambatte"}}, false),
       send_whole, Kind::Archive, "gambatte_libretro.so is missing"},
      {"library under another name", zipped({{"gambatte.so", "@gambatte"}}, false), send_whole,
       Kind::Archive, "gambatte_libretro.so is missing"},
      {"library not the catalog's",
       zipped({{"gambatte_libretro.so", "@gambatte"}, {"x", "y"}}, false), nullptr, Kind::Mismatch,
       ""},
      {"API version 2", zipped({{"gambatte_libretro.so", "@api2"}}, true), send_whole, Kind::Load,
       "libretro API 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto [bytes, build] = c.make(archive, library);
    // Changes the first digit of the recorded library digest. The archive still matches its own
    // record, so the mismatch can only be found after unpacking.
    if (std::string(c.what) == "library not the catalog's") build.library_sha256[0] ^= 1;
    auto serve = c.serve ? c.serve : send_whole;
    // The init capture copies bytes, because a C++17 lambda cannot portably capture a structured
    // binding by name. serve is captured by reference and is declared before the server, so it
    // outlives it.
    HttpServer server([&, bytes = bytes](const HttpServer::Request&, HttpServer::Connection& conn) {
      serve(bytes, conn);
    });
    auto result = cores::install::install(task_for(server.url("/a.zip"), build), progress);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, c.kind) << result.error().text();
    if (*c.detail != '\0') {
      EXPECT_EQ(result.error().detail, c.detail);
    }
    expect_untouched();
  }
}

TEST_F(Install, AnUntrustedCertificateIsADownloadFailure) {
  test_support::TempDir certificates_dir;
  auto certificates = test_support::make_certificates(certificates_dir.path());
  HttpServer server([&](const HttpServer::Request&,
                        HttpServer::Connection& c) { c.write(HttpServer::reply(200, archive)); },
                    certificates);
  // The archive and its record are good and ca_file is not set, so the certificate is the one
  // thing that can fail.
  auto result =
      cores::install::install(task_for(server.url("/a.zip"), build_of(archive, library)), progress);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, Kind::Download);
  expect_untouched();
}

TEST_F(Install, ACancelEndsAStalledDownload) {
  HttpServer server([&](const HttpServer::Request&, HttpServer::Connection& c) {
    c.write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(archive.size()) + "\r\n\r\n" +
            archive.substr(0, 1000));
    // Holding the connection open after 1000 bytes stalls the transfer, so the install should end
    // through the cancel long before these 120 seconds.
    c.wait_for_close(120s);
  });
  // Waiting for the first counted bytes puts the cancel in the middle of the transfer, not before
  // it.
  std::thread canceller([&] {
    while (progress.downloaded.load() == 0) std::this_thread::sleep_for(10ms);
    progress.cancel = true;
  });
  auto result =
      cores::install::install(task_for(server.url("/a.zip"), build_of(archive, library)), progress);
  canceller.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), InstallError::cancelled());
  // The count covers body bytes only: the header was sent too, yet the total is the 1000 bytes of
  // archive.
  EXPECT_EQ(progress.downloaded.load(), 1000u);
  expect_untouched();
}

TEST_F(Install, ACancelledJobNeverStarts) {
  write_file(root / "mirror.zip", archive);
  // The mirror file is valid, so without this flag the install would succeed.
  progress.cancel = true;
  auto result = cores::install::install(
      task_for("file://" + (root / "mirror.zip").string(), build_of(archive, library)), progress);
  EXPECT_EQ(result, InstallResult(tl::unexpected(InstallError::cancelled())));
  expect_untouched();
}

TEST_F(Install, AFullDiskIsACoresFolderFailure) {
  write_file(root / "mirror.zip", archive);
  const auto task =
      task_for("file://" + (root / "mirror.zip").string(), build_of(archive, library));
  // The file size limit stands in for a full disk; a child process keeps it
  // away from the rest of the tests.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child reports through the pipe and leaves with _exit, so neither the fixture's destructors
  // nor the rest of the test run twice.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // The limit is in bytes for each file written. With SIGXFSZ ignored, a write past it fails
    // with an error instead of killing the child.
    rlimit limit{100000, 100000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    cores::install::Progress child_progress;
    auto result = cores::install::install(task, child_progress);
    // One byte carries the outcome: 'S' for success, otherwise the kind as an offset from '0', so
    // kind 2 would arrive as '2'.
    const char kind = result ? 'S' : static_cast<char>('0' + static_cast<int>(result.error().kind));
    (void)!::write(pipe_fds[1], &kind, 1);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  char kind = 0;
  // The parent closed its write end first, so a child that dies without writing gives end of file
  // here, not an endless wait.
  ASSERT_EQ(::read(pipe_fds[0], &kind, 1), 1);
  ::close(pipe_fds[0]);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(kind, '0' + static_cast<int>(Kind::Io));
  expect_untouched();
}

TEST_F(Install, StaleTemporaryFilesOfThisCoreAreRemoved) {
  // Both have the form of a leading dot, the core's name, a number and a "download" or "part"
  // suffix.
  const std::vector<std::string> stale = {".gambatte_libretro.999999.download",
                                          ".gambatte_libretro.1.part"};
  // Each name misses that form in one way: another core, no leading dot and number, another
  // suffix, or a longer core name that merely starts the same.
  const std::vector<std::string> kept = {".mgba_libretro.5.part", "gambatte_libretro.so.part",
                                         ".gambatte_libretro.7.tmp", ".gambatte_libretro2.8.part"};
  for (const auto& name : stale) write_file(cores / name, "left over");
  for (const auto& name : kept) write_file(cores / name, "someone else's");
  write_file(root / "mirror.zip", archive);
  auto result = cores::install::install(
      task_for("file://" + (root / "mirror.zip").string(), build_of(archive, library)), progress);
  ASSERT_TRUE(result) << result.error().text();
  std::vector<std::string> want = kept;
  want.push_back("gambatte_libretro.so");
  std::sort(want.begin(), want.end());
  // The full list also shows that the install removed its own temporary files.
  EXPECT_EQ(names(), want);
}

}  // namespace

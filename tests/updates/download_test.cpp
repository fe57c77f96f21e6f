/*
 * Downloads a package from a local HTTP server and checks both the result and what remains on
 * disk. Each server handler plays one kind of reply, while package_at describes the size and
 * digest that the received bytes must match. DownloadProgress is shared with the running download:
 * the byte count comes out of it and the cancel flag goes in. A success yields a Staged that owns
 * its folder until it is destroyed; a failure yields a sentence for the user and must leave no
 * folder. The fixture points TMPDIR at a folder of its own, so leftovers can be listed.
 */
#include "updates/download.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "digest/sha256.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace updates;
using namespace std::chrono_literals;
using test_support::HttpServer;

// The length is also written out as 100000 in the hand-made Content-Length headers below, so the
// two have to change together.
const std::string PACKAGE_BYTES(100000, 'p');

// The defaults describe PACKAGE_BYTES correctly; a test that wants a mismatch overrides one of
// them or serves other bytes.
Package package_at(const HttpServer& server, std::uint64_t size = PACKAGE_BYTES.size(),
                   std::string sha256 = digest::sha256_hex(PACKAGE_BYTES)) {
  Package package;
  package.version = "0.1.0-beta.9";
  package.size = size;
  package.sha256 = std::move(sha256);
  package.file_name = "cartvale-0.1.0-beta.9-linux-x86_64.AppImage";
  package.url = server.url("/linux-x86_64/" + package.file_name);
  return package;
}

const Config CONFIG{"0.1.0-beta.8", "linux-x86_64", "https://dl.test", "site.test", ""};

// A private temporary folder, so the test can see everything left in it.
class Download : public ::testing::Test {
 protected:
  // Lists the top level only, which is enough because a staging folder is created directly there.
  // An empty result means that none survived.
  std::vector<std::string> left_behind() const {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(tmp.path()))
      names.push_back(item.path().filename().string());
    return names;
  }
  // Has to be declared before tmpdir, whose initializer reads its path. Destruction runs the other
  // way round, so the folder outlasts the variable that names it.
  test_support::TempDir tmp;
  test_support::ScopedEnv tmpdir{"TMPDIR", tmp.path().string()};
  DownloadProgress progress;
};

TEST_F(Download, StagesAVerifiedPackageInAFolderOfItsOwn) {
  HttpServer server([](const HttpServer::Request&, HttpServer::Connection& c) {
    c.write(HttpServer::reply(200, PACKAGE_BYTES));
  });
  auto staged = download_package(CONFIG, package_at(server), progress);
  ASSERT_TRUE(staged) << staged.error();
  EXPECT_EQ(staged->dir.parent_path(), tmp.path());
  // rfind with position 0 can match only at the start, so this is a prefix test. The prefix has 16
  // characters, and the length of 22 leaves 6 that make the folder name unique.
  EXPECT_EQ(staged->dir.filename().string().rfind("cartvale-update-", 0), 0u);
  EXPECT_EQ(staged->dir.filename().string().size(), 22u);
  EXPECT_EQ(test_support::read_file(staged->file()), PACKAGE_BYTES);
  EXPECT_EQ(progress.bytes.load(), PACKAGE_BYTES.size());
  EXPECT_TRUE(staged->verify());

  // Moving keeps one owner; dropping the last removes the folder.
  const fs::path dir = staged->dir;
  {
    // The moved-from object lives on in the outer scope but must no longer own the folder, which
    // goes when `moved` ends here.
    Staged moved = std::move(*staged);
    EXPECT_TRUE(fs::exists(dir));
  }
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_TRUE(left_behind().empty());
}

TEST_F(Download, EveryFailureHasItsSentenceAndLeavesNothing) {
  // The package is built by a function because its URL needs the address of a server that is
  // already running. bytes_read is checked on failures too: of the three surplus bytes in the
  // first case only one is counted, so reading stops one past the announced size.
  struct Case {
    const char* what;
    std::function<void(HttpServer::Connection&)> serve;
    std::function<Package(const HttpServer&)> package;
    std::string want;
    std::uint64_t bytes_read;
  };
  const std::string verify(VERIFY_FAILED);
  const Case cases[] = {
      {"one byte more than announced",
       [](HttpServer::Connection& c) { c.write(HttpServer::reply(200, PACKAGE_BYTES + "xyz")); },
       [](const HttpServer& s) { return package_at(s); }, verify, PACKAGE_BYTES.size() + 1},
      {"fewer bytes",
       [](HttpServer::Connection& c) { c.write(HttpServer::reply(200, PACKAGE_BYTES.substr(1))); },
       [](const HttpServer& s) { return package_at(s); }, verify, PACKAGE_BYTES.size() - 1},
      {"right size, other bytes",
       [](HttpServer::Connection& c) {
         // The size matches, so only the digest can expose the difference.
         c.write(HttpServer::reply(200, std::string(PACKAGE_BYTES.size(), 'q')));
       },
       [](const HttpServer& s) { return package_at(s); }, verify, PACKAGE_BYTES.size()},
      {"upper-case digest in the feed",
       [](HttpServer::Connection& c) { c.write(HttpServer::reply(200, PACKAGE_BYTES)); },
       [](const HttpServer& s) {
         // The download compares the digest in lower case and exactly, so even the right bytes
         // fail against this one.
         std::string upper = digest::sha256_hex(PACKAGE_BYTES);
         for (char& ch : upper)
           ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         return package_at(s, PACKAGE_BYTES.size(), upper);
       },
       verify, PACKAGE_BYTES.size()},
      {"404", [](HttpServer::Connection& c) { c.write(HttpServer::reply(404, "gone")); },
       [](const HttpServer& s) { return package_at(s); },
       "Could not reach site.test. Try again later.", 0},
      {"closed half way",
       [](HttpServer::Connection& c) {
         // The header promises 100000 bytes and the handler ends after 5000. That is reported as
         // an interruption, whereas a complete but short reply fails verification.
         c.write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" +
                 PACKAGE_BYTES.substr(0, 5000));
       },
       [](const HttpServer& s) { return package_at(s); }, "Download interrupted. Try again.", 5000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new object per case, so that neither the count nor the flag of the previous download
    // carries over.
    DownloadProgress fresh;
    HttpServer server(
        [&](const HttpServer::Request&, HttpServer::Connection& conn) { c.serve(conn); });
    auto staged = download_package(CONFIG, c.package(server), fresh);
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error(), c.want);
    EXPECT_EQ(fresh.bytes.load(), c.bytes_read);
    EXPECT_TRUE(left_behind().empty());
  }
}

TEST_F(Download, ACancelStopsTheDownloadAndRemovesItsFolder) {
  HttpServer server([](const HttpServer::Request&, HttpServer::Connection& c) {
    c.write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + PACKAGE_BYTES.substr(0, 100));
    // Keeps the connection open with 99900 bytes outstanding, so the download can neither finish
    // nor fail by itself while the cancel arrives.
    c.wait_for_close(60s);
  });
  // Waits for the first counted bytes before cancelling, which places the cancel in the middle of
  // the transfer.
  std::thread canceller([&] {
    while (progress.bytes.load() == 0) std::this_thread::sleep_for(5ms);
    progress.cancel = true;
  });
  auto staged = download_package(CONFIG, package_at(server), progress);
  // Joined before the first ASSERT: returning from the test with a joinable std::thread would
  // terminate the program.
  canceller.join();
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error(), "Update cancelled.");
  EXPECT_TRUE(left_behind().empty());

  DownloadProgress cancelled_before;
  // With the flag set beforehand even a server that delivers everything must yield the cancel
  // sentence.
  cancelled_before.cancel = true;
  HttpServer whole([](const HttpServer::Request&, HttpServer::Connection& c) {
    c.write(HttpServer::reply(200, PACKAGE_BYTES));
  });
  EXPECT_EQ(download_package(CONFIG, package_at(whole), cancelled_before).error(),
            "Update cancelled.");
  EXPECT_TRUE(left_behind().empty());
}

TEST_F(Download, AStagingFolderThatCannotBeMadeIsSaid) {
  HttpServer server([](const HttpServer::Request&, HttpServer::Connection& c) {
    c.write(HttpServer::reply(200, PACKAGE_BYTES));
  });
  // Replaces the fixture's value with a path that was never created, so no staging folder can be
  // made inside it.
  test_support::ScopedEnv missing("TMPDIR", (tmp / "missing").string());
  EXPECT_EQ(download_package(CONFIG, package_at(server), progress).error(),
            "Could not create an update folder.");
}

TEST_F(Download, AStagedFileChangedOnDiskFailsTheSecondCheck) {
  HttpServer server([](const HttpServer::Request&, HttpServer::Connection& c) {
    c.write(HttpServer::reply(200, PACKAGE_BYTES));
  });
  auto staged = download_package(CONFIG, package_at(server), progress);
  ASSERT_TRUE(staged);
  std::string altered = PACKAGE_BYTES;
  // The length stays the same, so verify has to read the content again to notice.
  altered[500] = 'x';
  test_support::write_file(staged->file(), altered);
  EXPECT_EQ(staged->verify().error(), VERIFY_FAILED);
  fs::remove(staged->file());
  // The link leads to a file with exactly the right bytes and is still refused: the staged path
  // itself must be a regular file. The old file is removed first because a link cannot be created
  // over an existing name.
  fs::create_symlink(tmp / "elsewhere", staged->file());
  test_support::write_file(tmp / "elsewhere", PACKAGE_BYTES);
  EXPECT_EQ(staged->verify().error(), VERIFY_FAILED);
  fs::remove(tmp / "elsewhere");
}

}  // namespace

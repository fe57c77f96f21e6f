// ZIP and 7z unpacking on real archives: written by libzip, by libarchive's
// 7z writer (for names no archiver would store) and by the `zip` and `7z`
// programs (encryption, links, BCJ2).

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "rom_manager/archives.h"
#include "support/archive_fixtures.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
namespace archives = rom_manager::archives;
using archives::ArchiveFormat;
using archives::Budget;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;
using test_support::archives::tree;
using test_support::archives::have_program;
using test_support::archives::Member;
using test_support::archives::Report;
using test_support::archives::run_in;
using test_support::archives::unpack;
using test_support::archives::write_zip;

namespace {

// A 7z archive written by libarchive (LZMA2 unless told otherwise), for names
// the archivers refuse to store.
void write_7z(const fs::path& path, const std::vector<Member>& members,
              const char* compression = "lzma2") {
  // The writer converts names to UTF-16 in the thread's locale.
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  // `uselocale` changes the locale of the calling thread and returns the one it replaced, which
  // has to be kept so that it can be put back.
  locale_t previous = uselocale(utf8);
  // The ASSERT macros below leave the function at the first failure. Restoring in a destructor
  // covers those early returns as well as the normal end, so a failed write cannot leave the new
  // locale in force for later tests.
  struct Restore {
    locale_t previous, utf8;
    ~Restore() {
      // The order matters: the thread must stop using the locale object before it is freed.
      uselocale(previous);
      freelocale(utf8);
    }
  } restore{previous, utf8};
  archive* writer = archive_write_new();
  ASSERT_EQ(archive_write_set_format_7zip(writer), ARCHIVE_OK);
  // The option is addressed to the "7zip" module by name, so the format has to be chosen first.
  ASSERT_EQ(archive_write_set_format_option(writer, "7zip", "compression", compression),
            ARCHIVE_OK);
  ASSERT_EQ(archive_write_open_filename(writer, path.c_str()), ARCHIVE_OK);
  for (const Member& m : members) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname_utf8(entry, m.name.c_str());
    // A trailing slash marks a folder, as in "empty/". Such a member gets the directory type, size
    // 0 and no data.
    const bool dir = !m.name.empty() && m.name.back() == '/';
    archive_entry_set_filetype(entry, dir ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    // The size belongs to the header and must be set before `archive_write_header`. The data
    // written afterwards has to match it.
    archive_entry_set_size(entry, dir ? 0 : static_cast<la_int64_t>(m.data.size()));
    ASSERT_EQ(archive_write_header(writer, entry), ARCHIVE_OK);
    if (!dir) archive_write_data(writer, m.data.data(), m.data.size());
    archive_entry_free(entry);
  }
  // A 7z archive keeps its list of members at the end of the file, which is written on closing, so
  // an error can show up as late as here.
  ASSERT_EQ(archive_write_close(writer), ARCHIVE_OK);
  archive_write_free(writer);
}

// Bytes that do not compress.
std::string pattern(std::size_t n) {
  // Seeding with the length makes the bytes a function of `n` alone: a failing run can be repeated
  // with identical data, and two calls with the same `n` return equal strings.
  std::mt19937 random(static_cast<unsigned>(n));
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(random() & 0xFF);
  return s;
}

// Runs the tests below once for Zip and once for SevenZ. Each run gets a new fixture object and so
// its own temporary folder, which is why the tests can reuse short names such as "a" and "out".
class UnpackFormats : public ::testing::TestWithParam<ArchiveFormat> {
 protected:
  // An archive of the parameter's format with these members.
  void write(const fs::path& path, const std::vector<Member>& members) {
    // The `true` asks for compression. The ratio test depends on it, since its 4 MiB of zeros must
    // shrink below 64 KiB; the damage test calls `write_zip` without it to get stored data.
    if (GetParam() == ArchiveFormat::Zip)
      write_zip(path, members, true);
    else
      write_7z(path, members);
  }
  std::string stage() const {
    return GetParam() == ArchiveFormat::Zip ? "Unpacking zip" : "Unpacking 7z";
  }
  TempDir dir;
};

// Checks a successful run from three sides: the files on disk, the totals in the budget and the
// sequence of progress reports. The members cover a nested path without folder entries of its own,
// an explicit empty folder and a file without bytes.
TEST_P(UnpackFormats, WritesTheTreeAndEndsWithDone) {
  // 700 KiB passes the 512 KiB report step once but not twice, so the expected list of reports for
  // this member stays short and exact.
  const std::string big = pattern(700 * 1024);
  write(dir / "a", {{"top.bin", "abc"}, {"nested/deep/game.gb", big}, {"empty/", ""},
                    {"zero.bin", ""}});
  auto got = unpack(GetParam(), dir / "a", dir / "out");
  ASSERT_TRUE(got.status) << got.status.error().text();
  EXPECT_EQ(tree(dir / "out"), (std::vector<std::string>{"empty/", "nested/", "nested/deep/",
                                                         "nested/deep/game.gb", "top.bin",
                                                         "zero.bin"}));
  EXPECT_EQ(read_file(dir / "out/nested/deep/game.gb"), big);
  EXPECT_EQ(read_file(dir / "out/top.bin"), "abc");
  // 716800 bytes of noise plus the 3 bytes of "abc" make 716803. The folder and the empty file add
  // nothing.
  EXPECT_EQ(got.budget.written, big.size() + 3);
  // Entries stored in the archive are what counts: "empty/" is one of the four, while "nested/"
  // and "nested/deep/" are created along the way and are not counted.
  EXPECT_EQ(got.budget.entries, 4u);

  ASSERT_FALSE(got.reports.empty());
  EXPECT_EQ(got.reports.back().detail, "Done");
  EXPECT_EQ(got.reports.back().fraction, 1.0f);
  float last = 0;
  // Leaves out the last report, which is "Done" at 1.0. Writing `i + 1 < size` instead of `i <
  // size - 1` avoids unsigned wrap-around.
  for (std::size_t i = 0; i + 1 < got.reports.size(); ++i) {
    const Report& r = got.reports[i];
    EXPECT_EQ(r.stage, stage());
    ASSERT_TRUE(r.fraction);
    // Equal fractions are allowed, because reaching the size and ending the entry report the same
    // amount of data. The cap of 0.99 keeps 1.0 for "Done".
    EXPECT_GE(*r.fraction, last) << r.detail;
    EXPECT_LE(*r.fraction, 0.99f);
    last = *r.fraction;
  }
  // The big entry: its start, once per 512 KiB, on reaching its size, its end.
  std::vector<std::string> game;
  for (const Report& r : got.reports)
    if (r.detail.rfind("game.gb", 0) == 0) game.push_back(r.detail);
  // The list is compared whole, so a missing, additional or reordered report fails. The last two
  // texts are equal on purpose: one is sent on reaching the size, the other at the end of the
  // entry.
  EXPECT_EQ(game, (std::vector<std::string>{
                      "game.gb \u00b7 0 B / 700 KB", "game.gb \u00b7 512 KB / 700 KB",
                      "game.gb \u00b7 700 KB / 700 KB", "game.gb \u00b7 700 KB / 700 KB"}));
}

TEST_P(UnpackFormats, EmptyArchiveReportsDone) {
  // The ZIP branch writes a bare end record by hand: a 4-byte signature and 18 zero bytes, 22 in
  // total, giving zero entries and no comment.
  if (GetParam() == ArchiveFormat::Zip) {
    // libzip writes no file for an archive without entries.
    write_file(dir / "a", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  } else {
    write(dir / "a", {});
  }
  auto got = unpack(GetParam(), dir / "a", dir / "out");
  ASSERT_TRUE(got.status) << got.status.error().text();
  EXPECT_TRUE(tree(dir / "out").empty());
  // With no entries there is nothing to report on the way, so "Done" is the first and last report.
  ASSERT_EQ(got.reports.size(), 1u);
  EXPECT_EQ(got.reports[0].detail, "Done");
}

// Entries with escaping names are passed over without failing the archive: the status is still a
// success and the harmless members are written.
TEST_P(UnpackFormats, NamesLeavingTheDestinationAreSkipped) {
  fs::create_directories(dir / "stage");
  // The sentinel lies exactly where "../sentinel" would land when resolved from "stage/out", so
  // following that name would overwrite "keep".
  write_file(dir / "stage/sentinel", "keep");
  write(dir / "a", {{"../sentinel", "evil"},
                    {"/tmp/cartvale-absolute-evil", "evil"},
                    {"a/../b", "inside"},
                    {"ok.bin", "fine"}});
  auto got = unpack(GetParam(), dir / "a", dir / "stage/out");
  ASSERT_TRUE(got.status) << got.status.error().text();
  EXPECT_EQ(read_file(dir / "stage/sentinel"), "keep");
  EXPECT_FALSE(fs::exists("/tmp/cartvale-absolute-evil"));
  // ZIP cancels "a/.." and writes "b"; 7z refuses any "..".
  const std::vector<std::string> expected =
      GetParam() == ArchiveFormat::Zip ? std::vector<std::string>{"b", "ok.bin"}
                                       : std::vector<std::string>{"ok.bin"};
  EXPECT_EQ(tree(dir / "stage/out"), expected);
  // The two items are the sentinel and "out". A third one would mean that an entry was written
  // beside the destination.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "stage"), fs::directory_iterator()), 2);
  // Skipped entries still count against the limit.
  EXPECT_EQ(got.budget.entries, 4u);
}

// Tests the limit from both sides: five entries with a limit of five pass, and the sixth is
// refused.
TEST_P(UnpackFormats, EntryLimitOnBothSides) {
  std::vector<Member> members;
  for (int i = 0; i < 5; ++i) members.push_back({"f" + std::to_string(i), "x"});
  write(dir / "five", members);
  members.push_back({"f5", "x"});
  write(dir / "six", members);
  Budget limits;
  limits.max_entries = 5;
  limits.archive_size = 1000;
  EXPECT_TRUE(unpack(GetParam(), dir / "five", dir / "o5", limits).status);
  auto six = unpack(GetParam(), dir / "six", dir / "o6", limits);
  ASSERT_FALSE(six.status);
  EXPECT_EQ(six.message(), "it holds more than 5 files");
  // The refusal text is found both in the error and in `budget.reason`. The error kind is the
  // general ExtractFailed, so the reason is what shows that a limit was hit.
  EXPECT_EQ(six.budget.reason, "it holds more than 5 files");
  EXPECT_EQ(six.status.error().kind, archives::ArchiveError::Kind::ExtractFailed);
}

TEST_P(UnpackFormats, RatioBombRefusedBeforeAnythingIsWritten) {
  // 4 MiB of zeros packs into a few KiB.
  write(dir / "bomb", {{"zeros.bin", std::string(4 << 20, '\0')}});
  // The limits use the real packed size. If it were 5 KiB, for example, 100 times that would be
  // 500 KiB, far below the 4 MiB the archive unpacks to.
  const std::uint64_t packed = fs::file_size(dir / "bomb");
  ASSERT_LT(packed, 64u * 1024);
  Budget limits;
  limits.archive_size = packed;
  // The ratio is not applied to totals up to the floor. The default floor is 1 GiB, so without
  // lowering it to 1 MiB the 4 MiB of zeros would be accepted.
  limits.ratio_floor = 1 << 20;
  limits.max_ratio = 100;
  auto bomb = unpack(GetParam(), dir / "bomb", dir / "out", limits);
  ASSERT_FALSE(bomb.status);
  EXPECT_EQ(bomb.message(), "it unpacks to more than 100 times its own size");
  // The empty tree shows that the refusal comes before the output file is created, not after part
  // of it was written.
  EXPECT_TRUE(tree(dir / "out").empty());

  // Ordinary data of the same size passes the same limits.
  write(dir / "normal", {{"noise.bin", pattern(2 << 20)}});
  // 2 MiB of noise is above the 1 MiB floor, so the ratio does apply here. It passes because noise
  // hardly shrinks and the ratio stays near 1.
  limits.archive_size = fs::file_size(dir / "normal");
  EXPECT_TRUE(unpack(GetParam(), dir / "normal", dir / "out2", limits).status);
}

TEST_P(UnpackFormats, TooLittleFreeSpaceIsRefused) {
  write(dir / "a", {{"f", "x"}});
  Budget limits;
  limits.archive_size = 100;
  limits.free_space_reserve = 1ull << 62;
  auto got = unpack(GetParam(), dir / "a", dir / "out", limits);
  ASSERT_FALSE(got.status);
  // Compares just the start of the sentence, because the figure in the brackets depends on the
  // disk the test runs on.
  EXPECT_EQ(got.message().rfind("there is not enough free disk space (", 0), 0u) << got.message();
}

TEST_P(UnpackFormats, CancelStopsWithinOneChunk) {
  write(dir / "a", {{"long.bin", pattern(4 << 20)}, {"after.bin", "x"}});
  // The flag is set from inside the progress callback, on the same call to `unpack` that has to
  // notice it.
  std::atomic<bool> cancel{false};
  auto got = unpack(
      GetParam(), dir / "a", dir / "out", std::nullopt,
      [&](const Report& r) {
        // The first report, "long.bin · 0 B / 4 MB", does not match. The flag goes up at "512 KB /
        // 4 MB", when half a MiB is already written.
        if (r.detail.find("512 KB") != std::string::npos) cancel = true;
      },
      cancel);
  ASSERT_FALSE(got.status);
  EXPECT_EQ(got.message(), "cancelled");
  // At most one more 256 KiB chunk may follow the cancellation, which gives 786432 bytes. This
  // overload of `file_size` throws for a missing file, so the check also relies on the partial
  // file being left in place.
  EXPECT_LE(fs::file_size(dir / "out/long.bin"), 512u * 1024 + 256 * 1024);
  EXPECT_FALSE(fs::exists(dir / "out/after.bin"));
}

TEST_P(UnpackFormats, DamagedDataFails) {
  const std::string data = pattern(300 * 1024);
  if (GetParam() == ArchiveFormat::Zip)
    write_zip(dir / "a", {{"game.bin", data}});  // stored: the CRC is what catches it
  else
    write(dir / "a", {{"game.bin", data}});
  std::string bytes = read_file(dir / "a");
  // With 300 KiB of incompressible data the headers are a tiny part of the file, so the middle
  // byte belongs to the member's data and the damage is found while unpacking, not while opening.
  const std::size_t at = bytes.size() / 2;
  // XOR with a nonzero value changes the byte whatever it was. Assigning a fixed value could by
  // chance leave it as it is.
  bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
  write_file(dir / "a", bytes);
  auto got = unpack(GetParam(), dir / "a", dir / "out");
  ASSERT_FALSE(got.status);
  EXPECT_FALSE(got.message().empty());
  if (GetParam() == ArchiveFormat::Zip) {
    // Just the ZIP text is fixed. For 7z it is enough that some message is given.
    EXPECT_EQ(got.message(), "CRC error");
  }
}

TEST_P(UnpackFormats, NotThisFormatFails) {
  write_file(dir / "a", "this is not an archive at all");
  auto got = unpack(GetParam(), dir / "a", dir / "out");
  ASSERT_FALSE(got.status);
  // The error carries the path of the archive, not of the destination, so that the user can be
  // told which file failed.
  EXPECT_EQ(got.status.error().path, dir / "a");
  EXPECT_FALSE(got.message().empty());
}

TEST_P(UnpackFormats, NonAsciiNamesAreKept) {
  // For 7z this name goes through UTF-16 and back, which is why `write_7z` needs a UTF-8 locale.
  write(dir / "a", {{"Pok\u00e9mon/\u30b2\u30fc\u30e0.gb", "rom"}});
  auto got = unpack(GetParam(), dir / "a", dir / "out");
  ASSERT_TRUE(got.status) << got.status.error().text();
  EXPECT_EQ(read_file(dir / "out/Pok\u00e9mon/\u30b2\u30fc\u30e0.gb"), "rom");
  EXPECT_NE(got.reports[0].detail.find("\u30b2\u30fc\u30e0.gb"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Archives, UnpackFormats,
                         ::testing::Values(ArchiveFormat::Zip, ArchiveFormat::SevenZ),
                         [](const auto& info) {
                           // These names become the test suffixes. GoogleTest requires them to be
                           // unique and made of letters, digits and underscores.
                           return info.param == ArchiveFormat::Zip ? "Zip" : "SevenZ";
                         });

// The first entry is marked as a symbolic link and the second uses it as a folder. Creating a real
// link would let the second entry be written through it.
TEST(UnpackZip, LinkEntryBecomesAFileAndNothingFollowsIt) {
  TempDir dir;
  fs::create_directories(dir / "outside");
  // A link entry pointing out of the destination, then a file below it.
  int error = 0;
  zip_t* zip = zip_open((dir / "a.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(zip, nullptr);
  const std::string target = "../outside";
  // The final 0 of `zip_source_buffer` leaves ownership with the caller, and libzip reads the
  // buffer at `zip_close`. `target` must therefore live until then.
  zip_int64_t link = zip_file_add(zip, "link", zip_source_buffer(zip, target.data(), target.size(), 0), 0);
  ASSERT_GE(link, 0);
  // For Unix entries the upper 16 bits of the external attributes hold the file mode. 0120777 is
  // the symbolic link type with permissions 777.
  ASSERT_EQ(zip_file_set_external_attributes(zip, link, 0, ZIP_OPSYS_UNIX, 0120777u << 16), 0);
  ASSERT_GE(zip_file_add(zip, "link/x", zip_source_buffer(zip, "evil", 4, 0), 0), 0);
  ASSERT_EQ(zip_close(zip), 0);

  auto got = unpack(ArchiveFormat::Zip, dir / "a.zip", dir / "stage/out");
  // "link" has become a regular file, so "link/x" has no folder to go into and the unpacking
  // fails.
  EXPECT_FALSE(got.status);
  // `symlink_status` looks at the item itself. Plain `is_regular_file(path)` would follow a link
  // and could hide that one was created.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "stage/out/link")));
  EXPECT_EQ(read_file(dir / "stage/out/link"), "../outside");
  EXPECT_TRUE(fs::is_empty(dir / "outside"));
}

TEST(UnpackZip, ArchiverMadeLinksAndPasswords) {
  if (!have_program("zip")) GTEST_SKIP() << "zip is not installed";
  TempDir dir;
  fs::create_directories(dir / "src");
  write_file(dir / "src/game.bin", "data");
  fs::create_symlink("/etc/hostname", dir / "src/host");
  // `-y` stores the link as a link. Without it `zip` would store the contents of the file it
  // points to. `-P` in the next call encrypts the member.
  ASSERT_EQ(run_in(dir / "src", {"zip", "-q", "-y", "../links.zip", "game.bin", "host"}), 0);
  ASSERT_EQ(run_in(dir / "src", {"zip", "-q", "-P", "secret", "../locked.zip", "game.bin"}), 0);

  auto links = unpack(ArchiveFormat::Zip, dir / "links.zip", dir / "o1");
  ASSERT_TRUE(links.status) << links.status.error().text();
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "o1/host")));
  // The file holds the target path as text, not the contents of the file at that path.
  EXPECT_EQ(read_file(dir / "o1/host"), "/etc/hostname");

  auto locked = unpack(ArchiveFormat::Zip, dir / "locked.zip", dir / "o2");
  ASSERT_FALSE(locked.status);
  EXPECT_EQ(locked.message(), "No password provided");
}

TEST(UnpackZip, ExistingLinkInTheDestinationIsNotFollowed) {
  TempDir dir;
  fs::create_directories(dir / "out");
  write_file(dir / "victim", "keep");
  fs::create_symlink(dir / "victim", dir / "out/game.bin");
  write_zip(dir / "a.zip", {{"game.bin", "evil"}});
  auto got = unpack(ArchiveFormat::Zip, dir / "a.zip", dir / "out");
  // The unpacking has to fail rather than open "game.bin" for writing, since an ordinary open
  // would follow the link and overwrite the victim.
  EXPECT_FALSE(got.status);
  EXPECT_EQ(read_file(dir / "victim"), "keep");
}

TEST(UnpackZip, WriteFailureIsReported) {
  TempDir dir;
  write_zip(dir / "a.zip", {{"big.bin", pattern(1 << 20)}});
  const fs::path result = dir / "result";
  // The file-size limit is per process: set it in a child.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Passing the file-size limit raises SIGXFSZ, which ends the process by default. When it is
    // ignored, the write fails with EFBIG and the unpacker can report that.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {100 * 1024, 100 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    auto got = unpack(ArchiveFormat::Zip, dir / "a.zip", dir / "out");
    limit = {RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_FSIZE, &limit);
    // Test results recorded in the child would not reach the parent, so the outcome is handed over
    // in a file inside the shared temporary folder.
    write_file(result, got.status ? "ok" : got.message());
    // `_exit` runs no destructors. A normal return would destroy the child's copy of `dir` and
    // could remove the folder the parent is about to read.
    _exit(0);
  }
  int status = 0;
  // Waiting first guarantees that the result file is complete before it is read.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(read_file(result), "File too large");
}

TEST(UnpackSevenZ, ArchiverMadeCodersLinksAndPasswords) {
  if (!have_program("7z")) GTEST_SKIP() << "7z is not installed";
  TempDir dir;
  fs::create_directories(dir / "src");
  const std::string program = pattern(300 * 1024);
  write_file(dir / "src/prog.exe", program);
  write_file(dir / "src/a.txt", "hello");
  fs::create_symlink("a.txt", dir / "src/link");
  // Runs in "src" so that members are stored under their bare names, and the "../" in the archive
  // names puts the archives beside the sources instead of among them.
  auto seven = [&](std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"7z", "a", "-bd"});
    return run_in(dir / "src", argv);
  };
  ASSERT_EQ(seven({"-mf=BCJ2", "../bcj2.7z", "prog.exe"}), 0);
  ASSERT_EQ(seven({"-m0=LZMA", "../lzma.7z", "a.txt"}), 0);
  ASSERT_EQ(seven({"-snl", "../links.7z", "a.txt", "link"}), 0);
  ASSERT_EQ(seven({"-psecret", "../locked.7z", "a.txt"}), 0);
  // `-mhe=on` encrypts the headers too. "hidden.7z" thus cannot even be listed, while "locked.7z"
  // shows its names and fails on the data.
  ASSERT_EQ(seven({"-psecret", "-mhe=on", "../hidden.7z", "a.txt"}), 0);

  auto bcj2 = unpack(ArchiveFormat::SevenZ, dir / "bcj2.7z", dir / "o1");
  ASSERT_TRUE(bcj2.status) << bcj2.status.error().text();
  // BCJ2 splits its input into several streams that have to be joined again, so comparing all 300
  // KiB checks more than that the archive opens.
  EXPECT_EQ(read_file(dir / "o1/prog.exe"), program);

  auto lzma = unpack(ArchiveFormat::SevenZ, dir / "lzma.7z", dir / "o2");
  ASSERT_TRUE(lzma.status) << lzma.status.error().text();
  EXPECT_EQ(read_file(dir / "o2/a.txt"), "hello");

  auto links = unpack(ArchiveFormat::SevenZ, dir / "links.7z", dir / "o3");
  ASSERT_TRUE(links.status) << links.status.error().text();
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "o3/link")));
  EXPECT_EQ(read_file(dir / "o3/link"), "a.txt");

  for (const char* name : {"locked.7z", "hidden.7z"}) {
    // Each archive gets its own destination, so leftovers of the first cannot affect the second.
    auto locked = unpack(ArchiveFormat::SevenZ, dir / name, dir / "o4" / name);
    ASSERT_FALSE(locked.status) << name;
    EXPECT_FALSE(locked.message().empty()) << name;
  }
}

}  // namespace

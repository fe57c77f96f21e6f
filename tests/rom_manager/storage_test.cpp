/*
 * Runs the storage functions on real files in temporary folders and checks both the returned
 * result and what is left on disk. The tests follow a game file's life: finding the files that
 * belong to it, copying them through a temporary sibling, taking them into the data folder,
 * fingerprinting their contents, and checking or removing managed folders. Progress callbacks do
 * double duty, recording what was reported and setting the cancel flag or blocking a destination
 * at a precise moment. Failure tests therefore end by listing the folder, where leftovers would
 * show.
 */
#include "rom_manager/storage.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace fs = std::filesystem;
namespace storage = rom_manager::storage;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// POSIX leaves this declaration to the program; sha256sum() hands it to the child process as its
// environment.
extern char** environ;

namespace {

// Shared by the calls that are not about cancelling; being const, it cannot be set by one test and
// disturb the next.
const std::atomic<bool> NOT_CANCELLED{false};

// Every entry below `folder`, relative to it, sorted; symbolic links are
// listed, not entered.
std::vector<std::string> tree(const fs::path& folder) {
  std::vector<std::string> out;
  // With an error code the iterator does not throw: a missing folder gives an empty list, and an
  // error on the way ends the loop.
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::end(it);
       it.increment(ec))
    out.push_back(fs::relative(it->path(), folder).string());
  // Directory order is unspecified, so the expected lists are written in sorted byte order.
  std::sort(out.begin(), out.end());
  return out;
}

// Looks at the end of the relative path, at any depth. The length test keeps substr() from
// starting before the string.
bool any_temp_file(const fs::path& folder) {
  for (const auto& name : tree(folder))
    if (name.size() > 4 && name.substr(name.size() - 4) == ".tmp") return true;
  return false;
}

// Seed 7 gives 7, 138, 13 and so on. Since 131 is odd, the sequence runs through all 256 byte
// values before it repeats, and another seed shifts every byte.
std::string pattern_bytes(size_t size, unsigned seed) {
  std::string out(size, '\0');
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + seed) & 0xff);
  return out;
}

// Tells a file left alone from one replaced by an equal copy: renaming a temporary file into place
// brings a new inode. lstat() looks at a link itself, and 0 stands for a failed call.
ino_t inode_of(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_ino;
}

// sha256sum's hexadecimal digest of a file: an independent computation.
std::string sha256sum(const fs::path& file, const fs::path& scratch) {
  // `scratch` is just a name prefix; the digest goes to that name plus ".sum".
  fs::path out = scratch.string() + ".sum";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 1 is the child's standard output, so no pipe has to be read.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // argv needs writable char pointers, hence the two local strings, which must outlive the spawn
  // call.
  std::string program = "sha256sum";
  std::string argument = file.string();
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "sha256sum", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  // Returns an empty string when the program cannot be started. The caller asserts a length of 64,
  // which catches this as well as an empty output file.
  if (rc != 0) return "";
  int status = 0;
  waitpid(pid, &status, 0);
  // The digest is the first 64 characters of the line; the file name comes after it.
  return read_file(out).substr(0, 64);
}

// "2f" becomes the single byte 0x2F. An odd last digit is dropped, and std::stoi throws on a pair
// that does not start with a hexadecimal digit.
std::string unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace

// ---------------------------------------------------------------- copying

TEST(StorageCopyFile, CopiesInChunksThroughATemporarySibling) {
  TempDir tmp;
  // Two and a half mebibytes: two full chunks of 1048576 bytes and a shorter last one, so the
  // progress list has a start, two full steps and an end at 2621440.
  const std::string bytes = pattern_bytes(2 * 1024 * 1024 + 512 * 1024, 7);
  write_file(tmp / "src/game.bin", bytes);
  std::vector<uint64_t> seen;
  auto progress = [&](const fs::path& source, uint64_t copied, uint64_t size) {
    EXPECT_EQ(source, tmp / "src/game.bin");
    EXPECT_EQ(size, bytes.size());
    seen.push_back(copied);
  };
  ASSERT_TRUE(
      storage::copy_file_into(tmp / "src/game.bin", tmp / "a/b/game.bin", NOT_CANCELLED, progress));
  EXPECT_EQ(read_file(tmp / "a/b/game.bin"), bytes);
  // The missing parent folders were made, and no temporary file is left beside the copy.
  EXPECT_EQ(tree(tmp / "a"), (std::vector<std::string>{"b", "b/game.bin"}));
  EXPECT_EQ(seen, (std::vector<uint64_t>{0, 1048576, 2097152, bytes.size()}));
}

TEST(StorageCopyFile, OntoItselfTouchesNothing) {
  TempDir tmp;
  write_file(tmp / "game.nes", "rom");
  ino_t before = inode_of(tmp / "game.nes");
  // The extra "." spells the same file differently, so comparing the path strings would not be
  // enough to notice it.
  ASSERT_TRUE(
      storage::copy_file_into(tmp / "game.nes", tmp.path() / "." / "game.nes", NOT_CANCELLED));
  // The same inode shows that the file was not rewritten through a temporary sibling and a rename.
  EXPECT_EQ(inode_of(tmp / "game.nes"), before);
  EXPECT_EQ(read_file(tmp / "game.nes"), "rom");
  EXPECT_EQ(tree(tmp.path()), std::vector<std::string>{"game.nes"});
}

TEST(StorageCopyFile, CancelKeepsTheOldDestinationAndLeavesNoTemporaryFile) {
  TempDir tmp;
  write_file(tmp / "game.bin", pattern_bytes(3 * 1024 * 1024, 1));
  write_file(tmp / "out/game.bin", "old complete copy");

  // Already set: nothing is read.
  std::atomic<bool> cancel{true};
  auto r = storage::copy_file_into(tmp / "game.bin", tmp / "out/game.bin", cancel);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, io::ErrorKind::Interrupted);
  EXPECT_EQ(r.error().message, "cancelled");

  // Set after the first chunk: the next test of the flag stops the copy.
  cancel = false;
  // The source has three chunks, so the flag is set with two of them still to copy.
  r = storage::copy_file_into(tmp / "game.bin", tmp / "out/game.bin", cancel,
                              [&](const fs::path&, uint64_t copied, uint64_t) {
                                if (copied > 0) cancel = true;
                              });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "cancelled");
  // The old copy survives because the new bytes go to a temporary file first and replace the
  // destination only once complete.
  EXPECT_EQ(read_file(tmp / "out/game.bin"), "old complete copy");
  EXPECT_EQ(tree(tmp / "out"), std::vector<std::string>{"game.bin"});
}

TEST(StorageCopyFile, FailuresLeaveNoTemporaryFile) {
  TempDir tmp;
  write_file(tmp / "game.bin", "data");
  // The inner folder keeps the blocking folder from being empty, so it cannot be replaced or
  // removed by a plain call.
  fs::create_directories(tmp / "out/game.bin/inner");

  // A folder in the destination's place: the rename fails, the folder stays.
  auto r = storage::copy_file_into(tmp / "game.bin", tmp / "out/game.bin", NOT_CANCELLED);
  ASSERT_FALSE(r);
  // The failure comes from the operating system, and its error number has to reach the caller.
  EXPECT_NE(r.error().os_code, 0);
  EXPECT_TRUE(fs::is_directory(tmp / "out/game.bin/inner"));
  EXPECT_FALSE(any_temp_file(tmp / "out"));

  // Here the source is the problem: neither a destination nor a temporary file may remain.
  r = storage::copy_file_into(tmp / "missing.bin", tmp / "out/copy.bin", NOT_CANCELLED);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, io::ErrorKind::NotFound);
  EXPECT_FALSE(fs::exists(tmp / "out/copy.bin"));
  EXPECT_FALSE(any_temp_file(tmp / "out"));
}

// ---------------------------------------------------------------- bundles

TEST(StorageBundle, BinWithAndWithoutSheetAndMdfWithSheet) {
  TempDir tmp;
  write_file(tmp / "solo.bin", "x");
  // The upper-case extension checks that the game's own extension is matched without regard to
  // case, while the sheet is found as "disc.cue".
  write_file(tmp / "disc.BIN", "x");
  write_file(tmp / "disc.cue", "FILE \"disc.BIN\" BINARY\n");
  write_file(tmp / "image.mdf", "x");
  write_file(tmp / "image.mds", "x");
  write_file(tmp / ".bin", "x");
  // Present so that a wrong reading of ".bin" as an empty name with an extension would find a
  // sheet and fail the row.
  write_file(tmp / ".cue", "x");
  fs::create_directories(tmp / "folder.cue");
  write_file(tmp / "folder.bin", "x");

  struct Case {
    fs::path game;
    std::vector<fs::path> bundle;
  } cases[] = {
      {tmp / "solo.bin", {tmp / "solo.bin"}},
      {tmp / "disc.BIN", {tmp / "disc.BIN", tmp / "disc.cue"}},
      {tmp / "image.mdf", {tmp / "image.mdf", tmp / "image.mds"}},
      {tmp / ".bin", {tmp / ".bin"}},              // a leading dot is no extension
      {tmp / "folder.bin", {tmp / "folder.bin"}},  // the sheet must be a regular file
      {"relative.nes", {"relative.nes"}},          // a bare name lies in the current folder
  };
  // The order counts: the game file comes first and its sheet second.
  for (const auto& c : cases) {
    auto r = storage::rom_bundle_files(c.game);
    ASSERT_TRUE(r) << c.game << ": " << r.error().message;
    EXPECT_EQ(*r, c.bundle) << c.game;
  }

  // Neither path names a file inside a folder, so there is nowhere to look for companions.
  for (const char* rootless : {"/", ""}) {
    auto r = storage::rom_bundle_files(rootless);
    ASSERT_FALSE(r) << rootless;
    EXPECT_EQ(r.error().kind, io::ErrorKind::InvalidInput);
    EXPECT_EQ(r.error().message, "missing parent");
  }
}

// The first line gives the number of tracks; in the lines after it the fifth field is the file
// name.
const std::string GDI_SHEET =
    "3\n1 0 4 2352 track01.bin 0\n2 756 0 2352 track02.raw 0\n3 45000 4 2352 track03.bin 0\n";

// A sheet comes first in its bundle, followed by its tracks. CUE and GDI tracks keep the order of
// the sheet, and "Track 1.bin", listed twice, is taken once. An MDS sheet is matched by file name
// instead: "game.MDF" differs in case and "Game (Track 2).mdf" adds a track number, and both
// belong to it, while "Other.mdf" does not.
TEST(StorageBundle, SheetsBringTheirTracks) {
  TempDir tmp;
  write_file(tmp / "cue/disc.cue",
             "FILE \"Track 1.bin\" BINARY\nFILE \"sub/Track 2.bin\" BINARY\n"
             "FILE \"Track 1.bin\" BINARY\n");
  write_file(tmp / "cue/Track 1.bin", "1");
  write_file(tmp / "cue/sub/Track 2.bin", "2");
  write_file(tmp / "gdi/disc.gdi", GDI_SHEET);
  for (const char* track : {"track01.bin", "track02.raw", "track03.bin"})
    write_file(tmp / "gdi" / track, track);
  write_file(tmp / "mds/Game.mds", "sheet");
  write_file(tmp / "mds/game.MDF", "1");
  write_file(tmp / "mds/Game (Track 2).mdf", "2");
  write_file(tmp / "mds/Other.mdf", "x");
  fs::create_directories(tmp / "mds/game (track 3).mdf");  // not a regular file

  auto cue = storage::rom_bundle_files(tmp / "cue/disc.cue");
  ASSERT_TRUE(cue) << cue.error().message;
  EXPECT_EQ(*cue, (std::vector<fs::path>{tmp / "cue/disc.cue", tmp / "cue/Track 1.bin",
                                         tmp / "cue/sub/Track 2.bin"}));
  auto gdi = storage::rom_bundle_files(tmp / "gdi/disc.gdi");
  ASSERT_TRUE(gdi) << gdi.error().message;
  EXPECT_EQ(*gdi, (std::vector<fs::path>{tmp / "gdi/disc.gdi", tmp / "gdi/track01.bin",
                                         tmp / "gdi/track02.raw", tmp / "gdi/track03.bin"}));
  auto mds = storage::rom_bundle_files(tmp / "mds/Game.mds");
  ASSERT_TRUE(mds) << mds.error().message;
  ASSERT_EQ(mds->size(), 3u);
  EXPECT_EQ(mds->front(), tmp / "mds/Game.mds");
  // The test fixes the sheet's place but not the order of the images, so they are sorted before
  // comparing. Upper-case "G" sorts before "g".
  std::vector<fs::path> images(mds->begin() + 1, mds->end());
  std::sort(images.begin(), images.end());
  EXPECT_EQ(images, (std::vector<fs::path>{tmp / "mds/Game (Track 2).mdf", tmp / "mds/game.MDF"}));
}

// Each row breaks a sheet in a different way. A missing track is named in the message, so the
// first row must report the second track and not the one that exists. In the "link" and "climb"
// rows the target file does exist: the refusal is about where the track leads, not about a missing
// file.
TEST(StorageBundle, SheetFailures) {
  TempDir tmp;
  write_file(tmp / "missing/disc.cue",
             "FILE \"Track 1.bin\" BINARY\nFILE \"Track 2.bin\" BINARY\n");
  write_file(tmp / "missing/Track 1.bin", "1");
  write_file(tmp / "empty/disc.cue", "REM nothing here\n");
  write_file(tmp / "outside/secret.bin", "not yours");
  write_file(tmp / "link/disc.cue", "FILE \"track.bin\" BINARY\n");
  fs::create_symlink(tmp / "outside/secret.bin", tmp / "link/track.bin");
  write_file(tmp / "climb/disc.cue", "FILE \"../outside/secret.bin\" BINARY\n");
  write_file(tmp / "gdi/disc.gdi", GDI_SHEET);
  write_file(tmp / "gdi/track01.bin", "1");
  write_file(tmp / "gdi/track02.raw", "2");
  write_file(tmp / "mds/alone.mds", "sheet");
  // An image with an unrelated name must not be taken as the track of "alone.mds".
  write_file(tmp / "mds/other.mdf", "x");

  struct Case {
    fs::path game;
    io::ErrorKind kind;
    std::string message;
  } cases[] = {
      {tmp / "missing/disc.cue", io::ErrorKind::NotFound, "missing track Track 2.bin"},
      {tmp / "empty/disc.cue", io::ErrorKind::Other, "no tracks listed in CUE sheet"},
      {tmp / "link/disc.cue", io::ErrorKind::InvalidData, "invalid CUE track name"},
      {tmp / "climb/disc.cue", io::ErrorKind::InvalidData, "invalid CUE track name"},
      {tmp / "nowhere/disc.cue", io::ErrorKind::NotFound, ""},
      {tmp / "gdi/disc.gdi", io::ErrorKind::NotFound, "missing GDI track track03.bin"},
      {tmp / "mds/alone.mds", io::ErrorKind::Other, "missing MDF track"},
  };
  for (const auto& c : cases) {
    auto r = storage::rom_bundle_files(c.game);
    ASSERT_FALSE(r) << c.game;
    EXPECT_EQ(r.error().kind, c.kind) << c.game << ": " << r.error().message;
    // An empty message in the table means that just the kind is compared, as for the sheet that
    // does not exist.
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().message, c.message) << c.game;
    }
  }
}

// Doubled slashes, "." parts and a trailing slash make no difference, so two of the three calls
// meet an entry that is already there or soon is. The first spelling stays in the list. The
// standard path comparison would treat these spellings as different.
TEST(StorageBundle, PushUniqueComparesPartByPart) {
  std::vector<fs::path> list{"/d/game.cue"};
  storage::push_unique(list, "/d//./game.cue");
  storage::push_unique(list, "/d/track.bin");
  storage::push_unique(list, "/d/track.bin/");
  EXPECT_EQ(list, (std::vector<fs::path>{"/d/game.cue", "/d/track.bin"}));
}

TEST(StorageCopyBundle, CopiesSheetAndGameIntoTheGameFolder) {
  TempDir tmp;
  write_file(tmp / "in/disc.bin", pattern_bytes(1500000, 3));
  write_file(tmp / "in/disc.cue", "FILE \"disc.bin\" BINARY\n");
  std::vector<fs::path> order;
  auto r = storage::copy_bundle(tmp / "in/disc.bin", tmp / "data/roms/abc", NOT_CANCELLED,
                                [&](const fs::path& source, uint64_t copied, uint64_t) {
                                  // A report with 0 bytes copied marks the start of a file, which
                                  // makes the list the order of copying.
                                  if (copied == 0) order.push_back(source);
                                });
  ASSERT_TRUE(r) << r.error().message;
  // The result is the new path of the game file that was asked for, not that of its sheet.
  EXPECT_EQ(*r, tmp / "data/roms/abc/disc.bin");
  // The game file goes last, so a half-copied bundle never looks complete.
  EXPECT_EQ(order, (std::vector<fs::path>{tmp / "in/disc.cue", tmp / "in/disc.bin"}));
  EXPECT_EQ(tree(tmp / "data/roms/abc"), (std::vector<std::string>{"disc.bin", "disc.cue"}));
  EXPECT_EQ(read_file(*r), read_file(tmp / "in/disc.bin"));
}

TEST(StorageCopyBundle, AFailureHalfWayLeavesNothingOfANewFolder) {
  TempDir tmp;
  write_file(tmp / "in/disc.bin", "track");
  write_file(tmp / "in/disc.cue", "sheet");
  const fs::path dest = tmp / "data/roms/abc";

  // Once the sheet is in place, a folder appears where the game file goes.
  auto block_game = [&](const fs::path& source, uint64_t copied, uint64_t size) {
    // The 5-byte sheet is reported with 0 of 5 first and 5 of 5 at the end; the equality picks the
    // end. The new folder then makes the rename of the game file fail.
    if (source.extension() == ".cue" && copied == size) fs::create_directories(dest / "disc.bin");
  };
  auto r = storage::copy_bundle(tmp / "in/disc.bin", dest, NOT_CANCELLED, block_game);
  ASSERT_FALSE(r);
  // The cleanup takes the sheet already copied and the blocking folder too, because the
  // destination did not exist before the call. Its parent "roms" stays.
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_TRUE(fs::is_directory(tmp / "data/roms"));

  std::atomic<bool> cancel{false};
  auto cancel_on_game = [&](const fs::path& source, uint64_t, uint64_t) {
    if (source.extension() == ".bin") cancel = true;
  };
  // `dest` is gone after the first failure, so this call again starts with a new folder. The flag
  // is set at the first report for the game file, after the sheet is complete.
  r = storage::copy_bundle(tmp / "in/disc.bin", dest, cancel, cancel_on_game);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, io::ErrorKind::Interrupted);
  EXPECT_EQ(r.error().message, "cancelled");
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_EQ(tree(tmp / "data"), std::vector<std::string>{"roms"});
}

// The opposite of a new folder: what was there before the call must survive a failure. The old
// track remains because its replacement was cancelled, the new sheet remains because it was
// finished, and the unrelated notes are not touched.
TEST(StorageCopyBundle, AFailureKeepsAFolderThatExistedAndItsCompleteFiles) {
  TempDir tmp;
  write_file(tmp / "in/disc.bin", "new track");
  write_file(tmp / "in/disc.cue", "new sheet");
  const fs::path dest = tmp / "data/roms/abc";
  write_file(dest / "disc.bin", "old track");
  write_file(dest / "notes.txt", "keep");

  std::atomic<bool> cancel{false};
  auto r = storage::copy_bundle(tmp / "in/disc.bin", dest, cancel,
                                [&](const fs::path& source, uint64_t, uint64_t) {
                                  if (source.extension() == ".bin") cancel = true;
                                });
  ASSERT_FALSE(r);
  EXPECT_EQ(tree(dest), (std::vector<std::string>{"disc.bin", "disc.cue", "notes.txt"}));
  EXPECT_EQ(read_file(dest / "disc.bin"), "old track");
  EXPECT_EQ(read_file(dest / "disc.cue"), "new sheet");
}

TEST(StorageCopyBundle, DestinationNamesAreUtf8) {
  TempDir tmp;
  // Byte E9 followed by a space is not valid UTF-8. The copy gets U+FFFD in its place, which is EF
  // BF BD in UTF-8.
  const std::string raw = "Caf\xe9 Racer";
  write_file(tmp / "in" / (raw + ".bin"), "track");
  write_file(tmp / "in" / (raw + ".cue"), "sheet");
  auto r = storage::copy_bundle(tmp / "in" / (raw + ".bin"), tmp / "dest", NOT_CANCELLED);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, tmp / "dest/Caf\xef\xbf\xbd Racer.bin");
  // Game and sheet names are converted alike, so they still share a stem and are found as a pair
  // later.
  EXPECT_EQ(tree(tmp / "dest"),
            (std::vector<std::string>{"Caf\xef\xbf\xbd Racer.bin", "Caf\xef\xbf\xbd Racer.cue"}));
  EXPECT_EQ(read_file(*r), "track");
}

// Files already below "imports" or "roms" are returned unchanged, even when the given ID differs
// from the folder they lie in. Others end up in "roms" under the ID, which is the folder name the
// later checks look for.
TEST(StorageIngest, ManagedFilesStayAndOthersAreCopiedIntoTheirGameFolder) {
  TempDir tmp;
  const fs::path data = tmp / "data";
  write_file(data / "imports/pack/game.gba", "gba");
  write_file(data / "roms/old/game.nes", "nes");
  write_file(tmp / "outside/game.sfc", "sfc");

  auto r =
      storage::ingest_rom_cancellable(data / "imports/pack/game.gba", data, "id1", NOT_CANCELLED);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, data / "imports/pack/game.gba");
  r = storage::ingest_rom_cancellable(data / "roms/old/game.nes", data, "id2", NOT_CANCELLED);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, data / "roms/old/game.nes");
  // No game folder may be created for a file that stays where it is.
  EXPECT_FALSE(fs::exists(data / "roms/id1"));
  EXPECT_FALSE(fs::exists(data / "roms/id2"));

  // ".." after the managed folder climbs out of it: not managed, so copied.
  r = storage::ingest_rom_cancellable(data / "imports/../../outside/game.sfc", data, "id3",
                                      NOT_CANCELLED);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, data / "roms/id3/game.sfc");
  EXPECT_EQ(read_file(*r), "sfc");

  // Unpacked under a name that is not UTF-8: the collection could not store
  // that path, so the game gets a copy under a UTF-8 name.
  write_file(data / "imports/pack/Caf\xe9.gba", "gba2");
  r = storage::ingest_rom_cancellable(data / "imports/pack/Caf\xe9.gba", data, "id4",
                                      NOT_CANCELLED);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, data / "roms/id4/Caf\xef\xbf\xbd.gba");
  EXPECT_EQ(read_file(*r), "gba2");
}

TEST(StorageCopyBundle, CancellingDuringTheSecondTrackLeavesNothingBehind) {
  TempDir tmp;
  write_file(tmp / "in/disc.gdi", GDI_SHEET);
  write_file(tmp / "in/track01.bin", "1");
  // Large enough for three chunks, so the cancel can strike after the first one, in the middle of
  // this track.
  write_file(tmp / "in/track02.raw", pattern_bytes(3 * 1024 * 1024, 2));
  write_file(tmp / "in/track03.bin", "3");
  const fs::path dest = tmp / "data/roms/abc";
  std::atomic<bool> cancel{false};
  std::vector<std::string> started;
  auto r = storage::copy_bundle(tmp / "in/disc.gdi", dest, cancel,
                                [&](const fs::path& source, uint64_t copied, uint64_t) {
                                  if (copied == 0) started.push_back(source.filename().string());
                                  if (source.filename() == "track02.raw" && copied > 0)
                                    cancel = true;
                                });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, io::ErrorKind::Interrupted);
  // The bundle is copied from its end: track 3, track 2, track 1 and then the sheet. Track 1 and
  // the sheet were not started.
  EXPECT_EQ(started, (std::vector<std::string>{"track03.bin", "track02.raw"}));
  // symlink_status() does not follow links, so even a dangling link in this place would count as a
  // leftover. The finished copy of track 3 is gone with the folder.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dest)));
  EXPECT_FALSE(any_temp_file(tmp / "data"));

  // Without the cancel: the whole disc, the sheet last.
  cancel = false;
  // `started` still holds the names from the cancelled run, and `cancel` is reset for the same
  // reason.
  started.clear();
  r = storage::copy_bundle(tmp / "in/disc.gdi", dest, cancel,
                           [&](const fs::path& source, uint64_t copied, uint64_t) {
                             if (copied == 0) started.push_back(source.filename().string());
                           });
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, dest / "disc.gdi");
  EXPECT_EQ(started.back(), "disc.gdi");
  EXPECT_EQ(tree(dest),
            (std::vector<std::string>{"disc.gdi", "track01.bin", "track02.raw", "track03.bin"}));
}

// A sheet below "imports" is copied although a single file in the same place would stay, and its
// track goes with it.
TEST(StorageIngest, SheetsAreAlwaysCopiedWithTheirTracks) {
  TempDir tmp;
  const fs::path data = tmp / "data";
  write_file(data / "imports/pack/disc/game.cue", "FILE \"game.bin\" BINARY\n");
  write_file(data / "imports/pack/disc/game.bin", "track");
  auto r = storage::ingest_rom_cancellable(data / "imports/pack/disc/game.cue", data, "id1",
                                           NOT_CANCELLED);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, data / "roms/id1/game.cue");
  EXPECT_EQ(tree(data / "roms/id1"), (std::vector<std::string>{"game.bin", "game.cue"}));

  // A managed sheet in its own folder: every file is its own destination.
  const ino_t before = inode_of(data / "roms/id1/game.bin");
  // The same ID makes source and destination equal for both files. Copying must then leave them
  // alone, which the unchanged inode of the track shows.
  r = storage::ingest_rom_cancellable(data / "roms/id1/game.cue", data, "id1", NOT_CANCELLED);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, data / "roms/id1/game.cue");
  EXPECT_EQ(inode_of(data / "roms/id1/game.bin"), before);
  EXPECT_FALSE(any_temp_file(data));
}

TEST(StorageIngest, UnsafeIdsAreRefusedBeforeAnythingIsCreated) {
  TempDir tmp;
  const fs::path data = tmp / "data";
  write_file(tmp / "game.sfc", "sfc");
  fs::create_directories(data / "roms");
  // Used as a folder name, "" and "." would mean "roms" itself and ".." the data folder, while "/"
  // would replace the whole path. The space and the dot in "a b" and "a.b" are refused as well.
  for (const char* id : {"", ".", "..", "../x", "a/b", "a b", "a.b", "/"}) {
    auto r = storage::ingest_rom_cancellable(tmp / "game.sfc", data, id, NOT_CANCELLED);
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error().kind, io::ErrorKind::Other) << id;
    EXPECT_EQ(r.error().message, "unsafe game ID") << id;
  }
  // Lists the whole temporary folder, so a folder created before the ID was tested would show up
  // here.
  EXPECT_EQ(tree(tmp.path()), (std::vector<std::string>{"data", "data/roms", "game.sfc"}));
  EXPECT_TRUE(storage::is_safe_game_id("a59b1530bb2d4043"));
  EXPECT_TRUE(storage::is_safe_game_id("Arcade-set_2"));
}

// ------------------------------------------------------------ fingerprints

TEST(StorageFingerprint, KnownVectorsAndAnIndependentCrossCheck) {
  TempDir tmp;
  write_file(tmp / "empty.nes", "");
  write_file(tmp / "abc.nes", "abc");
  write_file(tmp / "pair.bin", "abc");
  write_file(tmp / "pair.cue", "");
  // "abc.nes" and "pair.bin" have the same contents, but the second has a sheet beside it. The
  // sheet is empty and still changes the fingerprint.
  struct Case {
    const char* game;
    const char* fingerprint;
  } cases[] = {
      {"empty.nes", "69eaf65ef33f7497702051c0158dc2922d8b45d22faf47078698bbddf2e66a95"},
      {"abc.nes", "45bfe228a42e97a3a0e6e50a8103bede08377fc42649dbaea381823086be6127"},
      {"pair.bin", "38bfd2d8ba4efe66f6d797e0a71eff9880a73e436402cf99104b65b00fdfb7c2"},
  };
  for (const auto& c : cases) {
    auto r = storage::content_fingerprint(tmp / c.game);
    ASSERT_TRUE(r) << c.game << ": " << r.error().message;
    EXPECT_EQ(*r, c.fingerprint) << c.game;
  }

  // One file: SHA-256 of 01 00 00 00 00 00 00 00 followed by the file's raw
  // SHA-256, both computed by sha256sum.
  const std::string content = pattern_bytes(300000, 9);
  write_file(tmp / "game.gb", content);
  std::string inner = sha256sum(tmp / "game.gb", tmp / "inner");
  ASSERT_EQ(inner.size(), 64u);
  // The explicit length keeps the zero bytes, which would otherwise end the string. With the 32
  // raw digest bytes the blob is 40 bytes long; hashing the 64 hexadecimal characters instead
  // would give another result.
  write_file(tmp / "outer.blob", std::string("\x01\0\0\0\0\0\0\0", 8) + unhex(inner));
  std::string outer = sha256sum(tmp / "outer.blob", tmp / "outer");
  ASSERT_EQ(outer.size(), 64u);
  EXPECT_EQ(storage::content_fingerprint(tmp / "game.gb").value(), outer);
}

TEST(StorageFingerprint, DependsOnContentsNotNames) {
  TempDir tmp;
  write_file(tmp / "a/Game (USA).bin", "track data");
  write_file(tmp / "a/Game (USA).cue", "FILE \"Game (USA).bin\" BINARY\n");
  write_file(tmp / "b/other.bin", "track data");
  write_file(tmp / "b/other.cue", "FILE \"Game (USA).bin\" BINARY\n");
  auto first = storage::content_fingerprint(tmp / "a/Game (USA).bin");
  ASSERT_TRUE(first);
  // The copied sheet names a file that folder "b" does not have. That does no harm: for a .bin
  // game the sheet is found by the game's own name, and the sheet counts as bytes.
  EXPECT_EQ(storage::content_fingerprint(tmp / "b/other.bin").value(), *first);
  // The sheet's own bytes count.
  write_file(tmp / "b/other.cue", "FILE \"other.bin\" BINARY\n");
  EXPECT_NE(storage::content_fingerprint(tmp / "b/other.bin").value(), *first);
  // Two files with swapped contents: the digests are sorted, so no change.
  write_file(tmp / "c/x.mdf", "one");
  write_file(tmp / "c/x.mds", "two");
  write_file(tmp / "d/x.mdf", "two");
  write_file(tmp / "d/x.mds", "one");
  EXPECT_EQ(storage::content_fingerprint(tmp / "c/x.mdf").value(),
            storage::content_fingerprint(tmp / "d/x.mdf").value());

  // A sheet game: swapping two tracks' contents changes nothing; editing the
  // sheet's text does.
  const std::string sheet = "FILE \"a.bin\" BINARY\nFILE \"b.bin\" BINARY\n";
  // Here the sheet is the game, so its tracks are found by reading it, and both names in it must
  // exist in the folder.
  write_file(tmp / "e/disc.cue", sheet);
  write_file(tmp / "e/a.bin", "audio");
  write_file(tmp / "e/b.bin", "data");
  write_file(tmp / "f/disc.cue", sheet);
  write_file(tmp / "f/a.bin", "data");
  write_file(tmp / "f/b.bin", "audio");
  const std::string sheet_game = storage::content_fingerprint(tmp / "e/disc.cue").value();
  EXPECT_EQ(storage::content_fingerprint(tmp / "f/disc.cue").value(), sheet_game);
  write_file(tmp / "f/disc.cue", "FILE \"b.bin\" BINARY\nFILE \"a.bin\" BINARY\n");
  // The tracks are the same as before; just the order of the two lines in the sheet differs, so
  // the change comes from the sheet's own digest.
  EXPECT_NE(storage::content_fingerprint(tmp / "f/disc.cue").value(), sheet_game);

  // A single file renamed keeps its fingerprint.
  write_file(tmp / "g/first name.nes", "rom");
  const std::string single = storage::content_fingerprint(tmp / "g/first name.nes").value();
  fs::rename(tmp / "g/first name.nes", tmp / "g/other.nes");
  // Both the name and the path are left out of the hash, so a moved game can be recognised.
  EXPECT_EQ(storage::content_fingerprint(tmp / "g/other.nes").value(), single);
}

// Reports come at 0, after each 524288 bytes and at the end of a file. The first file is exactly
// two steps long, so its last step and its end give the same numbers twice. The 100-byte sheet
// reaches no step and has a start and an end.
TEST(StorageFingerprint, ProgressAtStartEveryHalfMebibyteAndEnd) {
  TempDir tmp;
  write_file(tmp / "big.bin", pattern_bytes(1024 * 1024, 5));
  write_file(tmp / "big.cue", pattern_bytes(100, 6));
  // `hashed` and `size` refer to the current file, `fraction` to the bundle as a whole.
  struct Report {
    std::string label;
    uint64_t hashed, size;
    float fraction;
  };
  std::vector<Report> reports;
  auto r = storage::content_fingerprint_with_progress(
      tmp / "big.bin",
      [&](const std::string& label, uint64_t hashed, uint64_t size, float fraction) {
        reports.push_back({label, hashed, size, fraction});
      },
      NOT_CANCELLED);
  ASSERT_TRUE(r);
  // A double, so that the divisions below are not integer divisions. At the first step the
  // fraction is 524288 / 1048676, about 0.49995, and not one half, because the sheet counts too.
  const double total = 1024 * 1024 + 100;
  std::vector<std::tuple<std::string, uint64_t, uint64_t>> seen;
  for (const auto& report : reports) seen.emplace_back(report.label, report.hashed, report.size);
  using T = std::tuple<std::string, uint64_t, uint64_t>;
  EXPECT_EQ(seen, (std::vector<T>{{"big.bin", 0, 1048576},
                                  {"big.bin", 524288, 1048576},
                                  {"big.bin", 1048576, 1048576},
                                  {"big.bin", 1048576, 1048576},
                                  {"big.cue", 0, 100},
                                  {"big.cue", 100, 100}}));
  // Stops the test before the indexing below could run past the end.
  ASSERT_EQ(reports.size(), 6u);
  EXPECT_FLOAT_EQ(reports[0].fraction, 0.0f);
  EXPECT_FLOAT_EQ(reports[1].fraction, static_cast<float>(524288 / total));
  // The sheet starts at 0 of its own bytes, but the fraction carries on from the finished first
  // file.
  EXPECT_FLOAT_EQ(reports[4].fraction, static_cast<float>(1048576 / total));
  EXPECT_FLOAT_EQ(reports[5].fraction, 1.0f);
}

TEST(StorageFingerprint, LabelAndCancel) {
  TempDir tmp;
  write_file(tmp / "Caf\xe9.nes", "x");
  write_file(tmp / "empty.nes", "");
  std::vector<std::string> labels;
  std::vector<float> fractions;
  auto collect = [&](const std::string& label, uint64_t, uint64_t, float fraction) {
    labels.push_back(label);
    fractions.push_back(fraction);
  };
  ASSERT_TRUE(
      storage::content_fingerprint_with_progress(tmp / "Caf\xe9.nes", collect, NOT_CANCELLED));
  // A name that is not valid UTF-8 is replaced by the label "ROM". The one-byte file gives two
  // reports, at its start and its end.
  EXPECT_EQ(labels, (std::vector<std::string>{"ROM", "ROM"}));
  // Nothing to hash: the fraction stays 0.
  fractions.clear();
  ASSERT_TRUE(
      storage::content_fingerprint_with_progress(tmp / "empty.nes", collect, NOT_CANCELLED));
  // The total is 0 bytes, so a plain division would give no usable number.
  EXPECT_EQ(fractions, (std::vector<float>{0.0f, 0.0f}));

  std::atomic<bool> cancel{true};
  labels.clear();
  auto r = storage::content_fingerprint_with_progress(tmp / "empty.nes", collect, cancel);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, io::ErrorKind::Interrupted);
  EXPECT_EQ(r.error().message, "cancelled");
  // The report at the start comes before the flag is looked at, so one label arrives even when the
  // flag was set beforehand.
  EXPECT_EQ(labels, std::vector<std::string>{"empty.nes"});

  r = storage::content_fingerprint(tmp / "missing.nes");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, io::ErrorKind::NotFound);
}

// ------------------------------------------------- managed paths, deletion

TEST(StorageManagedPath, PlainNamesBelowRomsOrImports) {
  // None of these files is created by the test: the answer comes from the parts of the path.
  // "romsx" shows that whole names are compared and not a text prefix, and "roms/abc/../../bios"
  // that a path which starts in a managed folder may still leave it. Doubled slashes and "." make
  // no difference, and "roms" itself counts as managed.
  const fs::path data = "/home/u/.local/share/cartvale";
  struct Case {
    fs::path path;
    bool managed;
  } cases[] = {
      {data / "roms/abc/game.nes", true},
      {data / "imports/pack/game.gba", true},
      {data / "roms", true},
      {"/home/u/.local/share/cartvale//roms/./abc/game.nes", true},
      {data / "imports/../../x", false},
      {data / "roms/abc/../../bios/x.bin", false},
      {data / "saves/abc/game.srm", false},
      {data / "romsx/game.nes", false},
      {"/elsewhere/roms/game.nes", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(storage::is_managed_path(data, c.path), c.managed) << c.path;
}

TEST(StorageCheckDirectory, RealFoldersOrNothingOnTheWay) {
  TempDir tmp;
  const fs::path root = tmp / "data";
  fs::create_directories(root / "roms/abc");
  write_file(root / "states/file", "x");
  fs::create_directories(tmp / "elsewhere");
  // "saves" is a link to a real folder, so a check that followed links would accept "saves/abc".
  fs::create_symlink(tmp / "elsewhere", root / "saves");

  // Parts that do not exist yet are accepted, at any depth, and so is the root itself.
  for (const fs::path& ok :
       {root / "roms/abc", root / "roms/missing/deeper", root / "none", root / "roms", root}) {
    auto r = storage::check_directory(root, ok);
    EXPECT_TRUE(r) << ok << ": " << r.error().message;
  }
  // A file in the way is refused, both as the last part and with more parts behind it. So is "..",
  // even where "roms/../roms/abc" would arrive at a real folder. The relative path and the one
  // outside the root fail because they do not start with the root.
  for (const fs::path& bad :
       {root / "states/file", root / "states/file/x", root / "saves/abc", root / "roms/../roms/abc",
        root / "roms/missing/../..", tmp / "elsewhere", fs::path("relative/roms")}) {
    auto r = storage::check_directory(root, bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind, io::ErrorKind::Other) << bad;
    EXPECT_EQ(r.error().message, "unsafe game folder") << bad;
  }
}

TEST(StoragePrune, RemovesEmptiedFoldersUpToTheManagedFolder) {
  TempDir tmp;
  const fs::path data = tmp / "data";
  fs::create_directories(data / "imports/pack/disc");
  fs::create_directories(data / "roms/abc");
  fs::create_directories(data / "roms/full/sub");
  write_file(data / "roms/full/keep.txt", "x");
  fs::create_directories(tmp / "outside/empty");

  // The argument is the path of a game file, which need not exist any more; pruning begins at its
  // parent. Here "disc" goes first, then "pack", which is empty by then, and "imports" stays
  // although it is empty too.
  storage::prune_empty_managed_ancestors(data, data / "imports/pack/disc/game.cue");
  storage::prune_empty_managed_ancestors(data, data / "roms/abc/game.nes");
  // "sub" is empty and goes; "full" still holds a file, which ends the climb.
  storage::prune_empty_managed_ancestors(data, data / "roms/full/sub/game.nes");
  // Climbing out with ".." prunes nothing.
  storage::prune_empty_managed_ancestors(data, data / "imports/../../outside/empty/game.nes");
  // The parent is the managed folder itself, so there is nothing to remove.
  storage::prune_empty_managed_ancestors(data, data / "roms/game.nes");
  EXPECT_EQ(tree(tmp.path()),
            (std::vector<std::string>{"data", "data/imports", "data/roms", "data/roms/full",
                                      "data/roms/full/keep.txt", "outside", "outside/empty"}));
}

TEST(StorageRemoveTree, NeverFollowsSymbolicLinks) {
  TempDir tmp;
  write_file(tmp / "outside/keep.txt", "keep");
  write_file(tmp / "victim/a/b/file.bin", "x");
  write_file(tmp / "victim/top.bin", "x");
  // Links to a folder, to a file and to nothing: a walk that entered the first would delete
  // "keep.txt".
  fs::create_symlink(tmp / "outside", tmp / "victim/a/dir-link");
  fs::create_symlink(tmp / "outside/keep.txt", tmp / "victim/a/b/file-link");
  fs::create_symlink(tmp / "nowhere", tmp / "victim/dangling");
  ASSERT_TRUE(storage::remove_tree(tmp / "victim"));
  // fs::exists() on the path alone would follow a link and call a dangling one missing, so the
  // entry itself is examined.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "victim")));
  EXPECT_EQ(read_file(tmp / "outside/keep.txt"), "keep");

  // A link in the folder's own place goes, its target stays.
  fs::create_symlink(tmp / "outside", tmp / "link");
  ASSERT_TRUE(storage::remove_tree(tmp / "link"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "link")));
  EXPECT_EQ(tree(tmp.path()), (std::vector<std::string>{"outside", "outside/keep.txt"}));

  // Removing what is not there counts as success, so a repeated deletion does not fail.
  EXPECT_TRUE(storage::remove_tree(tmp / "missing"));
}

TEST(StorageCheckGameFolders, IdsAndFolders) {
  TempDir tmp;
  const fs::path data = tmp / "data";
  fs::create_directories(tmp / "elsewhere");
  rom_manager::RomEntry entry;
  entry.path = data / "roms/abc/game.nes";

  // The ID is judged before the folders. The last one is a valid UTF-8 letter outside ASCII and is
  // refused too.
  for (const char* id : {"", ".", "..", "/", "a b", "a.b", "a/b", "\xc3\xa9"}) {
    entry.id = id;
    auto r = storage::check_game_folders(data, entry);
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error().kind, io::ErrorKind::Other);
    EXPECT_EQ(r.error().message, "unsafe game ID") << id;
  }

  // None of the folders exist yet: nothing to object to.
  entry.id = "abc";
  // Missing folders are no obstacle, so a game whose saves or states were never written passes.
  EXPECT_TRUE(storage::check_game_folders(data, entry));
  fs::create_directories(data / "roms/abc");
  fs::create_directories(data / "states/abc");
  EXPECT_TRUE(storage::check_game_folders(data, entry));

  // Captures `entry` by reference, so changes to its path below take effect. A failed ASSERT
  // leaves just this lambda, and the test goes on to the next step.
  auto unsafe = [&](const char* why) {
    auto r = storage::check_game_folders(data, entry);
    ASSERT_FALSE(r) << why;
    EXPECT_EQ(r.error().message, "unsafe game folder") << why;
  };
  fs::create_directories(data / "saves");
  fs::create_symlink(tmp / "elsewhere", data / "saves/abc");
  unsafe("saves/abc is a symbolic link");
  // Removes the link, not its target. With it gone, the next refusal can come from "roms/abc"
  // alone.
  fs::remove(data / "saves/abc");
  // fs::remove() takes an empty folder, which makes room for the link of the same name.
  fs::remove(data / "roms/abc");
  fs::create_symlink(tmp / "elsewhere", data / "roms/abc");
  unsafe("roms/abc is a symbolic link");
  fs::remove(data / "roms/abc");

  // A game unpacked under imports: its own folder is examined too.
  entry.path = data / "imports/pack/disc/game.cue";
  EXPECT_TRUE(storage::check_game_folders(data, entry));
  fs::create_directories(data / "imports");
  fs::create_symlink(tmp / "elsewhere", data / "imports/pack");
  unsafe("imports/pack is a symbolic link");
  // "imports/pack" is still a link, but this path does not pass through it: the ".." is what gets
  // refused.
  entry.path = data / "imports/../../elsewhere/game.cue";
  unsafe("imports/.. climbs out");
  entry.path = tmp / "elsewhere/game.cue";
  // A game outside the data folder has no managed folder of its own to examine, so the link left
  // below "imports" does not matter here.
  EXPECT_TRUE(storage::check_game_folders(data, entry));
}

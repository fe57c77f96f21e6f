// Packing Neo Geo sets and staging their BIOS images, read back with libzip
// and the archive's own bytes.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "rom_manager/arcade_set.h"
#include "rom_manager/bios.h"
#include "rom_manager/neogeo.h"
#include "support/temp_dir.h"
#include "support/zip_tool.h"

namespace fs = std::filesystem;
namespace arcade_set = rom_manager::arcade_set;
namespace neogeo = rom_manager::neogeo;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;
using test_support::zip_members;

namespace {

// A member seen from two sides: name, data and mode come from libzip, the other fields from the
// raw local header, so a test can check what was written and not just what a reader reports.
struct ReadMember {
  std::string name;
  std::string data;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  std::uint16_t extra_length = 0;
  std::uint32_t mode = 0;
  bool operator==(const ReadMember&) const = default;
};

// Reads a little-endian 16-bit field: the bytes 0x21 0x00 give 0x0021. The casts to an unsigned
// byte come first because a plain char above 0x7F can be negative and would spread its sign over
// the upper byte. Nothing checks the range, so at + 1 must lie inside the string.
std::uint16_t u16(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(s[at]) |
                                    static_cast<std::uint8_t>(s[at + 1]) << 8);
}

// Every member as the archive stores it: name and data through libzip, the
// local header's method, flags, time, date and extra length from the bytes
// (so the times are not turned into local time), the Unix mode from the
// directory.
std::vector<ReadMember> read_members(const fs::path& path) {
  std::vector<ReadMember> members;
  int error = 0;
  // ZIP_CHECKCONS makes libzip compare the directory with the local headers while opening, so an
  // archive whose two views disagree fails here.
  zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  // The ASSERT macros need a function returning void, so a failed open is recorded with EXPECT and
  // followed by an explicit return. The caller then gets an empty list and carries on.
  EXPECT_NE(zip, nullptr) << path;
  if (zip == nullptr) return members;
  const std::string bytes = read_file(path);
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    ReadMember m;
    // ZIP_FL_ENC_RAW hands back the stored name bytes; without it libzip may convert a name it
    // takes for another encoding.
    m.name = zip_get_name(zip, index, ZIP_FL_ENC_RAW);
    zip_stat_t st;
    zip_stat_index(zip, index, 0, &st);
    zip_file_t* file = zip_fopen_index(zip, index, 0);
    EXPECT_NE(file, nullptr);
    m.data.resize(st.size);
    EXPECT_EQ(zip_fread(file, m.data.data(), st.size), static_cast<zip_int64_t>(st.size));
    zip_fclose(file);
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(zip, index, 0, &opsys, &attributes);
    // The Unix mode sits in the upper 16 bits of the external attributes: 0x81A40000 shifted gives
    // 0x81A4, which is octal 0100644. For another host system the mode stays 0.
    m.mode = opsys == ZIP_OPSYS_UNIX ? attributes >> 16 : 0;
    // Local headers follow each other from the start: stored data, no
    // descriptor, so the next header is right after this member's data.
    std::size_t at = 0;
    // Starts again at the first header for every member and stops at header i, so the fields end
    // up holding member i's values. This relies on the directory listing members in the order they
    // lie in the file.
    for (zip_int64_t k = 0; k <= i; ++k) {
      EXPECT_EQ(bytes.compare(at, 4, "PK\x03\x04"), 0);
      m.flags = u16(bytes, at + 6);
      m.method = u16(bytes, at + 8);
      m.dos_time = u16(bytes, at + 10);
      m.dos_date = u16(bytes, at + 12);
      // Offset 22 holds the uncompressed size, which equals the bytes in the file because the data
      // is stored. The top byte is widened to 32 bits before its shift, since as an int it could
      // reach the sign bit.
      const std::uint32_t size =
          static_cast<std::uint8_t>(bytes[at + 22]) |
          static_cast<std::uint8_t>(bytes[at + 23]) << 8 |
          static_cast<std::uint8_t>(bytes[at + 24]) << 16 |
          static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 25])) << 24;
      m.extra_length = u16(bytes, at + 28);
      // The fixed header is 30 bytes, followed by name, extra field and data. A first member
      // 201-p1.p1 with 1000 bytes puts the next header at 30 + 9 + 0 + 1000 = 1039.
      at += 30 + u16(bytes, at + 26) + m.extra_length + size;
    }
    members.push_back(std::move(m));
  }
  zip_discard(zip);
  return members;
}

std::vector<std::string> names_of(const std::vector<ReadMember>& members) {
  std::vector<std::string> names;
  for (const ReadMember& m : members) names.push_back(m.name);
  return names;
}

// Files left in a folder, by name.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  // With the error code, a folder that does not exist gives an empty list instead of an exception.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class Packaging : public ::testing::Test {
 protected:
  fs::path chip(const std::string& name, std::string data = {}) {
    // An empty string counts as not given, so this helper cannot write an empty chip. The default
    // text contains the name, which shows whose data ended up in a member.
    if (data.empty()) data = "bytes of " + name;
    write_file(tmp_ / "set" / name, data);
    return tmp_ / "set" / name;
  }
  TempDir tmp_;
};

TEST_F(Packaging, FolderSetIsStoredInOrderWithFixedAttributes) {
  const std::vector<std::string> names = {"201-p1.p1", "201-c1.c1", "201-c2.c2", "201-m1.m1",
                                          "201-s1.s1"};
  std::vector<fs::path> files;
  // name[4] is the letter after "201-": the p1 chip is 1000 times 'p', the m1 chip 1000 times 'm'.
  // Swapped data would show, except between c1 and c2, which share a letter.
  for (const auto& name : names) files.push_back(chip(name, std::string(1000, name[4])));
  files.push_back(chip("MSLUG-P2.BIN"));
  const fs::path destination = tmp_ / "data/roms/id/mslug.zip";

  ASSERT_TRUE(arcade_set::package_neogeo_game_zip(files, destination));
  const auto members = read_members(destination);
  std::vector<std::string> expected = names;
  // The kind of MSLUG-P2.BIN comes from the end of its stem; the name is lowercased and the
  // extension replaced by that kind.
  expected.push_back("mslug-p2.p2");
  // Members keep the caller's order; sorted, 201-c1.c1 would come before 201-p1.p1.
  EXPECT_EQ(names_of(members), expected);
  for (std::size_t i = 0; i < members.size(); ++i) {
    SCOPED_TRACE(members[i].name);
    EXPECT_EQ(members[i].data, read_file(files[i]));
    EXPECT_EQ(members[i].method, 0);        // stored
    EXPECT_EQ(members[i].flags & 0x9, 0);   // no encryption, no data descriptor
    EXPECT_EQ(members[i].dos_time, 0);      // 00:00:00
    // A DOS date packs the years since 1980 from bit 9, the month from bit 5 and the day below: 0
    // << 9 | 1 << 5 | 1 = 0x21.
    EXPECT_EQ(members[i].dos_date, 0x21);   // 1980-01-01
    EXPECT_EQ(members[i].extra_length, 0);  // no ZIP64 or time extras
    EXPECT_EQ(members[i].mode, 0100644u);
  }
  // Only the archive is left: no temporary sibling.
  EXPECT_EQ(listing(destination.parent_path()), std::vector<std::string>{"mslug.zip"});
  // The real unzip agrees that it is whole.
  EXPECT_EQ(std::system(("unzip -tqq '" + destination.string() + "'").c_str()), 0);

  // Packing the same inputs again gives the same bytes: nothing depends on
  // the clock.
  const std::string first = read_file(destination);
  // The second archive has another path, so equal bytes also show that the destination leaves no
  // trace in the archive.
  ASSERT_TRUE(arcade_set::package_neogeo_game_zip(files, tmp_ / "again.zip"));
  EXPECT_EQ(read_file(tmp_ / "again.zip"), first);
}

TEST_F(Packaging, RepeatedMemberNamesGetNumberPrefixes) {
  // a_p1.p1 and A-P1.P1 both turn into a-p1.p1, which is taken. The prefix 2_ would collide with
  // the second input's own name, so they end up with 3_ and 4_. A file without a chip kind keeps
  // its name.
  const std::vector<fs::path> files = {chip("a-p1.p1"), chip("2_a-p1.p1"), chip("a_p1.p1"),
                                       chip("A-P1.P1"), chip("readme.txt")};
  ASSERT_TRUE(arcade_set::package_neogeo_game_zip(files, tmp_ / "out.zip"));
  EXPECT_EQ(
      names_of(read_members(tmp_ / "out.zip")),
      (std::vector<std::string>{"a-p1.p1", "2_a-p1.p1", "3_a-p1.p1", "4_a-p1.p1", "readme.txt"}));
}

TEST_F(Packaging, SingleZipIsCopiedAsItIs) {
  const fs::path set = tmp_ / "set";
  chip("201-p1.p1");
  chip("201-c1.c1");
  chip("201-s1.s1");
  ASSERT_TRUE(zip_members(tmp_ / "MSLUG.ZIP", set, {"201-p1.p1", "201-c1.c1", "201-s1.s1"}));
  const fs::path destination = tmp_ / "data/roms/id/mslug.zip";
  // Puts a file where the copy goes, so the test also covers replacing an existing archive.
  write_file(destination, "an older archive");
  ASSERT_TRUE(
      arcade_set::package_neogeo_game_zip(std::vector<fs::path>{tmp_ / "MSLUG.ZIP"}, destination));
  EXPECT_EQ(read_file(destination), read_file(tmp_ / "MSLUG.ZIP"));
}

TEST_F(Packaging, EmptyListGivesAnArchiveWithoutMembers) {
  ASSERT_TRUE(arcade_set::package_neogeo_game_zip({}, tmp_ / "empty/none.zip"));
  // A failed open would give an empty list too, but read_members records it as a failure, so this
  // does need a valid archive without members.
  EXPECT_TRUE(read_members(tmp_ / "empty/none.zip").empty());
}

TEST_F(Packaging, FailuresLeaveNoArchive) {
  const fs::path good = chip("x-p1.p1");
  const fs::path destination = tmp_ / "data/roms/id/x.zip";

  // An input that vanished after recognition.
  auto missing = arcade_set::package_neogeo_game_zip(
      std::vector<fs::path>{good, tmp_ / "set/x-c1.c1"}, destination);
  ASSERT_FALSE(missing);
  EXPECT_FALSE(fs::exists(destination.parent_path()));  // the folder it made is gone again
  // Cleaning up stops at the innermost folder; its parent stays.
  EXPECT_TRUE(fs::exists(tmp_ / "data/roms"));

  // A name that is not UTF-8.
  const fs::path bad = chip("\xff-c1.c1");
  auto named = arcade_set::package_neogeo_game_zip(std::vector<fs::path>{good, bad}, destination);
  ASSERT_FALSE(named);
  // The byte 0xFF occurs in no UTF-8 text, and a name that cannot be read as UTF-8 is reported as
  // a missing one.
  EXPECT_EQ(named.error().kind, io::ErrorKind::InvalidInput);
  EXPECT_EQ(named.error().message, "chip missing file name");
  EXPECT_FALSE(fs::exists(destination));
}

// The file-size limit stops the archive half-way through its second member,
// in a child process so the limit stays there.
TEST_F(Packaging, WriteFailingHalfWayLeavesTheOldFileOrNothing) {
  // With stored data and a limit of 500 KiB, the first 300 KiB chip fits, the second breaks off
  // after about 200 KiB and the third is not reached.
  const std::vector<fs::path> files = {chip("big-p1.p1", std::string(300 * 1024, 'p')),
                                       chip("big-c1.c1", std::string(300 * 1024, 'c')),
                                       chip("big-c2.c2", std::string(300 * 1024, 'd'))};
  const fs::path fresh = tmp_ / "data/roms/a/big.zip";
  const fs::path replaced = tmp_ / "data/roms/b/big.zip";
  write_file(replaced, "the archive a restore would keep");

  // The first destination has no folder yet and the second holds an older archive, so one loop
  // covers both clean-up cases.
  for (const fs::path& destination : {fresh, replaced}) {
    SCOPED_TRACE(destination.string());
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of killing the child,
    // so the packer gets an error it can clean up after. The child leaves through _exit, which
    // skips destructors and exit handlers; otherwise it could remove the temporary folder the
    // parent still uses.
    if (pid == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{500 * 1024, 500 * 1024};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      ::_exit(arcade_set::package_neogeo_game_zip(files, destination) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Death by a signal would also stop the archive, so a normal exit is required before the exit
    // code means anything.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the limit did not stop the write";
  }
  EXPECT_FALSE(fs::exists(fresh.parent_path()));
  EXPECT_EQ(read_file(replaced), "the archive a restore would keep");
  EXPECT_EQ(listing(replaced.parent_path()), std::vector<std::string>{"big.zip"});
}

// The BIOS folder lies under a root of the test's own.
class BiosStaging : public ::testing::Test {
 protected:
  BiosStaging()
      : data_env_("CARTVALE_DATA_DIR", (tmp_ / "data").string()),
        root_env_("CARTVALE_ROOT", (tmp_ / "root").string()),
        legacy_env_("HOLLOWFEN_ROOT", std::nullopt) {}

  fs::path bios_folder() const { return rom_manager::bios::bios_dir(); }
  fs::path image(const std::string& name) {
    write_file(tmp_ / "in" / name, "image " + name);
    return tmp_ / "in" / name;
  }
  std::vector<fs::path> images(const std::vector<std::string>& names) {
    std::vector<fs::path> paths;
    for (const auto& name : names) paths.push_back(image(name));
    return paths;
  }

  // Must be declared before the three environment members: the constructor builds their values
  // from tmp_, and members are initialised in order of declaration. On the way out the order is
  // reversed, so the folder goes last.
  TempDir tmp_;
  ScopedEnv data_env_;
  ScopedEnv root_env_;
  ScopedEnv legacy_env_;
};

TEST_F(BiosStaging, CompleteImagesArePackedAndInstalledOnce) {
  const auto files = images({"sp-s2.sp1", "sfix.sfix", "sm1.sm1", "000-lo.lo"});
  auto staged = arcade_set::stage_neogeo_bios(files);
  ASSERT_TRUE(staged) << staged.error().message;
  // The result counts the images taken over by this call.
  EXPECT_EQ(*staged, 4u);

  const fs::path target = bios_folder() / "neogeo.zip";
  const auto members = read_members(target);
  // Sorted by path, under the files' own names: no chip renaming for BIOS.
  EXPECT_EQ(names_of(members),
            (std::vector<std::string>{"000-lo.lo", "sfix.sfix", "sm1.sm1", "sp-s2.sp1"}));
  EXPECT_EQ(members[3].data, "image sp-s2.sp1");
  // The images hold made-up text, so this identity cannot come from matching real image data.
  EXPECT_EQ(neogeo::inspect(target, "neogeo.zip"), (neogeo::Identity{"mvs", "eu"}));
  // The loose copies stay in neogeo-bios after packing.
  EXPECT_EQ(listing(bios_folder()), (std::vector<std::string>{"neogeo-bios", "neogeo.zip"}));

  // Once installed, later images are neither copied nor packed.
  const std::string installed = read_file(target);
  auto later = arcade_set::stage_neogeo_bios(images({"uni-bios_4_0.rom"}));
  ASSERT_TRUE(later);
  // Zero is a success here: there was nothing left to do.
  EXPECT_EQ(*later, 0u);
  EXPECT_FALSE(fs::exists(bios_folder() / "neogeo-bios/uni-bios_4_0.rom"));
  EXPECT_EQ(read_file(target), installed);
}

TEST_F(BiosStaging, IncompleteImagesWaitUntilTheRestArrive) {
  auto first = arcade_set::stage_neogeo_bios(images({"sfix.sfix", "sp-s2.sp1"}));
  // The call reports an error, yet the two images it received are kept. A caller must not read the
  // failure as nothing having changed.
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message, "Incomplete Neo Geo BIOS archive");
  EXPECT_FALSE(fs::exists(bios_folder() / "neogeo.zip"));
  EXPECT_EQ(listing(bios_folder() / "neogeo-bios"),
            (std::vector<std::string>{"sfix.sfix", "sp-s2.sp1"}));
  EXPECT_EQ(listing(bios_folder()), std::vector<std::string>{"neogeo-bios"});  // no temporary

  auto second = arcade_set::stage_neogeo_bios(images({"sm1.sm1", "000-lo.lo"}));
  ASSERT_TRUE(second) << second.error().message;
  // Counts the two new images, although the archive now holds four, two of them from the first
  // call.
  EXPECT_EQ(*second, 2u);
  EXPECT_EQ(names_of(read_members(bios_folder() / "neogeo.zip")),
            (std::vector<std::string>{"000-lo.lo", "sfix.sfix", "sm1.sm1", "sp-s2.sp1"}));
}

TEST_F(BiosStaging, ANeoGeoZipAmongTheFilesIsInstalledAsItIs) {
  const fs::path parts = tmp_ / "parts";
  for (const char* name : {"000-lo.lo", "sfix.sfix", "sm1.sm1", "sp-s2.sp1"})
    write_file(parts / name, name);
  ASSERT_TRUE(zip_members(tmp_ / "full/NeoGeo.zip", parts,
                          {"000-lo.lo", "sfix.sfix", "sm1.sm1", "sp-s2.sp1"}));
  ASSERT_TRUE(zip_members(tmp_ / "part/neogeo.zip", parts, {"000-lo.lo", "sfix.sfix"}));

  // Incomplete: refused, nothing installed, the loose images untouched.
  auto incomplete = arcade_set::stage_neogeo_bios(
      std::vector<fs::path>{image("sfix.sfix"), tmp_ / "part/neogeo.zip"});
  ASSERT_FALSE(incomplete);
  EXPECT_EQ(incomplete.error().message, "Incomplete Neo Geo BIOS archive");
  EXPECT_FALSE(fs::exists(bios_folder() / "neogeo.zip"));
  // The refused archive came second in the list, so it must have been looked at before the loose
  // image was copied.
  EXPECT_FALSE(fs::exists(bios_folder() / "neogeo-bios"));

  auto complete = arcade_set::stage_neogeo_bios(
      std::vector<fs::path>{image("sfix.sfix"), tmp_ / "full/NeoGeo.zip"});
  ASSERT_TRUE(complete) << complete.error().message;
  // Two files were handed over, but the archive alone counts.
  EXPECT_EQ(*complete, 1u);
  EXPECT_EQ(read_file(bios_folder() / "neogeo.zip"), read_file(tmp_ / "full/NeoGeo.zip"));
}

TEST_F(BiosStaging, AFileWithoutANameFails) {
  // A path ending in a separator has an empty filename(), which is refused as invalid input.
  auto staged = arcade_set::stage_neogeo_bios(std::vector<fs::path>{tmp_ / "in/"});
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error().kind, io::ErrorKind::InvalidInput);
  EXPECT_EQ(staged.error().message, "bios missing name");
}

}  // namespace

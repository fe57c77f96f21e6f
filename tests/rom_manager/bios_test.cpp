/*
 * Tests how BIOS files are named, installed, found and reported as missing, using temporary
 * folders in place of the user's. An install turns the source name into its canonical form, checks
 * the contents where the BIOS is a ZIP archive, and then copies it into the folder that `bios_dir`
 * chooses. Scanning and the readiness checks later look at that folder, together with the paths
 * the library already knows. The archives are real ZIP files, apart from one sparse file built
 * byte by byte to hit an exact size.
 */
#include "rom_manager/bios.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstring>
#include <string>
#include <vector>

#include "rom_manager/neogeo.h"
#include "rom_manager/profile.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
namespace bios = rom_manager::bios;
namespace neogeo = rom_manager::neogeo;
namespace profile = rom_manager::profile;
using rom_manager::System;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

namespace {

// A data directory and a root whose bios folder is the BIOS folder, so no
// test sees the machine's own folders.
class BiosFolder : public ::testing::Test {
 protected:
  // The initialisers already use `tmp_`, so it must be declared before the environment members.
  // The folder is created here because its existence decides the choice: without it `bios_dir`
  // turns to the data directory.
  BiosFolder()
      : data_env_("CARTVALE_DATA_DIR", (tmp_ / "data").string()),
        root_env_("CARTVALE_ROOT", (tmp_ / "root").string()),
        legacy_env_("HOLLOWFEN_ROOT", std::nullopt) {
    fs::create_directories(folder());
  }
  fs::path folder() const { return tmp_ / "root/bios"; }

  // Must stay the first member. Members are destroyed in reverse order, so the environment is
  // released before the folder it points to goes away.
  TempDir tmp_;
  ScopedEnv data_env_;
  ScopedEnv root_env_;
  ScopedEnv legacy_env_;
};

struct Member {
  std::string name;
  std::string data;
};

// A real ZIP archive written by libzip.
void write_zip(const fs::path& path, const std::vector<Member>& members) {
  // Lets callers name an archive in a folder that does not exist yet, such as "in/" or "other/".
  fs::create_directories(path.parent_path());
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(zip, nullptr);
  for (const Member& m : members) {
    // libzip reads these buffers at `zip_close` and, with the final 0, does not free them.
    // `members` therefore has to stay unchanged until the archive is closed.
    zip_source_t* source = zip_source_buffer(zip, m.data.data(), m.data.size(), 0);
    ASSERT_NE(source, nullptr);
    ASSERT_GE(zip_file_add(zip, m.name.c_str(), source, ZIP_FL_OVERWRITE), 0);
  }
  ASSERT_EQ(zip_close(zip), 0);
}

// Low byte first, as ZIP requires: 0x1234 is written as 34 12.
void put_u16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xff));
  out.push_back(static_cast<char>(v >> 8));
}
// The same order for four bytes: 0x04034b50 comes out as 50 4b 03 04, the "PK" signature at the
// start of a member.
void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// A stored ZIP archive of exactly `total` bytes whose first member is a hole
// of zero bytes: the file is sparse, so a large archive costs no disk space.
void write_sparse_zip(const fs::path& path, const std::vector<std::string>& names, uint64_t total) {
  // Builds a local header: 30 fixed bytes and the name. The size is written twice because a stored
  // member has equal packed and unpacked sizes.
  auto local = [](const std::string& name, uint32_t size) {
    std::string h;
    put_u32(h, 0x04034b50);
    put_u16(h, 20);
    put_u16(h, 0);
    put_u16(h, 0);
    put_u32(h, 0);
    put_u32(h, 0);  // CRC: never checked when only the directory is read
    put_u32(h, size);
    put_u32(h, size);
    put_u16(h, static_cast<uint16_t>(name.size()));
    put_u16(h, 0);
    return h + name;
  };
  // Builds the directory record of a member: 46 fixed bytes and the name. `offset` is where the
  // member's local header starts in the file.
  auto central = [](const std::string& name, uint32_t size, uint32_t offset) {
    std::string h;
    put_u32(h, 0x02014b50);
    put_u16(h, 20);
    put_u16(h, 20);
    put_u16(h, 0);
    put_u16(h, 0);
    put_u32(h, 0);
    put_u32(h, 0);
    put_u32(h, size);
    put_u32(h, size);
    put_u16(h, static_cast<uint16_t>(name.size()));
    put_u16(h, 0);
    put_u16(h, 0);
    put_u16(h, 0);
    put_u16(h, 0);
    put_u32(h, 0);
    put_u32(h, offset);
    return h + name;
  };
  // Every byte but the hole, to size the hole.
  std::string after;
  std::string directory;
  const std::string pad_header_probe = local("pad", 0);
  // The length of a header depends on the name and not on the numbers in it, so headers made with
  // zeros measure the real ones. The "pad" member and the 22-byte end record take 104 bytes, and
  // each name adds 76 plus twice its length. The four names used below bring this to 476.
  uint64_t fixed = pad_header_probe.size();
  for (const auto& name : names) fixed += local(name, 0).size() + central(name, 0, 0).size();
  fixed += central("pad", 0, 0).size() + 22;
  // Both values are unsigned, so a smaller total would wrap the subtraction below into a huge
  // hole.
  ASSERT_GT(total, fixed);
  // The ZIP fields used here have 32 bits, so the total has to stay below 4 GiB.
  const uint32_t hole = static_cast<uint32_t>(total - fixed);

  std::string head = local("pad", hole);
  // The first named member follows the pad header (33 bytes) and the hole.
  uint32_t offset = static_cast<uint32_t>(head.size()) + hole;
  directory += central("pad", hole, 0);
  for (const auto& name : names) {
    // The directory record needs the position before this header is added, so `offset` moves on
    // afterwards. When the loop ends it points just past the last member, where the directory
    // starts, and the end record uses it for that.
    directory += central(name, 0, offset);
    std::string header = local(name, 0);
    after += header;
    offset += static_cast<uint32_t>(header.size());
  }
  std::string end;
  put_u32(end, 0x06054b50);
  put_u16(end, 0);
  put_u16(end, 0);
  // The extra one is the "pad" member, which is not in `names`. The count is written twice, for
  // this disk and for the whole archive.
  put_u16(end, static_cast<uint16_t>(names.size() + 1));
  put_u16(end, static_cast<uint16_t>(names.size() + 1));
  put_u32(end, static_cast<uint32_t>(directory.size()));
  put_u32(end, offset);
  put_u16(end, 0);

  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  // Moving past the end writes nothing. The next write extends the file, and the gap then reads as
  // zero bytes without taking up disk blocks.
  ASSERT_GE(::lseek(fd, hole, SEEK_CUR), 0);
  const std::string rest = after + directory + end;
  ASSERT_EQ(::write(fd, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  ::close(fd);
  // The size tests turn on a single byte, so the arithmetic is confirmed on the finished file.
  ASSERT_EQ(fs::file_size(path), total);
}

// The first three members are the common part and the last one names the region. A later test
// replaces index 3 to get another valid archive, so keep the region member last.
const std::vector<Member> MVS_EU = {
    {"000-lo.lo", "lo"}, {"sfix.sfix", "fix"}, {"sm1.sm1", "sm1"}, {"sp-s2.sp1", "eu"}};

}  // namespace

// ------------------------------------------------------------------ names

TEST(BiosNames, CanonicalNamesAndTheBiosNameTest) {
  // Listed names are recognised in any letter case and returned in their listed spelling. An
  // unlisted name has no canonical form.
  EXPECT_EQ(profile::canonical_bios_filename("SCPH1001.BIN"), "scph1001.bin");
  EXPECT_EQ(profile::canonical_bios_filename("Neogeo.ZIP"), "neogeo.zip");
  EXPECT_EQ(profile::canonical_bios_filename("AES.zip"), "aes.zip");
  EXPECT_EQ(profile::canonical_bios_filename("MPR-17933.bin"), "mpr-17933.bin");
  EXPECT_EQ(profile::canonical_bios_filename("MyBios.bin"), std::nullopt);

  // Beyond the listed names, a "gc-" prefix with a ".bin" ending is enough, even with nothing in
  // between. Containing "bios" is not enough: "MyBios.bin" is rejected while "Bios.bin" is
  // accepted.
  struct Case {
    const char* name;
    bool bios;
  } cases[] = {
      {"GC-PAL-12.BIN", true}, {"mpr-17933.bin", true},
      {"scph7502.bin", true},  {"ipl.bin", true},
      {"Bios.bin", true},      {"sega_101.bin", true},
      {"neogeo.zip", true},    {"gc-.bin", true},
      {"bios.rom", false},     {"gc-.iso", false},
      {"sega_102.bin", false}, {"MyBios.bin", false},
      {"scph", false},         {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(bios::is_bios_filename(c.name), c.bios) << c.name;

  EXPECT_EQ(profile::bios_entries(System::PlayStation).size(), 3u);
  EXPECT_EQ(profile::bios_entries(System::SegaSaturn).front().file_name, "sega_101.bin");
  // Systems without BIOS entries give an empty list, which the readiness check further down treats
  // as ready.
  EXPECT_TRUE(profile::bios_entries(System::Unknown).empty());
  EXPECT_TRUE(profile::bios_entries(System::Snes).empty());
}

// ---------------------------------------------------------------- install

TEST_F(BiosFolder, InstallsUnderTheCanonicalName) {
  write_file(tmp_ / "in/SCPH1001.BIN", "ps1 bios");
  write_file(tmp_ / "in/MyBios.bin", "mine");
  // Without the root's folder the BIOS folder is the data directory's, made
  // on demand.
  fs::remove_all(folder());
  const fs::path made = tmp_ / "data/bios";
  ASSERT_EQ(bios::bios_dir(), made);

  auto installed = bios::install_bios(tmp_ / "in/SCPH1001.BIN");
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(*installed, made / "scph1001.bin");
  EXPECT_EQ(read_file(*installed), "ps1 bios");

  installed = bios::install_bios(tmp_ / "in/MyBios.bin");
  ASSERT_TRUE(installed);
  // A name that is not listed keeps its own spelling, capitals included, and is installed all the
  // same.
  EXPECT_EQ(*installed, made / "MyBios.bin");

  // A newer file of the same name replaces the old one, through a complete
  // temporary copy.
  write_file(tmp_ / "in/scph1001.bin", "ps1 bios v2");
  ASSERT_TRUE(bios::install_bios(tmp_ / "in/scph1001.bin"));
  EXPECT_EQ(read_file(made / "scph1001.bin"), "ps1 bios v2");
  // A leftover temporary copy would show up here as a file with another extension.
  for (const auto& entry : fs::directory_iterator(made))
    EXPECT_EQ(entry.path().extension(), ".bin") << entry.path();

  // The first two paths have no file name, and in the third the byte 0xE9 is not valid UTF-8. None
  // of these files was created, so InvalidInput also shows that the name is judged before the file
  // is opened.
  for (const fs::path& bad : {fs::path("/"), fs::path(""), tmp_ / "in/Caf\xe9.bin"}) {
    auto r = bios::install_bios(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind, io::ErrorKind::InvalidInput);
    EXPECT_EQ(r.error().message, "missing filename");
  }
}

TEST_F(BiosFolder, InstallingTheInstalledFileByAnotherNameKeepsIt) {
  const fs::path installed = folder() / "sega_101.bin";
  write_file(installed, "saturn bios");
  fs::create_directories(tmp_ / "elsewhere");
  // The link's name differs in case but has the same canonical form, so source and destination are
  // one file. Copying it over itself could empty it, and comparing paths as text would not notice
  // that.
  fs::create_symlink(installed, tmp_ / "elsewhere/SEGA_101.BIN");
  fs::create_hard_link(installed, tmp_ / "elsewhere/sega_101.bin");
  // Through a link and through a hard link: the same file, left alone.
  for (const fs::path& source : {tmp_ / "elsewhere/SEGA_101.BIN", tmp_ / "elsewhere/sega_101.bin",
                                 folder() / "." / "sega_101.bin"}) {
    auto r = bios::install_bios(source);
    ASSERT_TRUE(r) << source << ": " << r.error().message;
    EXPECT_EQ(read_file(installed), "saturn bios") << source;
  }
}

TEST_F(BiosFolder, ScanAndReadiness) {
  rom_manager::Library library;
  write_file(folder() / "scph1001.bin", "x");
  write_file(folder() / "gc-ntsc-10.bin", "x");
  write_file(folder() / "notes.txt", "x");
  fs::create_directories(folder() / "ipl.bin");  // a folder is not a BIOS file
  bios::scan_installed_into(library);
  bios::scan_installed_into(library);  // known paths are not added twice
  // Directory iteration has no defined order, so the list is sorted before it is compared.
  std::sort(library.bios_files.begin(), library.bios_files.end());
  EXPECT_EQ(library.bios_files,
            (std::vector<fs::path>{folder() / "gc-ntsc-10.bin", folder() / "scph1001.bin"}));

  // GameCube matches the name pattern; Saturn needs one of its two names.
  EXPECT_TRUE(bios::system_ready({}, System::GameCube));
  // The empty list means that no paths are known from the library, so these answers come from the
  // BIOS folder itself. The systems in the next two lines are ready because they need no BIOS
  // file.
  EXPECT_TRUE(bios::system_ready({}, System::PlayStation));
  EXPECT_TRUE(bios::system_ready({}, System::Unknown));
  EXPECT_TRUE(bios::system_ready({}, System::Snes));
  write_file(folder() / "mpr-17941.bin", "x");
  // The file just written resembles a listed name but is neither of the two accepted ones, so the
  // system is still not ready.
  EXPECT_FALSE(bios::system_ready({}, System::SegaSaturn));
  // The message suggests the first entry of the system's list and names the folder in use, with a
  // slash at the end.
  EXPECT_EQ(bios::missing_bios_message({}, System::SegaSaturn),
            "Import sega_101.bin (Saturn BIOS (Japan)) via drag & drop or place it in " +
                folder().string() + "/");
  EXPECT_EQ(bios::missing_bios_message({}, System::GameCube), std::nullopt);
  EXPECT_EQ(bios::missing_bios_message({}, System::PlayStation), std::nullopt);
  EXPECT_EQ(bios::warning_for_system(System::PlayStation), std::nullopt);
  EXPECT_EQ(bios::warning_for_system(System::Unknown), std::nullopt);
  EXPECT_EQ(bios::warning_for_system(System::Nes), std::nullopt);
  // A warning can exist for a system that is ready: the call takes no list of files, and it names
  // a file other than the one installed above.
  EXPECT_EQ(bios::warning_for_system(System::GameCube)->file_name, "gc-ntsc-12.bin");

  // Known outside the BIOS folder under a listed name in any case: ready
  // while that file exists.
  const fs::path outside = tmp_ / "mine/MPR-17933.BIN";
  write_file(outside, "x");
  EXPECT_TRUE(bios::system_ready({outside}, System::SegaSaturn));
  fs::remove(outside);
  // The same list now gives the opposite answer: a known path counts only while its file is there,
  // so the disk is consulted on each call.
  EXPECT_FALSE(bios::system_ready({outside}, System::SegaSaturn));
  write_file(folder() / "sega_101.bin", "x");
  EXPECT_TRUE(bios::system_ready({}, System::SegaSaturn));
}

// ----------------------------------------------------------------- Neo Geo

TEST_F(BiosFolder, NeoGeoArchivesAreKnownByTheirMembers) {
  // `canonical` tells `inspect` which set of members to expect, and `identity` is the kind and
  // region it should find, or nothing for an incomplete set. In the second case the archive stores
  // "neo-po.bin" first, yet the result is "us": the order of the lookup table decides, not the
  // order in the archive.
  struct Case {
    const char* what;
    std::vector<Member> members;
    const char* canonical;
    std::optional<neogeo::Identity> identity;
  } cases[] = {
      {"mvs eu", MVS_EU, "neogeo.zip", neogeo::Identity{"mvs", "eu"}},
      {"aes, table order decides",
       {{"000-lo.lo", "lo"}, {"neo-po.bin", "jp"}, {"neo-epo.bin", "us"}},
       "aes.zip",
       neogeo::Identity{"aes", "us"}},
      {"member names in any case",
       {{"000-LO.LO", "lo"}, {"SFIX.SFIX", "f"}, {"Sm1.Sm1", "s"}, {"SP-45.SP1", "as"}},
       "neogeo.zip",
       neogeo::Identity{"mvs", "as"}},
      {"no 000-lo.lo",
       {{"sfix.sfix", "f"}, {"sm1.sm1", "s"}, {"sp-s2.sp1", "eu"}},
       "neogeo.zip",
       std::nullopt},
      {"mvs without sm1",
       {{"000-lo.lo", "lo"}, {"sfix.sfix", "f"}, {"sp-s2.sp1", "eu"}},
       "neogeo.zip",
       std::nullopt},
      {"no region member", {{"000-lo.lo", "lo"}}, "aes.zip", std::nullopt},
      {"member in a subfolder",
       {{"bios/000-lo.lo", "lo"}, {"neo-epo.bin", "us"}},
       "aes.zip",
       std::nullopt},
  };
  for (const auto& c : cases) {
    const fs::path archive = tmp_ / "case.zip";
    // The same path is written again for each case, so the archive must be truncated on opening or
    // members of the previous case would remain.
    write_zip(archive, c.members);
    EXPECT_EQ(neogeo::inspect(archive, c.canonical), c.identity) << c.what;
  }
  // An unreadable or missing archive gives no identity, just like an incomplete one. The caller
  // gets no separate error.
  write_file(tmp_ / "not-a-zip.zip", "PK but not really");
  EXPECT_EQ(neogeo::inspect(tmp_ / "not-a-zip.zip", "aes.zip"), std::nullopt);
  EXPECT_EQ(neogeo::inspect(tmp_ / "missing.zip", "aes.zip"), std::nullopt);
}

TEST_F(BiosFolder, NeoGeoArchivesAboveSixtyFourMebibytesAreNotRead) {
  const std::vector<std::string> members = {"000-lo.lo", "sfix.sfix", "sm1.sm1", "sp-u2.sp1"};
  write_sparse_zip(tmp_ / "limit.zip", members, neogeo::MAX_ARCHIVE_BYTES);
  // The limit itself is allowed. This success also proves that the handmade archive is valid, so
  // the refusal of the larger one can only be due to its additional byte.
  EXPECT_EQ(neogeo::inspect(tmp_ / "limit.zip", "neogeo.zip"), (neogeo::Identity{"mvs", "us"}));
  write_sparse_zip(tmp_ / "over.zip", members, neogeo::MAX_ARCHIVE_BYTES + 1);
  EXPECT_EQ(neogeo::inspect(tmp_ / "over.zip", "neogeo.zip"), std::nullopt);
}

TEST_F(BiosFolder, AnInstalledNeoGeoArchiveIsNeverReplaced) {
  write_zip(tmp_ / "in/Neogeo.ZIP", MVS_EU);
  auto installed = bios::install_bios(tmp_ / "in/Neogeo.ZIP");
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(*installed, folder() / "neogeo.zip");
  EXPECT_EQ(read_file(*installed), read_file(tmp_ / "in/Neogeo.ZIP"));
  EXPECT_TRUE(neogeo::bios_present(folder()));

  // Again: the same bytes are there, nothing is written.
  struct stat before {};
  ASSERT_EQ(::stat(installed->c_str(), &before), 0);
  ASSERT_TRUE(bios::install_bios(tmp_ / "in/Neogeo.ZIP"));
  struct stat after {};
  ASSERT_EQ(::stat(installed->c_str(), &after), 0);
  // A replacement goes through a temporary copy and would give the name a new inode. The same
  // inode number shows that the installed file was left in place.
  EXPECT_EQ(after.st_ino, before.st_ino);

  // A different valid archive under that name is refused.
  auto other = MVS_EU;
  // Changes the region member and leaves the common ones, so the archive is complete and the
  // refusal must come from the difference to the installed file.
  other[3] = {"sp-u2.sp1", "us"};
  write_zip(tmp_ / "other/neogeo.zip", other);
  const std::string kept = read_file(*installed);
  auto r = bios::install_bios(tmp_ / "other/neogeo.zip");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, io::ErrorKind::AlreadyExists);
  EXPECT_EQ(r.error().message, "A different BIOS already exists. Review it in the BIOS folder.");
  EXPECT_EQ(read_file(*installed), kept);

  // The region member is there but "000-lo.lo" is missing. The contents are checked before
  // anything appears in the BIOS folder, so no "aes.zip" is left behind.
  write_zip(tmp_ / "bad/aes.zip", {{"neo-epo.bin", "us"}});
  r = bios::install_bios(tmp_ / "bad/aes.zip");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, io::ErrorKind::InvalidData);
  EXPECT_EQ(r.error().message, "Incomplete Neo Geo BIOS archive");
  EXPECT_FALSE(fs::exists(folder() / "aes.zip"));
}

TEST(NeoGeo, CoreAndPresence) {
  rom_manager::RomEntry entry;
  entry.system = System::NeoGeo;
  entry.path = "/games/game.NEO";
  // The extension picks the core, in any letter case: ".neo" files go to one core and ZIP sets to
  // the other.
  EXPECT_EQ(entry.preferred_core(), "geolith_libretro");
  entry.path = "/games/mslug.zip";
  EXPECT_EQ(entry.preferred_core(), "fbneo_libretro");
  // A file merely called "neo" has no extension, and in "x.neo.zip" the last extension counts.
  EXPECT_FALSE(rom_manager::is_neo_file("/games/neo"));
  EXPECT_FALSE(rom_manager::is_neo_file("/games/x.neo.zip"));

  TempDir tmp;
  EXPECT_FALSE(neogeo::bios_present(tmp.path()));
  // A folder with the right name does not count as an installed archive.
  fs::create_directories(tmp / "neogeo.zip");
  EXPECT_FALSE(neogeo::bios_present(tmp.path()));
  write_file(tmp / "aes.zip", "x");
  // One of the two archives is enough. The contents "x" are no ZIP archive, so this check goes by
  // name and file type and leaves the members to `inspect`.
  EXPECT_TRUE(neogeo::bios_present(tmp.path()));
}

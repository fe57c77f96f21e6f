/*
 * Checks the import of files whose system could not be recognised and is chosen by the user.
 * folder() writes the files and describes them as an unresolved import, and confirm() runs that
 * import with the chosen system. The summary is new for each call while library_ lasts for the
 * test, which is how a second confirm() can meet the games of the first. For Neo Geo the files are
 * joined into one set; for the other systems tried here each file is a game.
 */
#include "rom_manager/import_classify.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <string>
#include <vector>

#include "import_support.h"
#include "rom_manager/game_id.h"
#include "rom_manager/storage.h"

namespace fs = std::filesystem;
namespace import = rom_manager::import;
using import_support::ImportTest;
using import_support::tally;
using rom_manager::RomEntry;
using rom_manager::System;

namespace {

// The member names of a ZIP archive, in order.
std::vector<std::string> members(const fs::path& archive) {
  // An archive that cannot be opened gives an empty list, which then fails the caller's
  // comparison. The names are copied into strings because libzip's pointers are only good while
  // the archive is open, and zip_discard() closes it without writing.
  std::vector<std::string> names;
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  if (zip == nullptr) return names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i)
    names.push_back(zip_get_name(zip, static_cast<zip_uint64_t>(i), 0));
  zip_discard(zip);
  return names;
}

class ClassifyImport : public ImportTest {
 protected:
  import::UnresolvedImport folder(const std::string& label, const std::vector<std::string>& names) {
    import::UnresolvedImport unresolved;
    unresolved.label = label;
    for (const std::string& name : names)
      unresolved.files.push_back(put(label + "/" + name, "contents of " + name));
    // Kept equal to the number of files listed, as the two are separate fields.
    unresolved.file_count = unresolved.files.size();
    return unresolved;
  }
  import::ImportSummary confirm(System system, const import::UnresolvedImport& unresolved) {
    import::ImportSummary summary;
    import::confirm_unresolved_import(system, unresolved, data(), library_, summary);
    return summary;
  }
};

TEST_F(ClassifyImport, EveryFileBecomesAGameOfTheChosenSystemAndTwiceIsDuplicates) {
  const auto unresolved = folder("Odd dumps", {"First.bin", "second.dat", "third"});
  const auto first = confirm(System::GameBoy, unresolved);
  EXPECT_EQ(first.message(), "Imported 3 games");
  ASSERT_EQ(library_.roms.size(), 3u);
  std::vector<std::string> titles;
  for (const RomEntry& game : library_.roms) {
    // Pushing the title first makes titles.size() - 1 the index of the current game: 0 for the
    // first. The id check below thus ties each game to its source path and also proves that the
    // input order is kept.
    titles.push_back(game.title);
    EXPECT_EQ(game.system, System::GameBoy);
    EXPECT_TRUE(game.content_hash);
    EXPECT_TRUE(fs::is_regular_file(game.path));
    EXPECT_EQ(game.id, fmt::format("{:x}", rom_manager::hash_path(unresolved.files[titles.size() - 1])));
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"First", "second", "third"}));

  // The ids come from the source paths, so the same files again give the same ids and no new
  // entries.
  const auto second = confirm(System::GameBoy, unresolved);
  EXPECT_EQ(second.message(), "Imported 3 duplicates");
  EXPECT_EQ(library_.roms.size(), 3u);
}

TEST_F(ClassifyImport, AGameWhoseStoredFileWentMissingIsRestored) {
  const auto unresolved = folder("Lost", {"game.bin"});
  ASSERT_EQ(confirm(System::MegaDrive, unresolved).games, 1u);
  // The source path is unchanged, so the id still matches; only the stored copy is gone, which
  // makes the next run a restore.
  fs::remove(library_.roms[0].path);
  const auto again = confirm(System::MegaDrive, unresolved);
  EXPECT_EQ(tally(again), "restored 1");
  EXPECT_TRUE(fs::is_regular_file(library_.roms[0].path));
}

TEST_F(ClassifyImport, NeoGeoChipsMakeOneSetAndBiosNamesGoToTheBiosStaging) {
  const auto unresolved = folder("mslug", {"201-p1.p1", "201-c1.c1", "sp-s2.sp1"});
  const auto summary = confirm(System::NeoGeo, unresolved);
  ASSERT_EQ(summary.games, 1u) << tally(summary);
  ASSERT_EQ(library_.roms.size(), 1u);
  EXPECT_EQ(library_.roms[0].system, System::NeoGeo);
  // The image named like a BIOS file is left out of the game's archive and waits in the staging
  // folder instead.
  EXPECT_EQ(members(library_.roms[0].path), (std::vector<std::string>{"201-p1.p1", "201-c1.c1"}));
  EXPECT_TRUE(fs::exists(bios() / "neogeo-bios/sp-s2.sp1"));
}

TEST_F(ClassifyImport, ALoneNeoImageGoesIntoTheSetWithTheBiosArchive) {
  const auto unresolved = folder("mslug", {"mslug.neo", "neogeo.zip"});
  const auto summary = confirm(System::NeoGeo, unresolved);
  ASSERT_EQ(summary.games, 1u) << tally(summary);
  // With a single .neo image the rule is reversed: neogeo.zip is packed into the game's archive,
  // and nothing reaches the BIOS folder.
  EXPECT_EQ(members(library_.roms[0].path), (std::vector<std::string>{"mslug.neo", "neogeo.zip"}));
  EXPECT_FALSE(fs::exists(bios() / "neogeo.zip"));
  EXPECT_FALSE(fs::exists(bios() / "neogeo-bios"));
}

}  // namespace

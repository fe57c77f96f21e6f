/*
 * Checks which dropped folders are offered to the user for choosing a system, and which closing
 * notice the summary ends with. review() chains the two steps: the folder review returns the
 * records, and their number then goes into the choice of the notice. That choice also depends on
 * what the summary already holds, so several tests clear it between calls.
 */
#include "rom_manager/import_review.h"

#include <functional>

#include "import_support.h"

namespace fs = std::filesystem;
namespace import = rom_manager::import;
using import_support::tally;

namespace {

class Review : public import_support::ImportTest {
 protected:
  // A folder of `count` files nothing recognises, plus `extra` files.
  fs::path unknown_folder(const std::string& name, int count,
                          const std::vector<std::pair<std::string, std::string>>& extra = {}) {
    for (int i = 0; i < count; ++i) put(fmt::format("{}/file{:02}.dat", name, i), "unknown");
    for (const auto& [file, bytes] : extra) put(name + "/" + file, bytes);
    return in(name);
  }
  std::vector<import::UnresolvedImport> review(std::vector<fs::path> inputs,
                                               std::vector<fs::path> files = {}) {
    auto records = import::review_input_folders(inputs, summary_);
    import::choose_closing_notice(summary_, inputs, files, records.size());
    return records;
  }
};

TEST_F(Review, AFolderOfUnknownFilesIsOfferedForClassifying) {
  const fs::path folder = unknown_folder("Mystery", 40);
  const auto records = review({folder});
  ASSERT_EQ(records.size(), 1u);
  const auto& record = records[0];
  EXPECT_EQ(record.label, "Mystery");
  EXPECT_EQ(record.file_count, 40u);
  // The record keeps the whole list; only the display names are cut, to 12 names and a line for
  // the other 40 - 12 = 28.
  EXPECT_EQ(record.files.size(), 40u);
  EXPECT_EQ(record.suggested_system, rom_manager::System::NeoGeo);
  ASSERT_EQ(record.display_names.size(), 13u);
  EXPECT_EQ(record.display_names[0], "file00.dat");
  EXPECT_EQ(record.display_names[11], "file11.dat");
  EXPECT_EQ(record.display_names[12], "… and 28 more");
  EXPECT_EQ(summary_.notice, "Could not auto-detect 1 folder — choose a system in the dialog");

  summary_ = {};
  EXPECT_EQ(review({folder, unknown_folder("Other", 3)}).size(), 2u);
  EXPECT_EQ(summary_.notice, "Could not auto-detect 2 folders — choose a system in the dialog");
}

TEST_F(Review, FoldersThatAreNotOffered) {
  struct Case {
    const char* name;
    std::function<fs::path()> make;
  };
  const std::vector<Case> cases = {
      {"two files", [&] { return unknown_folder("two", 2); }},
      {"one game among them",
       [&] {
         // Three unknown files would be enough on their own; one recognised game among them
         // withholds the folder.
         return unknown_folder("game", 3, {{"Game.nes", import_support::nes_rom()}});
       }},
      {"metadata files do not count",
       [&] {
         // Four files on disk, but only two count, and three are needed.
         return unknown_folder("mac", 2, {{"._x.bin", "x"}, {".DS_Store", "x"}});
       }},
      {"a Neo Geo set",
       [&] {
         // Three files would reach the limit, but together they form a known set.
         return unknown_folder("mslug", 0, {{"a-p1.p1", "p"}, {"a-c1.c1", "c"}, {"a-c2.c2", "c"}});
       }},
      {"not a folder", [&] { return put("single.dat", "x"); }},
      {"missing", [&] { return in("nothing here"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    summary_ = {};
    EXPECT_TRUE(review({c.make()}).empty());
    EXPECT_EQ(summary_.notice, std::nullopt);
  }
}

TEST_F(Review, RetroEnginePortsGetTheirHint) {
  summary_.notice = "set before";
  // Two unknown files and Data.rsdk make three, enough for an offer, yet a port gets the hint
  // instead.
  EXPECT_TRUE(review({unknown_folder("port", 2, {{"Data.rsdk", "x"}})}).empty());
  EXPECT_EQ(summary_.notice, import::RSDK_HINT);  // replaces any notice
  // The length check catches a change of the text without repeating it here.
  EXPECT_EQ(import::RSDK_HINT.size(), 137u);

  // A dropped Data.rsdk alone, and an .rsdk among the files.
  summary_ = {};
  const fs::path alone = put("solo/Data.rsdk", "x");
  review({alone}, {alone});
  EXPECT_EQ(summary_.notice, import::RSDK_HINT);
  EXPECT_EQ(import::detect_import_hint({}, std::vector<fs::path>{"/x/other.RSDK"}),
            import::RSDK_HINT);
  EXPECT_EQ(import::detect_import_hint({}, std::vector<fs::path>{"/x/DATA.RSDK"}),
            import::RSDK_HINT);
  // any.bin was not written: for a path that is no folder, the folder around it is searched.
  EXPECT_TRUE(import::looks_like_rsdk_port(in("solo/any.bin")));  // the folder holding it
  put("lower/data.rsdk", "x");
  EXPECT_FALSE(import::looks_like_rsdk_port(in("lower")));  // the exact name only
  EXPECT_FALSE(import::looks_like_rsdk_port("/"));
}

TEST_F(Review, AnUnrecognisedIsoGetsTheDiscImageHint) {
  const fs::path iso = put("Disc.iso", std::string(64 * 1024, 'z'));
  review({iso}, {iso});
  EXPECT_EQ(summary_.notice, import::DISC_IMAGE_HINT);
  EXPECT_EQ(import::DISC_IMAGE_HINT.size(), 165u);
  EXPECT_NE(import::DISC_IMAGE_HINT.find("CartVale"), std::string_view::npos);

  // Nothing to hint at for ordinary unknown files, or once something was
  // imported (a BIOS file counts).
  summary_ = {};
  const fs::path dat = put("x.dat", "x");
  review({dat}, {dat});
  EXPECT_EQ(summary_.notice, std::nullopt);
  // The same image gave the hint above, so only this count holds it back.
  summary_.bios_files = 1;
  review({iso}, {iso});
  EXPECT_EQ(tally(summary_), "bios_files 1");
}

TEST_F(Review, AFolderWhoseNameIsNotUtf8) {
  const auto records = review({unknown_folder("\xff\xfe", 3)});
  ASSERT_EQ(records.size(), 1u);
  // A name that is not valid UTF-8 is not used as the label; a fixed text takes its place.
  EXPECT_EQ(records[0].label, "Dropped folder");
}

}  // namespace

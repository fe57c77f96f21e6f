/*
 * Checks that a catalog without sizes and digests is completed from the files of a mirror folder,
 * and that a damaged mirror gives an error naming the problem. MirrorFolder builds a small valid
 * mirror on disk and remembers the bytes it published, so the first test can work out the expected
 * values itself. The second test damages a fresh mirror in one way per case and looks for a part
 * of the error text.
 */
#include "cores/mirror_catalog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "digest/sha256.h"
#include "support/temp_dir.h"
#include "support/zip_tool.h"

namespace {

namespace fs = std::filesystem;
using namespace cores;
using test_support::write_file;

// A catalog of one core with one build per target, and a mirror folder that
// publishes them.
struct MirrorFolder {
  MirrorFolder() {
    catalog::CoreEntry core;
    core.core = "x_libretro";
    // The first 12 of these 40 digits, abcdef012345, are the ones in the source archive's file
    // name.
    core.commit = "abcdef0123456789abcdef0123456789abcdef01";
    for (const char* target : {"linux-x86_64", "windows-x86_64"}) {
      catalog::Build build;
      build.target = target;
      // An empty MirrorFile makes the optional notes present, with its fields still to be filled
      // from the .build.txt file.
      build.notes = catalog::MirrorFile{};
      core.builds.push_back(build);
    }
    base.cores.push_back(core);

    fs::create_directories(mirror / "source");
    write_file(mirror / "source/x_libretro-abcdef012345.tar.gz", "source");
    publish("linux-x86_64", "x_libretro.so", ".so.zip", "linux library");
    publish("windows-x86_64", "x_libretro.dll", ".dll.zip", "windows library");
  }

  // Zips `library` as `entry` and stores it under the name the mirror uses.
  void publish(const std::string& target, const std::string& entry, const std::string& ending,
               const std::string& library) {
    test_support::TempDir work;
    write_file(work / entry, library);
    EXPECT_TRUE(test_support::zip_members(work / "a.zip", work.path(), {entry}));
    const std::string archive = test_support::read_file(work / "a.zip");
    // The name carries the first 12 hex digits of the zip's own digest, not of the library inside
    // it. The notes share this stem, so archive and notes can be matched by name.
    const std::string stem = target + "/x_libretro-" + digest::sha256_hex(archive).substr(0, 12);
    fs::create_directories(mirror / target);
    write_file(mirror / (stem + ending), archive);
    write_file(mirror / (stem + ".build.txt"), "notes of " + target);
    published[target] = {stem + ending, archive, library};
  }

  struct Published {
    std::string file, archive, library;
  };
  test_support::TempDir root;
  // Initialized from root, so it must stay declared after it.
  fs::path mirror = root / "mirror";
  catalog::Manifest base;
  std::map<std::string, Published> published;
};

TEST(MirrorCatalog, FillsSizesAndDigestsFromThePublishedFiles) {
  MirrorFolder f;
  auto& published = f.published;
  auto filled = mirror_catalog::fill_from_mirror(f.base, f.mirror);
  ASSERT_TRUE(filled) << filled.error();
  const catalog::CoreEntry& core = filled->cores[0];
  // 6 is the length of the text "source", the whole content of the archive.
  EXPECT_EQ(core.source_archive, (catalog::MirrorFile{"source/x_libretro-abcdef012345.tar.gz", 6,
                                                      digest::sha256_hex(std::string("source"))}));
  for (const catalog::Build& build : core.builds) {
    const MirrorFolder::Published& want = published[build.target];
    EXPECT_EQ(build.file, want.file);
    EXPECT_EQ(build.size, want.archive.size());
    EXPECT_EQ(build.sha256, digest::sha256_hex(want.archive));
    EXPECT_EQ(build.library_sha256, digest::sha256_hex(want.library));
    ASSERT_TRUE(build.notes);
    const std::string notes = "notes of " + build.target;
    // Neither the target nor the stem has a dot, so cutting at the first one drops all of
    // ".so.zip" or ".dll.zip" and leaves the stem that the notes share.
    EXPECT_EQ(*build.notes,
              (catalog::MirrorFile{want.file.substr(0, want.file.find('.')) + ".build.txt",
                                   notes.size(), digest::sha256_hex(notes)}));
  }
  // What it writes reads back as the same catalog.
  auto again = catalog::parse_manifest(catalog::write_manifest(*filled));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *filled);
}

TEST(MirrorCatalog, NamesTheFileThatIsMissingOrWrong) {
  struct Case {
    const char* what;
    std::function<void(MirrorFolder&)> spoil;
    const char* message;
  };
  const Case cases[] = {
      {"no source archive",
       [](MirrorFolder& f) { fs::remove(f.mirror / "source/x_libretro-abcdef012345.tar.gz"); },
       "x_libretro-abcdef012345.tar.gz is missing"},
      {"two archives",
       [](MirrorFolder& f) {
         write_file(f.mirror / "linux-x86_64/x_libretro-000000000000.so.zip", "z");
       },
       "holds 2 archives of x_libretro"},
      {"name not from the digest",
       [](MirrorFolder& f) {
         // A rename keeps the count at one archive, so the case gets past the check for two and
         // fails on the name. The notes keep the old stem, so the digest error has to be reported
         // before any about missing notes.
         fs::rename(f.mirror / f.published["linux-x86_64"].file,
                    f.mirror / "linux-x86_64/x_libretro-000000000000.so.zip");
       },
       "does not start with its own digest"},
      {"no notes",
       [](MirrorFolder& f) {
         const std::string& file = f.published["windows-x86_64"].file;
         fs::remove(f.mirror / (file.substr(0, file.find('.')) + ".build.txt"));
       },
       ".build.txt is missing"},
  };
  for (const auto& c : cases) {
    // Each case changes files on disk, so none may reuse the mirror of another.
    MirrorFolder fresh;
    c.spoil(fresh);
    auto filled = mirror_catalog::fill_from_mirror(fresh.base, fresh.mirror);
    ASSERT_FALSE(filled) << c.what;
    EXPECT_NE(filled.error().find(c.message), std::string::npos)
        << c.what << ": " << filled.error();
  }
}

}  // namespace

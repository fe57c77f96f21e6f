/*
 * Checks the parts the unpackers share, without unpacking anything: recognising a format, wording
 * sizes and errors, enforcing limits and filtering entry names. Recognition tries the first bytes
 * and falls back to the extension. A `Budget` carries its state from call to call: entries and
 * bytes are added up, the free space is queried at intervals, and a refusal is returned as an
 * error and also kept in `reason`. Most cases sit directly on either side of a limit, so changing
 * a default or a comparison shows up here.
 */
#include "rom_manager/archives.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/archive_fixtures.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
namespace archives = rom_manager::archives;
using archives::ArchiveError;
using archives::ArchiveFormat;
using archives::Budget;
using test_support::TempDir;
using test_support::write_file;

namespace {

TEST(ArchiveRecognition, FirstBytesNameTheFormat) {
  TempDir dir;
  struct Case {
    std::string bytes;
    std::optional<ArchiveFormat> format;
  };
  // The lengths are passed explicitly because some signatures contain a zero byte, at which a
  // plain C string would end. The table pairs complete signatures with ones cut short by a byte,
  // which must not match. "PK\x05\x06" is accepted because an empty ZIP starts with its end
  // record.
  const std::vector<Case> cases = {
      {std::string("PK\x03\x04", 4), ArchiveFormat::Zip},
      {std::string("PK\x05\x06rest", 8), ArchiveFormat::Zip},
      {std::string("PK\x07\x08", 4), ArchiveFormat::Zip},
      {std::string("PK\x01\x02", 4), std::nullopt},
      {std::string("PK\x03", 3), std::nullopt},
      {std::string("7z\xBC\xAF\x27\x1C", 6), ArchiveFormat::SevenZ},
      {std::string("7z\xBC\xAF\x27", 5), std::nullopt},
      {std::string("Rar!\x1A\x07\x00", 7), ArchiveFormat::Rar},
      {std::string("Rar!\x1A\x07\x01\x00", 8), ArchiveFormat::Rar},
      {std::string("Rar!\x1A\x07", 6), std::nullopt},
      {"NES\x1A", std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The neutral ".bin" extension ensures that the bytes alone decide.
    const fs::path file = dir / ("f" + std::to_string(i) + ".bin");
    write_file(file, cases[i].bytes);
    EXPECT_EQ(archives::detect_format_by_magic(file), cases[i].format) << i;
  }
  EXPECT_EQ(archives::detect_format_by_magic(dir / "missing"), std::nullopt);
}

TEST(ArchiveRecognition, AFolderOrAFifoIsNeverRead) {
  TempDir dir;
  // A FIFO with no writer would block an ordinary open for ever.
  ASSERT_EQ(mkfifo((dir / "pipe.zip").c_str(), 0600), 0);
  // If the FIFO were opened in the ordinary way, the test would hang here instead of failing.
  EXPECT_EQ(archives::detect_format_by_magic(dir / "pipe.zip"), std::nullopt);
  fs::create_directory(dir / "folder.7z");
  EXPECT_EQ(archives::detect_format_by_magic(dir / "folder.7z"), std::nullopt);
  // By name a folder still looks like an archive.
  EXPECT_EQ(archives::detect_format(dir / "folder.7z"), ArchiveFormat::SevenZ);
}

TEST(ArchiveRecognition, ExtensionInAnyLetterCase) {
  struct Case {
    const char* name;
    std::optional<std::string> ext;
  };
  // The text after the last dot counts, so "a.zip.bin" is no archive. A name that starts with its
  // one dot, such as ".zip", has no extension, and folders before the name are ignored. Known
  // extensions come back in lower case.
  const std::vector<Case> cases = {
      {"GAME.ZIP", "zip"},    {".zip", std::nullopt}, {"set.tar.7Z", "7z"},
      {"a.Rar", "rar"},       {"a.tar", std::nullopt}, {"zip", std::nullopt},
      {"..", std::nullopt},   {"dir/a.zip", "zip"},   {"a.zip.bin", std::nullopt},
      {"a.\xFF", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(archives::archive_extension(c.name), c.ext) << c.name;
}

TEST(ArchiveRecognition, FirstBytesWinOverTheExtension) {
  TempDir dir;
  write_file(dir / "really7z.zip", std::string("7z\xBC\xAF\x27\x1C\0\4", 8));
  // These bytes match no signature, so the ".rar" in the name decides. Missing files take the same
  // route, as they have no bytes to read.
  write_file(dir / "text.rar", "plain text");
  EXPECT_EQ(archives::detect_format(dir / "really7z.zip"), ArchiveFormat::SevenZ);
  EXPECT_EQ(archives::detect_format(dir / "text.rar"), ArchiveFormat::Rar);
  EXPECT_EQ(archives::detect_format(dir / "missing.7z"), ArchiveFormat::SevenZ);
  EXPECT_EQ(archives::detect_format(dir / "missing.iso"), std::nullopt);
}

TEST(ArchiveText, SizesAndDetails) {
  // The unit is chosen before rounding: 1048575 is one byte short of a MiB, so it stays in KB and
  // rounds up to "1024 KB". 1536 is 1.5 KB and is shown as "2 KB". GB values have two decimals.
  const std::vector<std::pair<std::uint64_t, std::string>> sizes = {
      {0, "0 B"},           {1023, "1023 B"},          {1024, "1 KB"},
      {1536, "2 KB"},       {1048575, "1024 KB"},      {1048576, "1 MB"},
      {1073741824, "1.00 GB"}, {40ull << 30, "40.00 GB"}, {UINT64_MAX, "17179869184.00 GB"},
  };
  for (const auto& [n, text] : sizes) EXPECT_EQ(archives::format_bytes(n), text) << n;

  // A total of 0 stands for an unknown size, so the part after the slash is dropped; with nothing
  // done either, just the name is left.
  EXPECT_EQ(archives::format_byte_detail("a.bin", 0, 0), "a.bin");
  EXPECT_EQ(archives::format_byte_detail("a.bin", 2048, 0), "a.bin \u00b7 2 KB");
  EXPECT_EQ(archives::format_byte_detail("a.bin", 1024, 4096), "a.bin \u00b7 1 KB / 4 KB");
  // The amount done is capped at the total: 9999 of 4096 is shown as 4 KB of 4 KB.
  EXPECT_EQ(archives::format_byte_detail("a.bin", 9999, 4096), "a.bin \u00b7 4 KB / 4 KB");
}

TEST(ArchiveText, ErrorSentences) {
  EXPECT_EQ(ArchiveError::unsupported("/in/a.zip").text(), "unsupported archive format: /in/a.zip");
  EXPECT_EQ(ArchiveError::extract_failed("/in/a.zip", "CRC error").text(),
            "failed to extract /in/a.zip: CRC error");
  // Unlike the two sentences above, a refusal shows the file name without its folder. The byte
  // 0xFF is not valid UTF-8 and is replaced by U+FFFD.
  EXPECT_EQ(ArchiveError::refused("/in/b\xFF.7z", "it holds more than 20000 files").text(),
            "b\uFFFD.7z was not unpacked: it holds more than 20000 files");
  // The root has no file name, so the whole path is shown in its place.
  EXPECT_EQ(ArchiveError::refused("/", "x").text(), "/ was not unpacked: x");
  EXPECT_EQ(ArchiveError::cancelled().text(), "the import was cancelled");
}

TEST(ArchiveBudget, EntryCountStopsPastTheLimit) {
  Budget budget;
  for (int i = 0; i < 20000; ++i) ASSERT_TRUE(budget.entry()) << i;
  // Reaching the limit exactly is no refusal. It is entry 20001 that is turned away, and `reason`
  // is unset until then.
  EXPECT_FALSE(budget.reason);
  auto refused = budget.entry();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "it holds more than 20000 files");
  EXPECT_EQ(budget.reason, "it holds more than 20000 files");
}

TEST(ArchiveBudget, TotalAndRatio) {
  struct Case {
    std::uint64_t archive_size;
    std::uint64_t total;
    std::optional<std::string> refusal;
  };
  const std::uint64_t MiB = 1 << 20;
  // Two limits meet here. The ratio of 1000 applies above 1 GiB: 2048 MiB from 1 MiB is refused,
  // while from 10 MiB it is a ratio of about 205 and passes. An archive size of 0 allows nothing
  // above the floor. The total is capped at 40 GiB whatever the archive size, with exactly 40 GiB
  // still accepted.
  const std::vector<Case> cases = {
      {1 * MiB, 2048 * MiB, "it unpacks to more than 1000 times its own size"},
      {10 * MiB, 2048 * MiB, std::nullopt},
      {1 * MiB, 900 * MiB, std::nullopt},
      {1 * MiB, 1024 * MiB, std::nullopt},  // at the floor the ratio does not apply
      {0, 1024 * MiB + 1, "it unpacks to more than 1000 times its own size"},
      {100ull << 30, (40ull << 30) + 1, "it unpacks to more than 40.00 GB"},
      {100ull << 30, 40ull << 30, std::nullopt},
  };
  for (const Case& c : cases) {
    // A new budget per case, since `reason` is also expected to be empty where nothing is refused.
    Budget budget;
    budget.archive_size = c.archive_size;
    auto result = budget.check_size(c.total);
    EXPECT_EQ(result ? std::nullopt : std::optional<std::string>(result.error()), c.refusal)
        << c.archive_size << " " << c.total;
    EXPECT_EQ(budget.reason, c.refusal);
  }
}

TEST(ArchiveBudget, FreeSpaceAtFirstUseAndEvery64MiB) {
  TempDir dir;
  Budget budget;
  budget.destination = dir.path();
  // The largest possible archive size takes the ratio out of play, leaving free space as the limit
  // under test.
  budget.archive_size = UINT64_MAX;
  EXPECT_TRUE(budget.check_space(0));
  // No disk has this much: every query refuses, with what is left.
  budget.free_space_reserve = 1ull << 62;
  auto refused = budget.check_space(0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().rfind("there is not enough free disk space (", 0), 0u) << refused.error();
  EXPECT_EQ(refused.error().back(), ')');

  // The first accounting queries at once.
  Budget first;
  first.destination = dir.path();
  first.archive_size = UINT64_MAX;
  first.free_space_reserve = 1ull << 62;
  EXPECT_FALSE(first.account(1));

  // Then only once 64 MiB more were accounted.
  Budget later;
  later.destination = dir.path();
  later.archive_size = UINT64_MAX;
  ASSERT_TRUE(later.account(10));
  // The next query is due 64 MiB after the first one: 10 + 67108864 = 67108874 bytes.
  EXPECT_EQ(later.next_space_check, 10u + (64u << 20));
  later.free_space_reserve = 1ull << 62;
  // Brings the total to 67108873, one byte short of the mark. The reserve is already impossible to
  // meet, so success proves that no query was made; the next byte reaches the mark and is refused.
  EXPECT_TRUE(later.account((64u << 20) - 1));
  EXPECT_FALSE(later.account(1));

  // A query that fails accepts.
  Budget nowhere;
  // The folder does not exist, so its free space cannot be read. The impossible reserve shows that
  // the success comes from the failed query and not from enough space.
  nowhere.destination = dir / "missing" / "folder";
  nowhere.free_space_reserve = 1ull << 62;
  EXPECT_TRUE(nowhere.check_space(0));
}

TEST(ArchiveBudget, SumsSaturate) {
  Budget budget;
  budget.archive_size = UINT64_MAX;
  budget.max_total = UINT64_MAX;
  // Adding 10 here would wrap around to 8 in 64 bits, and the budget would appear almost unused.
  // The sum must stop at the maximum, with the other limits raised so that they do not interfere.
  budget.written = UINT64_MAX - 1;
  budget.next_space_check = UINT64_MAX;
  EXPECT_TRUE(budget.account(10));
  EXPECT_EQ(budget.written, UINT64_MAX);
}

TEST(ArchiveNames, EnclosedNameOfZipEntries) {
  struct Case {
    const char* raw;
    std::optional<std::string> name;
  };
  // A ".." may cancel a folder named before it: "a/../b" gives "b". It may not climb above the
  // start, so "a/../../x" is refused. Backslashes are ordinary characters here and stay in the
  // name.
  const std::vector<Case> cases = {
      {"a/b.bin", "a/b.bin"},  {"a/../b", "b"},         {"./a//b", "a/b"},
      {"/etc/passwd", std::nullopt}, {"../x", std::nullopt}, {"a/../../x", std::nullopt},
      {"..", std::nullopt},    {"", std::nullopt},       {"dir/", "dir"},
      {"a\\..\\b", "a\\..\\b"},
  };
  for (const Case& c : cases) {
    auto name = archives::enclosed_name(c.raw);
    // Compared as text, because `fs::path` compares element by element and would treat "a//b" and
    // "a/b" as equal, hiding a name that was not normalised.
    EXPECT_EQ(name ? std::optional<std::string>(name->string()) : std::nullopt, c.name) << c.raw;
  }
  // The explicit length keeps the zero byte inside the name. As a C string it would end after "a"
  // and look harmless.
  EXPECT_FALSE(archives::enclosed_name(std::string_view("a\0b", 3)));

  EXPECT_TRUE(archives::is_plain_relative_name("a/b"));
  // This check is stricter than `enclosed_name`: a ".." is refused even where it would cancel out.
  EXPECT_FALSE(archives::is_plain_relative_name("a/../b"));
  EXPECT_FALSE(archives::is_plain_relative_name("/a"));
  EXPECT_FALSE(archives::is_plain_relative_name(".."));
}

}  // namespace

#pragma once

// Real archives for the import tests: ZIP through libzip, ZIP and 7z through
// the `zip` and `7z` programs, and RAR written byte by byte (nothing that can
// create RAR is free software), stored entries only.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rom_manager/archives.h"

namespace test_support::archives {

struct Member {
  std::string name;
  std::string data;
};

// A ZIP archive written by libzip; names ending in '/' become folder entries.
// `compress` deflates the files, else they are stored.
void write_zip(const std::filesystem::path& path, const std::vector<Member>& members,
               bool compress = false);

// One progress report of an unpacker.
struct Report {
  std::string stage;
  std::string detail;
  std::optional<float> fraction;
};

struct Unpacking {
  rom_manager::archives::Status status;
  std::vector<Report> reports;
  rom_manager::archives::Budget budget;

  // The failure's message ("CRC error"), empty on success.
  std::string message() const { return status ? std::string() : status.error().message; }
  // The failure's whole sentence, empty on success.
  std::string text() const { return status ? std::string() : status.error().text(); }
};

// Unpacks into `into` (created) with `extract_as`: with a default Budget sized
// for the archive, or with the limits given (their archive size kept unless
// it is 0).
Unpacking unpack(rom_manager::archives::ArchiveFormat format, const std::filesystem::path& archive,
                 const std::filesystem::path& into,
                 std::optional<rom_manager::archives::Budget> limits = std::nullopt,
                 std::function<void(const Report&)> on_report = {},
                 const std::atomic<bool>& cancel = rom_manager::archives::NEVER_CANCELLED);

// Every entry below `folder`, relative to it, sorted; folders end in '/',
// symbolic links in '@' (listed, not entered).
std::vector<std::string> tree(const std::filesystem::path& folder);

// Runs a program in `folder` (argument vector, no shell) and returns its exit
// status, or -1 when it could not be started. Its output is discarded.
int run_in(const std::filesystem::path& folder, const std::vector<std::string>& argv);

// True when `program` is found on PATH.
bool have_program(const std::string& program);

// One entry of a hand-written RAR archive.
struct RarEntry {
  std::string name;
  std::string data;
  bool directory = false;
  bool symlink = false;    // `data` is the link's target
  bool encrypted = false;  // only the flag: the bytes stay as they are
  // The size the header states; by default the data's size.
  std::int64_t stated_size = -1;
  // Split flags of a multi-volume set: continued from the previous volume,
  // continued in the next one.
  bool split_before = false;
  bool split_after = false;
  // A wrong CRC of the data.
  bool bad_crc = false;
};

struct RarVolume {
  bool volume = false;        // part of a multi-volume set
  bool first_volume = true;   // RAR4: the 0x0100 flag; RAR5: no volume number
  bool new_numbering = false; // RAR4: name.partN.rar naming
  unsigned volume_number = 0; // RAR5: number of a later volume
  bool last_volume = true;
};

// Stored RAR 1.5-4 and RAR 5 archives.
std::string rar4(const std::vector<RarEntry>& entries, const RarVolume& volume = {});
std::string rar5(const std::vector<RarEntry>& entries, const RarVolume& volume = {});

}  // namespace test_support::archives

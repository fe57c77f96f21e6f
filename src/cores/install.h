#pragma once

// Installing a catalog core: one background thread per installation
// downloads the offered build's ZIP archive from the core mirror (or copies
// it from a local folder), checks it against the catalog, takes the library
// out, checks that too, proves it loads and speaks libretro API 1, and only
// then renames it into the cores folder. Nothing in the cores folder is
// replaced before every check has passed, and the thread removes its
// temporary files on every outcome.
//
// Threads and ownership: the application object holds the one `InstallJob`
// (at most one runs at a time). The thread, detached, owns a copy of what it
// needs (`Task`) and shares with the main thread only the `Progress` record
// (byte counter and cancel flag, plain atomics) and the one-value result
// channel. Dropping the job neither cancels nor waits: the thread finishes
// on its own and its result is discarded.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "core/channel.h"
#include "cores/catalog.h"
#include "io/error.h"
#include "rom_manager/mod.h"

namespace cores::install {

// Why an installation failed; `text()` fills the second slot of
// "Could not install {} support: {}.".
struct InstallError {
  enum class Kind { Download, Cancelled, Mismatch, Archive, Load, Io };
  Kind kind = Kind::Io;
  // The client's, ZIP reader's, loader's or operating system's text.
  std::string detail;

  static InstallError download(std::string text) { return {Kind::Download, std::move(text)}; }
  static InstallError cancelled() { return {Kind::Cancelled, {}}; }
  static InstallError mismatch() { return {Kind::Mismatch, {}}; }
  static InstallError archive(std::string text) { return {Kind::Archive, std::move(text)}; }
  static InstallError load(std::string text) { return {Kind::Load, std::move(text)}; }
  static InstallError io(const io::Error& error) { return {Kind::Io, error.text()}; }
  static InstallError last_os_error();

  std::string text() const;
  bool operator==(const InstallError&) const = default;
};

// The installed library's path, or why not.
using InstallResult = tl::expected<std::filesystem::path, InstallError>;

// Largest library taken out of an archive.
inline constexpr std::uint64_t MAX_LIBRARY_BYTES = 536870912;
// Every read and write of an installation moves at most this much.
inline constexpr std::size_t BLOCK = 65536;

// Shared between the main thread and the install thread.
struct Progress {
  // Bytes of the archive received and written so far; never above the
  // build's size.
  std::atomic<std::uint64_t> downloaded{0};
  // Set by the user's Cancel; read before every read of the thread.
  std::atomic<bool> cancel{false};
};

// What the install thread owns.
struct Task {
  std::string url;
  // The core id, e.g. "mgba_libretro".
  std::string core;
  catalog::Build build;
  std::filesystem::path cores_dir;
  // Trust only this CA file (tests against a local HTTPS server).
  std::optional<std::filesystem::path> ca_file;
};

// The installation sequence; runs on the install thread.
InstallResult install(const Task& task, Progress& progress);

// A hidden temporary name ".{core}.{pid}.{suffix}" in the cores folder; the
// file (if it was ever made) is removed when the object goes, unless kept.
class TempFile {
 public:
  static TempFile create(const std::filesystem::path& folder, std::string_view core,
                         std::string_view suffix);
  ~TempFile();
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  TempFile(const TempFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  void keep() { remove_ = false; }

 private:
  explicit TempFile(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
  bool remove_ = true;
};

// Fills `buffer` with up to `size` bytes: the count (0 at the end), or the
// reader's error text.
using ByteSource =
    std::function<tl::expected<std::size_t, std::string>(char* buffer, std::size_t size)>;

// Copies a source into `destination` (created or truncated, then flushed to
// disk) while hashing it; the lowercase hexadecimal SHA-256, or none when the
// source holds more than `limit` bytes (exactly `limit` is accepted).
// Cancel is tested before every read.
tl::expected<std::optional<std::string>, InstallError> copy_hashed(
    const ByteSource& source, const std::filesystem::path& destination,
    const std::atomic<bool>& cancel, std::uint64_t limit = MAX_LIBRARY_BYTES);

// Loads the library, asks `retro_api_version`, unloads it: nothing, or why it
// cannot be used ("libretro API 2", the loader's text).
tl::expected<void, std::string> probe_library(const std::filesystem::path& library);

// "install-{core}", cut to the 15 bytes a Linux thread name holds.
std::string thread_name(std::string_view core);

struct InstallJob {
  // The one value the thread sends.
  core::channel::Receiver<InstallResult> result;
  // The core's display name, e.g. "mGBA" (borrowed from the catalog).
  std::string_view core_name;
  std::shared_ptr<Progress> progress;
  // The archive's size from the catalog.
  std::uint64_t total = 0;
  rom_manager::System system = rom_manager::System::Unknown;

  // The thread's body: `install` in the program, a fake in tests of the
  // application object.
  using Body = std::function<InstallResult(const Task&, Progress&)>;

  // Logs "installing {core} {version} from {url}" (without credentials),
  // starts the detached thread "install-{core}" running `body` and returns at
  // once. A thread that cannot be started sends its failure as the result.
  static InstallJob start(const catalog::CoreEntry& core, const catalog::Build& build,
                          rom_manager::System system, std::filesystem::path cores_dir,
                          Body body = install);

  // The result once it has come: none while the thread runs; a thread that
  // ended without sending counts as an `Io` failure "install thread stopped".
  std::optional<InstallResult> poll();
  // `downloaded` / `total`, 0 when `total` is 0.
  double fraction() const;
};

}  // namespace cores::install

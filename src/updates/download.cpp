/*
 * Streams a signed package to disk and returns it as a Staged value that owns its folder.
 * download_package gives fetch a sink that makes the folder and file on the first chunk, writes
 * the bytes and publishes the count; the file is then flushed, closed and checked through
 * Staged::verify. The DownloadProgress atomics are the state shared with the other thread: this
 * side stores the byte count and polls the cancel flag.
 */
#include "updates/download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "cores/catalog.h"
#include "io/file.h"
#include "rom_manager/storage.h"

namespace updates {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view CANCELLED = "Update cancelled.";
constexpr std::string_view NOT_SAVED = "Could not save the update.";
constexpr std::string_view NO_FOLDER = "Could not create an update folder.";
constexpr std::string_view INTERRUPTED = "Download interrupted. Try again.";

// An empty TMPDIR counts as unset. A relative one is made absolute, so a later change of working
// directory cannot redirect the staging path.
fs::path temporary_folder() {
  const char* value = std::getenv("TMPDIR");
  if (value == nullptr || *value == '\0') return "/tmp";
  std::error_code ec;
  fs::path folder = fs::absolute(value, ec);
  return ec ? fs::path(value) : folder;
}

std::optional<fs::path> make_staging_folder() {
  std::string pattern = (temporary_folder() / "cartvale-update-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  return fs::path(pattern);
}

}  // namespace

Staged::Staged(Package p, fs::path d) : package(std::move(p)), dir(std::move(d)) {}

Staged::~Staged() {
  if (!dir.empty()) (void)rom_manager::storage::remove_tree(dir);
}

// A moved-from path is not guaranteed to be empty, so the exchange clears it; otherwise both
// destructors could remove the same folder.
Staged::Staged(Staged&& other) noexcept
    : package(std::move(other.package)), dir(std::exchange(other.dir, fs::path())) {}

Staged& Staged::operator=(Staged&& other) noexcept {
  if (this != &other) {
    if (!dir.empty()) (void)rom_manager::storage::remove_tree(dir);
    package = std::move(other.package);
    dir = std::exchange(other.dir, fs::path());
  }
  return *this;
}

tl::expected<void, std::string> Staged::verify() const {
  const fs::path path = file();
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) != package.size)
    return tl::unexpected(std::string(VERIFY_FAILED));
  auto digest = cores::catalog::sha256_file(path);
  if (!digest || *digest != package.sha256) return tl::unexpected(std::string(VERIFY_FAILED));
  return {};
}

tl::expected<Staged, std::string> download_package(const Config& config, const Package& package,
                                                   DownloadProgress& progress) {
  // Declared before the descriptor, so an early return closes the file first and then removes the
  // folder.
  std::optional<Staged> staged;
  io::Fd file;
  std::optional<std::string> failure;
  auto fail = [&failure](std::string_view text) {
    if (!failure) failure = std::string(text);
    return false;
  };
  auto cancelled = [&progress] { return progress.cancel.load(std::memory_order_relaxed); };
  // The folder and the file are made once the server has answered, so an
  // unreachable server leaves nothing behind.
  auto prepare = [&]() -> bool {
    if (staged) return true;
    auto folder = make_staging_folder();
    if (!folder) return fail(NO_FOLDER);
    staged.emplace(package, *folder);
    file = io::Fd(::open(staged->file().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!file.valid()) return fail(NOT_SAVED);
    if (cancelled()) return fail(CANCELLED);
    return true;
  };

  // At most one byte past the announced size is read: enough to know the
  // body is too long.
  const std::uint64_t limit = package.size + 1;
  // For a size of 1000 the limit is 1001: with 990 bytes written, a 50-byte chunk is cut to 11,
  // the total reaches 1001 and the sink returns false. The size test after the fetch then refuses
  // the package.
  std::uint64_t total = 0;
  bool began = false;
  bool limit_reached = false;
  auto fetched = fetch(
      package.url, PACKAGE_TIME_LIMIT,
      [&](std::string_view chunk) {
        began = true;
        if (!prepare()) return false;
        chunk = chunk.substr(0, limit - total);
        if (io::write_all_retrying(file.get(), chunk.data(), chunk.size()) != 0)
          return fail(NOT_SAVED);
        total += chunk.size();
        progress.bytes.store(total, std::memory_order_relaxed);
        if (cancelled()) return fail(CANCELLED);
        if (total == limit) {
          limit_reached = true;
          return false;
        }
        return true;
      },
      cancelled);
  // A recorded reason comes first, being more exact than the fetch error that follows when the
  // sink returns false.
  if (failure) return tl::unexpected(*failure);
  if (!fetched && !limit_reached) {
    if (fetched.error().kind == net::http::Error::Kind::Cancelled)
      return tl::unexpected(std::string(CANCELLED));
    return tl::unexpected(began ? std::string(INTERRUPTED) : could_not_reach(config));
  }
  // An empty body never reaches the sink, so the folder is made here; check_feed admits no size
  // below 1, so the next test refuses it.
  if (!prepare()) return tl::unexpected(*failure);
  if (total != package.size) return tl::unexpected(std::string(VERIFY_FAILED));
  if (io::fsync_retrying(file.get()) != 0 || file.close() != 0)
    return tl::unexpected(std::string(NOT_SAVED));
  if (auto verified = staged->verify(); !verified) return tl::unexpected(verified.error());
  // Staged cannot be copied, so the move is explicit; the local left behind owns no folder.
  return std::move(*staged);
}

}  // namespace updates

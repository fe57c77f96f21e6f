// The core libraries present in the cores folder, and whether each is the
// catalog's own build.

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>

#include "cores/catalog.h"
#include "paths/paths.h"
#include "text/utf8.h"

namespace cores::catalog {

namespace {

namespace fs = std::filesystem;

// Digests of catalog-named libraries by (path, size, modification time), for
// the life of the process: reopening the Settings screen then costs only
// metadata reads. A changed library gets a new key and is hashed again.
struct DigestKey {
  std::string path;
  std::uint64_t size = 0;
  std::optional<std::pair<std::int64_t, std::int64_t>> modified;
  auto operator<=>(const DigestKey&) const = default;
};

std::mutex& cache_mutex() {
  static std::mutex* const mutex = new std::mutex;
  return *mutex;
}

std::map<DigestKey, std::string>& cache() {
  static auto* const map = new std::map<DigestKey, std::string>;
  return *map;
}

std::optional<std::string> cached_digest(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  DigestKey key{path.native(), static_cast<std::uint64_t>(st.st_size),
                std::pair<std::int64_t, std::int64_t>(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)};
  {
    std::lock_guard lock(cache_mutex());
    auto it = cache().find(key);
    if (it != cache().end()) return it->second;
  }
  // Hashed without the lock: a library is megabytes, and a second caller may
  // hash the same file meanwhile; its equal digest simply replaces ours.
  auto digest = sha256_file(path);
  if (!digest) return std::nullopt;
  std::lock_guard lock(cache_mutex());
  cache()[key] = *digest;
  return *digest;
}

bool is_catalog_build(const Manifest& manifest, const std::string& stem, const fs::path& path) {
  const CoreEntry* core = nullptr;
  for (const CoreEntry& entry : manifest.cores) {
    if (entry.core == stem) {
      core = &entry;
      break;
    }
  }
  if (core == nullptr) return false;
  auto digest = cached_digest(path);
  if (!digest) return false;
  return std::any_of(core->builds.begin(), core->builds.end(),
                     [&](const Build& build) { return build.library_sha256 == *digest; });
}

// The stem of "<stem>.so": the extension is what follows the last dot of a
// name that does not start with that dot.
std::optional<std::string> library_stem(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  if (std::string_view(name).substr(dot + 1) != LIBRARY_EXTENSION) return std::nullopt;
  std::string stem = name.substr(0, dot);
  if (!text::is_valid_utf8(stem) || stem.find("libretro") == std::string::npos ||
      stem.front() == '.')
    return std::nullopt;
  return stem;
}

}  // namespace

std::vector<InstalledCore> installed_cores_in(const fs::path& cores_dir, const Manifest& manifest) {
  std::vector<InstalledCore> out;
  std::error_code ec;
  fs::directory_iterator it(cores_dir, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path path = it->path();
    std::error_code status_ec;
    if (!fs::is_regular_file(fs::status(path, status_ec))) continue;
    auto stem = library_stem(path.filename().native());
    if (!stem) continue;
    const bool ours = is_catalog_build(manifest, *stem, path);
    out.push_back(InstalledCore{std::move(*stem), !ours});
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const InstalledCore& a, const InstalledCore& b) { return a.name < b.name; });
  return out;
}

std::vector<InstalledCore> installed_cores() {
  return installed_cores_in(paths::user_resource_dir("cores"), manifest());
}

}  // namespace cores::catalog

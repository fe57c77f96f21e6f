#pragma once

// Downloading a verified package into a staging folder of its own, and the
// staged package that waits there until the application closes.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <tl/expected.hpp>

#include "updates/config.h"
#include "updates/feed.h"

namespace updates {

// Shared by the download thread and the controller.
struct DownloadProgress {
  // Bytes of the package written so far.
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<bool> cancel{false};
};

// A downloaded package in its staging folder. The folder goes, with
// everything in it, when the value does (a moved-from value owns nothing).
struct Staged {
  Package package;
  std::filesystem::path dir;

  Staged(Package package, std::filesystem::path dir);
  ~Staged();
  Staged(Staged&& other) noexcept;
  Staged& operator=(Staged&& other) noexcept;
  Staged(const Staged&) = delete;
  Staged& operator=(const Staged&) = delete;

  std::filesystem::path file() const { return dir / package.file_name; }
  // The file (not through a link) is a regular file of exactly the package's
  // size whose SHA-256 is the package's digest text; else the verify
  // sentence.
  tl::expected<void, std::string> verify() const;
};

inline constexpr std::chrono::seconds PACKAGE_TIME_LIMIT{300};

// The download thread's work: the package into a new "cartvale-update-*"
// folder of the temporary folder (TMPDIR, else /tmp), counted, watched for
// cancel, and verified. On any failure the folder is gone and the text is
// one of the fixed sentences.
tl::expected<Staged, std::string> download_package(const Config& config, const Package& package,
                                                   DownloadProgress& progress);

}  // namespace updates

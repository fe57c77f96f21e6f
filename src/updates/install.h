#pragma once

// Installing a staged package over the running AppImage when the
// application closes (main thread), and the restart command left for the
// program's entry.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "io/error.h"
#include "updates/download.h"

namespace updates::install {

// The running AppImage when this process runs from an installed one:
// APPIMAGE names a regular file (not a link) whose name ends in
// ".AppImage", and APPDIR/usr/bin/cartvale resolves to this executable.
std::optional<std::filesystem::path> destination();

// A program to start once the application has ended.
struct RestartCommand {
  std::string program;
  std::vector<std::string> args;
  // Variables removed from the child's environment.
  std::vector<std::string> unset_env;
  bool operator==(const RestartCommand&) const = default;
};

// Starts the command without waiting, in this process's environment less
// `unset_env`; the child's pid.
io::Result<int> start(const RestartCommand& command);

// The two file operations of the swap that can fail on a working disk,
// replaceable so tests can make them fail.
struct FileOps {
  std::function<int(const char* from, const char* to)> link = ::link;
  std::function<int(const char* from, const char* to)> rename = ::rename;
};

// Verifies a copy of the staged package beside the AppImage, keeps the old
// image as "CartVale-previous-XXXXXX/CartVale.AppImage" (a hard link) and
// renames the copy over it. Any failure up to the rename leaves the old
// AppImage as it was and nothing beside it. With `restart`, the command that
// starts the new image (no arguments, without APPDIR, APPIMAGE and ARGV0).
tl::expected<std::optional<RestartCommand>, std::string> replace_image(const Staged& staged,
                                                                       bool restart);

// The same for a known destination.
tl::expected<std::optional<RestartCommand>, std::string> replace_image_at(
    const std::filesystem::path& destination, const Staged& staged, bool restart,
    const FileOps& ops = {});

}  // namespace updates::install

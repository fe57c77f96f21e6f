#pragma once

// Real ZIP archives for tests, made by the `zip` program (package zip), so a
// reader is tested against what users actually have rather than against our
// own writer.

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// Runs `zip -q -X {options} archive members...` inside `folder`, so members
// keep the relative names given (a folder name with "-r" adds the folder's
// own entry "name/" too). Creates the archive's folder; returns whether zip
// succeeded.
bool zip_members(const std::filesystem::path& archive, const std::filesystem::path& folder,
                 const std::vector<std::string>& members,
                 const std::vector<std::string>& options = {});

}  // namespace test_support

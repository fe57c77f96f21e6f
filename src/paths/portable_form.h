#pragma once

// paths::portable_path for many paths below one data directory, as a save of
// the whole collection needs: the data directory is split into its parts once,
// and each path is compared with them without building a list of its own.
// The result is exactly portable_path's.

#include <filesystem>
#include <string>
#include <vector>

namespace paths {

class PortableForm {
 public:
  explicit PortableForm(std::filesystem::path data_dir);

  // portable_path(data_dir, path).
  std::string operator()(const std::filesystem::path& path) const;

 private:
  std::filesystem::path data_dir_;
  std::vector<std::string> lead_;
};

}  // namespace paths

/*
 * Runs zip inside the members' folder, with the archive path made absolute first, since a relative
 * one would resolve against that folder.
 */
#include "support/zip_tool.h"

#include "support/archive_fixtures.h"

namespace test_support {

bool zip_members(const std::filesystem::path& archive, const std::filesystem::path& folder,
                 const std::vector<std::string>& members, const std::vector<std::string>& options) {
  const std::filesystem::path target = std::filesystem::absolute(archive);
  std::error_code ec;
  // An error here is not reported by itself; zip's exit status decides the result.
  std::filesystem::create_directories(target.parent_path(), ec);
  std::vector<std::string> argv = {"zip", "-q", "-X"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(target.string());
  argv.insert(argv.end(), members.begin(), members.end());
  return archives::run_in(folder, argv) == 0;
}

}  // namespace test_support

#include "support/zip_tool.h"

#include <sys/wait.h>
#include <cerrno>
#include <unistd.h>

namespace test_support {

bool zip_members(const std::filesystem::path& archive, const std::filesystem::path& folder,
                 const std::vector<std::string>& members,
                 const std::vector<std::string>& options) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::absolute(archive).parent_path(), ec);
  std::vector<std::string> args = {"zip", "-q", "-X"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(std::filesystem::absolute(archive).string());
  args.insert(args.end(), members.begin(), members.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    ::execvp("zip", argv.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace test_support

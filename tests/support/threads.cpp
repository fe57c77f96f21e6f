#include "support/threads.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

namespace test_support {
namespace {

namespace fs = std::filesystem;

std::set<std::string> task_ids() {
  std::set<std::string> ids;
  for (const auto& task : fs::directory_iterator("/proc/self/task"))
    ids.insert(task.path().filename().string());
  return ids;
}

// The threads besides the main one that exist once one thread was created
// and joined: the runtime's own, started on that first creation.
const std::set<std::string>& runtime_threads() {
  static const std::set<std::string> ids = [] {
    std::thread([] {}).join();
    std::set<std::string> found = task_ids();
    found.erase(std::to_string(::getpid()));
    return found;
  }();
  return ids;
}

}  // namespace

std::vector<std::string> own_thread_names() {
  const std::set<std::string>& runtime = runtime_threads();
  std::vector<std::string> names;
  for (const std::string& id : task_ids()) {
    if (runtime.count(id)) continue;
    // A thread can end between the listing and the read: it counts as gone.
    std::ifstream comm(fs::path("/proc/self/task") / id / "comm");
    std::string name;
    if (std::getline(comm, name)) names.push_back(name);
  }
  return names;
}

}  // namespace test_support

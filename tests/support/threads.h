#pragma once

#include <string>
#include <vector>

namespace test_support {

// The names of this process's own threads, main thread included. A sanitizer
// runtime may start a thread for itself together with the first thread the
// process creates (ThreadSanitizer does); that one is left out, so a count
// taken before some work and after it compares only the program's threads.
// Call it first before the test starts threads of its own.
std::vector<std::string> own_thread_names();

}  // namespace test_support

#pragma once

// The collection lock: an exclusive whole-file advisory lock on
// ".hollowfen.lock" in the data directory, held from before the main window
// opens until the event loop has ended, so a second copy of the program on
// the same data directory is refused. The file's contents are never read or
// written and the file is never deleted.

#include <filesystem>
#include <string>
#include <tl/expected.hpp>

namespace startup::collection_lock {

inline constexpr const char* LOCK_FILE = ".hollowfen.lock";

// Why the lock could not be taken, as the sentence shown to the user.
struct LockError {
  bool already_open = false;
  std::string message;
};

class CollectionLock {
 public:
  CollectionLock(CollectionLock&& other) noexcept;
  CollectionLock& operator=(CollectionLock&& other) noexcept;
  CollectionLock(const CollectionLock&) = delete;
  CollectionLock& operator=(const CollectionLock&) = delete;
  // Closing the file releases the lock.
  ~CollectionLock();
  void release();

  int fd() const { return fd_; }

 private:
  friend tl::expected<CollectionLock, LockError> acquire(const std::filesystem::path& data_dir);
  explicit CollectionLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Creates the data directory with its missing ancestors, opens the lock file
// (read and write, created 0666, never truncated, close-on-exec so that no
// child program keeps the lock alive after we end) and takes the lock
// without waiting.
tl::expected<CollectionLock, LockError> acquire(const std::filesystem::path& data_dir);

}  // namespace startup::collection_lock

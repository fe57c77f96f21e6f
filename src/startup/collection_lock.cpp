/*
 * Opens the lock file, takes a non-blocking flock on it and passes the descriptor to a move-only
 * owner that closes it. Each failing step becomes a LockError, so acquire() returns either a held
 * lock or a message.
 */
#include "startup/collection_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace startup::collection_lock {

namespace {

// A lock held elsewhere makes flock with LOCK_NB fail with EWOULDBLOCK, which gets the sentence of
// its own.
LockError error_for(const std::error_code& ec) {
  if (ec.value() == EWOULDBLOCK || ec.value() == EAGAIN) {
    return {true, "This collection is already open. Close the other CartVale window first."};
  }
  std::string text = ec.message();
  return {false, "Could not open the collection for writing. " + text};
}

}  // namespace

// -1 means no descriptor; leaving it in the source keeps two owners from closing the same one.
CollectionLock::CollectionLock(CollectionLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

CollectionLock& CollectionLock::operator=(CollectionLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

CollectionLock::~CollectionLock() { release(); }

void CollectionLock::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

tl::expected<CollectionLock, LockError> acquire(const std::filesystem::path& data_dir) {
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) return tl::unexpected(error_for(ec));
  const std::filesystem::path path = data_dir / LOCK_FILE;
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return tl::unexpected(error_for(std::error_code(errno, std::generic_category())));
  int locked = -1;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    // Saved first, because close() may overwrite errno.
    const int error = errno;
    ::close(fd);
    return tl::unexpected(error_for(std::error_code(error, std::generic_category())));
  }
  return CollectionLock(fd);
}

}  // namespace startup::collection_lock

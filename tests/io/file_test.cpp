/*
 * Checks that the file readers accept regular files, directly or through a link, and refuse
 * everything else with a definite error. The helpers below create the special files, and each test
 * works in its own temporary directory.
 */
#include "io/file.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "support/temp_dir.h"

namespace fs = std::filesystem;
using test_support::TempDir;

namespace {

void make_fifo(const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }

// A socket file left behind by a program that is gone.
void make_socket_file(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path is a small fixed array. The strict comparison leaves room for the closing NUL that
  // strcpy writes.
  ASSERT_LT(path.native().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  // bind is what creates the file. Closing the descriptor does not remove it, so the path remains
  // with nobody listening.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

}  // namespace

// Nothing but a regular file is read, and the refusal comes before any wait:
// without it, the FIFO and the unconnected socket would hang the test.
TEST(ReadRegularFile, RefusesEverythingButRegularFiles) {
  TempDir tmp;
  make_fifo(tmp / "fifo");
  make_socket_file(tmp / "s");
  fs::create_directory(tmp / "folder");
  fs::create_symlink("/dev/zero", tmp / "zero-link");
  fs::create_symlink(tmp / "fifo", tmp / "fifo-link");

  struct Case {
    fs::path path;
    std::string message;
  };
  // Links are judged by their target. The socket, the folder and the missing path give the
  // system's own error text.
  const Case cases[] = {
      {tmp / "fifo", "not a regular file"},
      {tmp / "fifo-link", "not a regular file"},
      {tmp / "s", "No such device or address"},
      {"/dev/zero", "not a regular file"},
      {tmp / "zero-link", "not a regular file"},
      {tmp / "folder", "Is a directory"},
      {tmp / "missing", "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto text = io::read_file(c.path);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().message, c.message);
    auto bytes = io::read_file_bytes_if_exists(c.path);
    // A missing file is a success with an empty optional for this reader, while read_file reports
    // it as an error. Other failures must not be mistaken for absence.
    if (c.message == "No such file or directory") {
      ASSERT_TRUE(bytes);
      EXPECT_FALSE(*bytes);
    } else {
      ASSERT_FALSE(bytes);
      EXPECT_EQ(bytes.error().message, c.message);
    }
  }
  auto fifo = io::open_regular_file(tmp / "fifo");
  ASSERT_FALSE(fifo);
  // A wrong type of file is InvalidInput, whereas a file over the limit is InvalidData, so callers
  // can tell them apart.
  EXPECT_EQ(fifo.error().kind, io::ErrorKind::InvalidInput);
}

TEST(ReadRegularFile, LinkToARegularFileIsRead) {
  TempDir tmp;
  test_support::write_file(tmp / "real", "bytes");
  fs::create_symlink(tmp / "real", tmp / "link");
  auto text = io::read_file(tmp / "link");
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text, "bytes");
}

TEST(ReadFileWithin, LimitIsInclusive) {
  TempDir tmp;
  test_support::write_file(tmp / "four", "1234");
  test_support::write_file(tmp / "empty", "");

  auto at_limit = io::read_file_within(tmp / "four", 4);
  ASSERT_TRUE(at_limit) << at_limit.error().message;
  EXPECT_EQ(*at_limit, "1234");

  // Four bytes against a limit of 3 must fail outright, not return the first three.
  auto over = io::read_file_within(tmp / "four", 3);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, io::ErrorKind::InvalidData);
  EXPECT_EQ(over.error().message, "file too large");

  // A limit of 0 still admits an empty file, since 0 bytes do not exceed it.
  auto empty = io::read_file_within(tmp / "empty", 0);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");

  // An endless device is refused for what it is, never read up to a limit.
  auto zero = io::read_file_within("/dev/zero", 1 << 20);
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().message, "not a regular file");
}

/*
 * Puts unpacked files on disk through POSIX calls and supplies the name, limit and progress
 * helpers around them. One EntryWriter serves a whole archive: open, then write as often as
 * needed, then finish, then open for the next file. Both write and finish use the descriptor that
 * open stored, so they must not come first.
 */
#include "rom_manager/archive_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "text/utf8.h"

namespace rom_manager::archives {

io::Status EntryWriter::open(const fs::path& path) {
  fd_.emplace(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd_->valid()) return io::fail(io::Error::last_os_error());
  return {};
}

io::Status EntryWriter::write(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_->get(), bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return io::fail(io::Error::last_os_error());
    }
    // write may accept fewer bytes than it was given, so the loop goes on with the rest.
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

io::Status EntryWriter::finish() {
  if (io::fsync_retrying(fd_->get()) != 0) {
    // Saved first, because close may overwrite errno.
    const int code = errno;
    fd_->close();
    return io::fail_errno(code);
  }
  if (fd_->close() != 0) return io::fail(io::Error::last_os_error());
  return {};
}

io::Status create_folders(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return io::fail(io::Error::from_error_code(ec));
  return {};
}

Utf8NamesOnThisThread::Utf8NamesOnThisThread() {
  utf8_ = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  // Without the locale utf8_ stays null, the thread keeps its own, and the destructor does
  // nothing.
  if (utf8_ != static_cast<locale_t>(0)) previous_ = ::uselocale(utf8_);
}

Utf8NamesOnThisThread::~Utf8NamesOnThisThread() {
  if (utf8_ == static_cast<locale_t>(0)) return;
  ::uselocale(previous_);
  ::freelocale(utf8_);
}

std::string entry_display_name(std::string_view name, std::string_view fallback) {
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  // "dir/game.bin" gives "game.bin" and "dir/sub/" gives "sub".
  const std::size_t slash = name.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  if (last.empty() || last == "." || last == ".." || !text::is_valid_utf8(last))
    return std::string(fallback);
  return std::string(last);
}

Budget::Check check_stated(Budget& budget, std::uint64_t stated) {
  // With 300 bytes written and 200 stated, the size limit sees 500 but the space check only the
  // 200 still to come.
  if (auto size = budget.check_size(saturating_add(budget.written, stated)); !size) return size;
  return budget.check_space(stated);
}

// The cap leaves 1.0 to the final "Done" report.
float capped_fraction(double num, double den) {
  if (den <= 0) return 0.0f;
  return static_cast<float>(std::clamp(num / den, 0.0, 0.99));
}

}  // namespace rom_manager::archives

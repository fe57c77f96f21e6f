#include "rom_manager/archive_rar_headers.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "io/file.h"
#include "rom_manager/detection.h"
#include "text/utf8.h"

namespace rom_manager::archives {

namespace {


std::optional<std::uint64_t> read_vint(const unsigned char*& at, const unsigned char* end) {
  std::uint64_t value = 0;
  for (int shift = 0; at < end && shift < 64; shift += 7) {
    const unsigned char byte = *at++;
    value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return value;
  }
  return std::nullopt;
}

bool is_part_marker(std::string_view five) {
  return five.size() == 5 && five[0] == '.' && text::eq_ignore_ascii_case(five.substr(1), "part");
}

bool is_regular(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace

VolumeFlags volume_flags(const fs::path& archive) {
  VolumeFlags flags;
  io::Fd fd(::open(archive.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return flags;
  std::array<unsigned char, 64> head{};
  const ssize_t got = io::read_retrying(fd.get(), head.data(), head.size());
  if (got < 14) return flags;
  const unsigned char* end = head.data() + got;
  if (head[6] == 0x00) {
    // RAR 1.5-4: the main header follows the 7-byte signature.
    if (head[9] != 0x73) return flags;
    const unsigned flag_bits = head[10] | (head[11] << 8);
    flags.volume = (flag_bits & 0x0001) != 0;
    flags.part_numbering = (flag_bits & 0x0010) != 0;
    const bool first = (flag_bits & 0x0100) != 0;
    // Archivers older than 3.0 mark no first volume; their first volume is
    // the one named .rar.
    const bool named_rar = detection::extension_lower(archive) == std::optional<std::string>("rar");
    flags.later = flags.volume && !first && (flags.part_numbering || !named_rar);
    return flags;
  }
  if (head[6] != 0x01 || head[7] != 0x00) return flags;
  // RAR 5: CRC32, header size, type, header flags, optional extra and data
  // sizes, then the archive flags and, on later volumes, their number.
  const unsigned char* at = head.data() + 12;
  auto size = read_vint(at, end);
  auto type = read_vint(at, end);
  auto header_flags = read_vint(at, end);
  if (!size || !type || *type != 1 || !header_flags) return flags;
  if ((*header_flags & 0x0001) && !read_vint(at, end)) return flags;
  if ((*header_flags & 0x0002) && !read_vint(at, end)) return flags;
  auto archive_flags = read_vint(at, end);
  if (!archive_flags) return flags;
  flags.volume = (*archive_flags & 0x0001) != 0;
  flags.part_numbering = true;
  flags.later = (*archive_flags & 0x0002) != 0;
  return flags;
}

std::vector<fs::path> volume_set(const fs::path& first, const VolumeFlags& flags) {
  std::vector<fs::path> volumes{first};
  if (!flags.volume) return volumes;
  const std::string name = first.filename().native();
  if (flags.part_numbering) {
    // name.part1.rar, name.part01.rar, ...: same width, counting up.
    if (name.size() < 4) return volumes;
    const std::size_t dot = name.size() - 4;
    std::size_t digits = dot;
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1]))) --digits;
    if (digits == dot || digits < 5 || !is_part_marker(std::string_view(name).substr(digits - 5, 5)))
      return volumes;
    const std::size_t width = dot - digits;
    unsigned long number = std::stoul(name.substr(digits, width));
    for (;;) {
      std::string next = std::to_string(++number);
      if (next.size() < width) next.insert(0, width - next.size(), '0');
      fs::path candidate =
          first.parent_path() / (name.substr(0, digits) + next + name.substr(dot));
      if (!is_regular(candidate)) break;
      volumes.push_back(std::move(candidate));
    }
    return volumes;
  }
  // name.rar, name.r00 ... name.r99, name.s00 ...
  const std::string stem = detection::file_stem(first);
  for (char letter = 'r'; letter <= 'z'; ++letter) {
    for (int n = 0; n < 100; ++n) {
      const std::string ext = fmt::format(".{}{:02}", letter, n);
      fs::path candidate = first.parent_path() / (stem + ext);
      if (!is_regular(candidate)) return volumes;
      volumes.push_back(std::move(candidate));
    }
  }
  return volumes;
}


namespace {

constexpr std::uint64_t RAR5_MAX_HEADER = 2 << 20;

// Reads exactly `size` bytes at `offset`.
bool read_at(int fd, std::uint64_t offset, unsigned char* into, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::pread(fd, into, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    into += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Whether the extra area of a file header holds an encryption record.
bool extra_has_encryption(const unsigned char* at, const unsigned char* end) {
  while (at < end) {
    auto size = read_vint(at, end);
    if (!size || *size == 0 || *size > static_cast<std::uint64_t>(end - at)) return false;
    const unsigned char* next = at + *size;
    auto type = read_vint(at, next);
    if (type && *type == 0x01) return true;
    at = next;
  }
  return false;
}

}  // namespace

bool rar5_has_encryption(const fs::path& volume) {
  io::Fd fd(::open(volume.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return false;
  std::array<unsigned char, 8> signature{};
  if (!read_at(fd.get(), 0, signature.data(), signature.size()) || signature[6] != 0x01)
    return false;
  std::vector<unsigned char> header;
  std::uint64_t offset = signature.size();
  for (;;) {
    // CRC32, then the header size as a variable-length number of at most 3
    // bytes (headers are at most 2 MiB).
    std::array<unsigned char, 7> start{};
    if (!read_at(fd.get(), offset, start.data(), 4 + 1)) return false;
    std::size_t have = 5;
    while (have < start.size() && (start[have - 1] & 0x80) != 0) {
      if (!read_at(fd.get(), offset + have, start.data() + have, 1)) return false;
      ++have;
    }
    const unsigned char* at = start.data() + 4;
    auto size = read_vint(at, start.data() + have);
    if (!size || *size == 0 || *size > RAR5_MAX_HEADER) return false;
    const std::uint64_t body = offset + static_cast<std::uint64_t>(at - start.data());
    header.resize(static_cast<std::size_t>(*size));
    if (!read_at(fd.get(), body, header.data(), header.size())) return false;
    const unsigned char* h = header.data();
    const unsigned char* h_end = h + header.size();
    auto type = read_vint(h, h_end);
    auto flags = read_vint(h, h_end);
    if (!type || !flags) return false;
    std::uint64_t extra = 0;
    std::uint64_t data = 0;
    if (*flags & 0x0001) {
      auto value = read_vint(h, h_end);
      if (!value || *value > header.size()) return false;
      extra = *value;
    }
    if (*flags & 0x0002) {
      auto value = read_vint(h, h_end);
      if (!value) return false;
      data = *value;
    }
    if (*type == 4) return true;  // the headers themselves are encrypted
    if (*type == 5) return false;  // end of archive
    if (*type == 2 && extra > 0 && extra_has_encryption(h_end - extra, h_end)) return true;
    const std::uint64_t next = body + *size;
    if (data > UINT64_MAX - next) return false;
    offset = next + data;
  }
}

}  // namespace rom_manager::archives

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

// Whether the extra area of a file header holds a record of this type.
bool extra_has_record(const unsigned char* at, const unsigned char* end, std::uint64_t wanted) {
  while (at < end) {
    auto size = read_vint(at, end);
    if (!size || *size == 0 || *size > static_cast<std::uint64_t>(end - at)) return false;
    const unsigned char* next = at + *size;
    auto type = read_vint(at, next);
    if (type && *type == wanted) return true;
    at = next;
  }
  return false;
}

bool extra_has_encryption(const unsigned char* at, const unsigned char* end) {
  return extra_has_record(at, end, 0x01);
}

}  // namespace

namespace {

std::uint32_t le32(const unsigned char* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// RAR 1.5-4: 7-byte blocks (CRC16, type, flags, size), a 32-bit data size
// after them when flag 0x8000 is set; file headers (0x74) carry the sizes and
// the data's CRC32.
void scan_rar4(int fd, RarHeaders& out) {
  std::vector<unsigned char> header;
  std::uint64_t offset = 7;
  for (;;) {
    std::array<unsigned char, 7> block{};
    if (!read_at(fd, offset, block.data(), block.size())) return;
    const unsigned type = block[2];
    const unsigned flags = block[3] | (block[4] << 8);
    const unsigned size = block[5] | (block[6] << 8);
    if (size < 7) return;
    header.resize(size);
    if (!read_at(fd, offset, header.data(), header.size())) return;
    std::uint64_t data = 0;
    if ((flags & 0x8000) != 0 && size >= 11) data = le32(header.data() + 7);
    if (type == 0x73 && (flags & 0x0080) != 0) return;  // encrypted headers: nothing to read
    if (type == 0x7B) return;
    if (type == 0x74 && size >= 32) {
      if ((flags & 0x0100) != 0 && size >= 40) data |= static_cast<std::uint64_t>(le32(header.data() + 32)) << 32;
      std::uint64_t unpacked = le32(header.data() + 11);
      if ((flags & 0x0100) != 0 && size >= 40)
        unpacked |= static_cast<std::uint64_t>(le32(header.data() + 36)) << 32;
      if ((flags & 0x01) == 0) {
        StoredEntry entry{unpacked, std::nullopt};
        const bool directory = (flags & 0xE0) == 0xE0;
        if (!directory && (flags & 0x02) == 0) entry.crc = le32(header.data() + 16);
        out.entries.push_back(entry);
      }
    }
    offset += size + data;
  }
}

// RAR 5: CRC32, a variable-length header size, then type, flags and the
// optional extra and data sizes; file headers (type 2) carry the file flags,
// the unpacked size and the data's CRC32.
void scan_rar5(int fd, RarHeaders& out) {
  std::vector<unsigned char> header;
  std::uint64_t offset = 8;
  for (;;) {
    // The size takes at most 3 bytes: headers are at most 2 MiB.
    std::array<unsigned char, 7> start{};
    if (!read_at(fd, offset, start.data(), 4 + 1)) return;
    std::size_t have = 5;
    while (have < start.size() && (start[have - 1] & 0x80) != 0) {
      if (!read_at(fd, offset + have, start.data() + have, 1)) return;
      ++have;
    }
    const unsigned char* at = start.data() + 4;
    auto size = read_vint(at, start.data() + have);
    if (!size || *size == 0 || *size > RAR5_MAX_HEADER) return;
    const std::uint64_t body = offset + static_cast<std::uint64_t>(at - start.data());
    header.resize(static_cast<std::size_t>(*size));
    if (!read_at(fd, body, header.data(), header.size())) return;
    const unsigned char* h = header.data();
    const unsigned char* h_end = h + header.size();
    auto type = read_vint(h, h_end);
    auto flags = read_vint(h, h_end);
    if (!type || !flags) return;
    std::uint64_t extra = 0;
    std::uint64_t data = 0;
    if (*flags & 0x0001) {
      auto value = read_vint(h, h_end);
      if (!value || *value > header.size()) return;
      extra = *value;
    }
    if (*flags & 0x0002) {
      auto value = read_vint(h, h_end);
      if (!value) return;
      data = *value;
    }
    if (*type == 4) {  // the headers themselves are encrypted
      out.encrypted = true;
      return;
    }
    if (*type == 5) return;
    if (*type == 2) {
      if (extra > 0 && extra_has_encryption(h_end - extra, h_end)) out.encrypted = true;
      auto file_flags = read_vint(h, h_end);
      auto unpacked = read_vint(h, h_end);
      auto attributes = read_vint(h, h_end);
      if (!file_flags || !unpacked || !attributes) return;
      if (*file_flags & 0x0002) h += 4;
      std::optional<std::uint32_t> crc;
      if ((*file_flags & 0x0004) && h + 4 <= h_end) crc = le32(h);
      const bool directory = (*file_flags & 0x0001) != 0;
      // A link's data is its target, which lies in the extra area instead.
      const bool redirected = extra > 0 && extra_has_record(h_end - extra, h_end, 0x05);
      if ((*flags & 0x0008) == 0) {
        const bool whole = (*flags & 0x0010) == 0;
        out.entries.push_back({*unpacked, whole && !directory && !redirected ? crc : std::nullopt});
      }
    }
    const std::uint64_t next = body + *size;
    if (data > UINT64_MAX - next) return;
    offset = next + data;
  }
}

}  // namespace

RarHeaders scan_rar_headers(const std::vector<fs::path>& volumes) {
  RarHeaders out;
  for (const fs::path& volume : volumes) {
    io::Fd fd(::open(volume.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) continue;
    std::array<unsigned char, 8> signature{};
    if (!read_at(fd.get(), 0, signature.data(), signature.size())) continue;
    if (signature[6] == 0x01)
      scan_rar5(fd.get(), out);
    else
      scan_rar4(fd.get(), out);
  }
  return out;
}

}  // namespace rom_manager::archives

#pragma once

// The hash behind game ids: SipHash-1-3 of the game file's path.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace rom_manager {

// SipHash-1-3 with both keys zero, fed in pieces: the hash behind game ids.
class SipHasher13 {
 public:
  SipHasher13();
  void write(std::string_view bytes);
  // A text as ids hash it: its bytes followed by one 0xFF byte.
  void write_text(std::string_view text);
  std::uint64_t finish() const;

 private:
  void compress(std::uint64_t block);
  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;
  std::size_t tail_bytes_ = 0;
  std::uint64_t length_ = 0;
};

// The game-id hash of a path: its text (invalid UTF-8 replaced by U+FFFD) as
// SipHasher13::write_text hashes it. The id is this number in lowercase
// hexadecimal without leading zeros ("{:x}").
std::uint64_t hash_path(const std::filesystem::path& path);

}  // namespace rom_manager

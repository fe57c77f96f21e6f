/*
 * Hashes bytes in 8-byte blocks, with one mixing round per block and three at the end. Input
 * collects in a tail that survives between writes, so how the text is cut into pieces does not
 * change the hash.
 */
#include "rom_manager/game_id.h"

#include "text/utf8.h"

namespace rom_manager {

namespace {

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = rotl(v1, 13);
  v1 ^= v0;
  v0 = rotl(v0, 32);
  v2 += v3;
  v3 = rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = rotl(v1, 17);
  v1 ^= v2;
  v2 = rotl(v2, 32);
}

}  // namespace

// Keys k0 = k1 = 0, so the initial state is the constants alone.
SipHasher13::SipHasher13()
    : v0_(0x736f6d6570736575ull),
      v1_(0x646f72616e646f6dull),
      v2_(0x6c7967656e657261ull),
      v3_(0x7465646279746573ull) {}

void SipHasher13::compress(std::uint64_t block) {
  v3_ ^= block;
  sip_round(v0_, v1_, v2_, v3_);
  v0_ ^= block;
}

void SipHasher13::write(std::string_view bytes) {
  for (char c : bytes) {
    // The first byte lands lowest: 0x01 then 0x02 give a tail of 0x0201.
    tail_ |= static_cast<std::uint64_t>(static_cast<unsigned char>(c)) << (8 * tail_bytes_);
    if (++tail_bytes_ == 8) {
      compress(tail_);
      tail_ = 0;
      tail_bytes_ = 0;
    }
  }
  length_ += bytes.size();
}

void SipHasher13::write_text(std::string_view text) {
  write(text);
  // 0xFF never occurs in UTF-8, so the texts "a", "bc" hash differently from "ab", "c".
  write(std::string_view("\xff", 1));
}

std::uint64_t SipHasher13::finish() const {
  // Works on copies, so more can be written afterwards.
  std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  // For write_text("ab"), three bytes in all, this is 0x0300000000ff6261.
  const std::uint64_t block = tail_ | ((length_ & 0xff) << 56);
  v3 ^= block;
  sip_round(v0, v1, v2, v3);
  v0 ^= block;
  v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

std::uint64_t hash_path(const std::filesystem::path& path) {
  SipHasher13 hasher;
  hasher.write_text(text::lossy_utf8(path.native()));
  return hasher.finish();
}

}  // namespace rom_manager

#pragma once

// The program's one SHA-256: a streaming context, whole-buffer digests and the
// digest of a file read in fixed blocks. Digests leave this module as 32 bytes
// or as 64 lowercase hexadecimal digits, the form every stored record and
// catalog uses.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "io/error.h"

struct evp_md_ctx_st;

namespace digest {

using Sha256Digest = std::array<std::uint8_t, 32>;

// Block size of `sha256_file`: large enough to stream at disk speed, small
// enough to keep memory flat for files of any size.
inline constexpr std::size_t FILE_BLOCK = 65536;

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void update(const void* data, std::size_t size);
  void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
  // The digest of everything fed so far; the context starts over afterwards.
  Sha256Digest finish();
  std::string finish_hex();

 private:
  struct Free {
    void operator()(evp_md_ctx_st* ctx) const;
  };
  std::unique_ptr<evp_md_ctx_st, Free> ctx_;
};

Sha256Digest sha256(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::string_view bytes);

// Lowercase hexadecimal of any bytes.
std::string to_hex(std::span<const std::uint8_t> bytes);

// The file's digest in lowercase hexadecimal, read in `FILE_BLOCK` blocks
// through one buffer; the error of opening or of any read, unchanged.
io::Result<std::string> sha256_file(const std::filesystem::path& path);

}  // namespace digest

/*
 * Wraps OpenSSL's EVP digest calls in a streaming context that the one-shot and file functions
 * share, so their digests take the same path of start, update and finish. Hexadecimal text comes
 * from `to_hex` alone. OpenSSL failures are thrown as `std::bad_alloc`, while file errors are
 * returned in the result.
 */
#include "digest/sha256.h"

#include <fcntl.h>
#include <openssl/evp.h>

#include <new>
#include <vector>

#include "io/file.h"

namespace digest {

void Sha256::Free::operator()(evp_md_ctx_st* ctx) const { EVP_MD_CTX_free(ctx); }

// EVP only fails for want of memory here (the algorithm is built in), so a
// failure is reported the way C++ reports that.
Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}

Sha256::~Sha256() = default;
// A moved-from object has no context and must be assigned a new one before it is used again.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(const void* data, std::size_t size) {
  // An empty view or span may carry a null pointer, so OpenSSL is not called for size 0.
  if (size > 0 && EVP_DigestUpdate(ctx_.get(), data, size) != 1) throw std::bad_alloc();
}

Sha256Digest Sha256::finish() {
  Sha256Digest out{};
  unsigned int length = 0;
  // Finalizing leaves the context unusable until it is initialized again, so the second call must
  // follow the first; it is what lets the object take new data.
  if (EVP_DigestFinal_ex(ctx_.get(), out.data(), &length) != 1 || length != out.size() ||
      EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1)
    throw std::bad_alloc();
  return out;
}

std::string Sha256::finish_hex() { return to_hex(finish()); }

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  Sha256 ctx;
  ctx.update(bytes.data(), bytes.size());
  return ctx.finish();
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) { return to_hex(sha256(bytes)); }

std::string sha256_hex(std::string_view bytes) {
  Sha256 ctx;
  ctx.update(bytes);
  return ctx.finish_hex();
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t byte : bytes) {
    // High half first: 0xa7 becomes "a7".
    out.push_back(DIGITS[byte >> 4]);
    out.push_back(DIGITS[byte & 0x0f]);
  }
  return out;
}

io::Result<std::string> sha256_file(const std::filesystem::path& path) {
  io::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return io::fail(io::Error::last_os_error());
  std::vector<char> buffer(FILE_BLOCK);
  Sha256 ctx;
  for (;;) {
    ssize_t n = io::read_retrying(fd.get(), buffer.data(), buffer.size());
    if (n < 0) return io::fail(io::Error::last_os_error());
    // A short read is not the end of the file; only 0 is. An empty file therefore gives the digest
    // of no bytes.
    if (n == 0) break;
    ctx.update(buffer.data(), static_cast<std::size_t>(n));
  }
  return ctx.finish_hex();
}

}  // namespace digest

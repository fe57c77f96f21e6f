/*
 * Derives one key pair from constant bytes, so that a public key placed in a test's config matches
 * the signatures in its feed from run to run.
 */
#pragma once

// A fixed-seed Ed25519 key pair for signing test feeds.

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "digest/sha256.h"

namespace updates_test {

inline const std::array<std::uint8_t, 32> SEED = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                                  12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                                  23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

inline EVP_PKEY* private_key() {
  // Created on the first call and shared by later ones, so callers must not free it.
  static EVP_PKEY* key =
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, SEED.data(), SEED.size());
  return key;
}

// The public half as 64 lowercase hexadecimal digits.
inline std::string public_key_hex() {
  std::array<std::uint8_t, 32> raw{};
  // Passes the buffer's capacity in and receives the written length.
  std::size_t size = raw.size();
  EVP_PKEY_get_raw_public_key(private_key(), raw.data(), &size);
  return digest::to_hex(raw);
}

// The signature of `message` as 128 lowercase hexadecimal digits.
inline std::string sign(std::string_view message) {
  std::array<std::uint8_t, 64> signature{};
  std::size_t size = signature.size();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // No digest is named because Ed25519 does its own hashing, which is also why the message is
  // signed in one call and not in pieces.
  EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, private_key());
  EVP_DigestSign(ctx, signature.data(), &size,
                 reinterpret_cast<const unsigned char*>(message.data()), message.size());
  EVP_MD_CTX_free(ctx);
  return digest::to_hex(signature);
}

}  // namespace updates_test

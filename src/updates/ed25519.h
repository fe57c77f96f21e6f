#pragma once

// Ed25519 signature checks (RFC 8032, the plain variant without
// pre-hashing), over OpenSSL.

#include <cstdint>
#include <span>
#include <string_view>

namespace updates {

bool ed25519_verify(std::span<const std::uint8_t, 32> public_key, std::string_view message,
                    std::span<const std::uint8_t, 64> signature);

}  // namespace updates

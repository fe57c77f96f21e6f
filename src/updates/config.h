#pragma once

// Where this build looks for updates and which key must have signed them.
// The values are build settings (CMake cache entries), never read from the
// environment at run time; an unconfigured build points at a host that does
// not exist and carries no key, so it can never install an update.

#include <string>

namespace updates {

struct Config {
  // The running version, e.g. "0.1.0-beta.8".
  std::string version;
  // "linux-x86_64".
  std::string target;
  // HTTPS base of the downloads area, without a trailing '/'.
  std::string downloads_base;
  // The site's name as users see it, inside several sentences.
  std::string site_name;
  // The release public key: 64 hexadecimal digits (whitespace around them
  // is trimmed before decoding); empty in an unconfigured build.
  std::string public_key;
};

// The values this program was built with.
const Config& build_config();

}  // namespace updates

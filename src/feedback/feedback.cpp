/*
 * Builds a problem report as one mailto: address and hands it to the desktop. The list of cores
 * goes into the body, and the body is converted to mail line ends and percent-encoded into the
 * address. The composing functions work from the list and catalog they are given; `open_mail`
 * supplies the program's own manifest and starts the mail program.
 */
#include "feedback/feedback.h"

#include <fmt/format.h>

#include "artwork/artwork.h"
#include "logging/logging.h"
#include "process/spawn.h"
#include "product/product.h"

#ifndef CARTVALE_FEEDBACK_ADDRESS
#error "CARTVALE_FEEDBACK_ADDRESS comes from the build"
#endif

namespace feedback {

CARTVALE_LOG_TARGET("cartvale::feedback")

namespace {

constexpr std::string_view SUBJECT = "CartVale bug: ";

// The mail carries CR LF line ends, as mail does.
std::string with_crlf(std::string_view text) {
  // Expects bare line feeds, as `body` writes them: text that already had CR LF would come out as
  // CR CR LF.
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

// The cover addresses use the same RFC 3986 encoding (unreserved set only).
std::string encode(std::string_view text) { return artwork::encode_path_segment(text); }

std::string_view address() { return CARTVALE_FEEDBACK_ADDRESS; }

// Gives for example "abc_libretro 1.2, xyz_libretro (user-supplied)", in the order of `installed`.
std::string cores_text(const std::vector<cores::catalog::InstalledCore>& installed,
                       const cores::catalog::Manifest& catalog) {
  if (installed.empty()) return "none installed";
  std::string text;
  for (const cores::catalog::InstalledCore& core : installed) {
    if (!text.empty()) text += ", ";
    text += core.name;
    // A user-supplied library matched no digest of the catalog, so the catalog's version would say
    // nothing about it.
    if (core.user_supplied) {
      text += " (user-supplied)";
      continue;
    }
    for (const cores::catalog::CoreEntry& entry : catalog.cores) {
      if (entry.core != core.name) continue;
      for (const cores::catalog::Build& build : entry.builds) {
        // A core without an entry, or without a build for this platform, is listed by name alone.
        if (build.target == cores::catalog::HOST_TARGET) {
          text += ' ';
          text += build.version;
          break;
        }
      }
      break;
    }
  }
  return text;
}

std::string body(const std::vector<cores::catalog::InstalledCore>& installed,
                 const cores::catalog::Manifest& catalog) {
  return fmt::format(
      "What happened?\n\n\n"
      "What did you expect to happen?\n\n\n"
      "How can it be repeated? Which system were you playing?\n\n\n"
      "Please do not attach game files or BIOS files.\n\n"
      "--\n"
      "CartVale {}\n"
      "Platform: {}\n"
      "Cores: {}\n",
      product::VERSION, cores::catalog::HOST_TARGET, cores_text(installed, catalog));
}

// Line ends are converted before encoding, since afterwards a line feed is the text "%0A"; a line
// end thus becomes "%0D%0A". Encoding also matters for core names, which come from file names: an
// "&" in one would otherwise end the body field.
std::string mailto(const std::vector<cores::catalog::InstalledCore>& installed,
                   const cores::catalog::Manifest& catalog) {
  return fmt::format("mailto:{}?subject={}&body={}", address(), encode(SUBJECT),
                     encode(with_crlf(body(installed, catalog))));
}

void open_mail(const std::vector<cores::catalog::InstalledCore>& installed) {
  const std::string url = mailto(installed, cores::catalog::manifest());
  // The address is the program's one argument; no shell ever sees it.
  if (auto started = process::spawn_detached({"xdg-open", url}); !started)
    log()->warn("could not open {}: {}", url, started.error().text());
}

}  // namespace feedback

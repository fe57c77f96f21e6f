#pragma once

// The problem report: a mail to the project's feedback address with a fixed
// subject, three questions, the version, the platform and the installed
// cores, handed to the desktop's mail program as a mailto: address. Nothing
// is sent by the program itself; the user edits and sends the mail.

#include <string>
#include <string_view>
#include <vector>

#include "cores/catalog.h"

namespace feedback {

// Percent-encodes every byte of the UTF-8 text except ASCII letters, digits
// and "-", "._~" (a space becomes "%20", never "+").
std::string encode(std::string_view text);

// The build's feedback address (a plain addr-spec, checked at configure
// time, so it goes into the address unencoded).
std::string_view address();

// "Cores: " line's text: "none installed", or each core with its catalog
// version for this platform, or "(user-supplied)", joined by ", ".
std::string cores_text(const std::vector<cores::catalog::InstalledCore>& installed,
                       const cores::catalog::Manifest& catalog);

// The mail's body, line ends as line feeds.
std::string body(const std::vector<cores::catalog::InstalledCore>& installed,
                 const cores::catalog::Manifest& catalog);

// The whole "mailto:" address.
std::string mailto(const std::vector<cores::catalog::InstalledCore>& installed,
                   const cores::catalog::Manifest& catalog);

// Composes the mail and starts `xdg-open` with the address as its one
// argument, without waiting; a start failure is only logged.
void open_mail(const std::vector<cores::catalog::InstalledCore>& installed);

}  // namespace feedback

#pragma once

// The legal notice's content: the paragraphs, the terms link, the cover-art
// choice and the button row. It reports one answer per frame; the
// application object carries it out.

#include <cstdint>
#include <optional>
#include <string_view>

namespace ui::framework::window {
class Window;
}

namespace ui::legal {

enum class Answer : std::uint8_t {
  CoverArtOff = 0,
  CoverArtOn = 1,
  Accept = 2,
  Close = 3,
};

// The terms page of the project's web site.
std::string_view terms_url();
// The content width of the notice.
inline constexpr float WIDTH = 440.0f;

// Draws the notice's content. `already_accepted` is the reading mode: no
// acceptance label, no checkbox, "Close" instead of "Accept and Continue".
// Clicking the terms link opens it in the system's web browser.
std::optional<Answer> show(framework::window::Window& ui, bool already_accepted,
                           bool cover_art_opt_in);

}  // namespace ui::legal

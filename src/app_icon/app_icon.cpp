/*
 * Exposes the icon's embedded bytes as a read-only span between their begin and end symbols.
 */
#include "app_icon/app_icon.h"

#include "io/embed.h"

CARTVALE_EMBED(cartvale_app_icon_png, CARTVALE_APP_ICON_FILE)

namespace app_icon {

std::span<const std::uint8_t> png() {
  return {cartvale_app_icon_png_begin,
          static_cast<std::size_t>(cartvale_app_icon_png_end - cartvale_app_icon_png_begin)};
}

}  // namespace app_icon

#include "ui/covers.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "rom_manager/profile.h"
#include "text/utf8.h"

namespace ui::covers {

namespace {

// The sRGB transfer function on 0-255 channel values, in single precision so
// the colours match those the rest of the interface computes.
float srgb_to_linear(std::uint8_t value) {
  const float v = static_cast<float>(value);
  if (v <= 10.0f) return v / 3294.6f;
  return std::pow((v + 14.025f) / 269.025f, 2.4f);
}

std::uint8_t linear_to_srgb(float l) {
  if (!(l > 0.0f)) return 0;
  if (l <= 0.0031308f) return static_cast<std::uint8_t>(l * 3294.6f + 0.5f);
  if (l <= 1.0f) {
    const float v = 269.025f * std::pow(l, 1.0f / 2.4f) - 14.025f + 0.5f;
    return static_cast<std::uint8_t>(std::min(v, 255.0f));
  }
  return 255;
}

struct Hsv {
  float h = 0, s = 0, v = 0;
};

Hsv to_hsv(float r, float g, float b) {
  const float max = std::max({r, g, b});
  const float min = std::min({r, g, b});
  Hsv out;
  out.v = max;
  out.s = max == 0.0f ? 0.0f : 1.0f - min / max;
  if (min == max) return out;
  const float span = 6.0f * (max - min);
  float h;
  if (max == r) {
    h = (g - b) / span;
  } else if (max == g) {
    h = (b - r) / span + 1.0f / 3.0f;
  } else {
    h = (r - g) / span + 2.0f / 3.0f;
  }
  h += 1.0f;
  out.h = h - std::floor(h);
  return out;
}

void from_hsv(const Hsv& c, float& r, float& g, float& b) {
  const float scaled = 6.0f * c.h;
  const float sector_f = std::floor(scaled);
  const int sector = static_cast<int>(sector_f) % 6;
  const float f = scaled - sector_f;
  const float p = c.v * (1.0f - c.s);
  const float q = c.v * (1.0f - f * c.s);
  const float t = c.v * (1.0f - (1.0f - f) * c.s);
  switch (sector) {
    case 0:
      r = c.v, g = t, b = p;
      break;
    case 1:
      r = q, g = c.v, b = p;
      break;
    case 2:
      r = p, g = c.v, b = t;
      break;
    case 3:
      r = p, g = q, b = c.v;
      break;
    case 4:
      r = t, g = p, b = c.v;
      break;
    default:
      r = c.v, g = p, b = q;
      break;
  }
}

theme::Color pastel(rom_manager::profile::Rgb start) {
  Hsv hsv = to_hsv(srgb_to_linear(start.r), srgb_to_linear(start.g), srgb_to_linear(start.b));
  hsv.s = std::clamp(2.2f * hsv.s, 0.30f, 0.55f);
  hsv.v = 0.93f;
  float r = 0, g = 0, b = 0;
  from_hsv(hsv, r, g, b);
  return theme::Color{linear_to_srgb(r), linear_to_srgb(g), linear_to_srgb(b), 255};
}

// The text after the last '.' of the file name; none for a name whose only
// dot leads it (".gbc") and for "..".
std::optional<std::string> file_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

}  // namespace

theme::Color system_color(rom_manager::System system) {
  using rom_manager::System;
  if (system == System::Nes) return theme::Color::rgb(0xFF6B5E);
  if (system == System::GameBoy) return theme::Color::rgb(0x8FD46A);
  rom_manager::profile::Rgb start{0x49, 0x4B, 0x50};
  if (const auto* profile = rom_manager::profile::profile(system)) start = profile->color;
  return pastel(start);
}

theme::Color entry_color(const rom_manager::RomEntry& entry) {
  if (entry.system == rom_manager::System::GameBoy) {
    const auto extension = file_extension(entry.path);
    if (extension && text::eq_ignore_ascii_case(*extension, "gbc"))
      return theme::Color::rgb(0x7FA8FF);
  }
  return system_color(entry.system);
}

}  // namespace ui::covers

/*
 * Loads and saves a window size as a small JSON file. `load` accepts an object or a two-number
 * array and passes both sides through `from_sides`, which applies the same `is_valid` rule that
 * `save` applies before writing.
 */
#include "play_viewport/play_viewport.h"

#include <cfloat>
#include <cmath>

#include "atomic_file/atomic_file.h"
#include "io/file.h"
#include "text/json.h"

namespace play_viewport {
namespace {

namespace json = text::json;

// Two numbers fit in a few dozen bytes; a larger file is not a size file.
constexpr std::uint64_t MAX_FILE_BYTES = 64 * 1024;

// Written as !(x > 0) so that NaN is refused too. The upper bound comes before the cast because
// converting a double beyond float's range is undefined.
std::optional<float> read_side(const json::Value& value) {
  const auto number = json::as_double(value);
  if (!number || !(*number > 0) || *number > FLT_MAX) return std::nullopt;
  return static_cast<float>(*number);
}

std::optional<PlayViewportSettings> from_sides(const json::Value* width,
                                               const json::Value* height) {
  if (width == nullptr || height == nullptr) return std::nullopt;
  auto w = read_side(*width);
  auto h = read_side(*height);
  if (!w || !h) return std::nullopt;
  PlayViewportSettings size{*w, *h};
  // Still needed after `read_side`: a side of 1e-60 is above 0 as a double but becomes 0 as a
  // float.
  if (!is_valid(size)) return std::nullopt;
  return size;
}

}  // namespace

bool is_valid(const PlayViewportSettings& size) {
  return std::isfinite(size.width) && std::isfinite(size.height) && size.width > 0 &&
         size.height > 0;
}

std::string to_text(const PlayViewportSettings& size) {
  std::string out = "{\n  \"width\": ";
  json::append_float32(out, size.width);
  out += ",\n  \"height\": ";
  json::append_float32(out, size.height);
  out += "\n}";
  return out;
}

std::optional<PlayViewportSettings> PlayViewportStore::load(const std::filesystem::path& path) {
  // The limit is one above the largest accepted size, so 65536 bytes pass and 65537 are refused.
  auto text = io::read_file(path, MAX_FILE_BYTES + 1);
  if (!text || text->size() > MAX_FILE_BYTES) return std::nullopt;
  auto document = json::parse(*text);
  if (!document) return std::nullopt;
  if (document->type == json::Type::Array) {
    if (document->items.size() != 2) return std::nullopt;
    return from_sides(&document->items[0], &document->items[1]);
  }
  if (document->type != json::Type::Object) return std::nullopt;
  const json::Value* width = nullptr;
  const json::Value* height = nullptr;
  // Other keys are ignored. The binding must stay a reference, because the slots keep pointers
  // into `document`.
  for (const auto& [key, value] : document->members) {
    const json::Value** slot = key == "width" ? &width : key == "height" ? &height : nullptr;
    if (slot == nullptr) continue;
    if (*slot != nullptr) return std::nullopt;  // a repeated key
    *slot = &value;
  }
  return from_sides(width, height);
}

io::Status PlayViewportStore::save(const std::filesystem::path& path,
                                   const PlayViewportSettings& size) {
  // Checked before `to_text` because JSON has no number for NaN or infinity.
  if (!is_valid(size)) return io::fail(io::ErrorKind::InvalidInput, "invalid window size");
  return atomic_file::write(path, to_text(size));
}

}  // namespace play_viewport

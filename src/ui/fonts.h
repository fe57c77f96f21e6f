#pragma once

// The interface's typefaces. Three faces are compiled into the program
// ("ui-sans" Inter Regular, "ui-strong" Inter SemiBold, "arcade-display" a
// pixel face for the product's display texts); where the machine has them, a symbol face fills
// glyphs the text faces lack ("ui-symbols") and a monospace face heads the monospace family
// ("ui-mono").
//
// A family is an ordered fallback list of font names. ImGui has no families
// of its own, so each family is baked into a window's font atlas once per
// size the screens use, the later faces merged under the first; `find` gives
// the baked font for a family and size.
//
// `install` runs on the main thread at start-up: the first call scans the
// system fonts and reads the chosen files (once per process), and every call
// bakes the same definitions into the current window's atlas, so the game
// and loading windows draw with the faces the main window has.

#include <atomic>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct ImFont;
struct ImFontAtlas;
struct ImGuiContext;

namespace ui::fonts {

namespace database {
class Database;
}

// The bytes of one face: a whole font file and the index of the face in it,
// or ImGui's own built-in face.
struct FontData {
  // Empty for ImGui's built-in face.
  std::span<const std::uint8_t> bytes;
  int face_index = 0;
  // Keeps bytes read from a file alive; null for compiled-in faces.
  std::shared_ptr<const std::vector<std::uint8_t>> owner;

  bool is_toolkit_default() const { return bytes.empty(); }
  static FontData from_file_bytes(std::vector<std::uint8_t> bytes, int face_index);
  static FontData compiled_in(std::span<const std::uint8_t> bytes);
};

// The two families every context has, and the named ones.
struct FamilyKey {
  enum class Kind { Proportional, Monospace, Named };
  Kind kind = Kind::Proportional;
  std::string name;  // for Named only

  static FamilyKey proportional() { return {Kind::Proportional, {}}; }
  static FamilyKey monospace() { return {Kind::Monospace, {}}; }
  static FamilyKey named(std::string name) { return {Kind::Named, std::move(name)}; }
  auto operator<=>(const FamilyKey&) const = default;
};

// Font names of ImGui's own face in the default lists.
inline constexpr std::string_view TOOLKIT_DEFAULT = "imgui-default";

struct Definitions {
  std::map<std::string, FontData, std::less<>> font_data;
  std::map<FamilyKey, std::vector<std::string>> families;

  // ImGui's defaults: its built-in face heads both families.
  static Definitions defaults();
  const std::vector<std::string>* family(const FamilyKey& key) const;
};

// Makes the named family `name`: the font of that name, then a copy of the
// fallback family's list as it stands now (nothing more when it does not
// exist). A family of that name is replaced.
void register_family(Definitions& definitions, const std::string& name, const FamilyKey& fallback);

// The first of `families` the database has, read whole, with the face index;
// logs "using platform font: {}". A face whose file cannot be read is passed
// over.
std::optional<FontData> load_first_available(const database::Database& db,
                                             std::span<const std::string_view> families);

// Where a monospace face of our own may lie (see the .cpp for the order).
std::filesystem::path font_folder();

// The same rules over explicit inputs: the resource root, the executable's
// path and the development checkout's working folder, when known.
std::filesystem::path font_folder_from(const std::optional<std::filesystem::path>& root,
                                       const std::optional<std::filesystem::path>& exe,
                                       const std::optional<std::filesystem::path>& dev_cwd);

// Whether a file name may be our monospace face: "ttf" or "otf" in any case,
// and a stem that, without spaces, '-' and '_' and in lower case, begins
// with "jetbrainsmono" or "uimono".
bool is_monospace_candidate(std::string_view file_name);

// The first candidate of `folder` (in listing order) that can be read whole;
// logs "using bundled font: {}".
std::optional<FontData> find_bundled_monospace(const std::filesystem::path& folder);

// Steps of the assembly that depend on the machine: the database and the
// font folder. The compiled-in faces are always there.
Definitions build_definitions(const database::Database& db, const std::filesystem::path& folder);

// Builds the definitions once per process (scan, reads, the published
// families), then bakes them into `context`'s font atlas. Never fails.
void install(ImGuiContext* context);

// Bakes already built definitions into a context's atlas, replacing its
// fonts; the atlas is built by the renderer before the next frame.
void bake(ImGuiContext* context, const Definitions& definitions);

// Whether a context's atlas holds baked families.
bool baked_in(ImGuiContext* context);

// Every character the interface's own texts use, as ImGui glyph ranges.
const unsigned short* glyph_ranges();

// The definitions `install` built, when it has run.
const Definitions* installed();

// A process-wide value written once (at start-up, on the main thread) and
// then only read.
template <class T>
class SetOnce {
 public:
  // False when it was set before; the first value stays.
  bool set(T value) {
    if (set_.load(std::memory_order_acquire)) return false;
    value_ = std::move(value);
    set_.store(true, std::memory_order_release);
    return true;
  }
  const T* get() const { return set_.load(std::memory_order_acquire) ? &value_ : nullptr; }

 private:
  std::atomic<bool> set_{false};
  T value_{};
};

// The names of the published families, set by `install`.
extern SetOnce<std::string> STRONG_FAMILY;
extern SetOnce<std::string> DISPLAY_FAMILY;

// The strong family: "ui-strong" once installed, else the proportional one.
FamilyKey strong_family();
// The display family: "arcade-display" once installed, else the strong one.
FamilyKey display_family();

// The sizes in points baked for a family, ascending.
std::span<const float> baked_sizes(const FamilyKey& family);

// The font of `family` baked at the size nearest `size` in the current
// context; a family the context lacks gives the proportional one, and a
// context without our fonts its default font.
ImFont* find(const FamilyKey& family, float size);

}  // namespace ui::fonts

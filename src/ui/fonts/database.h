#pragma once

// The system's font database (fontconfig), asked for faces by exact family
// name. Unlike fontconfig's own matching, which substitutes a similar family
// when the asked one is missing (on a machine with the Noto fonts a request
// for "Noto Sans Symbols2" answers with Noto Sans SemiCondensed), a name that
// no installed face carries gives nothing here.

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace ui::fonts::database {

// One face inside a font file (font collections hold several).
struct Face {
  std::filesystem::path file;
  int index = 0;
};

class Database {
 public:
  // Loads the system's configuration and its fonts: FONTCONFIG_FILE when
  // set, else the system configuration (fontconfig's usual search). A
  // configuration that cannot be loaded gives an empty database.
  static Database load_system();

  ~Database();
  Database(Database&&) noexcept;
  Database& operator=(Database&&) noexcept;

  // The face nearest a regular one (weight 400, normal width, upright) among
  // those whose family names include `family` exactly, letter case included.
  std::optional<Face> regular_face(std::string_view family) const;

 private:
  struct Config;
  explicit Database(std::unique_ptr<Config> config);
  std::unique_ptr<Config> config_;
};

}  // namespace ui::fonts::database

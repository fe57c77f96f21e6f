/*
 * Decides which core name a game starts with and turns a failed launch into dialog text with an
 * optional button. The launch flow calls the core choice first, then asks whether the system loads
 * on the main thread; an error from the choice or from the later load ends up in the dialog
 * builder. The choice is a chain of early returns, so the order of its checks decides both the
 * core and which error the player sees. No state is kept between calls.
 */
#include "app/launch.h"

#include <fmt/format.h>

#include <cstdint>
#include <variant>

#include "cores/catalog.h"
#include "libretro/loader.h"
#include "rom_manager/bios.h"
#include "rom_manager/profile.h"
#include "rom_manager/signature.h"
#include "rom_manager/title.h"
#include "text/utf8.h"

namespace app {

namespace {

namespace fs = std::filesystem;
using core::emulator::EmulatorError;
using libretro::core::CoreError;
using rom_manager::RomEntry;
using rom_manager::System;
using Tag = ui::library::LibraryAction::Tag;

std::string shown(const fs::path& path) { return text::lossy_utf8(path.native()); }

// The cores the loader looks for, in its order: "mgba_libretro, ...".
std::string looked_for(System system) {
  // The profile's main core comes first, then its alternatives, joined by commas. A system without
  // a profile gives an empty string, which leaves the list in the dialog's details blank.
  const rom_manager::profile::SystemProfile* profile = rom_manager::profile::profile(system);
  if (profile == nullptr) return {};
  std::string names(profile->core);
  for (std::string_view alternative : profile->alt_cores)
    fmt::format_to(std::back_inserter(names), ", {}", alternative);
  return names;
}

// The message of a core that could not be found or opened.
std::string core_unavailable_message(const RomEntry& entry, const CoreError& error) {
  const std::string_view label = rom_manager::label(entry.system);
  // This test has to stay ahead of the plain Neo Geo one below, which returns for every Neo Geo
  // game and would hide the hint about playing without a BIOS.
  if ((entry.system == System::SegaSaturn || entry.system == System::NeoGeo) &&
      libretro::loader::hle_candidate(entry, rom_manager::bios::bios_dir())) {
    return fmt::format("Install experimental {} support to play without a BIOS.", label);
  }
  if (entry.system == System::NeoGeo) {
    return fmt::format("This game needs {} in the cores folder.", entry.preferred_core());
  }
  // Only a core that was not found is looked up in the catalog for a reason. One that was found
  // but failed to open, lacks a symbol or has the wrong API version gets the general sentence at
  // the end.
  if (error.is<CoreError::NotFound>()) {
    if (auto reason = cores::catalog::unavailable(entry)) return reason->sentence(label);
  }
  return fmt::format("The {} emulator core ({}) isn't available.", label,
                     rom_manager::preferred_core(entry.system));
}

// The text in what is used only by the default case; the two systems above it name their files
// themselves.
std::string bios_message(System system, std::string_view what) {
  switch (system) {
    case System::NeoGeo:
      return "Add a complete MVS (neogeo.zip) or AES (aes.zip) BIOS archive to the BIOS folder. "
             "Keep the ZIP intact.";
    case System::SegaSaturn:
      return "For Beetle Saturn, add sega_101.bin (Japan) or mpr-17933.bin (USA and Europe) to "
             "the BIOS folder.";
    default:
      return fmt::format("{} games need the BIOS file {}.", rom_manager::label(system), what);
  }
}

}  // namespace

bool runs_inline(System system) {
  // Nintendo64, GameCube, Wii, Psp and Dreamcast by their values.
  constexpr std::uint32_t INLINE_SYSTEMS =
      (1u << 8) | (1u << 9) | (1u << 10) | (1u << 12) | (1u << 16);
  const auto value = static_cast<std::uint32_t>(system);
  // The range test comes first because shifting a 32-bit value by 32 or more is undefined. The
  // shift binds tighter than the &, so value 12 moves bit 12 to bit 0 and gives true, while 11
  // leaves bit 0 clear and gives false. A renumbered System enum needs a new mask.
  return value <= 16 && (INLINE_SYSTEMS >> value & 1u) != 0;
}

tl::expected<std::string, EmulatorError> core_for_launch(
    const RomEntry& entry, const core::emulator::SessionFolders& folders,
    const std::vector<fs::path>& bios_files) {
  using Failure = tl::unexpected<EmulatorError>;
  if (entry.system == System::Unknown) return Failure(EmulatorError::NoCore{System::Unknown});
  // A finding means refusal, and an empty result lets the file through. This runs before any core
  // is considered, so a wrong file is reported as such even when the BIOS or the core is missing
  // too.
  if (auto finding = rom_manager::signature::check(entry.path))
    return Failure(EmulatorError::NotAGame{entry.path, *finding});

  // A missing BIOS does not stop a game that has a firmware-free core.
  if (auto hle = libretro::loader::hle_candidate(entry, folders.system)) return std::string(*hle);

  // Passes the core name through unchanged when validation succeeds, or returns the validation
  // error in its place. A system without a profile has nothing to validate against and passes.
  const auto bios_checked = [&](std::string core) -> tl::expected<std::string, EmulatorError> {
    const rom_manager::profile::SystemProfile* profile =
        rom_manager::profile::profile(entry.system);
    if (profile != nullptr) {
      auto valid =
          core::emulator::EmulatorSession::validate(entry, *profile, bios_files, folders.system);
      if (!valid) return Failure(std::move(valid.error()));
    }
    return core;
  };
  if (auto installed = libretro::loader::core_for_entry(entry, folders.cores))
    return bios_checked(std::string(*installed));
  // An offered core is not installed yet: its load fails as not found, and
  // the dialog offers the install. Asking for the BIOS first spares the
  // player an install that still would not start the game.
  if (cores::catalog::offer(entry)) return bios_checked(std::string(entry.preferred_core()));
  return std::string(entry.preferred_core());
}

// The launch flow also shows the message as the status line, so each message must make sense
// without the title or the details.
LaunchErrorDialog launch_error_dialog(const RomEntry& entry, const EmulatorError& error,
                                      const fs::path& cores_dir) {
  const std::string title = rom_manager::title::display_title(entry.title);
  const std::string_view label = rom_manager::label(entry.system);
  LaunchErrorDialog dialog;
  dialog.title = fmt::format("{} cannot start yet.", title);
  dialog.details = error.text();

  // The branch is picked at compile time for each error type. There is no final else, so a new
  // error type without a branch still compiles and leaves the message empty.
  std::visit(
      [&](const auto& detail) {
        using T = std::decay_t<decltype(detail)>;
        if constexpr (std::is_same_v<T, EmulatorError::NoCore>) {
          dialog.message = "CartVale doesn't recognize this game's system yet.";
        } else if constexpr (std::is_same_v<T, EmulatorError::BiosRequired>) {
          dialog.message = bios_message(entry.system, detail.what);
          dialog.action.emplace("Open BIOS Folder",
                                ui::library::LibraryAction::plain(Tag::OpenBiosFolder));
        } else if constexpr (std::is_same_v<T, EmulatorError::NotAGame>) {
          dialog.title = fmt::format("{} cannot start.", title);
          dialog.message = fmt::format(
              "This file is not a {} game. It may be damaged, or renamed from something else. "
              "Add the original file again.",
              label);
          dialog.details = shown(entry.path);
        } else if constexpr (std::is_same_v<T, EmulatorError::SaveRead>) {
          dialog.title = fmt::format("{} cannot start.", title);
          dialog.message =
              "The game's save file exists but cannot be read. CartVale does not start the game "
              "without it, so that the save is not replaced.";
        } else if constexpr (std::is_same_v<T, EmulatorError::SaveFailed> ||
                             std::is_same_v<T, EmulatorError::Message>) {
          // These errors carry their own sentence, which serves as both message and details:
          // "Another game is still closing." appears in both places.
          dialog.message = detail.text;
          dialog.details = detail.text;
        } else if constexpr (std::is_same_v<T, EmulatorError::Core>) {
          const CoreError& core_error = detail.error;
          // All four cases mean that no usable core was opened, so they share one message and a
          // button: install when the catalog offers a core for this game, otherwise open the cores
          // folder.
          if (core_error.is<CoreError::NotFound>() || core_error.is<CoreError::Open>() ||
              core_error.is<CoreError::MissingSymbol>() || core_error.is<CoreError::ApiVersion>()) {
            dialog.message = core_unavailable_message(entry, core_error);
            if (cores::catalog::offer(entry)) {
              dialog.action.emplace("Install Support", ui::library::LibraryAction::with_game(
                                                           Tag::InstallSupport, entry.id));
            } else {
              dialog.action.emplace("Open Cores Folder",
                                    ui::library::LibraryAction::plain(Tag::OpenCoresFolder));
            }
            dialog.details = fmt::format("{}\nNo {} core in {} (looked for {})", error.text(),
                                         label, shown(cores_dir), looked_for(entry.system));
          } else if (const auto* load = core_error.get_if<CoreError::LoadGame>()) {
            dialog.message =
                fmt::format("The {} core loaded, but could not open this game file.", label);
            dialog.details = fmt::format("{}: {}", shown(entry.path), load->reason);
          } else {
            // Any other core error keeps the details set at the top and gets no button.
            dialog.message = fmt::format("{} failed to start.", label);
          }
        }
      },
      error.detail());
  return dialog;
}

}  // namespace app

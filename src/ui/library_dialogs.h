#pragma once

// The bodies of the library's dialogs: deleting a game, removing every game
// in two steps, editing a game's name and system, classifying a folder the
// import could not place, and the collection that could not be saved. Each
// draws inside the modal frame the application opens and only reports which
// button was pressed; the application carries the answer out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "rom_manager/game.h"
#include "rom_manager/import_summary.h"
#include "rom_manager/system.h"

namespace ui::framework::window {
class Window;
}

namespace ui::library_dialogs {

// Content widths of the dialogs.
inline constexpr float DELETE_WIDTH = 400;
inline constexpr float CLEAR_WIDTH = 420;
inline constexpr float EDIT_WIDTH = 440;
inline constexpr float CLASSIFY_WIDTH = 440;
inline constexpr float WRITE_ERROR_WIDTH = 440;

enum class DeleteAnswer : std::uint8_t { Delete, Cancel };
std::optional<DeleteAnswer> delete_game(framework::window::Window& ui,
                                        const rom_manager::RomEntry& game);

// Step 1 offers Continue, step 2 the deletion itself.
enum class ClearAnswer : std::uint8_t { Continue, DeleteGamesAndSaves, Cancel };
std::optional<ClearAnswer> clear_games(framework::window::Window& ui, bool second_step,
                                       std::size_t game_count);

// The draft the edit dialog changes in place.
struct EditFields {
  std::string name;
  rom_manager::System system = rom_manager::System::Unknown;
};
enum class EditAnswer : std::uint8_t { Save, Cancel };
// Gives the name field the keyboard focus the first time it is shown for
// `game_id` in this run. Save is disabled while the trimmed name is empty.
std::optional<EditAnswer> edit_game(framework::window::Window& ui, std::string_view game_id,
                                    EditFields& fields);

// The name without the white space around it.
std::string_view trimmed(std::string_view name);

// The systems offered as the classify dialog's buttons, in their order.
inline constexpr rom_manager::System CLASSIFY_SYSTEMS[] = {
    rom_manager::System::NeoGeo,      rom_manager::System::Nes,
    rom_manager::System::Snes,        rom_manager::System::MegaDrive,
    rom_manager::System::PlayStation, rom_manager::System::GameBoy,
    rom_manager::System::GameBoyAdvance, rom_manager::System::Nintendo64,
    rom_manager::System::Psp,         rom_manager::System::Dreamcast,
    rom_manager::System::SegaSaturn,  rom_manager::System::Atari2600,
};

struct SkipFolder {};
struct CancelAll {};
using ClassifyAnswer = std::variant<rom_manager::System, SkipFolder, CancelAll>;
// The buttons in drawing order with the system each stands for: the twelve
// above, then the suggested system when it is not among them.
struct ClassifyButton {
  rom_manager::System system;
  std::string label;
  bool suggested = false;
};
std::vector<ClassifyButton> classify_buttons(rom_manager::System suggested);
std::optional<ClassifyAnswer> classify_import(framework::window::Window& ui,
                                              const rom_manager::import::UnresolvedImport& folder);

enum class WriteErrorAnswer : std::uint8_t { Retry, KeepWorking, QuitAndDiscard };
// The discard button is drawn only when `offer_discard` is set.
std::optional<WriteErrorAnswer> write_error(framework::window::Window& ui, const std::string& error,
                                            bool offer_discard);

}  // namespace ui::library_dialogs

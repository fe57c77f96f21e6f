// The library's dialogs as the frame draws them: each in its modal frame,
// its answer carried out right after it was drawn, in the same frame.

#include <SDL.h>

#include <variant>

#include "app/app.h"
#include "ui/library_dialogs.h"
#include "ui/theme.h"

namespace app {

namespace dialogs = ui::library_dialogs;

// Draws one modal per function, collects the answer through the drawing callback and acts on it
// once the modal call has returned. Whether a dialog is open lives in optional members such as
// delete_confirm, clear_dialog and edit_draft, which are dereferenced unchecked, so each function
// must be called only while its own is set. Resetting the member closes the dialog. Where closing
// the modal counts as an answer, it is treated like Cancel or Keep Working.
void CartValeApp::show_delete_dialog(Window& ui) {
  const auto found = std::find_if(library.roms.begin(), library.roms.end(),
                                  [&](const rom_manager::RomEntry& g) { return g.id == *delete_confirm; });
  // The game can have left the library while the question was open; there is nothing left to ask
  // about.
  if (found == library.roms.end()) {
    delete_confirm.reset();
    return;
  }
  const rom_manager::RomEntry game = *found;
  std::optional<dialogs::DeleteAnswer> answer;
  const ui::theme::ModalResponse modal = ui::theme::modal(
      ui, "delete_game", dialogs::DELETE_WIDTH, [&] { answer = dialogs::delete_game(ui, game); });
  if (answer == dialogs::DeleteAnswer::Delete) {
    // The dialog closes whatever the outcome; the status line tells it.
    const std::string id = *delete_confirm;
    // The id was copied out first, because this reset destroys the string it came from.
    delete_confirm.reset();
    delete_game(id);
  } else if (answer == dialogs::DeleteAnswer::Cancel || modal.should_close) {
    delete_confirm.reset();
  }
}

void CartValeApp::show_clear_dialog(Window& ui) {
  // Empty means closed, false the first question and true the second, so Continue only flips the
  // value and the next frame draws the other step.
  const bool second_step = *clear_dialog;
  std::optional<dialogs::ClearAnswer> answer;
  const ui::theme::ModalResponse modal = ui::theme::modal(
      ui, second_step ? "clear_saves" : "clear_games", dialogs::CLEAR_WIDTH,
      [&] { answer = dialogs::clear_games(ui, second_step, library.roms.size()); });
  if (answer == dialogs::ClearAnswer::Continue) {
    // Nothing is tested yet: the second step asks once more.
    clear_dialog = true;
  } else if (answer == dialogs::ClearAnswer::DeleteGamesAndSaves) {
    clear_dialog.reset();
    clear_library();
  } else if (answer == dialogs::ClearAnswer::Cancel || modal.should_close) {
    clear_dialog.reset();
  }
}

void CartValeApp::show_edit_dialog(Window& ui) {
  const bool enter = ui.input().count_presses(SDLK_RETURN) > 0 ||
                     ui.input().count_presses(SDLK_KP_ENTER) > 0;
  dialogs::EditFields fields{edit_draft->name, edit_draft->system};
  const std::string id = edit_draft->id;
  std::optional<dialogs::EditAnswer> answer;
  const ui::theme::ModalResponse modal = ui::theme::modal(
      ui, "edit_game", dialogs::EDIT_WIDTH, [&] { answer = dialogs::edit_game(ui, id, fields); });
  // The dialog edits a local copy. Writing it back each frame carries the typing into the next
  // one, and it must happen before save_edit_draft runs.
  edit_draft->name = std::move(fields.name);
  edit_draft->system = fields.system;
  // Enter on a name of nothing but spaces does not save, and the dialog stays open.
  const bool enter_saves = enter && !dialogs::trimmed(edit_draft->name).empty();
  if (answer == dialogs::EditAnswer::Save || enter_saves) {
    save_edit_draft();
  } else if (answer == dialogs::EditAnswer::Cancel || modal.should_close) {
    edit_draft.reset();
  }
}

void CartValeApp::show_classify_dialog(Window& ui) {
  if (classify_queue->empty()) {
    classify_queue.reset();
    return;
  }
  // Only the front folder is asked about; the rest of the queue waits its turn.
  const rom_manager::import::UnresolvedImport folder = classify_queue->front();
  std::optional<dialogs::ClassifyAnswer> answer;
  // Deaf to Escape and the backdrop: a folder is answered only on purpose.
  (void)ui::theme::modal(ui, "classify_import", dialogs::CLASSIFY_WIDTH,
                         [&] { answer = dialogs::classify_import(ui, folder); });
  // Without an answer the queue is untouched, so the same folder is asked about again.
  if (!answer) return;
  // A chosen system imports this folder, SkipFolder passes over it, and the remaining answer drops
  // the whole queue.
  if (const auto* system = std::get_if<rom_manager::System>(&*answer)) {
    import_classified(*system);
  } else if (std::holds_alternative<dialogs::SkipFolder>(*answer)) {
    skip_classified_folder();
  } else {
    classify_queue.reset();
  }
  // Brings up the next folder, or clears an emptied queue, without waiting for input.
  ui.request_repaint();
}

void CartValeApp::show_write_error_dialog(Window& ui) {
  // Discarding ends in closing the window, so it is offered only with no import and no game
  // running, and the answer is checked against the same flag.
  const bool offer_discard = import_idle() && !game_running();
  std::optional<dialogs::WriteErrorAnswer> answer;
  const ui::theme::ModalResponse modal =
      ui::theme::modal(ui, "library_write_error", dialogs::WRITE_ERROR_WIDTH, [&] {
        answer = dialogs::write_error(ui, *library_write_error, offer_discard);
      });
  if (answer == dialogs::WriteErrorAnswer::Retry) {
    retry_library_save();
  } else if (answer == dialogs::WriteErrorAnswer::QuitAndDiscard && offer_discard) {
    // The close that follows finds nothing unsaved and goes ahead.
    library_write_error.reset();
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.windowID = ui.id();
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&close);
  } else if (answer == dialogs::WriteErrorAnswer::KeepWorking || modal.should_close) {
    // Only hides the dialog: library_write_error stays set, and the next persist_library call
    // clears this flag again.
    write_error_dismissed = true;
  }
}

}  // namespace app

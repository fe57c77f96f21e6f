#include "core/emulator.h"

#include <fmt/format.h>

#include "logging/logging.h"

namespace core::emulator {
namespace {

io::Status set_aside_stale(const StaleResume& stale, const std::string& title) {
  static auto log = logging::get("cartvale::core::emulator");
  auto moved = stale.store.set_aside(stale.game_id, stale.save_stem, "old");
  if (moved) log->warn("the resume point of {} could not be renewed and was set aside", title);
  return moved;
}

}  // namespace

tl::expected<void, std::string> SaveJob::run() const {
  std::optional<std::string> first_failure;
  auto note = [&](const io::Status& status) {
    if (!status && !first_failure) first_failure = status.error().text();
  };

  // Known before anything is written: move the stale resume point first, so
  // that no crash between the writes leaves it in front of newer save RAM.
  std::optional<io::Status> stale_moved;
  if (stale_resume) stale_moved = set_aside_stale(*stale_resume, title);

  for (const auto& write : battery_writes) note(write.run());
  if (stale_moved) note(*stale_moved);

  if (state) {
    auto saved =
        state->store.save(state->entry, state->save_stem, state->core_version, state->bytes);
    note(saved);
    // The previous file is still in place after a failed write.
    if (!saved)
      note(set_aside_stale(StaleResume{state->store, state->entry.id, state->save_stem}, title));
  }

  if (first_failure)
    return tl::unexpected(fmt::format("Could not save {}: {}", title, *first_failure));
  return {};
}

}  // namespace core::emulator

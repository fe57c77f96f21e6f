#include "core/emulator.h"

#include <fmt/format.h>

#include "libretro/core.h"
#include "logging/logging.h"
#include "rom_manager/title.h"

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

SaveJob build_save_job(libretro::core::RetroCore& core, std::span<battery::BatteryFile> batteries,
                       const rom_manager::RomEntry& entry, const save_states::SaveStateStore& store,
                       std::string_view save_stem, bool with_resume_point) {
  static auto log = logging::get("cartvale::core::emulator");
  SaveJob job;
  for (auto& file : batteries) {
    auto region = battery::region_copy(core, file.memory_id());
    if (auto write = file.collect(region)) job.battery_writes.push_back(std::move(*write));
  }

  if (with_resume_point) {
    auto state = core.save_state();
    if (state) {
      job.state = StateWrite{entry, store, std::string(save_stem), core.info().library_version,
                             std::move(*state)};
    } else if (!state.error().is<libretro::core::CoreError::StatesUnsupported>()) {
      // A core without states never had a resume point to renew.
      log->warn("failed to serialize save state for {}: {}", entry.title, state.error().text());
      job.stale_resume = StaleResume{store, entry.id, std::string(save_stem)};
    }
  }

  job.title = rom_manager::title::display_title(entry.title);
  return job;
}

}  // namespace core::emulator

// The Settings groups Systems, Controls and About.

#include <fmt/format.h>
#include <imgui.h>

#include "product/product.h"
#include "rom_manager/profile.h"
#include "ui/links.h"
#include "ui/settings.h"
#include "ui/theme.h"

namespace ui::settings {

namespace {

// Turns a press into the answer a `ControlsBody` has to return: `code` in the frame of the click,
// nothing otherwise.
std::optional<std::uint8_t> button(RowControls& controls, std::string_view text,
                                   std::uint8_t code) {
  if (controls.secondary_button(text)) return code;
  return std::nullopt;
}

// Does nothing for an empty answer, so an idle row drawn later leaves the command of an earlier
// row in place. `value` goes back to false because none of the codes passed through here is a
// switch.
void fire(SettingsAction& action, std::optional<std::uint8_t> code) {
  if (code) action = SettingsAction{*code, false};
}

// The display names of every system that prefers `core` or lists it as an
// alternative, in table order.
std::string systems_text(std::string_view core) {
  std::string text;
  for (const rom_manager::profile::SystemProfile& profile : rom_manager::profile::PROFILES) {
    bool serves = profile.core == core;
    // One flag covers the preferred and the alternative cores, so a profile that names `core` in
    // both places still adds its label once.
    for (std::string_view alternative : profile.alt_cores) serves = serves || alternative == core;
    if (!serves) continue;
    if (!text.empty()) text += ", ";
    text += profile.label;
  }
  return text;
}

}  // namespace

// Works for cores the catalog doesn't know: without an entry the label falls back to the core's
// own name and there are no links. The first entry with a matching name is used.
CoreRow core_row(const cores::catalog::InstalledCore& core,
                 const cores::catalog::Manifest& catalog) {
  const cores::catalog::CoreEntry* entry = nullptr;
  for (const cores::catalog::CoreEntry& candidate : catalog.cores) {
    if (candidate.core == core.name) {
      entry = &candidate;
      break;
    }
  }
  CoreRow shown;
  shown.label = entry ? entry->name : core.name;
  shown.user_supplied = core.user_supplied;
  const std::string origin = core.user_supplied ? "User-supplied" : "Installed by CartVale";
  const std::string systems = systems_text(core.name);
  // A core that no profile names shows its origin alone, without a leading dot; one serving two
  // systems reads "A, B · Installed by CartVale".
  shown.description = systems.empty() ? origin : systems + " \u00B7 " + origin;
  // A user-supplied core whose name is in the catalog keeps the catalog's label but gets no
  // licence or source link.
  if (entry && !core.user_supplied) {
    shown.links = CoreRow::Links{entry->license, entry->license_url,
                                 cores::catalog::mirror_url(entry->source_archive.file)};
  }
  return shown;
}

std::vector<TextRow> controller_rows(const GamepadNames& names) {
  std::vector<TextRow> rows;
  for (std::size_t port = 0; port < names.size(); ++port) {
    // The number comes from the slot, not from the count of rows: with slots 0 and 2 filled the
    // rows are "Player 1" and "Player 3".
    if (names[port]) rows.push_back({fmt::format("Player {}", port + 1), *names[port]});
  }
  // Keeps the result from being empty, so the caller can draw a separator before each entry
  // without leaving a stray line at the end.
  if (rows.empty()) {
    rows.push_back({"No controller detected",
                    "Try a USB data cable. If Bluetooth says connected, try pairing the "
                    "controller again in Linux settings."});
  }
  return rows;
}

void systems_group(Window& ui, SettingsAction& action,
                   const std::vector<cores::catalog::InstalledCore>& installed_cores) {
  group(ui, "Systems", [&] {
    if (installed_cores.empty()) {
      row(ui, "No cores installed yet", "A system's core is installed when you first need it");
    }
    const cores::catalog::Manifest& catalog = cores::catalog::manifest();
    for (std::size_t i = 0; i < installed_cores.size(); ++i) {
      if (i > 0) separator();
      const CoreRow shown = core_row(installed_cores[i], catalog);
      // Stays empty for a core without links, the same as `row`'s default of no controls.
      ControlsBody links;
      if (shown.links) {
        // `shown` is captured by reference; that holds because `row` runs the body and returns its
        // answer before this pass of the loop ends.
        links = [&](RowControls& controls) -> std::optional<std::uint8_t> {
          // Controls are placed from the right edge leftwards, so "Source" ends up rightmost with
          // the licence to its left. Both open the browser directly and report no command, which
          // is why the result of this `row` is not passed to `fire`.
          if (controls.link("Source", 13)) links::open_in_browser(shown.links->source_url);
          if (controls.link(shown.links->license, 13))
            links::open_in_browser(shown.links->license_url);
          return std::nullopt;
        };
      }
      row(ui, shown.label, shown.description, links, shown.user_supplied);
    }
    // Needs no condition: either a core's row or the "No cores installed yet" row stands above it.
    separator();
    fire(action, row(ui, "Cores folder", "Cores you add here yourself are marked user-supplied",
                     [](RowControls& c) { return button(c, "Open", OpenCoresFolder); }));
    separator();
    fire(action, row(ui, "BIOS folder", "CartVale never includes BIOS files",
                     [](RowControls& c) { return button(c, "Open", OpenBiosFolder); }));
  });
}

void controls_group(Window& ui, const GamepadNames& gamepad_names) {
  group(ui, "Controls", [&] {
    row(ui, "Control mapping", "Pause a game and choose Map controls to customize each player.");
    for (const TextRow& shown : controller_rows(gamepad_names)) {
      separator();
      row(ui, shown.label, shown.description);
    }
  });
}

void about_group(Window& ui, SettingsAction& action) {
  group(ui, "About", [&] {
    // The temporary version string lives until the whole call expression ends, so the
    // `string_view` parameter stays valid while the row is drawn.
    fire(action, row(ui, product::NAME, std::string("Version ") + product::VERSION,
                     [](RowControls& c) { return button(c, "About", OpenAbout); }));
    separator();
    fire(action,
         row(ui, "Report a problem", "An e-mail with your version and cores, for you to send",
             [](RowControls& c) { return button(c, "Write E-mail", WriteFeedback); }));
  });
}

}  // namespace ui::settings

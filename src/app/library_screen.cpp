// The library screen in the central panel, fed from the application's state.

#include "app/app.h"
#include "ui/library_screen.h"

namespace app {

void CartValeApp::show_library_screen(Window& ui, std::vector<ui::library::LibraryAction>& actions) {
  ui::library::show(ui,
                    {library, legal_acknowledged, favorites_only, system_filter, collection_zoom,
                     selected_id, search, focus_search, focus, &covers,
                     cover_pass_ ? &*cover_pass_ : nullptr,
                     core_install ? &*core_install : nullptr},
                    actions);
}

}  // namespace app

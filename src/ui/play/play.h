#pragma once

// The play screen as the application uses it: the game window's tick and its
// overlay state, the game surface, the pause actions and the loading window.

#include "ui/play/loading.h"   // IWYU pragma: export
#include "ui/play/overlay.h"   // IWYU pragma: export
#include "ui/play/surface.h"   // IWYU pragma: export
#include "ui/play/viewport.h"  // IWYU pragma: export

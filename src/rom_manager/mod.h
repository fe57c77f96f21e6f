#pragma once

// The collection's plain data, for files that use all of it: the systems, one
// game and its id, the collection and its file, and start-up.

#include "rom_manager/collection_startup.h"
#include "rom_manager/game.h"
#include "rom_manager/game_id.h"
#include "rom_manager/library.h"
#include "rom_manager/system.h"

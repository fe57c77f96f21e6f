#pragma once

// The program from start to end: logger, development hints, command line,
// then either the core inventory report or the windowed program under the
// collection lock, and after the event loop the restart an installed update
// asked for. Returns the process's exit status.

namespace startup {

int run(int argc, char** argv);

}  // namespace startup

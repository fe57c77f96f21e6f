#include <cstdio>

#include "logging/logging.h"
#include "paths/paths.h"

int main() {
  logging::init();
  paths::hint_checkout_resources();
  std::fprintf(stderr, "CartVale %s: the application has no window yet.\n", CARTVALE_VERSION);
  return 0;
}

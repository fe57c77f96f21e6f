// make_core_catalog CATALOG MIRROR_FOLDER [MIRROR_URL]
//
// Prints CATALOG with the sizes and digests of the files in MIRROR_FOLDER (a
// copy of the published core mirror), and with MIRROR_URL as its mirror when
// given. The output is the catalog to build the program with
// (-DCARTVALE_CORE_CATALOG=...).

#include <cstdio>
#include <iostream>

#include "cores/catalog.h"
#include "cores/mirror_catalog.h"
#include "io/file.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::cerr << "usage: make_core_catalog CATALOG MIRROR_FOLDER [MIRROR_URL]\n";
    return 2;
  }
  auto text = io::read_file_bytes(argv[1]);
  if (!text) {
    std::cerr << argv[1] << ": " << text.error().text() << "\n";
    return 1;
  }
  auto base = cores::catalog::parse_manifest(
      std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
  if (!base) {
    std::cerr << argv[1] << ": " << base.error() << "\n";
    return 1;
  }
  if (argc == 4) base->mirror = argv[3];
  auto filled = cores::mirror_catalog::fill_from_mirror(std::move(*base), argv[2]);
  if (!filled) {
    std::cerr << filled.error() << "\n";
    return 1;
  }
  std::cout << cores::catalog::write_manifest(*filled);
  return std::cout.good() ? 0 : 1;
}

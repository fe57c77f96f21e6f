#pragma once

// Building a deployment's catalog from the files published on its core
// mirror. The committed catalog carries every fact about the cores but no
// sizes or digests (those depend on the files actually published); this fills
// them in from a folder holding the mirror's files, so a deployment compiles
// in a catalog that verifies what its mirror serves.

#include <filesystem>
#include <string>
#include <tl/expected.hpp>

#include "cores/catalog.h"

namespace cores::mirror_catalog {

// Returns `base` with, for every build, the archive found in `mirror` under
// "{target}/{core}-{12 hex digits}{ending}" (exactly one must exist): its
// path, size and SHA-256 (the name's digits must be its digest's first 12),
// the SHA-256 of the library "{core}.{so|dylib|dll}" at the archive's root,
// and the notes file beside it when the base build has notes. Each source
// archive is "source/{core}-{first 12 digits of commit}.tar.gz", so `base`
// must carry the real commits. The error names the first file that is
// missing or does not fit.
tl::expected<catalog::Manifest, std::string> fill_from_mirror(catalog::Manifest base,
                                                              const std::filesystem::path& mirror);

}  // namespace cores::mirror_catalog

/*
 * Fills the sizes and digests of a catalog from a folder, taking its cores in order and, for each
 * core, the source archive before the builds. A build passes through one chain: its target selects
 * the file endings, the endings find the archive, the archive gives size and digest, and the
 * library unpacked from it gives a second digest. The helpers return a value or a message, and the
 * first message ends the run, so the caller gets a completely filled catalog or an error.
 */
#include "cores/mirror_catalog.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <zip.h>

#include <memory>
#include <vector>

#include "digest/sha256.h"

namespace cores::mirror_catalog {

namespace {

namespace fs = std::filesystem;
using catalog::Build;
using catalog::CoreEntry;
using catalog::MirrorFile;

template <typename T>
using Made = tl::expected<T, std::string>;

// `archive` both matches file names and is cut off again to name the notes file; `library` is
// appended to the core id to name the ZIP entry.
struct Ending {
  std::string_view target;
  std::string_view archive;
  std::string_view library;
};

// `target` is compared exactly with a build's target and also names the mirror's subfolder. A
// build whose target has no row here fails the whole fill.
constexpr Ending ENDINGS[] = {
    {"linux-x86_64", ".so.zip", ".so"},
    {"macos-aarch64", ".dylib.zip", ".dylib"},
    {"windows-x86_64", ".dll.zip", ".dll"},
};

Made<const Ending*> ending_of(std::string_view target) {
  for (const Ending& ending : ENDINGS)
    if (ending.target == target) return &ending;
  return tl::unexpected(fmt::format("no file ending is known for the target {}", target));
}

bool is_hex12(std::string_view text) {
  return text.size() == 12 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Size and digest come from two separate looks at the path, so the folder must not change while
// this runs. `relative` goes into the result as given, without the mirror's own path.
Made<MirrorFile> describe(const fs::path& mirror, const std::string& relative) {
  const fs::path path = mirror / relative;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return tl::unexpected(fmt::format("{} is missing", path.string()));
  auto digest = digest::sha256_file(path);
  if (!digest) return tl::unexpected(fmt::format("{}: {}", path.string(), digest.error().text()));
  return MirrorFile{relative, static_cast<std::uint64_t>(st.st_size), *digest};
}

// The one "{core}-{12 hex}{ending}" file of the target's folder.
Made<std::string> find_archive(const fs::path& mirror, const std::string& core,
                               const Ending& ending) {
  const fs::path folder = mirror / ending.target;
  const std::string prefix = core + "-";
  std::vector<std::string> found;
  std::error_code ec;
  // A folder that cannot be opened skips the loop and ends in the count error below, with 0
  // archives.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The exact length keeps prefix, digits and ending from overlapping and makes the `substr`
    // below safe. For core "abc" and ".so.zip" it is 4 + 12 + 7 = 23, so a longer core id that
    // also starts with "abc-" is passed over.
    if (name.size() != prefix.size() + 12 + ending.archive.size()) continue;
    if (!name.starts_with(prefix) || !name.ends_with(ending.archive)) continue;
    if (is_hex12(std::string_view(name).substr(prefix.size(), 12))) found.push_back(name);
  }
  if (found.size() != 1)
    return tl::unexpected(fmt::format("{} holds {} archives of {} instead of one", folder.string(),
                                      found.size(), core));
  return std::string(ending.target) + "/" + found.front();
}

struct ZipClose {
  void operator()(zip_t* zip) const { zip_discard(zip); }
};
struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

Made<std::string> library_digest(const fs::path& archive, const std::string& entry) {
  int code = 0;
  std::unique_ptr<zip_t, ZipClose> zip(zip_open(archive.c_str(), ZIP_RDONLY, &code));
  if (!zip) return tl::unexpected(fmt::format("{} is not a ZIP archive", archive.string()));
  // Declared after `zip`, so the entry is closed before its archive is discarded. With flags 0 the
  // full entry name must match, which excludes a library inside a subfolder of the ZIP.
  std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen(zip.get(), entry.c_str(), 0));
  if (!file) return tl::unexpected(fmt::format("{} holds no {}", archive.string(), entry));
  digest::Sha256 hash;
  std::vector<char> buffer(digest::FILE_BLOCK);
  for (;;) {
    // These are the unpacked bytes, so the result is comparable with the digest of an installed
    // library file, as `is_catalog_build` needs.
    const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
    if (n < 0)
      return tl::unexpected(fmt::format("{} of {} cannot be read", entry, archive.string()));
    if (n == 0) break;
    hash.update(buffer.data(), static_cast<std::size_t>(n));
  }
  return hash.finish_hex();
}

Made<Build> fill_build(Build build, const std::string& core, const fs::path& mirror) {
  auto ending = ending_of(build.target);
  if (!ending) return tl::unexpected(ending.error());
  auto file = find_archive(mirror, core, **ending);
  if (!file) return tl::unexpected(file.error());
  auto archive = describe(mirror, *file);
  if (!archive) return tl::unexpected(archive.error());
  const std::string name = fs::path(*file).filename().string();
  // Skips the core id and its dash: for "abc-0123456789ab.so.zip" the 12 digits start at offset 4.
  if (archive->sha256.compare(0, 12, name, core.size() + 1, 12) != 0)
    return tl::unexpected(fmt::format("the name of {} does not start with its own digest",
                                      (mirror / *file).string()));
  auto library = library_digest(mirror / *file, core + std::string((*ending)->library));
  if (!library) return tl::unexpected(library.error());
  build.file = archive->file;
  build.size = archive->size;
  build.sha256 = archive->sha256;
  build.library_sha256 = *library;
  if (build.notes) {
    // "linux-x86_64/abc-0123456789ab.so.zip" loses its last 7 characters, which gives
    // "linux-x86_64/abc-0123456789ab.build.txt".
    const std::string stem = file->substr(0, file->size() - (*ending)->archive.size());
    auto notes = describe(mirror, stem + ".build.txt");
    if (!notes) return tl::unexpected(notes.error());
    build.notes = *notes;
  }
  return build;
}

}  // namespace

tl::expected<catalog::Manifest, std::string> fill_from_mirror(catalog::Manifest base,
                                                              const fs::path& mirror) {
  for (CoreEntry& core : base.cores) {
    auto source =
        describe(mirror, "source/" + core.core + "-" + core.commit.substr(0, 12) + ".tar.gz");
    if (!source) return tl::unexpected(source.error());
    core.source_archive = *source;
    for (Build& build : core.builds) {
      auto filled = fill_build(std::move(build), core.core, mirror);
      // `build` has been moved from at this point, but `base` is our own copy and is dropped on
      // error, so no half-filled catalog gets out.
      if (!filled) return tl::unexpected(filled.error());
      build = std::move(*filled);
    }
  }
  return base;
}

}  // namespace cores::mirror_catalog

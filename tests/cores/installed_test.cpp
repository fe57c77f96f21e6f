/*
 * Checks the scan that lists the libretro core libraries in a folder and flags those whose SHA-256
 * is not the catalog's. The tests fill temporary folders, and catalog_knowing plants a digest so
 * that a short string passes for a shipped library. Digests stay cached between scans, so the
 * caching test depends on the order of its writes and scans.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "cores/catalog.h"
#include "digest/sha256.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace cores::catalog;
using test_support::write_file;

// The shipped catalog with the linux library digest of fceumm set to the
// digest of `library`.
Manifest catalog_knowing(const std::string& core, const std::string& library) {
  // Changes a copy, so the shared catalog stays as it is for other tests. A core name that is not
  // in it leaves the copy unchanged.
  Manifest catalog = manifest();
  for (CoreEntry& entry : catalog.cores)
    if (entry.core == core) entry.builds[0].library_sha256 = digest::sha256_hex(library);
  return catalog;
}

TEST(InstalledCores, KeepsCoreLibrariesAndMarksTheCatalogsOwn) {
  test_support::TempDir dir;
  const std::string fceumm = "catalog fceumm library";
  const Manifest catalog = catalog_knowing("fceumm_libretro", fceumm);
  write_file(dir / "fceumm_libretro.so", fceumm);
  write_file(dir / "my_libretro.so", "mine");
  write_file(dir / "snes9x_libretro.so", "not offered");
  write_file(dir / "mgba_libretro.so", "a different mgba build");
  write_file(dir / ".hidden_libretro.so", "hidden");
  write_file(dir / "mgba_libretro.so.bak", "backup");
  write_file(dir / "README.txt", "text");
  write_file(dir / "FCEUMM_LIBRETRO.so", "capitals");
  write_file(dir / "fceumm_libretro.SO", "capital extension");
  write_file(dir / "Zeta_libretro.so", "upper case sorts first");
  // A directory is left out even though its name fits.
  fs::create_directory(dir / "x_libretro.so");
  write_file(dir / "target", "linked");
  fs::create_symlink(dir / "target", dir / "linked_libretro.so");
  // A link is listed under its own name when it leads to a file; this one leads nowhere and is
  // dropped.
  fs::create_symlink(dir / "missing", dir / "broken_libretro.so");

  // The flag is true when the digest is not the catalog's: mgba is a catalog core, but its bytes
  // differ here. Names sort by byte value, so Z (0x5A) comes before f (0x66).
  const std::vector<InstalledCore> want = {
      {"Zeta_libretro", true}, {"fceumm_libretro", false}, {"linked_libretro", true},
      {"mgba_libretro", true}, {"my_libretro", true},      {"snes9x_libretro", true},
  };
  EXPECT_EQ(installed_cores_in(dir.path(), catalog), want);
}

TEST(InstalledCores, AMissingFolderGivesNothing) {
  test_support::TempDir dir;
  EXPECT_TRUE(installed_cores_in(dir / "missing", manifest()).empty());
  write_file(dir / "file", "");
  EXPECT_TRUE(installed_cores_in(dir / "file", manifest()).empty());
}

TEST(InstalledCores, DigestIsCachedBySizeAndTime) {
  test_support::TempDir dir;
  const std::string library = "gambatte library A";
  const Manifest catalog = catalog_knowing("gambatte_libretro", library);
  const fs::path path = dir / "gambatte_libretro.so";
  write_file(path, library);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  ASSERT_EQ(installed_cores_in(dir.path(), catalog),
            (std::vector<InstalledCore>{{"gambatte_libretro", false}}));

  // Another file of the same size and time keeps the cached digest.
  write_file(path, "gambatte library B");
  // Both contents are 18 bytes long, so putting the old modification time back makes the cache key
  // equal again. utimensat takes the access time first.
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_EQ(installed_cores_in(dir.path(), catalog),
            (std::vector<InstalledCore>{{"gambatte_libretro", false}}));

  // A new size is a new key: hashed again, and no longer the catalog's.
  write_file(path, "gambatte library B, longer");
  EXPECT_EQ(installed_cores_in(dir.path(), catalog),
            (std::vector<InstalledCore>{{"gambatte_libretro", true}}));
}

TEST(InstalledCores, ReadsTheCoresFolderOfTheRoot) {
  test_support::TempDir root;
  fs::create_directory(root / "cores");
  write_file(root / "cores" / "mgba_libretro.so", "mine");
  test_support::ScopedEnv env("CARTVALE_ROOT", root.path().string());
  EXPECT_EQ(installed_cores(), (std::vector<InstalledCore>{{"mgba_libretro", true}}));
}

}  // namespace

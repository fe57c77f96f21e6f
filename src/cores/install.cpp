/*
 * Runs one core installation on a detached thread, from fetching the archive to renaming the
 * checked library into place. Bytes pass through two hashing copies: the archive goes through a
 * writer into a hidden download file, then the library entry is unpacked into a hidden part file.
 * Each digest must equal the catalog's before the next stage uses the file, so the ZIP reader and
 * the loader see only matched bytes. Failures travel back as values up to the thread body, which
 * sends one result through a channel that the job polls. Progress and cancellation cross threads
 * through two relaxed atomics.
 */
#include "cores/install.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "digest/sha256.h"
#include "io/file.h"
#include "logging/logging.h"
#include "net/http.h"
#include "text/utf8.h"

namespace cores::install {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

template <typename T>
using Step = tl::expected<T, InstallError>;

// Step 2: temporary files of this core that an earlier run (of this or
// another process) left behind. Other cores' files are never touched.
void remove_stale_files(const fs::path& cores_dir, const std::string& core) {
  // The closing dot keeps similar names apart: for a core "mgba" the prefix ".mgba." does not
  // match ".mgba_libretro.77.part".
  const std::string prefix = "." + core + ".";
  std::error_code ec;
  // Paths are gathered first and unlinked after the walk, because whether a directory iterator
  // notices entries removed meanwhile is unspecified. A folder that cannot be read ends the loop
  // quietly; leftovers do not fail an installation.
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(cores_dir, ec), end; !ec && it != end; it.increment(ec)) {
    // The lossy text serves only the comparison; the unlink uses the path's original bytes.
    const std::string name = text::lossy_utf8(it->path().filename().native());
    if (name.starts_with(prefix) && (name.ends_with(".download") || name.ends_with(".part")))
      stale.push_back(it->path());
  }
  for (const fs::path& path : stale) ::unlink(path.c_str());
}

// The archive as it arrives: counted against the catalog's size, hashed and
// written to the download file, one chunk at a time.
class ArchiveWriter {
 public:
  ArchiveWriter(fs::path path, std::uint64_t size, Progress& progress)
      : path_(std::move(path)), size_(size), progress_(progress) {}

  // Creates (or truncates) the download file; done when the source is open.
  bool open() {
    // Safe to call repeatedly: `take` and `finish` both call it, so the file is truncated once,
    // and an empty download still gets a file and a digest.
    if (fd_.valid()) return true;
    fd_ = io::Fd(::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd_.valid()) return fail(InstallError::last_os_error());
    return true;
  }

  bool take(std::string_view chunk) {
    if (!open()) return false;
    // Counted before anything is written, so a refused chunk reaches neither the file nor the
    // progress counter. With a size of 100000, chunks of 65536 and 40000 bytes make 105536, and
    // the second is refused. A download that is too short passes here and is caught by the digest
    // comparison in `install`.
    total_ += chunk.size();
    // An oversized or endless download stops at the first chunk beyond the
    // catalog's size.
    if (total_ > size_) return fail(InstallError::mismatch());
    hash_.update(chunk);
    if (io::write_all_retrying(fd_.get(), chunk.data(), chunk.size()) != 0)
      return fail(InstallError::last_os_error());
    progress_.downloaded.store(total_, std::memory_order_relaxed);
    return true;
  }

  // Flushes and closes the file; the archive's digest.
  Step<std::string> finish() {
    // `open` returns false only through `fail`, so `failure_` holds a value here.
    if (!open()) return tl::unexpected(*failure_);
    if (io::fsync_retrying(fd_.get()) != 0 || fd_.close() != 0)
      return tl::unexpected(InstallError::last_os_error());
    return hash_.finish_hex();
  }

  // Keeps the first failure, the one that explains the stop, and always returns false so that
  // callers can return it directly.
  bool fail(InstallError error) {
    if (!failure_) failure_ = std::move(error);
    return false;
  }
  const std::optional<InstallError>& failure() const { return failure_; }

 private:
  fs::path path_;
  std::uint64_t size_;
  // Borrowed, so the record must outlive the writer.
  Progress& progress_;
  io::Fd fd_;
  digest::Sha256 hash_;
  std::uint64_t total_ = 0;
  std::optional<InstallError> failure_;
};

Step<std::string> copy_local(const fs::path& source_path, ArchiveWriter& writer,
                             const Progress& progress) {
  io::Fd source(::open(source_path.c_str(), O_RDONLY | O_CLOEXEC));
  // The source is opened before the writer, so a missing source leaves no download file. Trouble
  // with the source is reported as a download failure, trouble with the destination as an Io
  // failure.
  if (!source.valid())
    return tl::unexpected(InstallError::download(io::Error::last_os_error().text()));
  if (!writer.open()) return tl::unexpected(*writer.failure());
  std::vector<char> buffer(BLOCK);
  for (;;) {
    if (progress.cancel.load(std::memory_order_relaxed))
      return tl::unexpected(InstallError::cancelled());
    const ssize_t n = io::read_retrying(source.get(), buffer.data(), buffer.size());
    if (n < 0) return tl::unexpected(InstallError::download(io::Error::last_os_error().text()));
    if (n == 0) break;
    if (!writer.take(std::string_view(buffer.data(), static_cast<std::size_t>(n))))
      return tl::unexpected(*writer.failure());
  }
  return writer.finish();
}

Step<std::string> download(const Task& task, ArchiveWriter& writer, Progress& progress) {
  net::http::Request request;
  request.url = task.url;
  // No overall limit: a slow core download that keeps moving is never cut.
  // The low-speed limit and the cancel probe end one that stalls.
  request.limits.connect = 15s;
  request.limits.response_head = 30s;
  request.ca_file = task.ca_file;
  // Cancel is tested both here and in the chunk callback below.
  request.cancelled = [&progress] { return progress.cancel.load(std::memory_order_relaxed); };
  auto fetched = net::http::get(request, [&](std::string_view chunk) {
    if (progress.cancel.load(std::memory_order_relaxed))
      return writer.fail(InstallError::cancelled());
    return writer.take(chunk);
  });
  if (!fetched) {
    using Kind = net::http::Error::Kind;
    // The writer's failure comes first: when the callback refused a chunk, it holds the real
    // cause, such as a full disk or a mismatch, which the client's own error would hide.
    if (writer.failure()) return tl::unexpected(*writer.failure());
    if (fetched.error().kind == Kind::Cancelled) return tl::unexpected(InstallError::cancelled());
    return tl::unexpected(InstallError::download(fetched.error().text));
  }
  return writer.finish();
}

std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // Copied into a string before `zip_error_fini`, which frees the text the error object owns.
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

struct ZipDiscard {
  // The archive is only read, so it is dropped without the write-back that `zip_close` would
  // attempt.
  void operator()(zip_t* zip) const { zip_discard(zip); }
};
struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Steps 9 to 11: the library entry of the archive into the part file.
Step<std::string> extract_library(const fs::path& archive, const std::string& entry,
                                  const fs::path& destination, const Progress& progress) {
  io::Fd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return tl::unexpected(InstallError::last_os_error());
  int code = 0;
  std::unique_ptr<zip_t, ZipDiscard> zip(zip_fdopen(fd.get(), 0, &code));
  if (!zip) return tl::unexpected(InstallError::archive(zip_error_text(code)));
  // Given up only after `zip_fdopen` succeeded; on failure `fd` still closes the descriptor.
  // Without the release it would be closed a second time.
  fd.release();  // the archive owns it now
  // Declared after `zip`, so the entry is closed before its archive is discarded.
  std::unique_ptr<zip_file_t, ZipFileClose> file(zip_fopen(zip.get(), entry.c_str(), 0));
  if (!file) return tl::unexpected(InstallError::archive(fmt::format("{} is missing", entry)));
  auto read = [&file](char* buffer, std::size_t size) -> tl::expected<std::size_t, std::string> {
    const zip_int64_t n = zip_fread(file.get(), buffer, size);
    if (n < 0)
      return tl::unexpected(std::string(zip_error_strerror(zip_file_get_error(file.get()))));
    return static_cast<std::size_t>(n);
  };
  auto copied = copy_hashed(read, destination, progress.cancel);
  if (!copied) return tl::unexpected(copied.error());
  // The outer layer of `copied` carries an error, the inner one is empty when the entry passed the
  // size limit.
  if (!*copied) return tl::unexpected(InstallError::archive(fmt::format("{} is too large", entry)));
  return **copied;
}

void name_this_thread(std::string_view core) {
  ::pthread_setname_np(::pthread_self(), thread_name(core).c_str());
}

}  // namespace

InstallError InstallError::last_os_error() { return io(io::Error::last_os_error()); }

std::string InstallError::text() const {
  switch (kind) {
    case Kind::Download:
      return fmt::format("the download failed ({})", detail);
    case Kind::Cancelled:
      return "the install was cancelled";
    case Kind::Mismatch:
      return "the download did not match CartVale's record of this core";
    case Kind::Archive:
      return fmt::format("the downloaded archive is damaged ({})", detail);
    case Kind::Load:
      return fmt::format("the core could not be loaded on this computer ({})", detail);
    case Kind::Io:
      return fmt::format("the cores folder could not be written ({})", detail);
  }
  // Reached only by a kind outside the enumeration, since each case returns.
  return detail;
}

TempFile TempFile::create(const fs::path& folder, std::string_view core, std::string_view suffix) {
  // For process 4242 this gives ".mgba_libretro.4242.part". The process id keeps two running
  // programs from sharing a file, and staying in the target folder lets the final rename work, as
  // a rename cannot cross filesystems.
  return TempFile(folder / fmt::format(".{}.{}.{}", core, ::getpid(), suffix));
}

// The source object gives up removal, otherwise its destructor would delete the file the new
// object now manages.
TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)), remove_(std::exchange(other.remove_, false)) {}

TempFile::~TempFile() {
  // The result is ignored because the file may never have been created.
  if (remove_) ::unlink(path_.c_str());
}

tl::expected<std::optional<std::string>, InstallError> copy_hashed(const ByteSource& source,
                                                                   const fs::path& destination,
                                                                   const std::atomic<bool>& cancel,
                                                                   std::uint64_t limit) {
  io::Fd out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!out.valid()) return tl::unexpected(InstallError::last_os_error());
  std::vector<char> buffer(BLOCK);
  digest::Sha256 hash;
  std::uint64_t copied = 0;
  for (;;) {
    if (cancel.load(std::memory_order_relaxed)) return tl::unexpected(InstallError::cancelled());
    auto n = source(buffer.data(), buffer.size());
    if (!n) return tl::unexpected(InstallError::download(n.error()));
    if (*n == 0) break;
    // `copied` never exceeds `limit`, so the subtraction cannot wrap, whereas adding the two
    // counts could. With a limit of 10 and 8 bytes copied, a block of 2 passes and a block of 3
    // ends the copy.
    if (*n > limit - copied) return std::optional<std::string>();
    hash.update(buffer.data(), *n);
    if (io::write_all_retrying(out.get(), buffer.data(), *n) != 0)
      return tl::unexpected(InstallError::last_os_error());
    copied += *n;
  }
  // Data is flushed before the caller renames the file, so a crash is less likely to leave a
  // library name with incomplete contents. A failing close also counts as a write error.
  if (io::fsync_retrying(out.get()) != 0 || out.close() != 0)
    return tl::unexpected(InstallError::last_os_error());
  return std::optional<std::string>(hash.finish_hex());
}

tl::expected<void, std::string> probe_library(const fs::path& library) {
  const std::string& name = library.native();
  // `c_str()` ends at the first NUL, so `dlopen` would otherwise look for a shorter, different
  // path.
  if (name.find('\0') != std::string::npos)
    return tl::unexpected(std::string("path holds a NUL byte"));
  void* handle = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return tl::unexpected(std::string(why != nullptr ? why : "the library could not be opened"));
  }
  // A default-constructed value means success; only the branches below turn it into an error.
  tl::expected<void, std::string> outcome;
  ::dlerror();
  // The loader's error state was cleared just above, so text read after a failed lookup belongs to
  // this lookup.
  void* symbol = ::dlsym(handle, "retro_api_version");
  if (symbol == nullptr) {
    const char* why = ::dlerror();
    outcome = tl::unexpected(std::string(why != nullptr ? why : "retro_api_version is missing"));
  } else {
    const unsigned version = reinterpret_cast<unsigned (*)()>(symbol)();
    if (version != 1) outcome = tl::unexpected(fmt::format("libretro API {}", version));
  }
  ::dlclose(handle);
  return outcome;
}

std::string thread_name(std::string_view core) {
  // "install-mgba_libretro" becomes "install-mgba_li". Linux rejects a longer name instead of
  // shortening it, which would leave the thread unnamed.
  return fmt::format("install-{}", core).substr(0, 15);
}

InstallResult install(const Task& task, Progress& progress) {
  std::error_code ec;
  fs::create_directories(task.cores_dir, ec);
  if (ec) return tl::unexpected(InstallError::io(io::Error::from_error_code(ec)));
  remove_stale_files(task.cores_dir, task.core);

  const std::string library_name = fmt::format("{}.{}", task.core, catalog::LIBRARY_EXTENSION);
  // The file is named after the core id, and the same name is looked up inside the archive.
  const fs::path library = task.cores_dir / library_name;
  // Declared download first, so the part file goes first when both are
  // removed.
  TempFile download_file = TempFile::create(task.cores_dir, task.core, "download");
  TempFile part_file = TempFile::create(task.cores_dir, task.core, "part");

  ArchiveWriter writer(download_file.path(), task.build.size, progress);
  auto archive_digest = task.url.starts_with("file://")
                            ? copy_local(task.url.substr(7), writer, progress)
                            : download(task, writer, progress);
  if (!archive_digest) return tl::unexpected(archive_digest.error());
  if (*archive_digest != task.build.sha256) return tl::unexpected(InstallError::mismatch());

  auto library_digest =
      extract_library(download_file.path(), library_name, part_file.path(), progress);
  if (!library_digest) return tl::unexpected(library_digest.error());
  if (*library_digest != task.build.library_sha256) return tl::unexpected(InstallError::mismatch());

  // The part file was created without execute bits; the mode is set before the rename, so the
  // final name never appears with the wrong one.
  if (::chmod(part_file.path().c_str(), 0755) != 0)
    return tl::unexpected(InstallError::last_os_error());
  // Loading runs the library's constructors: only ever a library whose
  // archive and contents both matched the catalog.
  if (auto probed = probe_library(part_file.path()); !probed)
    return tl::unexpected(InstallError::load(probed.error()));
  // The rename replaces an older library in one step: other programs see the old file or the new
  // one, never a partial copy.
  if (::rename(part_file.path().c_str(), library.c_str()) != 0)
    return tl::unexpected(InstallError::last_os_error());
  part_file.keep();
  return library;
}

InstallJob InstallJob::start(const catalog::CoreEntry& core, const catalog::Build& build,
                             rom_manager::System system, fs::path cores_dir, Body body) {
  static auto log = logging::get("cartvale::app");
  // The parameter `core` does not hide the namespace here, because lookup of a name before `::`
  // ignores variables.
  auto [sender, receiver] = core::channel::make<InstallResult>();
  InstallJob job;
  job.result = std::move(receiver);
  // A view into the catalog entry, which must therefore outlive the job.
  job.core_name = core.name;
  job.progress = std::make_shared<Progress>();
  job.total = build.size;
  job.system = system;

  Task task{catalog::mirror_url(build.file), core.core, build, std::move(cores_dir), std::nullopt};
  log->info("installing {} {} from {}", task.core, build.version,
            net::http::without_credentials(task.url));
  // Shared because two places may need it: the thread's closure, and the handler below if the
  // thread never starts and the closure is destroyed.
  auto shared_sender = std::make_shared<core::channel::Sender<InstallResult>>(std::move(sender));
  try {
    std::thread([task = std::move(task), progress = job.progress, sender = shared_sender,
                 body = std::move(body)]() mutable {
      name_this_thread(task.core);
      // Set beforehand so that an exception of unknown type, which carries no text, still yields a
      // result. An exception leaving the thread function would terminate the program.
      InstallResult result = tl::unexpected(
          InstallError::io(io::Error(io::ErrorKind::Other, "install thread stopped")));
      try {
        result = body(task, *progress);
      } catch (const std::exception& e) {
        result = tl::unexpected(InstallError::io(io::Error(io::ErrorKind::Other, e.what())));
      } catch (...) {
      }
      sender->send(std::move(result));
    }).detach();
  } catch (const std::system_error& e) {
    // `std::thread` reports a failed start by throwing; sending the error here lets the caller
    // learn of it through `poll` like any other failure.
    shared_sender->send(tl::unexpected(
        InstallError::io(io::Error(io::ErrorKind::Other, "could not start the install thread"))));
  }
  return job;
}

std::optional<InstallResult> InstallJob::poll() {
  auto value = result.try_recv();
  if (value) return std::move(*value);
  if (value.error() == core::channel::Empty::NotYet) return std::nullopt;
  // The sender is gone without a value, so waiting longer would never end.
  return InstallResult(
      tl::unexpected(InstallError::io(io::Error(io::ErrorKind::Other, "install thread stopped"))));
}

double InstallJob::fraction() const {
  // The null test covers a job that was default-constructed and not started.
  if (total == 0 || !progress) return 0.0;
  // With 50 of 200 bytes written this gives 0.25. A relaxed read is enough, since the counter
  // publishes no other data.
  return static_cast<double>(progress->downloaded.load(std::memory_order_relaxed)) /
         static_cast<double>(total);
}

}  // namespace cores::install

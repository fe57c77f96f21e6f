/*
 * Builds archives for tests, unpacks them through the importer's extract_as and inspects what came
 * out. ZIP files go through libzip, while both RAR writers assemble each header as a string first,
 * because its checksum and size have to stand in front of it. The RAR writers return the archive's
 * bytes and leave writing them to the caller. The process helpers let a test check for an outside
 * program and then run it in a chosen folder.
 */
#include "support/archive_fixtures.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace test_support::archives {

namespace fs = std::filesystem;

// An existing file at `path` is replaced. Entries keep the order of `members`, and any libzip
// failure throws, so a test never goes on with a broken fixture.
void write_zip(const fs::path& path, const std::vector<Member>& members, bool compress) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (zip == nullptr) throw std::runtime_error("zip_open failed");
  for (const Member& m : members) {
    // A folder entry carries no data, so whatever `m.data` holds is ignored here.
    if (!m.name.empty() && m.name.back() == '/') {
      if (zip_dir_add(zip, m.name.c_str(), ZIP_FL_ENC_RAW) < 0)
        throw std::runtime_error("zip_dir_add failed");
      continue;
    }
    // The final 0 tells libzip not to free the buffer. It does not copy it either: the bytes are
    // read in zip_close, so `members` must stay alive and unchanged until then.
    zip_source_t* source = zip_source_buffer(zip, m.data.data(), m.data.size(), 0);
    // The raw flag stores the name's bytes as given, without checking or converting their
    // encoding, so a test can use unusual names.
    const zip_int64_t index = zip_file_add(zip, m.name.c_str(), source, ZIP_FL_ENC_RAW);
    if (index < 0) throw std::runtime_error("zip_file_add failed");
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index),
                             compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
  }
  if (zip_close(zip) != 0) throw std::runtime_error("zip_close failed");
}

Unpacking unpack(rom_manager::archives::ArchiveFormat format, const fs::path& archive,
                 const fs::path& into, std::optional<rom_manager::archives::Budget> limits,
                 std::function<void(const Report&)> on_report, const std::atomic<bool>& cancel) {
  namespace archives = rom_manager::archives;
  fs::create_directories(into);
  Unpacking out{{}, {}, limits.value_or(archives::Budget{})};
  // The destination is always `into`, even when the caller's limits name another one.
  out.budget.destination = into;
  std::error_code ec;
  // The overload with an error code does not throw, so a missing archive still reaches extract_as
  // and shows up in its status.
  if (out.budget.archive_size == 0) out.budget.archive_size = fs::file_size(archive, ec);
  archives::Progress progress = [&](std::string_view stage, std::string_view detail,
                                    std::optional<float> fraction) {
    // The views are copied into strings because they need not outlive the call. The report is
    // stored before on_report runs, so a test can set `cancel` from there and still find that
    // report in the result.
    out.reports.push_back({std::string(stage), std::string(detail), fraction});
    if (on_report) on_report(out.reports.back());
  };
  out.status = archives::extract_as(format, archive, into, out.budget, progress, cancel);
  return out;
}

// The link test comes first because is_directory follows links and would mark a link to a folder
// with '/'. Directory order is unspecified, hence the sort: a folder with one file and a link
// gives "a/", "a/b.txt", "link@".
std::vector<std::string> tree(const fs::path& folder) {
  std::vector<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(folder))
    out.push_back(fs::relative(e.path(), folder).string() +
                  (e.is_symlink() ? "@" : e.is_directory() ? "/" : ""));
  std::sort(out.begin(), out.end());
  return out;
}

// `argv` must hold at least the program's name. A failed chdir gives 126 and a failed exec 127,
// both as ordinary exit statuses; -1 means that fork or waitpid failed or a signal ended the
// child.
int run_in(const fs::path& folder, const std::vector<std::string>& argv) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // Changing folder in the child leaves the test's own working directory alone. The child leaves
    // with _exit so that it does not run the parent's exit handlers or flush its copied output
    // buffers.
    if (chdir(folder.c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool have_program(const std::string& program) {
  const char* path = getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // With "/usr/bin:/bin", 13 characters long, the slices are 0 to 8 and 9 to 13, then start is 14
  // and the loop ends. The `<=` also admits an empty last element, as in "/usr/bin:", which is
  // looked up in the current folder as PATH rules have it.
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const fs::path candidate = fs::path(dirs.substr(start, end - start)) / program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

namespace {

std::uint32_t crc32_of(const std::string& bytes) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Low byte first, as RAR stores its numbers: 0x1234 becomes 34 12. Bits above the sixteenth are
// dropped.
void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
// Seven bits per byte, lowest group first, with the top bit set while more follow: 300 becomes AC
// 02. The do-while makes 0 come out as one zero byte instead of nothing.
void put_vint(std::string& out, std::uint64_t v) {
  do {
    unsigned char byte = v & 0x7F;
    v >>= 7;
    if (v != 0) byte |= 0x80;
    out.push_back(static_cast<char>(byte));
  } while (v != 0);
}

// Only the unpacked size can be made to lie; the packed size is always taken from the real data,
// so a reader still finds the next block.
std::uint64_t stated(const RarEntry& e) {
  return e.stated_size >= 0 ? static_cast<std::uint64_t>(e.stated_size) : e.data.size();
}

// A RAR4 block: CRC16 (low half of the CRC32 of everything after it), then
// the rest as given (type onward).
std::string rar4_block(const std::string& body) {
  std::string out;
  put16(out, crc32_of(body) & 0xFFFF);
  return out + body;
}

}  // namespace

std::string rar4(const std::vector<RarEntry>& entries, const RarVolume& volume) {
  // The length is given because the marker ends in a zero byte, which would otherwise be cut off.
  std::string out("Rar!\x1A\x07\x00", 7);
  {
    std::string main;
    main.push_back(0x73);
    std::uint32_t flags = 0;
    if (volume.volume) flags |= 0x0001;
    if (volume.new_numbering) flags |= 0x0010;
    if (volume.first_volume) flags |= 0x0100;
    put16(main, flags);
    // The header's full size: 2 for the CRC, 1 type, 2 flags, 2 size and 6 reserved bytes make 13.
    put16(main, 13);
    put16(main, 0);
    put32(main, 0);
    out += rar4_block(main);
  }
  for (const RarEntry& e : entries) {
    std::string head;
    head.push_back(0x74);
    std::uint32_t flags = 0x8000;
    if (e.split_before) flags |= 0x01;
    if (e.split_after) flags |= 0x02;
    if (e.encrypted) flags |= 0x04;
    if (e.directory) flags |= 0xE0;
    put16(head, flags);
    // The fixed fields, CRC included, take 32 bytes, so an 8-character name gives 40. A field
    // added below must be counted here too.
    put16(head, static_cast<std::uint32_t>(32 + e.name.size()));
    put32(head, static_cast<std::uint32_t>(e.data.size()));
    put32(head, static_cast<std::uint32_t>(stated(e)));
    head.push_back(3);  // Unix
    // Flipping all the bits guarantees a checksum that differs from the right one.
    put32(head, crc32_of(e.data) ^ (e.bad_crc ? 0xFFFFFFFFu : 0u));
    put32(head, 0x00210000);  // 1980-01-01
    head.push_back(29);
    head.push_back(0x30);  // stored
    put16(head, static_cast<std::uint32_t>(e.name.size()));
    put32(head, e.directory ? 040755 : e.symlink ? 0120777 : 0100644);
    head += e.name;
    // The data follows the block and is not covered by the header's CRC, so bad_crc spoils the
    // data check alone. A link's target is stored here as its data.
    out += rar4_block(head) + e.data;
  }
  std::string end;
  end.push_back(0x7B);
  put16(end, 0x4000 | (volume.last_volume ? 0 : 0x0001));
  put16(end, 7);
  return out + rar4_block(end);
}

namespace {

// A RAR5 block: CRC32 of the header from its size field on, the size, then
// the header fields (type onward).
std::string rar5_block(const std::string& fields) {
  std::string sized;
  put_vint(sized, fields.size());
  sized += fields;
  std::string out;
  put32(out, crc32_of(sized));
  return out + sized;
}

}  // namespace

std::string rar5(const std::vector<RarEntry>& entries, const RarVolume& volume) {
  std::string out("Rar!\x1A\x07\x01\x00", 8);
  {
    std::string main;
    put_vint(main, 1);
    put_vint(main, 0);
    // The first volume leaves its number out altogether, so the flag and the field must appear
    // together or the reader would misparse what follows.
    const bool numbered = volume.volume && !volume.first_volume;
    put_vint(main, (volume.volume ? 0x0001 : 0) | (numbered ? 0x0002 : 0));
    if (numbered) put_vint(main, volume.volume_number);
    out += rar5_block(main);
  }
  for (const RarEntry& e : entries) {
    // The extra records are built before the header because their total size is written ahead of
    // the file's own fields.
    std::string extra;
    if (e.encrypted) {
      std::string record;
      put_vint(record, 0x01);
      put_vint(record, 0);  // version
      put_vint(record, 0);  // flags
      record.push_back(15);
      record += std::string(32, '\x11');  // salt and IV
      // Each record is preceded by its length: four single bytes plus 32 for salt and IV give 36.
      put_vint(extra, record.size());
      extra += record;
    }
    std::string data = e.data;
    if (e.symlink) {
      std::string record;
      put_vint(record, 0x05);
      put_vint(record, 1);  // Unix symbolic link
      put_vint(record, 0);
      put_vint(record, e.data.size());
      record += e.data;
      put_vint(extra, record.size());
      extra += record;
      // RAR5 keeps a link's target in the extra area, so the data area is emptied; the sizes and
      // the CRC below are taken from this cleared copy, not from e.data.
      data.clear();
    }
    std::string head;
    put_vint(head, 2);
    std::uint64_t flags = 0x0002;
    if (!extra.empty()) flags |= 0x0001;
    if (e.split_before) flags |= 0x0008;
    if (e.split_after) flags |= 0x0010;
    put_vint(head, flags);
    if (!extra.empty()) put_vint(head, extra.size());
    put_vint(head, data.size());
    put_vint(head, (e.directory ? 0x0001 : 0) | 0x0004);
    put_vint(head, e.stated_size >= 0 ? static_cast<std::uint64_t>(e.stated_size) : data.size());
    put_vint(head, e.directory ? 040755 : e.symlink ? 0120777 : 0100644);
    put32(head, crc32_of(data) ^ (e.bad_crc ? 0xFFFFFFFFu : 0u));
    put_vint(head, 0);  // version 0, stored
    put_vint(head, 1);  // Unix
    put_vint(head, e.name.size());
    head += e.name;
    // The extra area has to come last in the header, after the name, where its stated size tells
    // the reader to look.
    head += extra;
    out += rar5_block(head) + data;
  }
  std::string end;
  put_vint(end, 5);
  put_vint(end, 0);
  put_vint(end, volume.last_volume ? 0 : 0x0001);
  return out + rar5_block(end);
}

}  // namespace test_support::archives

/*
 * Turns the core manifest from JSON into typed records and back, and serves the bundled one to the
 * program. Parsing goes down from parse_manifest through one read function per record type; each
 * opens a Record, reads its fields and calls finish, and the first error text travels up unchanged
 * through every level. write_manifest produces the same keys in a fixed order. manifest() parses
 * the bundled document once and shares the result, which mirror_url uses when the environment
 * names no mirror.
 */
#include "cores/catalog.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

#include "digest/sha256.h"
#include "text/json.h"
#include "text/json_object.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace cores::catalog {

namespace {

namespace json = text::json;

// A value or the text of the error. All readers here return it, so Record and read_array can take
// any of them as a parameter.
template <typename T>
using Read = tl::expected<T, std::string>;

using json::read_string;
using json::read_strings;
using json::read_unsigned;

// One record of the document, read field by field; the first failure is kept
// and reported by `finish`.
class Record {
 public:
  // A function and not a public constructor, because both the type check and the collecting of
  // members can fail and have to return an error. `what` is the record's name in the message about
  // a wrong type.
  static Read<Record> open(const json::Value& value, std::string_view what,
                           std::initializer_list<std::string_view> known) {
    if (value.type != json::Type::Object)
      return json::wrong_type(value, fmt::format("struct {}", what));
    Record record(value, known);
    // The members have to be collected before field or optional_field looks one up.
    if (auto collected = record.reader_.collect(); !collected)
      return tl::unexpected(std::move(collected.error()));
    return record;
  }

  // Does nothing once an error is kept. That lets a caller list its fields without a check after
  // each; the skipped ones stay at their initial values, and finish keeps that partial record from
  // getting out.
  template <typename T, typename F>
  void field(std::string_view key, T& out, F&& read) {
    if (error_) return;
    auto member = reader_.require(key);
    if (!member) {
      error_ = std::move(member.error());
      return;
    }
    // Two dereferences: the first opens the result of require, the second follows the pointer to
    // the member.
    store(**member, out, read);
  }

  // Absent and null both mean none.
  template <typename T, typename F>
  void optional_field(std::string_view key, std::optional<T>& out, F&& read) {
    // Being optional excuses only absence. A member that is there with a value of the wrong type
    // still fails the record.
    if (error_) return;
    if (const json::Value* member = reader_.optional(key)) store(*member, out, read);
  }

  // Must be the last call on a record, and made once, since it moves the error out. With an error
  // kept, the partly filled value is dropped.
  template <typename T>
  Read<T> finish(T value) {
    if (error_) return tl::unexpected(std::move(*error_));
    return value;
  }

 private:
  Record(const json::Value& object, std::initializer_list<std::string_view> known)
      : reader_(object, known) {}
  // On failure `out` is left as it was. For an optional field `out` is the std::optional itself,
  // and the assignment is what fills it.
  template <typename T, typename F>
  void store(const json::Value& member, T& out, F& read) {
    auto value = read(member);
    if (value)
      out = std::move(*value);
    else
      error_ = std::move(value.error());
  }
  json::ObjectReader reader_;
  // Both the message and the stop sign: while it is empty, reading goes on. It is set at most
  // once, so it names the first failure in the order of the field calls, not in the order of the
  // document.
  std::optional<std::string> error_;
};

// T has to be named by the caller, as it cannot be deduced from the arguments. An empty array is
// valid and gives an empty vector; one bad item fails the whole array.
template <typename T, typename F>
Read<std::vector<T>> read_array(const json::Value& value, F&& read_item) {
  if (value.type != json::Type::Array) return json::wrong_type(value, "a sequence");
  std::vector<T> out;
  out.reserve(value.items.size());
  for (const json::Value& item : value.items) {
    auto one = read_item(item);
    if (!one) return tl::unexpected(std::move(one.error()));
    out.push_back(std::move(*one));
  }
  return out;
}

// The key list and the field calls below it belong together: a new key needs an entry in both,
// here and in the other read functions, and a line in write_manifest.
Read<SystemEntry> read_system(const json::Value& value) {
  auto record = Record::open(value, "SystemEntry", {"id", "name", "extensions"});
  if (!record) return tl::unexpected(record.error());
  SystemEntry out;
  record->field("id", out.id, read_string);
  record->field("name", out.name, read_string);
  record->field("extensions", out.extensions, read_strings);
  return record->finish(std::move(out));
}

// Serves a core's source archive and a build's notes alike. The hash is taken as plain text; its
// form is not checked here.
Read<MirrorFile> read_mirror_file(const json::Value& value) {
  auto record = Record::open(value, "MirrorFile", {"file", "size", "sha256"});
  if (!record) return tl::unexpected(record.error());
  MirrorFile out;
  record->field("file", out.file, read_string);
  record->field("size", out.size, read_unsigned<std::uint64_t>);
  record->field("sha256", out.sha256, read_string);
  return record->finish(std::move(out));
}

// Only "notes" may be missing or null; a build without any other key is refused, and with it the
// whole manifest.
Read<Build> read_build(const json::Value& value) {
  auto record = Record::open(
      value, "Build", {"target", "version", "file", "size", "sha256", "library_sha256", "notes"});
  if (!record) return tl::unexpected(record.error());
  Build out;
  record->field("target", out.target, read_string);
  record->field("version", out.version, read_string);
  record->field("file", out.file, read_string);
  record->field("size", out.size, read_unsigned<std::uint64_t>);
  record->field("sha256", out.sha256, read_string);
  record->field("library_sha256", out.library_sha256, read_string);
  record->optional_field("notes", out.notes, read_mirror_file);
  return record->finish(std::move(out));
}

Read<CoreEntry> read_core(const json::Value& value) {
  auto record = Record::open(value, "CoreEntry",
                             {"core", "name", "systems", "firmware_free_for", "bios", "license",
                              "source", "commit", "license_url", "source_archive", "builds"});
  if (!record) return tl::unexpected(record.error());
  CoreEntry out;
  record->field("core", out.core, read_string);
  record->field("name", out.name, read_string);
  // The lambda is needed to fix the item type, since the template's bare name cannot be passed as
  // a reader.
  record->field("systems", out.systems,
                [](const json::Value& v) { return read_array<SystemEntry>(v, read_system); });
  record->optional_field("firmware_free_for", out.firmware_free_for, read_string);
  record->optional_field("bios", out.bios, read_string);
  record->field("license", out.license, read_string);
  record->field("source", out.source, read_string);
  record->field("commit", out.commit, read_string);
  record->field("license_url", out.license_url, read_string);
  record->field("source_archive", out.source_archive, read_mirror_file);
  record->field("builds", out.builds,
                [](const json::Value& v) { return read_array<Build>(v, read_build); });
  return record->finish(std::move(out));
}

Read<NotOffered> read_not_offered(const json::Value& value) {
  auto record = Record::open(value, "NotOffered", {"core", "license", "license_url", "reason"});
  if (!record) return tl::unexpected(record.error());
  NotOffered out;
  record->field("core", out.core, read_string);
  record->field("license", out.license, read_string);
  record->field("license_url", out.license_url, read_string);
  record->field("reason", out.reason, read_string);
  return record->finish(std::move(out));
}

// The ordered JSON type keeps keys as they were inserted, so the output does not change from one
// run to the next. The keys are those read_mirror_file expects.
nlohmann::ordered_json mirror_file_json(const MirrorFile& file) {
  nlohmann::ordered_json out;
  out["file"] = file.file;
  out["size"] = file.size;
  out["sha256"] = file.sha256;
  return out;
}

}  // namespace

tl::expected<Manifest, std::string> parse_manifest(std::string_view document) {
  auto value = json::parse(document);
  if (!value) return tl::unexpected(value.error());
  auto record = Record::open(*value, "Manifest",
                             {"schema", "license_checked", "mirror", "cores", "not_offered"});
  if (!record) return tl::unexpected(record.error());
  Manifest out;
  record->field("schema", out.schema, read_unsigned<std::uint32_t>);
  record->field("license_checked", out.license_checked, read_string);
  record->field("mirror", out.mirror, read_string);
  record->field("cores", out.cores,
                [](const json::Value& v) { return read_array<CoreEntry>(v, read_core); });
  // The key is required even when nothing is listed: an empty array passes, a missing key or null
  // does not.
  record->field("not_offered", out.not_offered,
                [](const json::Value& v) { return read_array<NotOffered>(v, read_not_offered); });
  return record->finish(std::move(out));
}

std::string write_manifest(const Manifest& manifest, std::string_view comment) {
  nlohmann::ordered_json doc;
  doc["schema"] = manifest.schema;
  doc["license_checked"] = manifest.license_checked;
  doc["mirror"] = manifest.mirror;
  // Set before the loop so that an empty list is written as []. Otherwise the key would first
  // appear with the first core, and a manifest without cores could not be parsed again.
  doc["cores"] = nlohmann::ordered_json::array();
  for (const CoreEntry& core : manifest.cores) {
    nlohmann::ordered_json entry;
    entry["core"] = core.core;
    entry["name"] = core.name;
    entry["systems"] = nlohmann::ordered_json::array();
    for (const SystemEntry& system : core.systems) {
      nlohmann::ordered_json one;
      one["id"] = system.id;
      one["name"] = system.name;
      one["extensions"] = system.extensions;
      entry["systems"].push_back(std::move(one));
    }
    // An optional without a value leaves its key out instead of writing null. The parser reads
    // both as none, so nothing is lost on the way back.
    if (core.firmware_free_for) entry["firmware_free_for"] = *core.firmware_free_for;
    if (core.bios) entry["bios"] = *core.bios;
    entry["license"] = core.license;
    entry["source"] = core.source;
    entry["commit"] = core.commit;
    entry["license_url"] = core.license_url;
    entry["source_archive"] = mirror_file_json(core.source_archive);
    entry["builds"] = nlohmann::ordered_json::array();
    for (const Build& build : core.builds) {
      nlohmann::ordered_json one;
      one["target"] = build.target;
      one["version"] = build.version;
      one["file"] = build.file;
      one["size"] = build.size;
      one["sha256"] = build.sha256;
      one["library_sha256"] = build.library_sha256;
      if (build.notes) one["notes"] = mirror_file_json(*build.notes);
      entry["builds"].push_back(std::move(one));
    }
    doc["cores"].push_back(std::move(entry));
  }
  doc["not_offered"] = nlohmann::ordered_json::array();
  for (const NotOffered& item : manifest.not_offered) {
    nlohmann::ordered_json one;
    one["core"] = item.core;
    one["license"] = item.license;
    one["license_url"] = item.license_url;
    one["reason"] = item.reason;
    doc["not_offered"].push_back(std::move(one));
  }
  if (!comment.empty()) doc["_comment"] = std::string(comment);
  // Indents by two spaces and adds the final newline that dump leaves out. dump throws if a string
  // is not valid UTF-8.
  return doc.dump(2) + "\n";
}

const Manifest& manifest() {
  // A function-local static: built once, by the first caller, while any
  // concurrent caller waits; never destroyed, so references stay valid even
  // for threads that outlive main.
  static const Manifest* const MANIFEST = [] {
    auto parsed = parse_manifest(detail::bundled_document());
    if (!parsed) {
      std::fprintf(stderr, "bundled core manifest is valid: %s\n", parsed.error().c_str());
      // Callers get a plain reference and have no way to receive an error, so a bundled document
      // that does not parse ends the program on first use.
      std::abort();
    }
    return new Manifest(std::move(*parsed));
  }();
  return *MANIFEST;
}

std::string mirror_url(std::string_view path) {
  std::string base;
  const char* env = std::getenv("CARTVALE_CORE_MIRROR");
  std::string_view value = env != nullptr ? std::string_view(env) : std::string_view();
  // An override that is unset, blank or not valid UTF-8 falls back to the manifest's mirror. With
  // a usable override the manifest is not touched, so this call does not cause it to be parsed.
  if (env != nullptr && text::is_valid_utf8(value) && !text::trim_whitespace(value).empty())
    base = value;
  else
    base = manifest().mirror;
  while (!base.empty() && base.back() == '/') base.pop_back();
  // All trailing slashes are gone by now, so exactly one is added: "host/mirror//" and "a/b.zip"
  // give "host/mirror/a/b.zip". The path is appended as it is and should not start with a slash.
  base.push_back('/');
  base.append(path);
  return base;
}

// The digest's error is passed on unchanged, as an io error and not as the error text that the
// parsing functions return.
io::Result<std::string> sha256_file(const std::filesystem::path& path) {
  return digest::sha256_file(path);
}

}  // namespace cores::catalog

#pragma once

// The writer of the fixed-layout files: two-space indentation, ": " after
// keys, one element per line, "[]" and "{}" when empty, no final newline; or,
// compact, everything on one line with no space at all (`{"a":1,"b":[]}`).
// Values are appended in the order they are given into one buffer.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace text::json {

class LayoutWriter {
 public:
  enum class Layout { Indented, Compact };

  explicit LayoutWriter(Layout layout = Layout::Indented) : compact_(layout == Layout::Compact) {}

  // Room for `bytes` of output, so a large file is written without regrowing.
  void reserve(std::size_t bytes) { out_.reserve(bytes); }
  std::string take() { return std::move(out_); }

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }

  void key(std::string_view name);
  // A text that is not UTF-8 is written with its invalid bytes replaced, so
  // the file stays readable.
  void string(std::string_view value);
  void number(std::uint64_t value);

 private:
  void element();
  void open(char bracket);
  void close(char bracket);
  void newline();

  std::string out_;
  // Per open level: whether nothing was written in it yet.
  std::vector<bool> empty_;
  bool after_key_ = false;
  bool compact_ = false;
};

}  // namespace text::json

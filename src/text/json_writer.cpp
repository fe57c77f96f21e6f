/*
 * Appends JSON text to one buffer, with `element` deciding before each key, value or opening
 * bracket whether a comma and a line break are due.
 */
#include "text/json_writer.h"

#include <fmt/format.h>

#include <iterator>

#include "text/json.h"
#include "text/utf8.h"

namespace text::json {

void LayoutWriter::key(std::string_view name) {
  element();
  append_string(out_, name);
  out_ += compact_ ? ":" : ": ";
  after_key_ = true;
}

void LayoutWriter::string(std::string_view value) {
  element();
  if (is_valid_utf8(value)) {
    append_string(out_, value);
  } else {
    append_string(out_, lossy_utf8(value));
  }
}

void LayoutWriter::number(std::uint64_t value) {
  element();
  fmt::format_to(std::back_inserter(out_), "{}", value);
}

void LayoutWriter::element() {
  // A value stays on its key's line, because the key has already written the separator for the
  // pair.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (empty_.empty()) return;
  if (!empty_.back()) out_.push_back(',');
  empty_.back() = false;
  newline();
}

void LayoutWriter::open(char bracket) {
  element();
  out_.push_back(bracket);
  empty_.push_back(true);
}

void LayoutWriter::close(char bracket) {
  const bool empty = empty_.back();
  // Popped before the line break so that the bracket lines up with its parent: closing the second
  // level indents by 2 spaces, not 4.
  empty_.pop_back();
  if (!empty) newline();
  out_.push_back(bracket);
}

void LayoutWriter::newline() {
  if (compact_) return;
  out_.push_back('\n');
  out_.append(2 * empty_.size(), ' ');
}

}  // namespace text::json

/*
 * Rewrites many paths against one data directory, matching its parts with each path in a single
 * pass over the text. The rules for empty parts, "." and ".." repeat those of `components` and
 * `plain_parts_below`, so both places must change together.
 */
#include "paths/portable_form.h"

#include <string_view>

#include "paths/paths.h"
#include "text/utf8.h"

namespace paths {

namespace fs = std::filesystem;

// `lead_` is built from `data_dir_`, which therefore has to stay declared first.
PortableForm::PortableForm(fs::path data_dir)
    : data_dir_(std::move(data_dir)), lead_(components(data_dir_)) {}

std::string PortableForm::operator()(const fs::path& path) const {
  const std::string& text = path.native();
  // The rare forms (a stored text kept unresolved, no data directory, a
  // relative one) take the general rule.
  if (lead_.empty() || lead_.front() != "/" || text.empty() || text.front() != '/' ||
      text.starts_with("/dev/null/"))
    return portable_path(data_dir_, path);

  std::size_t matched = 1;  // the root
  std::string joined;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '/') continue;
    const std::string_view part(text.data() + start, i - start);
    start = i + 1;
    if (part.empty() || part == ".") continue;
    if (matched < lead_.size()) {
      if (part != lead_[matched]) return text;
      ++matched;
      continue;
    }
    if (part == "..") return text;
    if (!joined.empty()) joined.push_back('/');
    joined.append(part);
  }
  // Checking the joined text equals checking each part, since '/' is ASCII.
  if (matched < lead_.size() || joined.empty() || !text::is_valid_utf8(joined)) return text;
  return joined;
}

}  // namespace paths

#include "rom_manager/inbox.h"

#include <iterator>

namespace rom_manager::inbox {

void merge_summary(import::ImportSummary& into, import::ImportSummary more) {
  into.games += more.games;
  into.bios_files += more.bios_files;
  into.archives += more.archives;
  into.duplicates += more.duplicates;
  into.skipped += more.skipped;
  into.restored += more.restored;
  into.errors.insert(into.errors.end(), std::make_move_iterator(more.errors.begin()),
                     std::make_move_iterator(more.errors.end()));
  if (!into.notice) into.notice = std::move(more.notice);
}

}  // namespace rom_manager::inbox

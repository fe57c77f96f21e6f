// The update feed, which comes from the network. Beyond not crashing: only a
// release that passed every rule becomes a package (its size in range, its
// name and address built from the configured base and this platform), and
// any other answer is one of the check's fixed sentences.

#include <set>
#include <string>

#include "support.h"
#include "updates/feed.h"

namespace {

// A key that signs nothing the fuzzer can produce: every package it finds
// would be a forged signature.
const updates::Config CONFIG{"0.1.0-beta.8", "linux-x86_64", "https://dl.test", "site.test",
                             "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto outcome = updates::check_feed(CONFIG, fuzz::text_of(data, size));
  if (const auto* package = std::get_if<updates::Package>(&outcome)) {
    FUZZ_CHECK(package->size >= 1 && package->size <= updates::MAX_PACKAGE_SIZE);
    FUZZ_CHECK(package->url == "https://dl.test/linux-x86_64/" + package->file_name);
    FUZZ_CHECK(false);  // no input can carry a valid signature of the fixed key
  }
  if (const auto* text = std::get_if<std::string>(&outcome)) {
    static const std::set<std::string> sentences = {std::string(updates::VERIFY_FAILED),
                                                    std::string(updates::NO_NATIVE_UPDATES),
                                                    updates::needs_new_installer(CONFIG)};
    FUZZ_CHECK(sentences.count(*text) == 1);
  }
  return 0;
}

// A resume file: magic, header length, JSON header, core state. Beyond not
// crashing: a file that decodes is encoded again from its header and state,
// and that decodes to the same header and state.

#include <algorithm>

#include "save_states/save_states.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto file = save_states::decode_resume({data, size});
  if (!file) return 0;
  FUZZ_CHECK(file->payload.data() >= data &&
             file->payload.data() + file->payload.size() == data + size);
  auto encoded = save_states::encode_resume(file->meta, file->payload);
  FUZZ_CHECK(encoded.has_value());
  auto again = save_states::decode_resume(*encoded);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->meta == file->meta);
  FUZZ_CHECK(std::equal(again->payload.begin(), again->payload.end(), file->payload.begin(),
                        file->payload.end()));
  return 0;
}

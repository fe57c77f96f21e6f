/*
 * Builds the sentence only when text() is called, by visiting the stored alternative, so the error
 * keeps its separate fields until then.
 */
#include "core/emulator_error.h"

#include <fmt/format.h>

namespace core::emulator {

namespace {

// Merges the lambdas' call operators into one overload set; without the using-declaration, a call
// would be ambiguous between the bases.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
// Deduces the base types from the initialisers, since lambda types cannot be spelled out.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

std::string EmulatorError::text() const {
  // With no catch-all lambda, an alternative added to Detail fails to compile until it is handled
  // here.
  return std::visit(Overloaded{
                        [](const NoCore& e) {
                          return fmt::format("no libretro core configured for {}",
                                             rom_manager::label(e.system));
                        },
                        [](const BiosRequired& e) {
                          return fmt::format("BIOS required: {} — {}", e.what, e.hint);
                        },
                        [](const NotAGame& e) {
                          return fmt::format("{}: {}", e.path.string(), e.finding.text());
                        },
                        [](const SaveRead& e) {
                          return fmt::format("could not read the game's save {}: {}",
                                             e.path.string(), e.error.text());
                        },
                        [](const SaveFailed& e) { return e.text; },
                        [](const Message& e) { return e.text; },
                        [](const Core& e) { return e.error.text(); },
                    },
                    detail_);
}

}  // namespace core::emulator

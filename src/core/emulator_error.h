#pragma once

// The error every launch, save and core-thread failure of the emulator host is
// reported in. `text()` is the sentence the user sees.
//
// It has a header of its own, apart from the emulator session, because the
// runner reports it and the session holds a runner: one header for both would
// include itself.

#include <filesystem>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "io/error.h"
#include "libretro/core.h"
#include "rom_manager/mod.h"
#include "rom_manager/signature.h"

namespace core::emulator {

class EmulatorError {
 public:
  // "no libretro core configured for {}" with the system's display label.
  struct NoCore {
    rom_manager::System system = rom_manager::System::Unknown;
  };
  // "BIOS required: {} — {}"
  struct BiosRequired {
    std::string what;
    std::string hint;
  };
  // "{}: {}" with the path and why the file is not a game of its system.
  struct NotAGame {
    std::filesystem::path path;
    rom_manager::signature::NotAGame finding;
  };
  // "could not read the game's save {}: {}"
  struct SaveRead {
    std::filesystem::path path;
    io::Error error;
  };
  // The save's own failure text.
  struct SaveFailed {
    std::string text;
  };
  // A fixed sentence ("The emulator worker stopped unexpectedly.", "Launch
  // cancelled", ...).
  struct Message {
    std::string text;
  };
  // The core error's own text.
  struct Core {
    libretro::core::CoreError error;
  };

  using Detail = std::variant<NoCore, BiosRequired, NotAGame, SaveRead, SaveFailed, Message, Core>;

  EmulatorError(Detail detail) : detail_(std::move(detail)) {}  // NOLINT: implicit by design
  // Any one variant converts as well: `EmulatorError e = EmulatorError::Message{...}`.
  template <typename T>
  requires(!std::is_same_v<std::decay_t<T>, EmulatorError> &&
           !std::is_same_v<std::decay_t<T>, Detail> && std::is_constructible_v<Detail, T>)
      EmulatorError(T&& variant)
      : detail_(std::forward<T>(variant)) {}  // NOLINT: implicit by design

  static EmulatorError message(std::string text) {
    return EmulatorError(Detail(Message{std::move(text)}));
  }

  const Detail& detail() const { return detail_; }
  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(detail_);
  }
  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&detail_);
  }

  std::string text() const;

 private:
  Detail detail_;
};

// The sentence of a core thread that is gone: it ended, or ended during a job.
inline constexpr const char* WORKER_STOPPED = "The emulator worker stopped unexpectedly.";

}  // namespace core::emulator

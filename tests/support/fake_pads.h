/*
 * Plays the gamepad backend from plain data that a test edits directly: a list of pads and a queue
 * of events. A pad's id is its index in the list, so entries are never removed by the methods here
 * and ids stay valid after unplugging. State and events are separate, which lets a test change one
 * without the other.
 */
#pragma once

// A scripted gamepad library for tests: pads, their state and a queue of
// connect and disconnect events, behind the gamepad manager's backend seam.

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "input/gamepad.h"

namespace test_support {

class FakePads : public input::gamepad::Backend {
 public:
  struct Pad {
    bool connected = true;
    std::string name;
    std::set<input::gamepad::Button> down;
    std::map<input::gamepad::Axis, float> axes;
  };

  // Adds a pad (connected) and, when `announce`, its connect event.
  input::gamepad::PadId add(const std::string& name, bool announce = true) {
    list.push_back({true, name, {}, {}});
    input::gamepad::PadId id = list.size() - 1;
    if (announce) events.push_back({input::gamepad::PadEvent::Kind::Connected, id});
    return id;
  }
  // `id` must come from add(). With `announce` false, pads() and connected() show the change but
  // no event tells of it.
  void unplug(input::gamepad::PadId id, bool announce = true) {
    list[id].connected = false;
    if (announce) events.push_back({input::gamepad::PadEvent::Kind::Disconnected, id});
  }

  std::optional<input::gamepad::PadEvent> next_event() override {
    if (events.empty()) return std::nullopt;
    input::gamepad::PadEvent e = events.front();
    events.pop_front();
    return e;
  }
  std::vector<input::gamepad::PadInfo> pads() const override {
    std::vector<input::gamepad::PadInfo> infos;
    for (input::gamepad::PadId id = 0; id < list.size(); ++id)
      infos.push_back({id, list[id].connected});
    return infos;
  }
  bool connected(input::gamepad::PadId id) const override {
    // An unknown id counts as not connected; the other lookups by id index the list directly and
    // need a valid one.
    return id < list.size() && list[id].connected;
  }
  bool is_pressed(input::gamepad::PadId id, input::gamepad::Button b) const override {
    // Connection is not checked: buttons held when a pad was unplugged still read as pressed.
    return list[id].down.count(b) != 0;
  }
  float axis(input::gamepad::PadId id, input::gamepad::Axis a) const override {
    auto it = list[id].axes.find(a);
    // An axis the test never set reads as centred.
    return it == list[id].axes.end() ? 0.0f : it->second;
  }
  std::string name(input::gamepad::PadId id) const override { return list[id].name; }

  std::vector<Pad> list;
  std::deque<input::gamepad::PadEvent> events;
};

}  // namespace test_support

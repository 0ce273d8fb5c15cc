#pragma once

#include <cstdint>
#include <vector>

#include "Platform/Desktop/Event.hpp"
#include "Platform/Desktop/EventFlags.hpp"
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver.hpp"

namespace tovik::automation {

// One modifier key of a chord: its virtual key code and the flag it sets.
struct BackgroundInputDriver::ModifierKey {
    std::uint16_t keyCode = 0;
    platform::cg::EventFlags flag;
    friend bool operator==(const ModifierKey&, const ModifierKey&) = default;
};

// One key stroke: the primary key and the modifier flags held around it.
struct BackgroundInputDriver::KeyboardStroke {
    std::uint16_t keyCode = 0;
    platform::cg::EventFlags flags;
    friend bool operator==(const KeyboardStroke&, const KeyboardStroke&) = default;
};

// Every event of one stroke, made before the first is posted, each stamped with the target
// process: the modifiers going down in press order, the primary key down and up, the modifiers
// going up in reverse order.
struct BackgroundInputDriver::KeyboardEventPlan {
    std::vector<platform::cg::Event> modifierDowns;
    platform::cg::Event keyDown;
    platform::cg::Event keyUp;
    std::vector<platform::cg::Event> modifierUps;
    // Every event in the order it is posted: the modifier downs, the primary key down and up,
    // the modifier ups.
    std::vector<platform::cg::Event> postingOrder() const;
    friend bool operator==(const KeyboardEventPlan&, const KeyboardEventPlan&) = default;
};

} // namespace tovik::automation

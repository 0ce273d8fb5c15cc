#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Desktop/Event.hpp"
#include "Platform/Desktop/EventFlags.hpp"
#include "Ulmark/AccessibilityElementCore/MouseButton.hpp"
#include "Ulmark/AccessibilityValuesLoggingAndProcessHelpers/SpecialKey.hpp"

namespace ulmark {

// Synthetic pointer and keyboard input posted into the system's event stream at the HID tap,
// reaching whatever is under the pointer or has keyboard focus. Gestures make all of their
// events before posting the first, and once a press was handed over its release goes out
// however the gesture stops (a post or a pause that throws), so nothing stays held down. Clicks,
// typing, keys and chords are the element layer's. Failures throw UIAutomationError. Points
// are global, top-left origin. Main domain, like the element layer it forwards to.
struct InputDriver {
    static void click(platform::Point at, MouseButton button, std::int64_t count);
    // One pointer move; nothing is remembered.
    static void move(platform::Point to);
    // The pointer's position now; nothing when the system cannot say.
    static std::optional<platform::Point> currentLocation();
    // The caller's remembered position when it holds one, else the position now (remembered in
    // `using_` when it could be read).
    static std::optional<platform::Point> cachedLocation(std::optional<platform::Point>& using_);
    // Press (at double pressure), hold `duration` seconds, release.
    static void pressHold(platform::Point at, MouseButton button, double duration);
    // Press at `from`, `steps` evenly spaced drag events ending exactly at `to` (at least one),
    // each followed by `interStepDelay` seconds, release at `to`. A drag stopped part-way
    // releases where its last posted event went instead.
    static void drag(platform::Point from, platform::Point to, MouseButton button, std::int64_t steps,
                     double interStepDelay);
    // Ten units of amount make one line. The integer line fields carry whole lines (the
    // remainder dropped); the fixed-point line fields carry the exact delta, a fraction of a
    // line included. At `at` when given, else wherever the system places the event.
    static void scroll(double deltaX, double deltaY, std::optional<platform::Point> at);
    static void type(const std::string& text, double delayPerCharacter);
    static void tapKey(SpecialKey key, platform::cg::EventFlags modifiers);
    static void hotkey(const std::vector<std::string>& keys, double holdDuration);

private:
    static platform::cg::Event scrollEvent(double deltaX, double deltaY, std::optional<platform::Point> at);
};

} // namespace ulmark

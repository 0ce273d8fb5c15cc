#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Desktop/Event.hpp"
#include "Platform/Desktop/EventFlags.hpp"
#include "Platform/Desktop/InputGate.hpp"
#include "Ulmark/AccessibilityElementCore/MouseButton.hpp"
#include "Ulmark/AccessibilityVocabulary/SpecialKey.hpp"

namespace ulmark {

// Synthetic pointer and keyboard input posted into the system's event stream through the
// caller's gate (platform::cg::InputGate), which proves right before each event that it lands
// where it is aimed; each operation stops at the first event the gate does not let through and
// answers how its run ended. Gestures make all of their events before posting the first, and
// once a press was handed over its release goes out however the gesture stops (a post, a pause
// or a proof that throws or fails), so nothing stays held down. Clicks, typing, keys and chords
// are the element layer's. Failures throw UIAutomationError. Points are global, top-left origin.
// Main domain, like the element layer it forwards to.
struct InputDriver {
    using Run = platform::cg::InputGate::Run;

    [[nodiscard]] static Run click(platform::Point at, MouseButton button, std::int64_t count,
                                   platform::cg::InputGate& gate);
    // One pointer move with no button held, which presses nothing; nothing is remembered.
    static void move(platform::Point to);
    // The pointer's position now; nothing when the system cannot say.
    static std::optional<platform::Point> currentLocation();
    // The caller's remembered position when it holds one, else the position now (remembered in
    // `using_` when it could be read).
    static std::optional<platform::Point> cachedLocation(std::optional<platform::Point>& using_);
    // Press (at double pressure), hold `duration` seconds, release. The release is owed once the
    // press went out: it goes even where the proof before it fails, and the run then answers
    // that the hold was lost.
    [[nodiscard]] static Run pressHold(platform::Point at, MouseButton button, double duration,
                                       platform::cg::InputGate& gate);
    // Press at `from`, `steps` evenly spaced drag events ending exactly at `to` (at least one),
    // each followed by `interStepDelay` seconds, release at `to`. A drag stopped part-way
    // releases where its last posted event went instead.
    [[nodiscard]] static Run drag(platform::Point from, platform::Point to, MouseButton button,
                                  std::int64_t steps, double interStepDelay, platform::cg::InputGate& gate);
    // Ten units of amount make one line. The integer line fields carry whole lines (the
    // remainder dropped); the fixed-point line fields carry the exact delta, a fraction of a
    // line included. At `at` when given, else wherever the system places the event.
    [[nodiscard]] static Run scroll(double deltaX, double deltaY, std::optional<platform::Point> at,
                                    platform::cg::InputGate& gate);
    [[nodiscard]] static Run type(const std::string& text, double delayPerCharacter,
                                  platform::cg::InputGate& gate);
    [[nodiscard]] static Run tapKey(SpecialKey key, platform::cg::EventFlags modifiers,
                                    platform::cg::InputGate& gate);
    [[nodiscard]] static Run hotkey(const std::vector<std::string>& keys, double holdDuration,
                                    platform::cg::InputGate& gate);

private:
    static platform::cg::Event scrollEvent(double deltaX, double deltaY, std::optional<platform::Point> at);
};

} // namespace ulmark

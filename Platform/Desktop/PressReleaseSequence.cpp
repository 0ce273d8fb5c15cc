#include "Platform/Desktop/PressReleaseSequence.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "Platform/Desktop/EventField.hpp"
#include "Platform/Desktop/EventType.hpp"

namespace platform::cg {

namespace {

// Posts, in planned order, the releases among the events after the first `handedOver` of what
// those left held. `held` has room for every event already, so nothing here allocates: a run
// stopped by running out of memory still releases what it pressed.
void releaseHeldInto(std::span<const Event> events, std::int64_t handedOver,
                     const PressReleaseSequence::Poster& post, std::vector<std::int64_t>& held) {
    const auto sent = static_cast<std::size_t>(
        std::clamp<std::int64_t>(handedOver, 0, static_cast<std::int64_t>(events.size())));
    held.clear();
    const auto take = [&held](std::int64_t input) {
        const auto found = std::find(held.begin(), held.end(), input);
        if (found == held.end())
            return false;
        *found = held.back();
        held.pop_back();
        return true;
    };
    for (std::size_t index = 0; index < sent; ++index) {
        if (PressReleaseSequence::presses(events[index]))
            held.push_back(PressReleaseSequence::heldInput(events[index]));
        else if (PressReleaseSequence::releases(events[index]))
            (void)take(PressReleaseSequence::heldInput(events[index]));
    }
    for (std::size_t index = sent; index < events.size() && !held.empty(); ++index) {
        if (!PressReleaseSequence::releases(events[index]) ||
            !take(PressReleaseSequence::heldInput(events[index])))
            continue;
        try {
            post(events[index]);
        } catch (...) {
            // Passed over: the remaining releases still go out.
        }
    }
}

} // namespace

void PressReleaseSequence::post(std::span<const Event> events, const Poster& post,
                                const BeforeEach& beforeEach) {
    // Made before the first press is handed over: the releases need no memory of their own.
    std::vector<std::int64_t> held;
    held.reserve(events.size());
    std::int64_t handedOver = 0;
    try {
        for (std::size_t index = 0; index < events.size(); ++index) {
            if (beforeEach)
                beforeEach(static_cast<std::int64_t>(index));
            ++handedOver;
            post(events[index]);
        }
    } catch (...) {
        releaseHeldInto(events, handedOver, post, held);
        throw;
    }
}

bool PressReleaseSequence::presses(const Event& event) {
    const EventType type = event.type();
    return type == EventType::keyDown || type == EventType::leftMouseDown ||
           type == EventType::rightMouseDown || type == EventType::otherMouseDown;
}

bool PressReleaseSequence::releases(const Event& event) {
    const EventType type = event.type();
    return type == EventType::keyUp || type == EventType::leftMouseUp || type == EventType::rightMouseUp ||
           type == EventType::otherMouseUp;
}

std::int64_t PressReleaseSequence::heldInput(const Event& event) {
    if (event.type() == EventType::keyDown || event.type() == EventType::keyUp)
        return event.integerValueField(EventField::keyboardEventKeycode);
    return -1 - event.integerValueField(EventField::mouseEventButtonNumber);
}

void PressReleaseSequence::releaseHeld(std::span<const Event> events, std::int64_t handedOver,
                                       const Poster& post) {
    std::vector<std::int64_t> held;
    held.reserve(events.size());
    releaseHeldInto(events, handedOver, post, held);
}

} // namespace platform::cg

#include "Platform/Desktop/PressReleaseSequence.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "Platform/Desktop/EventField.hpp"
#include "Platform/Desktop/EventType.hpp"

namespace platform::cg {

namespace {

bool sequenceIsPress(EventType type) {
    return type == EventType::keyDown || type == EventType::leftMouseDown ||
           type == EventType::rightMouseDown || type == EventType::otherMouseDown;
}

bool sequenceIsRelease(EventType type) {
    return type == EventType::keyUp || type == EventType::leftMouseUp || type == EventType::rightMouseUp ||
           type == EventType::otherMouseUp;
}

// What a press or release holds: its key, or its button apart from every key.
std::int64_t sequenceHeldInput(const Event& event) {
    if (event.type() == EventType::keyDown || event.type() == EventType::keyUp)
        return event.integerValueField(EventField::keyboardEventKeycode);
    return -1 - event.integerValueField(EventField::mouseEventButtonNumber);
}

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
        const EventType type = events[index].type();
        if (sequenceIsPress(type))
            held.push_back(sequenceHeldInput(events[index]));
        else if (sequenceIsRelease(type))
            (void)take(sequenceHeldInput(events[index]));
    }
    for (std::size_t index = sent; index < events.size() && !held.empty(); ++index) {
        if (!sequenceIsRelease(events[index].type()) || !take(sequenceHeldInput(events[index])))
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

void PressReleaseSequence::releaseHeld(std::span<const Event> events, std::int64_t handedOver,
                                       const Poster& post) {
    std::vector<std::int64_t> held;
    held.reserve(events.size());
    releaseHeldInto(events, handedOver, post, held);
}

} // namespace platform::cg

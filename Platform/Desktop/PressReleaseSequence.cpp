#include "Platform/Desktop/PressReleaseSequence.hpp"

#include <algorithm>
#include <cstddef>
#include <set>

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

} // namespace

void PressReleaseSequence::post(std::span<const Event> events, const Poster& post,
                                const BeforeEach& beforeEach) {
    std::int64_t handedOver = 0;
    try {
        for (std::size_t index = 0; index < events.size(); ++index) {
            if (beforeEach)
                beforeEach(static_cast<std::int64_t>(index));
            ++handedOver;
            post(events[index]);
        }
    } catch (...) {
        releaseHeld(events, handedOver, post);
        throw;
    }
}

void PressReleaseSequence::releaseHeld(std::span<const Event> events, std::int64_t handedOver,
                                       const Poster& post) {
    const auto sent = static_cast<std::size_t>(
        std::clamp<std::int64_t>(handedOver, 0, static_cast<std::int64_t>(events.size())));
    std::multiset<std::int64_t> held;
    for (std::size_t index = 0; index < sent; ++index) {
        const EventType type = events[index].type();
        if (sequenceIsPress(type)) {
            held.insert(sequenceHeldInput(events[index]));
        } else if (sequenceIsRelease(type)) {
            if (const auto found = held.find(sequenceHeldInput(events[index])); found != held.end())
                held.erase(found);
        }
    }
    for (std::size_t index = sent; index < events.size() && !held.empty(); ++index) {
        if (!sequenceIsRelease(events[index].type()))
            continue;
        const auto found = held.find(sequenceHeldInput(events[index]));
        if (found == held.end())
            continue;
        held.erase(found);
        try {
            post(events[index]);
        } catch (...) {
            // Passed over: the remaining releases still go out.
        }
    }
}

} // namespace platform::cg

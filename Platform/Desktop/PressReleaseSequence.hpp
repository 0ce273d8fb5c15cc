#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "Platform/Desktop/Event.hpp"

namespace platform::cg {

// One planned run of key and mouse-button events (presses, releases and whatever lies between
// them, every event made before the first is posted), handed to a poster one at a time so that
// nothing the run pressed stays down, however it stops. A press counts as handed over as soon as
// its post is called: a post that throws may still have reached the receiver. When a post, or
// the work the caller does between two posts, throws, the run's own later releases of whatever
// is still held are posted in their planned order (a key-up keeps the flags the plan gave it),
// each error of those releases passed over, and the error that stopped the run is rethrown.
class PressReleaseSequence {
public:
    using Poster = std::function<void(const Event&)>;
    // Runs right before `events[index]` is handed over: a pause, a hold, a check. It may throw.
    using BeforeEach = std::function<void(std::int64_t index)>;

    static void post(std::span<const Event> events, const Poster& post,
                     const BeforeEach& beforeEach = nullptr);

    // Once the first `handedOver` events were handed over: posts, in planned order, the releases
    // among the later events of what those left held. Errors of these posts are passed over.
    static void releaseHeld(std::span<const Event> events, std::int64_t handedOver, const Poster& post);

    // Whether `event` presses, or releases, a key or a mouse button, and which: its key, or its
    // button apart from every key.
    static bool presses(const Event& event);
    static bool releases(const Event& event);
    static std::int64_t heldInput(const Event& event);
};

} // namespace platform::cg

#pragma once

#include <cstdint>
#include <optional>

#include "Platform/Desktop/Event.hpp"
#include "Platform/Desktop/EventTapLocation.hpp"

namespace platform::cg {

// One event as it was posted, for tests to assert on: where it went and whether the system
// let it through (without the posting permission it is dropped).
struct EventPosting {
    std::optional<EventTapLocation> tap; // set for a post at a tap
    std::optional<std::int32_t> pid;     // set for a post to a process
    Event event;
    bool delivered = false;
    bool privatePost = false; // posted to the process through the private per-process post
    friend bool operator==(const EventPosting&, const EventPosting&) = default;
};

} // namespace platform::cg

#pragma once

#include <compare>
#include <cstdint>

namespace ulmark {

// One process generation whose observer-creation thread is still alive; while it is listed no
// second creation thread is started for that generation.
struct ObserverWorkerKey {
    std::int32_t pid = 0;
    std::uint64_t processGeneration = 0;
    friend bool operator==(const ObserverWorkerKey&, const ObserverWorkerKey&) = default;
    friend auto operator<=>(const ObserverWorkerKey&, const ObserverWorkerKey&) = default;
};

} // namespace ulmark

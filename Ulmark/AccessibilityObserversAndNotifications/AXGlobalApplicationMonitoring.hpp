#pragma once

#include <cstdint>
#include <functional>
#include <set>

namespace ulmark {

// Reports, on the main thread, which applications have launched and which have terminated, by
// process id. Bound to the main domain (`platform::MainActor`).
class AXGlobalApplicationMonitoring {
public:
    using ProcessHandler = std::function<void(std::int32_t)>;

    virtual ~AXGlobalApplicationMonitoring() = default;

    // The process ids of the applications tracked now.
    virtual std::set<std::int32_t> knownProcessIdentifiers() const = 0;
    // Begins reporting; while reporting, a further call changes nothing.
    virtual void start(ProcessHandler onLaunch, ProcessHandler onTermination) = 0;
    // Ends reporting; no callback follows.
    virtual void stop() = 0;
};

} // namespace ulmark

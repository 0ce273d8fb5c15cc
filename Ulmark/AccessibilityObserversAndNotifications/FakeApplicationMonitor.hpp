#pragma once

#include <cstdint>
#include <set>

#include "Ulmark/AccessibilityObserversAndNotifications/AXGlobalApplicationMonitoring.hpp"

// For tests: an application monitor whose launches and terminations the test reports by hand,
// in the main domain.

namespace ulmark::testing {

class FakeApplicationMonitor final : public AXGlobalApplicationMonitoring {
public:
    std::set<std::int32_t> knownProcessIdentifiers() const override { return known; }
    void start(ProcessHandler onLaunch, ProcessHandler onTermination) override {
        if (running) return;
        running = true;
        ++starts;
        onLaunch_ = std::move(onLaunch);
        onTermination_ = std::move(onTermination);
    }
    void stop() override {
        running = false;
        ++stops;
        if (reportsAfterStop) return;
        onLaunch_ = nullptr;
        onTermination_ = nullptr;
    }

    void launch(std::int32_t pid) {
        known.insert(pid);
        if (onLaunch_) onLaunch_(pid);
    }
    void terminate(std::int32_t pid) {
        known.erase(pid);
        if (onTermination_) onTermination_(pid);
    }

    std::set<std::int32_t> known;
    bool running = false;
    // A misbehaving monitor: its callbacks still come after `stop()`.
    bool reportsAfterStop = false;
    std::int64_t starts = 0;
    std::int64_t stops = 0;

private:
    ProcessHandler onLaunch_;
    ProcessHandler onTermination_;
};

} // namespace ulmark::testing

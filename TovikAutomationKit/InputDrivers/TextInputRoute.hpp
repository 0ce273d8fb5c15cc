#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Desktop/AXElementRef.hpp"

namespace tovik::automation {

// How text reaches one focused control of one process: written through accessibility (a native
// control), typed as keyboard events (embedded web content), or unknown because the
// accessibility tree proves neither. The walk that decides it is bounded in time and in the
// elements it visits, keeps no state and may run on any thread.
class TextInputRoute {
public:
    enum Value : std::uint8_t {
        // The nearest classifying ancestor (the element itself included) is a window or the
        // application.
        nativeAX,
        // The nearest classifying ancestor is a web area.
        webKeyboard,
        // No decision within the limits, or the focus was not confirmed.
        unproven,
    };

    constexpr TextInputRoute(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // One element as the walk sees it; `parent` is read only for roles that do not classify.
    template <typename Element> struct Node {
        std::string role;
        std::int32_t processIdentifier = 0;
        std::optional<Element> parent;
        friend bool operator==(const Node&, const Node&) = default;
    };

    // Seconds since some fixed point, on the clock the route's budget is counted on.
    using Uptime = std::function<double()>;
    // The read-budget clock's (platform::ReadBudgetClock), as seconds.
    static double systemUptime();

    static constexpr double totalBudgetSeconds = 0.25;
    static constexpr std::int64_t maximumVisitedElements = 32;
    static constexpr double maximumCallTimeoutSeconds = 0.05;

    // The route of `focusedElement` of the process `targetProcessIdentifier`, whose application
    // element is `application`. Never fails: every failed read, time-out, cycle, foreign process,
    // exhausted budget, cancellation or unconfirmed focus is `unproven`. Blocks for at most the
    // budget plus one messaging time-out.
    static TextInputRoute resolve(const platform::ax::ElementRef& focusedElement,
                                  const platform::ax::ElementRef& application,
                                  std::int32_t targetProcessIdentifier, const Uptime& uptime = systemUptime);

private:
    Value value_;
};

} // namespace tovik::automation

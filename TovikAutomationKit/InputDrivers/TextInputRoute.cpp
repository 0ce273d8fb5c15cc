/*
 * Climbs from a focused element along its AXParent links until a role decides between keyboard and
 * accessibility input, then asks whether the focus still holds. For each element, resolve sets a
 * short messaging time-out, reads a node, puts the time-out back and only then judges the node.
 * One deadline, fixed at the start, bounds the walk and the focus check together, and what is left
 * of it sizes the next time-out. A route found by the walk counts only once the focus check has
 * passed.
 */
#include "TovikAutomationKit/InputDrivers/TextInputRoute.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ReadBudgetClock.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXDescriptorReader.hpp"

namespace tovik::automation {

namespace {

using platform::ax::ElementRef;
using RouteNode = TextInputRoute::Node<ElementRef>;

constexpr const char* kWebAreaRole = "AXWebArea";
constexpr const char* kWindowRole = "AXWindow";
constexpr const char* kApplicationRole = "AXApplication";

// Half of what is left, never more than one call's cap, in the platform's single precision: an
// amount too small to be represented (or no amount at all) is no time-out.
std::optional<float> textInputRouteCallTimeout(double remaining) {
    // With 0.25 s left the half is 0.125, cut to 0.05; with 0.05 s left it is 0.025. Halving keeps
    // time back for the steps that follow.
    const auto timeout =
        static_cast<float>(std::min(remaining * 0.5, TextInputRoute::maximumCallTimeoutSeconds));
    // Passing zero to setMessagingTimeout puts the default back, so an amount that rounds to 0.0f
    // must not go out as a limit. With 1e-300 s left the result is nothing.
    if (!std::isfinite(timeout) || !(timeout > 0.0f))
        return std::nullopt;
    return timeout;
}

bool textInputRouteClassifies(const std::string& role) {
    return role == kWebAreaRole || role == kWindowRole || role == kApplicationRole;
}

// The element's process and role, and its parent when its role does not classify.
std::optional<RouteNode> textInputRouteReadNode(platform::ax::Backend& ax, const ElementRef& element) {
    const auto pid = ax.getPid(element);
    if (pid.error != 0 || !pid.value)
        return std::nullopt;
    const auto role = ax.copyAttributeValue(element, "AXRole");
    if (role.error != 0 || !role.value || role.value->stringValue() == nullptr)
        return std::nullopt;
    RouteNode node{*role.value->stringValue(), *pid.value, std::nullopt};
    // A classifying role ends the walk, so a window or application without a parent still gives a
    // node.
    if (textInputRouteClassifies(node.role))
        return node;
    const auto parent = ax.copyAttributeValue(element, "AXParent");
    if (parent.error != 0 || !parent.value || parent.value->elementValue() == nullptr)
        return std::nullopt;
    node.parent = *parent.value->elementValue();
    return node;
}

// A Boolean true, or a number that reads as true.
bool textInputRouteConfirmsFocus(const std::optional<platform::Value>& value) {
    return AXDescriptorReader::boolValue(value) == true;
}

// Still the application's focused element, and saying so itself.
bool textInputRouteIsCurrentFocusedReceiver(platform::ax::Backend& ax, const ElementRef& element,
                                            const ElementRef& application, float timeout) {
    if (!std::isfinite(timeout) || !(timeout > 0.0f))
        return false;
    if (ax.setMessagingTimeout(application, timeout) != 0)
        return false;
    const auto focused = ax.copyAttributeValue(application, "AXFocusedUIElement");
    // The reset comes before the answer is judged, so no early return leaves the short time-out on
    // the application.
    const bool applicationReset = ax.setMessagingTimeout(application, 0) == 0;
    if (focused.error != 0 || !applicationReset || !focused.value || focused.value->elementValue() == nullptr)
        return false;
    if (!(*focused.value->elementValue() == element))
        return false;
    if (ax.setMessagingTimeout(element, timeout) != 0)
        return false;
    const auto confirmation = ax.copyAttributeValue(element, "AXFocused");
    const bool confirmed =
        textInputRouteConfirmsFocus(confirmation.error == 0 ? confirmation.value : std::nullopt);
    // Kept out of the final && so that the reset runs even when the focus was not confirmed.
    const bool elementReset = ax.setMessagingTimeout(element, 0) == 0;
    return confirmed && elementReset;
}

} // namespace

// The route's budget is one on the application's answers: it is read on the read-budget clock.
double TextInputRoute::systemUptime() {
    return platform::secondsFrom(platform::ReadBudgetClock::now().time_since_epoch());
}

TextInputRoute TextInputRoute::resolve(const ElementRef& focusedElement, const ElementRef& application,
                                       std::int32_t targetProcessIdentifier, const Uptime& uptime) {
    if (targetProcessIdentifier <= 0)
        return unproven;
    const auto ax = platform::ax::backend();
    const double deadline = uptime() + totalBudgetSeconds;
    std::vector<ElementRef> visited;
    ElementRef current = focusedElement;
    std::optional<Value> route;
    while (!route) {
        // Tested before the element is added: the 32nd is still read, a 33rd is not.
        if (static_cast<std::int64_t>(visited.size()) >= maximumVisitedElements)
            return unproven;
        const double remaining = deadline - uptime();
        if (!(remaining > 0) || platform::isCancelled())
            return unproven;
        // A parent chain that returns to an earlier element stops here instead of using up the
        // budget.
        if (std::find(visited.begin(), visited.end(), current) != visited.end())
            return unproven;
        visited.push_back(current);
        const auto timeout = textInputRouteCallTimeout(remaining);
        if (!timeout)
            return unproven;
        if (ax->setMessagingTimeout(current, *timeout) != 0)
            return unproven;
        const auto node = textInputRouteReadNode(*ax, current);
        // The reset stands first in the condition so that it also runs after a failed read.
        if (ax->setMessagingTimeout(current, 0) != 0 || !node)
            return unproven;
        // A late answer is dropped even if it was good. The process is compared for every element,
        // so a window of another process gives no route.
        if (!(uptime() < deadline) || platform::isCancelled() ||
            node->processIdentifier != targetProcessIdentifier || node->role.empty())
            return unproven;
        if (node->role == kWebAreaRole) {
            route = webKeyboard;
        } else if (node->role == kWindowRole || node->role == kApplicationRole) {
            route = nativeAX;
        } else if (!node->parent) {
            return unproven;
        } else {
            current = *node->parent;
        }
    }
    // The focus may have moved during the walk, so the starting element, not the last one visited,
    // is checked with the time that remains.
    const double remaining = deadline - uptime();
    if (!(remaining > 0))
        return unproven;
    const auto timeout = textInputRouteCallTimeout(remaining);
    if (!timeout || !textInputRouteIsCurrentFocusedReceiver(*ax, focusedElement, application, *timeout))
        return unproven;
    if (!(uptime() < deadline) || platform::isCancelled())
        return unproven;
    return *route;
}

} // namespace tovik::automation

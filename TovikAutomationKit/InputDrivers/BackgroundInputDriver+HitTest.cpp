/*
 * Works out which accessibility element a background click at a point should act on, and how. A
 * time-limited hit test runs on a worker lane, and its element is then expanded into an ordered
 * list: the hit itself, its descendants, its ancestors. The target choosers drop entries that do
 * not lie at the point and take the first one that fits, so the order of the list is its priority.
 * Failures of the hit test are thrown as refusals made before any input, and choosing a target
 * performs nothing.
 */
#include <deque>
#include <string>
#include <utility>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "TovikAutomationKit/AccessibilityReading/AutomationElement.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {

namespace {

using Reason = DesktopActionOutcome::RefusalReason;
using Action = BackgroundInputDriver::PositionalClickAction;

// Limit for the whole detached run. It is longer than the one-second messaging time-out, so a
// single slow call can fail with its own AX error before the run is given up.
constexpr double kHitTestSeconds = 2.0;
constexpr float kHitTestMessagingTimeout = 1.0F;
// The limits bound the walk over large trees. With the hit itself, a list holds at most 1 + 256 +
// 8 = 265 candidates.
constexpr std::int64_t kHitTestDescendantLimit = 256;
constexpr std::int64_t kHitTestDescendantDepth = 8;
constexpr std::int64_t kHitTestAncestorLimit = 8;
const char* const kHitTestInspectHint = "Inspect the exact window again before choosing another action.";

// What the detached hit test found.
struct HitTestElement {
    // The bare platform reference; hitTestElement wraps it in a ulmark::Element only once it is
    // back on the caller's side.
    platform::ax::ElementRef element;
};

// Only the "API disabled" code, -25211, means a missing permission. Any other, such as -25204, is
// reported as an unavailable target.
Reason hitTestRefusalReason(std::int32_t code) {
    return code == platform::ax::error::apiDisabled ? Reason::permissionDenied : Reason::targetUnavailable;
}

DesktopActionFailure hitTestRefusal(Reason reason, std::string message, std::optional<std::string> hint,
                                    std::optional<std::string> cause = std::nullopt) {
    return DesktopActionFailure::preDispatchRefusal(DesktopActionOutcome::Route::local, reason,
                                                    std::move(message), std::move(hint), std::move(cause),
                                                    std::nullopt);
}

// Blocking; runs on the observation lane, so it touches only the platform seam. The time-out
// set on the fresh application element bounds each call and is cleared again on the way out.
HitTestElement detachedHitTest(std::int32_t pid, platform::Point at) {
    const auto ax = platform::ax::backend();
    const platform::ax::ElementRef application = ax->createApplication(pid);
    // A failure here leaves before the reset guard exists, so no reset is attempted for a time-out
    // that was not set.
    if (const std::int32_t code = ax->setMessagingTimeout(application, kHitTestMessagingTimeout); code != 0)
        throw hitTestRefusal(hitTestRefusalReason(code),
                             "The background hit-test timeout could not be set (AX error " +
                                 std::to_string(code) + ").",
                             std::nullopt);
    // Covers the throws below as well as the normal return. It is declared after ax and
    // application, which it captures by reference, so it runs before they are destroyed.
    const platform::ScopeExit reset([&]() noexcept { ax->setMessagingTimeout(application, 0); });
    // The point holds doubles while the call takes floats, hence the explicit rounding.
    auto hit =
        ax->copyElementAtPosition(application, platform::nearestFloat(at.x), platform::nearestFloat(at.y));
    if (hit.error != 0)
        throw hitTestRefusal(hitTestRefusalReason(hit.error),
                             "The background Accessibility hit test failed before input (AX error " +
                                 std::to_string(hit.error) + ").",
                             kHitTestInspectHint);
    // A call can succeed and still find nothing. That gets its own message, without the hint to
    // inspect the window.
    if (!hit.value)
        throw hitTestRefusal(Reason::targetUnavailable,
                             "The background Accessibility hit test returned no target before input.",
                             std::nullopt);
    return HitTestElement{std::move(*hit.value)};
}

std::shared_ptr<AutomationElementRepresenting> hitTestWrap(ulmark::Element element) {
    return std::make_shared<AutomationElement>(std::move(element));
}

// Text for the debug log only; a frame that could not be read becomes "nil".
std::string hitTestFrameText(const std::optional<platform::Rect>& frame) {
    if (!frame)
        return "nil";
    using platform::text::describe;
    return "(" + describe(frame->origin.x) + ", " + describe(frame->origin.y) + ", " +
           describe(frame->size.width) + ", " + describe(frame->size.height) + ")";
}

// An unreadable role matches no name.
bool hitTestRoleIs(const std::optional<std::string>& role, std::initializer_list<const char*> names) {
    if (!role)
        return false;
    for (const char* name : names) {
        if (*role == name)
            return true;
    }
    return false;
}

} // namespace

// The lanes hold a plain pointer to the pool and do not own it, so the pool must outlive every hit
// test that uses them.
BackgroundInputDriver::HitTestLanes BackgroundInputDriver::HitTestLanes::shared() {
    return HitTestLanes{&DetachedReadDefaults::pool(), DetachedReadDefaults::clock()};
}

// Roles whose press action is ignored, so that a click on a button inside a pressable group
// reaches the button. Opening a menu with the right button does not consult this set.
const std::set<std::string>& BackgroundInputDriver::nonPressableContainerRoles() {
    // Allocated once and never freed, so it remains usable while other statics are being
    // destroyed.
    static const auto* roles = new std::set<std::string>{
        "AXApplication", "AXGroup", "AXLayoutArea", "AXRadioGroup", "AXScrollArea", "AXWebArea", "AXWindow"};
    return *roles;
}

const platform::log::Logger& BackgroundInputDriver::logger() {
    static const auto* logger = new platform::log::Logger("app.tovik.core", "BackgroundInputDriver");
    return *logger;
}

// The hit element must stay first, because spatiallyValidCandidates exempts index 0 from its frame
// check. Descendants precede ancestors, so something inside the hit is preferred to what encloses
// it.
BackgroundInputDriver::Candidates
BackgroundInputDriver::hitTestCandidates(platform::Point at, std::int32_t targetProcessIdentifier,
                                         std::optional<std::uint64_t> targetProcessStartIdentity,
                                         const HitTestLanes& lanes) {
    const ulmark::Element element =
        hitTestElement(at, targetProcessIdentifier, targetProcessStartIdentity, lanes);
    Candidates candidates{hitTestWrap(element)};
    for (auto& descendant :
         descendantsBreadthFirst(element, kHitTestDescendantLimit, kHitTestDescendantDepth))
        candidates.push_back(std::move(descendant));
    std::optional<ulmark::Element> ancestor = element.parent();
    // Nearest ancestor first, ending at the root or after eight steps.
    for (std::int64_t taken = 0; ancestor && taken < kHitTestAncestorLimit; ++taken) {
        candidates.push_back(hitTestWrap(*ancestor));
        ancestor = ancestor->parent();
    }
    return candidates;
}

ulmark::Element BackgroundInputDriver::hitTestElement(platform::Point at,
                                                      std::int32_t targetProcessIdentifier,
                                                      std::optional<std::uint64_t> targetProcessStartIdentity,
                                                      const HitTestLanes& lanes) {
    std::optional<HitTestElement> hit;
    try {
        // The closure copies the pid and the point because a read abandoned at the deadline may
        // still be running after this call has thrown.
        hit = ElementDetectionTimeoutRunner::runDetached(
            targetProcessIdentifier, targetProcessStartIdentity, kHitTestSeconds, std::int64_t{1},
            [pid = targetProcessIdentifier, at] { return detachedHitTest(pid, at); }, *lanes.pool,
            lanes.clock);
    } catch (const DesktopActionFailure&) {
        // Refusals raised by detachedHitTest already carry their reason, message and hint, so they
        // pass through untouched.
        throw;
    } catch (...) {
        // Everything else, such as a time-out or a lane still held by an earlier read, becomes one
        // refusal. The original error survives only as the cause text.
        throw hitTestRefusal(Reason::targetUnavailable,
                             "The background click point could not be read before input.",
                             kHitTestInspectHint, platform::localizedDescriptionOf(std::current_exception()));
    }
    // A caller cancelled during the read stops here, before the tree is walked.
    platform::checkCancellation();
    return ulmark::Element(hit->element);
}

// The starting element is not part of the result; its children count as depth 1. For a chain web
// area, group, link below it, a maxDepth of 2 gives the web area and the group. Children that
// cannot be read count as none.
BackgroundInputDriver::Candidates BackgroundInputDriver::descendantsBreadthFirst(const ulmark::Element& of,
                                                                                 std::int64_t maxVisited,
                                                                                 std::int64_t maxDepth) {
    std::deque<std::pair<ulmark::Element, std::int64_t>> queue;
    for (ulmark::Element& child : of.children(false).value_or(std::vector<ulmark::Element>{}))
        queue.emplace_back(std::move(child), 1);
    Candidates visited;
    // A negative limit is clamped to zero and visits nothing.
    for (std::int64_t step = 0; step < std::max<std::int64_t>(maxVisited, 0) && !queue.empty(); ++step) {
        // Moved into locals, because pop_front destroys the entry in the queue.
        auto [element, depth] = std::move(queue.front());
        queue.pop_front();
        // The children have to be read before the element is moved into its wrapper further down.
        if (depth < maxDepth) {
            for (ulmark::Element& child : element.children(false).value_or(std::vector<ulmark::Element>{}))
                queue.emplace_back(std::move(child), depth + 1);
        }
        visited.push_back(hitTestWrap(std::move(element)));
    }
    return visited;
}

BackgroundInputDriver::Candidates
BackgroundInputDriver::spatiallyValidCandidates(const Candidates& candidates, platform::Point at) {
    Candidates valid;
    for (std::size_t index = 0; index < candidates.size(); ++index) {
        // The hit test itself placed this element at the point, so it stays even when its frame is
        // missing or disagrees. Every other candidate needs a readable frame containing the point.
        if (index == 0) {
            valid.push_back(candidates[index]);
            continue;
        }
        const auto frame = candidates[index]->frame();
        if (frame && frame->contains(at))
            valid.push_back(candidates[index]);
    }
    return valid;
}

// The left button gets three passes over the list: press or focus a text field, then select a row,
// then focus an input. The other buttons get only the first. A later pass runs only when the
// earlier ones found nothing, so a pressable candidate wins over a row listed before it.
std::optional<BackgroundInputDriver::PositionalClickTarget>
BackgroundInputDriver::positionalClickTarget(const Candidates& inCandidates, platform::Point at,
                                             ulmark::MouseButton button) {
    const Candidates candidates = spatiallyValidCandidates(inCandidates, at);
    std::string requested;
    switch (button) {
    case ulmark::MouseButton::right:
        requested = "AXShowMenu";
        break;
    case ulmark::MouseButton::left:
    case ulmark::MouseButton::middle:
        requested = "AXPress";
        break;
    }
    for (const auto& candidate : candidates) {
        // The enabled state is optional: only a known false rules a candidate out, an unreadable
        // one does not.
        if (candidate->isEnabled() == false)
            continue;
        const auto role = candidate->role();
        // Tested ahead of the press action, so a field that offers both is focused by the left
        // button and pressed by the middle one.
        if (button == ulmark::MouseButton::left && hitTestRoleIs(role, {"AXTextField", "AXTextArea"}) &&
            candidate->isAttributeSettable("AXFocused"))
            return PositionalClickTarget{candidate, Action::focus};
        if (!candidate->supportsAction(requested))
            continue;
        // An unreadable role becomes "", which is not in the set, so such an element can still be
        // pressed.
        if (button != ulmark::MouseButton::right &&
            nonPressableContainerRoles().count(role.value_or("")) != 0)
            continue;
        logger().debug("Resolved background positional click to role={} action={} frame={}",
                       platform::log::Public{role.value_or("<none>")}, platform::log::Public{requested},
                       platform::log::Public{hitTestFrameText(candidate->frame())});
        return PositionalClickTarget{candidate,
                                     button == ulmark::MouseButton::right ? Action::showMenu : Action::press};
    }
    if (button != ulmark::MouseButton::left)
        return std::nullopt;
    if (auto row = selectableRow(candidates)) {
        logger().debug("Resolved background positional click to role=AXRow action=select frame={}",
                       platform::log::Public{hitTestFrameText(row->frame())});
        return PositionalClickTarget{std::move(row), Action::select};
    }
    // Beyond plain text fields, this pass also accepts combo boxes and elements with the search
    // field subrole.
    for (const auto& candidate : candidates) {
        if (!canFocusForPositionalClick(*candidate))
            continue;
        logger().debug("Resolved background positional click to role={} action=focus frame={}",
                       platform::log::Public{candidate->role().value_or("<none>")},
                       platform::log::Public{hitTestFrameText(candidate->frame())});
        return PositionalClickTarget{candidate, Action::focus};
    }
    logger().debug("No actionable background positional click target resolved");
    return std::nullopt;
}

std::shared_ptr<AutomationElementRepresenting> BackgroundInputDriver::selectableRow(const Candidates& in) {
    for (const auto& candidate : in) {
        if (candidate->isEnabled() != false && candidate->role() == "AXRow" &&
            candidate->isAttributeSettable("AXSelected"))
            return candidate;
    }
    return nullptr;
}

// The subrole is enough by itself, so a search field qualifies whatever its role, provided its
// focus can be written.
bool BackgroundInputDriver::canFocusForPositionalClick(const AutomationElementRepresenting& candidate) {
    return candidate.isAttributeSettable("AXFocused") &&
           (hitTestRoleIs(candidate.role(), {"AXTextField", "AXTextArea", "AXComboBox"}) ||
            candidate.subrole() == "AXSearchField");
}

// Looks for focus alone: a pressable button earlier in the list does not stop the search. Returns
// null when nothing at the point can take focus.
std::shared_ptr<AutomationElementRepresenting>
BackgroundInputDriver::positionalFocusTarget(const Candidates& inCandidates, platform::Point at) {
    for (const auto& candidate : spatiallyValidCandidates(inCandidates, at)) {
        if (canFocusForPositionalClick(*candidate))
            return candidate;
    }
    return nullptr;
}

std::string BackgroundInputDriver::noActionableElementMessage(platform::Point at,
                                                              std::int32_t targetProcessIdentifier) {
    return "No pressable accessibility element was found at (" + truncatedCoordinate(at.x) + ", " +
           truncatedCoordinate(at.y) + ") in PID " + std::to_string(targetProcessIdentifier) +
           ". Background clicks press the accessibility element at the target point, and nothing pressable "
           "was "
           "found there — the point may be empty, a custom-drawn view, or an element that exposes no press "
           "action; nothing was sent.";
}

// Cuts toward zero, so 10.9 gives "10" and -3.7 gives "-3". A value with no 64-bit integer form
// falls back to its floating-point description.
std::string BackgroundInputDriver::truncatedCoordinate(double value) {
    if (const auto whole = platform::truncatingInteger<std::int64_t>(value))
        return std::to_string(*whole);
    return platform::text::describe(value);
}

} // namespace tovik::automation

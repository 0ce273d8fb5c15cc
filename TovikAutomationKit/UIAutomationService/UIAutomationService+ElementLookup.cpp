/*
 * Looks up elements in two ways. One captures a window or the screen, runs detection once and
 * returns the first match; the other polls until an element appears or the time is over. A polling
 * attempt reads the stored snapshot first, and for a query goes on to the live accessibility tree
 * of the application under the mouse pointer. That walk runs on the application's read lane, with
 * limits on depth, children and time held in a context that is copied into it. Within polling, a
 * store that cannot answer and an application that is too slow count as a miss of that attempt.
 */
#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/StateWaitClock.hpp"
#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/ReadBudgetClock.hpp"
#include "TovikAutomationKit/ApplicationLifecycle/ApplicationService.hpp"
#include "TovikAutomationKit/ClickService/ClickService.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/PermissionLoggingAndGeometryServices/PermissionsService.hpp"
#include "TovikAutomationKit/PointerKeyboardAndGestureInput/MouseLocationUtilities.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureService.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "TovikAutomationKit/AccessibilityReading/ApplicationReadLane.hpp"
#include "TovikAutomationKit/AccessibilityReading/ElementDetectionTimeoutRunner.hpp"
#include "TovikFoundation/SharedVocabulary/CaptureError.hpp"
#include "Ulmark/AccessibilityVocabulary/AXPermissionHelpers.hpp"

namespace tovik::automation {

namespace {

// 100 million nanoseconds are a tenth of a second, so a wait of one second makes about ten
// lookups, and fewer when a lookup is slow.
constexpr auto elementWaitPause = std::chrono::nanoseconds(100'000'000);

// How long a read that is under way when the live search's budget ends may still take.
constexpr double kLiveSearchLastReadSeconds = 1.0;

// Containment on lower-cased text; a query that is empty after trimming names nothing, though
// many a text holds a space.
bool lookupContains(const std::optional<std::string>& text, const std::string& loweredQuery) {
    // The caller must pass the query already lowered; just the text is lowered here. Trimming
    // serves the emptiness test alone, so the comparison keeps outer spaces: " save" is found in
    // "Don't Save" but not in "Save". A missing text matches nothing.
    return text && !platform::text::trimmingWhitespacesAndNewlines(loweredQuery).empty() &&
           platform::text::canonicallyContains(platform::text::lowercased(*text), loweredQuery);
}

// A label is searched as a part of the element's label or value, ignoring case. An identifier must
// be equal in every character, and a type must be the whole type name, ignoring case.
bool matchesSearchCriteria(const DetectedElement& element, const UIElementSearchCriteria& criteria) {
    return criteria.visit(platform::Overloaded{
        [&](const UIElementSearchCriteria::Label& label) {
            // Lowered once for both comparisons, as lookupContains expects.
            const std::string query = platform::text::lowercased(label.value);
            return lookupContains(element.label, query) || lookupContains(element.value, query);
        },
        [&](const UIElementSearchCriteria::Identifier& identifier) { return element.id == identifier.value; },
        [&](const UIElementSearchCriteria::Type& type) {
            return platform::text::lowercased(std::string(platform::rawValue(element.type))) ==
                   platform::text::lowercased(type.value);
        },
    });
}

// Forms the middle of the not-found message, as in "element with label 'Save' in screen".
std::string searchCriteriaDescription(const UIElementSearchCriteria& criteria) {
    return criteria.visit(platform::Overloaded{
        [](const UIElementSearchCriteria::Label& c) { return "with label '" + c.value + "'"; },
        [](const UIElementSearchCriteria::Identifier& c) { return "with ID '" + c.value + "'"; },
        [](const UIElementSearchCriteria::Type& c) { return "of type '" + c.value + "'"; },
    });
}

// Text for the log lines of the wait; no decision depends on it.
std::string clickTargetDescription(const ClickTarget& target) {
    return target.visit(platform::Overloaded{
        [](const ClickTarget::ElementId& c) { return "elementId(" + c.value + ")"; },
        [](const ClickTarget::Coordinates& c) {
            return "coordinates(" + platform::text::describe(c.point.x) + ", " +
                   platform::text::describe(c.point.y) + ")";
        },
        [](const ClickTarget::Query& c) { return "query(" + c.value + ")"; },
    });
}

// Makes an empty text count as missing, so a choice between several texts moves on to the next
// one. An empty title with the label "Close" then gives "Close".
std::optional<std::string> nonEmptyText(std::optional<std::string> text) {
    if (text && text->empty())
        return std::nullopt;
    return text;
}

} // namespace

bool UIAutomationService::hasAccessibilityPermission() {
    return platform::MainActor::run([&] {
        logger_.debug("Checking accessibility permission");
        return ulmark::AXPermissionHelpers::hasAccessibilityPermissions();
    });
}

// Takes one capture, of the named application's window or else of the screen, detects elements in
// its image and tests them in order. It does not wait or try again, and a miss is thrown as an
// error, unlike in waitForElement.
DetectedElement UIAutomationService::findElement(const UIElementSearchCriteria& matching,
                                                 const std::optional<std::string>& in) {
    return platform::MainActor::run([&] {
        logger_.debug("Finding element matching criteria in app: {}",
                      platform::log::Public{in.value_or("any")});
        if (in) {
            // Only its failure matters: an unknown or ambiguous application is reported as such.
            ApplicationService(std::make_shared<PermissionsService>(),
                               std::make_shared<NoopAutomationFeedbackClient>())
                .findApplication(*in);
        }
        // Both captures ask for logical1x and for no visualizer.
        const CaptureResult capture =
            in ? screenCaptureService_->captureWindow(*in, std::nullopt, CaptureVisualizerMode::none,
                                                      CaptureScalePreference::logical1x)
               : screenCaptureService_->captureScreen(std::nullopt, CaptureVisualizerMode::none,
                                                      CaptureScalePreference::logical1x);
        const ElementDetectionResult detection =
            detectElements(capture.imageData, std::nullopt, std::nullopt);
        // The first match in detection order wins; further matches are not treated as ambiguous.
        for (const DetectedElement& element : detection.elements.all())
            if (matchesSearchCriteria(element, matching))
                return element;
        throw TovikError::elementNotFound("element " + searchCriteriaDescription(matching) + " in " +
                                          in.value_or("screen"));
    });
}

// Polls by repeating one lookup attempt and a pause until the deadline passes. Not finding the
// element is an ordinary result with found set to false, not an error; errors that an attempt does
// not treat as a miss still reach the caller.
WaitForElementResult UIAutomationService::waitForElement(const ClickTarget& target, double timeout,
                                                         const std::optional<std::string>& snapshotId) {
    return platform::MainActor::run([&] {
        logger_.debug("Waiting for element - target: {}, timeout: {}s", clickTargetDescription(target),
                      platform::text::fixed(timeout, 6));
        // A point needs no element to exist, so the wait succeeds at once with no element and zero
        // seconds.
        if (target.is<ClickTarget::Coordinates>())
            return WaitForElementResult(true, std::nullopt, 0, {});
        // A time-out that is not a number makes no lookup; it could not cross the bridge as a
        // wait time either.
        if (std::isnan(timeout))
            return WaitForElementResult(false, std::nullopt, 0, {});
        // One clock serves the start, the deadline and the waited time, so the three can be
        // compared. If it is replaced by a clock that stands still, the replaced sleep has to
        // advance it, or a wait without a hit would not end.
        const auto now = [this] {
            return elementLookupTiming_.now ? elementLookupTiming_.now() : platform::StateWaitClock::now();
        };
        const platform::ContinuousClock::time_point start = now();
        // A huge time-out never passes: the wait ends when the element is found or the task is
        // cancelled. The continuous clock is immune to wall-clock steps.
        const platform::Deadline deadline = platform::Deadline::afterSeconds(timeout, start);
        std::vector<std::string> warnings;
        // Checked between attempts only. With a time-out of 0.05 seconds a first miss is followed
        // by the full 0.1 second pause, and the wait then ends. A lookup that finds the element
        // after the deadline still counts as a success.
        while (!deadline.hasPassed(now())) {
            auto [element, attemptWarnings] = locateElementForWait(target, snapshotId);
            warnings.insert(warnings.end(), attemptWarnings.begin(), attemptWarnings.end());
            if (element) {
                // Measured after the lookup, so the time of the successful attempt is included and
                // can exceed the time-out.
                const double waited = std::chrono::duration<double>(now() - start).count();
                logger_.debug("Found element for target {} after {}s", clickTargetDescription(target),
                              platform::text::fixed(waited, 6));
                return WaitForElementResult(true, std::move(element), waited, std::move(warnings));
            }
            // The replaceable sleep goes with the replaceable clock, so a wait can run without
            // real time passing.
            if (elementLookupTiming_.sleep)
                elementLookupTiming_.sleep(elementWaitPause);
            else
                platform::taskSleep(elementWaitPause);
        }
        logger_.debug("Element not found after {}s timeout", platform::text::fixed(timeout, 6));
        // Reports the requested time-out as the waited time, not the measured one.
        return WaitForElementResult(false, std::nullopt, timeout, std::move(warnings));
    });
}

// Makes one attempt and chooses the source by the kind of target. An element id is looked up in
// the stored snapshot alone, so waiting for one helps just when the stored detection changes
// meanwhile. A query can also be answered by the live tree.
UIAutomationService::ElementWaitAttempt
UIAutomationService::locateElementForWait(const ClickTarget& target,
                                          const std::optional<std::string>& snapshotId) {
    return target.visit(platform::Overloaded{
        [&](const ClickTarget::ElementId& id) -> ElementWaitAttempt {
            if (!snapshotId)
                return {};
            std::optional<ElementDetectionResult> stored;
            try {
                // Read again on each attempt, so a detection stored during the wait is seen by the
                // next one.
                stored = snapshotManager_->getDetectionResult(*snapshotId);
            } catch (const platform::Error&) {
                return {};
            }
            if (!stored)
                return {};
            return {stored->elements.findById(id.value), {}};
        },
        [](const ClickTarget::Coordinates&) -> ElementWaitAttempt { return {}; },
        [&](const ClickTarget::Query& query) -> ElementWaitAttempt {
            // The snapshot is asked first, and a hit there spares the walk through the live
            // application.
            if (auto inSession = findElementInSession(query.value, snapshotId))
                return {std::move(inSession), {}};
            const std::optional<UIAutomationAXSearchOutcome> live = findElementByAccessibility(query.value);
            if (!live)
                return {};
            DetectedElement found;
            // A fixed id for a live hit, which has no entry in the snapshot. Type and enabled
            // state are fixed as well; just label and bounds come from the walk.
            found.id = "wait_found";
            found.type = ElementType::other;
            // An element can match by its string value while title, label and role description are
            // all empty. The walk then has no label to give, and the query text stands in for it.
            found.label = live->label ? live->label : std::optional<std::string>(query.value);
            found.bounds = live->frame;
            found.isEnabled = true;
            return {std::move(found), live->warnings};
        },
    });
}

// Answers nothing when there is no snapshot id, when the store fails or has no detection, and when
// the query is ambiguous. In each case the caller turns to the live tree.
std::optional<DetectedElement>
UIAutomationService::findElementInSession(const std::string& query,
                                          const std::optional<std::string>& snapshotId) {
    if (!snapshotId)
        return std::nullopt;
    std::optional<ElementDetectionResult> stored;
    try {
        stored = snapshotManager_->getDetectionResult(*snapshotId);
    } catch (const platform::Error&) {
        return std::nullopt;
    }
    if (!stored)
        return std::nullopt;
    // The element a click by the query would reach; where two only begin with it, the snapshot
    // names none and the live tree is asked.
    try {
        return ClickService::resolveTargetElement(query, *stored);
    } catch (const TovikError& error) {
        // Ambiguity alone becomes a miss; the bare throw passes any other error on unchanged,
        // which ends the whole wait.
        if (!error.is<TovikError::AmbiguousElement>())
            throw;
        return std::nullopt;
    }
}

// Searches the application under the mouse pointer, whichever one is in front. With no application
// there, the attempt is a miss.
std::optional<UIAutomationService::UIAutomationAXSearchOutcome>
UIAutomationService::findElementByAccessibility(const std::string& matching) {
    const auto application = MouseLocationUtilities::findApplicationAtMouseLocation();
    if (!application)
        return std::nullopt;
    const std::int32_t pid = application->processIdentifier();
    // Falls back to the read budget clock and not to the clock of the wait. The explicit
    // std::function gives both branches of the conditional the same type.
    const auto now =
        elementLookupTiming_.now
            ? elementLookupTiming_.now
            : std::function<platform::ContinuousClock::time_point()>(platform::ReadBudgetClock::now);
    // The query is lowered once for the whole walk. The budget starts here, so time that passes
    // before the walk begins on its lane is taken from it.
    const SearchContext context{platform::text::lowercased(matching), searchLimits_,
                                platform::Deadline::afterSeconds(searchLimits_.timeBudget, now()), now, logger_};
    // The walk reads the application, which may keep it waiting: on its lane, for at most the
    // search's own budget and a read in progress at its end, while the main actor stays free. An
    // application that does not answer in time is a miss of this attempt.
    const double seconds = searchLimits_.timeBudget + kLiveSearchLastReadSeconds;
    // With a budget of 3 seconds the runner waits up to 4: the walk checks its deadline between
    // elements, and a read begun just before the end gets the extra second.
    try {
        // The closure captures the process id and the context by value and does not capture this.
        // It therefore refers to nothing in this frame if it is still running when the call has
        // returned.
        return ElementDetectionTimeoutRunner::runDetached(
            pid, std::nullopt, seconds, ApplicationReadLane::kPendingCalls,
            [pid, context]() -> std::optional<UIAutomationAXSearchOutcome> {
                // Created inside the closure, so the root element is made and read on the lane.
                const ulmark::Element root(platform::ax::backend()->createApplication(pid));
                std::vector<std::string> warnings;
                const std::optional<UIAutomationAXSearchResult> hit =
                    searchElementRecursively(root, 0, context, warnings);
                if (!hit)
                    return std::nullopt;
                return UIAutomationAXSearchOutcome{hit->element, hit->frame, hit->label, std::move(warnings)};
            });
    } catch (const CaptureError& error) {
        // A detection time-out alone is a miss of this attempt; other capture errors go on to the
        // caller.
        if (!error.is<CaptureError::DetectionTimedOut>())
            throw;
        logger_.debug("AX search aborted: {}",
                      ApplicationReadLane::timedOut("Application PID " + std::to_string(pid), seconds)
                          .localizedDescription());
        return std::nullopt;
    }
}

// Walks depth first and tests an element before its children, so a matching container is returned
// ahead of a matching child. The first hit ends the walk. Limits that cut it short are noted in
// warnings, which all levels of the recursion share.
std::optional<UIAutomationService::UIAutomationAXSearchResult>
UIAutomationService::searchElementRecursively(const ulmark::Element& in, std::int64_t depth,
                                              const SearchContext& context,
                                              std::vector<std::string>& warnings) {
    // Takes the logger from the context, since the walk runs without a service object.
    const platform::log::Logger& logger_ = context.logger;
    // The root has depth 0, so a limit of 2 still tests depths 0, 1 and 2 and turns back at 3. The
    // walk goes on with the siblings, so five children below the limit add the warning five times.
    if (depth > context.limits.maxDepth) {
        logger_.debug("AX search aborted: maxDepth reached at depth {}", depth);
        warnings.emplace_back("depth_limit");
        return std::nullopt;
    }
    // Checked before anything is read from the element. Once the time is over, each sibling still
    // waiting returns at this point without a read.
    if (context.deadline.hasPassed(context.now())) {
        logger_.debug("AX search aborted: time budget exceeded");
        warnings.emplace_back("time_budget_exceeded");
        return std::nullopt;
    }
    // Empty texts are dropped now because the same variables later choose the label of the hit.
    const std::optional<std::string> title = nonEmptyText(in.title());
    const std::optional<std::string> label = nonEmptyText(in.label());
    const std::optional<std::string> roleDescription = nonEmptyText(in.roleDescription());
    // The string value is read within the condition, so that read is spared when title or label
    // already matches.
    if (lookupContains(title, context.query) || lookupContains(label, context.query) ||
        lookupContains(in.stringValue(), context.query) || lookupContains(roleDescription, context.query)) {
        // A match without a frame cannot be returned, so the walk goes on into its children. The
        // label prefers title, then label, then role description; the string value is never used
        // for it.
        if (const std::optional<platform::Rect> frame = in.frame())
            return UIAutomationAXSearchResult{in, *frame, title ? title : (label ? label : roleDescription)};
    }
    const auto children = in.children(false);
    if (!children)
        return std::nullopt;
    // Clamped before the cast, since a negative limit would turn into a huge unsigned number. With
    // 250 children a limit of 200 searches 200, and a limit of -1 searches none.
    const auto searched = static_cast<std::size_t>(std::min<std::int64_t>(
        static_cast<std::int64_t>(children->size()), std::max<std::int64_t>(context.limits.maxChildren, 0)));
    for (std::size_t index = 0; index < searched; ++index)
        if (auto hit = searchElementRecursively((*children)[index], depth + 1, context, warnings))
            return hit;
    // Reached just when the searched children held no hit. With 250 children and a limit of 200,
    // the warning tells that 50 were not looked at.
    if (children->size() > searched) {
        logger_.debug("AX search truncated children: {} > {}", children->size(), context.limits.maxChildren);
        warnings.emplace_back("child_limit");
    }
    return std::nullopt;
}

} // namespace tovik::automation

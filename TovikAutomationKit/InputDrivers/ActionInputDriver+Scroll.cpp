/*
 * Scrolls an accessibility element by trying up to three routes in turn: writing a scroll bar's
 * value, sending page actions to the element, then sending increment or decrement actions to the
 * bar. performScrollActions owns that order and moves on only when no value change can be worked
 * out or a route ends in an Unsupported error. The two action routes run through scrollUnits,
 * which turns a stop midway into a failure that says how many units went out. A value write is
 * read back and can be confirmed, while page and bar actions are reported as dispatched but
 * unverified.
 */
#include <algorithm>
#include <cmath>
#include <deque>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "TovikAutomationKit/InputDrivers/ActionInputDriver+Support.hpp"
#include "TovikAutomationKit/InputDrivers/ActionInputDriver.hpp"
#include "Ulmark/AccessibilityVocabulary/AccessibilitySystemError.hpp"

namespace tovik::automation {

namespace {

using Route = DesktopActionOutcome::Route;
using Count = DesktopActionOutcome::DispatchUnitCount;
using Element = std::shared_ptr<AutomationElementRepresenting>;

// Caps the tree search by elements queued, the starting element included. A bar that lies beyond
// the cap counts as not found, and the scroll goes on with page actions.
constexpr std::size_t kScrollBarSearchLimit = 200;
const char* const kScrollHint = "Observe the target before taking another scroll action.";

bool isVerticalScroll(ScrollDirection direction) {
    return direction == ScrollDirection::up || direction == ScrollDirection::down;
}

// Two names for the same page move, in the order they are tried. performPageScrollActions takes
// the second only when the first is Unsupported, so the order decides which one an element
// offering both receives.
std::vector<std::string> pageActionNames(ScrollDirection direction) {
    switch (direction) {
    case ScrollDirection::up:
        return {"AXScrollUpByPage", "AXPageUp"};
    case ScrollDirection::down:
        return {"AXScrollDownByPage", "AXPageDown"};
    case ScrollDirection::left:
        return {"AXScrollLeftByPage", "AXPageLeft"};
    case ScrollDirection::right:
        return {"AXScrollRightByPage", "AXPageRight"};
    }
    return {};
}

// Down and right raise a bar's value, up and left lower it. scrollBarValueChange keeps the same
// sign rule, so both bar routes move the same way for a given direction.
std::string scrollBarActionName(ScrollDirection direction) {
    return direction == ScrollDirection::down || direction == ScrollDirection::right ? "AXIncrement" : "AXDecrement";
}

std::string scrollStoppedMessage(std::int64_t done, std::int64_t requested) {
    return "Scroll stopped after " + std::to_string(done) + " of " + std::to_string(requested) + " requested units";
}

// Answers a finite number or nothing. The kind is checked first so that a boolean is not taken for
// a position, and NaN or infinity is dropped because the range checks and comparisons that follow
// would mean nothing on it.
std::optional<double> scrollNumericValue(const std::optional<platform::Value>& value) {
    if (!value || value->kind() != platform::Value::Kind::number)
        return std::nullopt;
    const auto number = value->doubleValue();
    if (!number || !std::isfinite(*number))
        return std::nullopt;
    return number;
}

// The bar to move, and what keeps the elements met on the way alive.
struct FoundScrollBar {
    // Must live as long as bar is used, because bar can point at an element kept alive here.
    // Growing the vector does no harm: it moves the shared pointers, not the elements they point
    // to. When bar is the searched element itself, its lifetime is the caller's concern.
    std::vector<Element> held;
    const AutomationElementRepresenting* bar = nullptr;
};

// With selectedOwner the search stops at the element itself or the bars it owns; otherwise it
// walks the tree below, nearest level first. A null bar means that no bar fits the direction,
// which the caller treats as a route to skip and not as an error.
FoundScrollBar findScrollBar(const AutomationElementRepresenting& element, ScrollDirection direction,
                             ScrollBarSearchScope scope) {
    FoundScrollBar found;
    const auto isMatchingBar = [&](const AutomationElementRepresenting& candidate) {
        return candidate.role() == "AXScrollBar" && ActionInputDriver::scrollBar(candidate, direction);
    };
    if (scope == ScrollBarSearchScope::selectedOwner) {
        if (element.role() == "AXScrollBar") {
            if (isMatchingBar(element))
                found.bar = &element;
            return found;
        }
        found.held = element.automationOwnedScrollBars();
        for (const auto& candidate : found.held) {
            if (isMatchingBar(*candidate)) {
                found.bar = candidate.get();
                break;
            }
        }
        return found;
    }
    std::vector<const AutomationElementRepresenting*> queue{&element};
    // The queue grows while it is walked, so entries are reached by index; push_back could
    // invalidate an iterator.
    for (std::size_t index = 0; index < queue.size() && index < kScrollBarSearchLimit; ++index) {
        const auto* entry = queue[index];
        if (isMatchingBar(*entry)) {
            found.bar = entry;
            return found;
        }
        // A scroll area met on the way down is not entered, since a bar inside it would move that
        // inner area. Index 0 is exempt because the start may itself be the area whose bar is
        // wanted.
        if (index != 0 && entry->role() == "AXScrollArea")
            continue;
        // With the queue full no more children are fetched, but the loop goes on so that entries
        // already queued are still checked.
        if (queue.size() >= kScrollBarSearchLimit)
            continue;
        for (auto& child : entry->children()) {
            if (queue.size() >= kScrollBarSearchLimit)
                break;
            found.held.push_back(std::move(child));
            queue.push_back(found.held.back().get());
        }
    }
    return found;
}

// Writes the target once and judges the result by reading the bar again. The outcome counts one
// unit whatever the number of pages, because several pages are still a single write.
ActionInputDriving::Action scrollbarValueScroll(const AutomationElementRepresenting& bar,
                                                const ActionInputDriver::ScrollBarValueChange& change) {
    const auto delivery = actionInputValueDelivery();
    const auto answer = [&](DesktopActionOutcome outcome) {
        return ActionInputDriving::Action(std::move(outcome), "AXSetValue", actionInputAnchor(bar.frame()), bar.role(),
                                          std::nullopt, std::nullopt);
    };
    // The bar is already at its end, as when 1 + 0.1 is clamped back to 1. Nothing is sent, and
    // the scroll is complete without a change.
    if (change.targetValue == change.currentValue)
        return answer(DesktopActionOutcome::confirmedNoChange(Route::local));
    const auto code = platform::ax::backend()->setAttributeValue(bar.element().underlyingElement, "AXValue",
                                                                 platform::Value::real(change.targetValue));
    if (code != 0) {
        const auto classified = ActionInputDriver::classify(
            std::make_exception_ptr(ulmark::AccessibilitySystemError(static_cast<ulmark::AXError>(code))));
        // Decides whether another route may follow. If the write may have taken effect, a fallback
        // could scroll twice, so the error becomes an indeterminate failure; otherwise the
        // classified error is thrown and the caller may go on to page actions.
        if (ActionInputDriver::mayHaveLanded(classified))
            throw DesktopActionFailure::indeterminate(Route::local, delivery,
                                                      DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                                                      Count::one(), scrollStoppedMessage(0, 1), kScrollHint,
                                                      classified.localizedDescription());
        throw classified;
    }
    const auto after = scrollNumericValue(bar.value());
    if (!after)
        return answer(DesktopActionOutcome::dispatchedUnverified(
            Route::local, delivery, DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted, Count::one()));
    if (*after == change.currentValue)
        throw DesktopActionFailure::indeterminate(Route::local, delivery,
                                                  DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                                                  Count::one(), "Accessibility scroll bar value did not change after dispatch",
                                                  kScrollHint, std::nullopt);
    // A value that moved the other way (an application that reversed or reset the write) is a
    // change, but not the one asked for: only a move toward the target proves the scroll.
    const bool towardTarget =
        change.targetValue > change.currentValue ? *after > change.currentValue : *after < change.currentValue;
    if (!towardTarget)
        throw DesktopActionFailure::indeterminate(Route::local, delivery,
                                                  DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                                                  Count::one(),
                                                  "Accessibility scroll bar value moved against the requested direction after dispatch",
                                                  kScrollHint, std::nullopt);
    return answer(DesktopActionOutcome::confirmedChange(Route::local, delivery, Count::one()));
}

// Performs `n` units through `unit` (which answers the action name it used), mapping the error
// that stops it by how many units had completed. Before every unit after the first the main
// domain is yielded once, so a long scroll holds neither it nor the lanes beyond a unit, and a
// cancellation there ends the scroll as partial.
std::string scrollUnits(std::int64_t n, const std::function<std::string()>& unit,
                        const std::function<ActionInputError(const ActionInputError&)>& firstUnitUnsupported) {
    const auto delivery = actionInputActionDelivery();
    // Callers pass an n of at least 1; with 0 the loop would not run and the returned action name
    // would be empty.
    std::string last;
    for (std::int64_t done = 0; done < n; ++done) {
        if (done > 0) {
            try {
                platform::taskSleep(std::chrono::nanoseconds::zero());
            } catch (const platform::CancellationError& cancellation) {
                throw DesktopActionFailure::partial(Route::local, delivery, Count::make(done),
                                                    scrollStoppedMessage(done, n), kScrollHint,
                                                    cancellation.localizedDescription());
            }
        }
        try {
            last = unit();
        } catch (const ActionInputError& error) {
            // Asked before the Unsupported test, since an action answered that way may still have
            // run. The failing unit counts as sent: an error at the second unit reports 2 units,
            // while the message says 1 was done.
            if (ActionInputDriver::mayHaveLanded(error))
                throw DesktopActionFailure::indeterminate(Route::local, delivery,
                                                          DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                                                          Count::make(done + 1), scrollStoppedMessage(done, n),
                                                          kScrollHint, error.localizedDescription());
            // Nothing has gone out yet, so the plain error is thrown and the caller can still pick
            // another route. Once a unit is done even Unsupported becomes a partial failure,
            // because starting over by another route would repeat the distance already scrolled.
            if (done == 0)
                throw error.is<ActionInputError::Unsupported>() ? firstUnitUnsupported(error) : error;
            throw DesktopActionFailure::partial(Route::local, delivery, Count::make(done), scrollStoppedMessage(done, n),
                                                kScrollHint, error.localizedDescription());
        }
    }
    return last;
}

} // namespace

// A recognised orientation settles the match, and the frame is consulted only without one. By
// shape, 15 by 200 is vertical, while 15 by 15 matches no direction because both comparisons are
// strict.
bool ActionInputDriver::scrollBar(const AutomationElementRepresenting& bar, ScrollDirection matches) {
    const auto orientation = bar.stringAttribute("AXOrientation");
    if (orientation == "AXVerticalOrientation")
        return isVerticalScroll(matches);
    if (orientation == "AXHorizontalOrientation")
        return !isVerticalScroll(matches);
    const auto frame = bar.frame();
    if (!frame || !std::isfinite(frame->origin.x) || !std::isfinite(frame->origin.y) ||
        !std::isfinite(frame->size.width) || !std::isfinite(frame->size.height) || frame->size.width <= 0 ||
        frame->size.height <= 0)
        return false;
    return isVerticalScroll(matches) ? frame->size.width < frame->size.height : frame->size.width > frame->size.height;
}

// Works out the write without sending it. An empty result means the value route cannot be used and
// page actions come next, whereas a change whose two values are equal means the bar is at its end
// and the scroll is finished.
std::optional<ActionInputDriver::ScrollBarValueChange>
ActionInputDriver::scrollBarValueChange(const AutomationElementRepresenting& bar, ScrollDirection direction,
                                        std::int64_t pages) {
    if (!bar.isAttributeSettable("AXValue"))
        return std::nullopt;
    const auto current = scrollNumericValue(bar.value());
    if (!current)
        return std::nullopt;
    const auto minimum = bar.doubleAttribute("AXMinValue");
    const auto maximum = bar.doubleAttribute("AXMaxValue");
    // An absent limit gets a default of 0 or 1, but one that is present and not finite rules the
    // bar out.
    if ((minimum && !std::isfinite(*minimum)) || (maximum && !std::isfinite(*maximum)))
        return std::nullopt;
    const double lo = minimum.value_or(0);
    const double hi = maximum.value_or(1);
    const double span = hi - lo;
    // The first test refuses an empty or reversed range, the second a difference of finite limits
    // that overflows. A current value outside the range is refused, not clamped: 5 with limits 0
    // and 1 gives no change.
    if (!(span > 0) || !std::isfinite(span) || *current < lo || *current > hi)
        return std::nullopt;
    const auto increment = bar.doubleAttribute("AXValueIncrement");
    // A finite, positive increment is used but held to the span, so 250 on a range of 0 to 100
    // steps by 100. Without one, a step is a tenth of the span.
    double step = increment && std::isfinite(*increment) && *increment > 0 ? std::min(span, *increment) : span / 10;
    if (direction == ScrollDirection::up || direction == ScrollDirection::left)
        step = -step;
    // Counts below 1 act as one page, so a negative count cannot reverse the direction: from 50
    // with a step of 10 upward, 0 and -4 both give 40. Clamping last stops a huge count at the
    // limit.
    const double target = std::clamp(*current + step * static_cast<double>(std::max<std::int64_t>(pages, 1)), lo, hi);
    return ScrollBarValueChange{*current, target};
}

ActionInputDriving::Action ActionInputDriver::performScrollActions(const AutomationElementRepresenting& element,
                                                                   ScrollDirection direction, std::int64_t pages,
                                                                   ScrollBarSearchScope scrollBarScope) const {
    // Comes before the search and any dispatch, so this refusal means that nothing was sent. Other
    // scopes skip the check and let the routes answer.
    if (scrollBarScope == ScrollBarSearchScope::selectedOwner && element.isEnabled() == false)
        throw DesktopActionFailure::preDispatchRefusal(Route::local, DesktopActionOutcome::RefusalReason::operationUnsupported,
                                                       "The selected scroll owner is disabled.", std::nullopt,
                                                       std::nullopt, std::nullopt);
    // Stays in scope for the whole call, since the value route and the final bar action route both
    // use the bar it keeps alive.
    const auto found = findScrollBar(element, direction, scrollBarScope);
    if (found.bar != nullptr) {
        if (const auto change = scrollBarValueChange(*found.bar, direction, pages)) {
            try {
                return scrollbarValueScroll(*found.bar, *change);
            } catch (const ActionInputError& error) {
                if (!error.is<ActionInputError::Unsupported>())
                    throw;
            }
        }
    }
    try {
        return performPageScrollActions(element, direction, pages);
    } catch (const ActionInputError& error) {
        // The page error travels along so that, if the bar's actions turn out to be unsupported
        // too, the caller still learns why the page action was refused.
        if (!error.is<ActionInputError::Unsupported>() || found.bar == nullptr)
            throw;
        return performScrollbarActions(*found.bar, direction, pages, error);
    }
}

ActionInputDriving::Action ActionInputDriver::performPageScrollActions(const AutomationElementRepresenting& element,
                                                                       ScrollDirection direction,
                                                                       std::int64_t pages) const {
    const auto n = std::max<std::int64_t>(pages, 1);
    const auto names = pageActionNames(direction);
    const auto used = scrollUnits(
        n,
        [&] {
            // Names are tried afresh for each unit. Only Unsupported leads to the next name;
            // another error ends the unit at once and is mapped by scrollUnits.
            std::optional<ActionInputError> unsupported;
            for (const auto& name : names) {
                try {
                    performAction(name, element);
                    return name;
                } catch (const ActionInputError& error) {
                    if (!error.is<ActionInputError::Unsupported>())
                        throw;
                    unsupported = error;
                }
            }
            throw *unsupported;
        },
        [](const ActionInputError& error) { return error; });
    // The position is not read back here, so success means only that n actions were accepted. The
    // reported name is the one that worked for the last unit.
    return Action(DesktopActionOutcome::dispatchedUnverified(
                      Route::local, actionInputActionDelivery(),
                      DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted, Count::make(n)),
                  used, actionInputAnchor(element.frame()), element.role(), std::nullopt, std::nullopt);
}

ActionInputDriving::Action ActionInputDriver::performScrollbarActions(const AutomationElementRepresenting& bar,
                                                                      ScrollDirection direction, std::int64_t pages,
                                                                      const ActionInputError& pageActionError) const {
    const auto action = scrollBarActionName(direction);
    if (!bar.supportsAction(action))
        throw pageActionError;
    const auto n = std::max<std::int64_t>(pages, 1);
    // An Unsupported first unit is answered with the page error, the same answer as when the bar
    // does not list the action at all.
    scrollUnits(
        n,
        [&] {
            performAction(action, bar);
            return action;
        },
        [&](const ActionInputError&) { return pageActionError; });
    return Action(DesktopActionOutcome::dispatchedUnverified(
                      Route::local, actionInputActionDelivery(),
                      DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted, Count::make(n)),
                  action, actionInputAnchor(bar.frame()), bar.role(), std::nullopt, std::nullopt);
}

} // namespace tovik::automation

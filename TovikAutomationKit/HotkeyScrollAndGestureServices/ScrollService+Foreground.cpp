#include "TovikAutomationKit/HotkeyScrollAndGestureServices/ScrollService.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <string_view>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/AutomationElementResolver.hpp"
#include "TovikAutomationKit/ClickService/ClickService.hpp"
#include "TovikAutomationKit/InputDrivers/InputTargetLane.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementQueryChooser.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SentNothingRefusal.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/InputDriver.hpp"

namespace tovik::automation {

namespace {

constexpr std::chrono::milliseconds kWheelSettlePause{50};
constexpr std::chrono::milliseconds kWheelSmoothPause{10};
constexpr std::int64_t kWheelNormalTickSize = 10;
constexpr std::int64_t kWheelUnit = 5;
constexpr std::array<std::string_view, 5> kWheelScrollableRoleWords = {"scroll", "list", "table", "outline",
                                                                       "text"};
constexpr const char* kWheelOCRText =
    "OCR text is semantic evidence, not an actionable element. Use explicit coordinates with the exact "
    "snapshot/reference receipt when a pixel action is intentional.";

struct WheelUnits {
    std::int64_t horizontal = 0;
    std::int64_t vertical = 0;
};

WheelUnits wheelUnits(ScrollDirection direction) {
    switch (direction) {
    case ScrollDirection::up:
        return {0, kWheelUnit};
    case ScrollDirection::down:
        return {0, -kWheelUnit};
    case ScrollDirection::left:
        return {kWheelUnit, 0};
    case ScrollDirection::right:
        return {-kWheelUnit, 0};
    }
    return {};
}

std::string wheelLowered(const std::optional<std::string>& text) {
    return text ? platform::text::lowercased(*text) : std::string();
}

bool wheelContains(const std::string& text, const std::string& query) {
    return text.find(query) != std::string::npos;
}

// A snapshot that cannot be read or holds no detection cannot place the pointer.
ElementDetectionResult wheelDetection(SnapshotManagerProtocol& snapshots, const std::string& snapshotId) {
    std::optional<ElementDetectionResult> detection;
    try {
        detection = snapshots.getDetectionResult(snapshotId);
    } catch (const platform::CancellationError&) {
        throw;
    } catch (...) {
        throw ActionInputError::staleElement();
    }
    if (!detection)
        throw ActionInputError::staleElement();
    return std::move(*detection);
}

// The wheel stopped because another window lies over the element: refused before any tick,
// partial with the ticks that went out after them.
DesktopActionFailure wheelCoveredFailure(const std::string& covered, std::int64_t ticks) {
    constexpr const char* message = "Another window lies over the scroll target.";
    constexpr const char* hint = "Observe the target again before retrying this scroll.";
    if (ticks < 1)
        return DesktopActionFailure::preDispatchRefusal(
            DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
            message, hint, covered, std::nullopt);
    return DesktopActionFailure::partial(
        DesktopActionOutcome::Route::local,
        DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::globalEvents,
                                       DesktopActionOutcome::Delivery::Mode::foreground},
        DesktopActionOutcome::DispatchUnitCount::make(ticks), message, hint, covered);
}

// The wheel stopped because the hit test at its point no longer answers its aim (`miss`): an
// element of the snapshot's own place that is not the element it named refuses it as a stale
// snapshot, naming what lies there; anything over it as covered. After ticks it is partial.
DesktopActionFailure wheelMissedFailure(const GlobalPointerHitProof::Miss& miss, std::int64_t ticks) {
    if (!miss.inPlace)
        return wheelCoveredFailure(miss.words, ticks);
    if (ticks < 1)
        return SentNothingRefusal::staleSnapshot(miss.words);
    return DesktopActionFailure::partial(
        DesktopActionOutcome::Route::local,
        DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::globalEvents,
                                       DesktopActionOutcome::Delivery::Mode::foreground},
        DesktopActionOutcome::DispatchUnitCount::make(ticks),
        "The scroll stopped: what its snapshot saw no longer lies at its point.",
        std::string(FreshObservationHint::retry), miss.words);
}

// Where a snapshot's element is scrolled, and what the wheel must land on there: the element
// found live by its identity, as a click of it finds it (`ClickService::snapshotElementPoint`);
// the ticks after the first land in what the first scrolled.
ScrollService::ForegroundWheelTarget wheelSnapshotTarget(const ClickService& clicks, const std::string& snapshotId,
                                                         const DetectedElement& element) {
    const auto found = clicks.snapshotElementPoint(snapshotId, element);
    ScrollService::ForegroundWheelTarget target{found.point, found.aim, found.aim};
    if (found.aim && found.aim->control)
        target.following = InputTargetLane::run(found.aim->processIdentifier, std::nullopt, "Scroll",
                                                [aim = *found.aim](InputTargetLane::Gate&) {
                                                    return aim.followingWheel();
                                                });
    return target;
}

} // namespace

DesktopActionOutcome ScrollService::executeForeground(const ScrollRequest& request) const {
    const auto target = resolveScrollPoint(request);
    const auto units = wheelUnits(request.direction);
    const auto ticks =
        performScroll(ScrollExecutionContext{target.point, units.horizontal, units.vertical, request.amount,
                                             request.smooth, request.delay, target.aim, target.following});
    if (ticks < 1)
        return DesktopActionOutcome::confirmedNoChange(DesktopActionOutcome::Route::local);
    return DesktopActionOutcome::dispatchedUnverified(
        DesktopActionOutcome::Route::local,
        DesktopActionOutcome::Delivery{DesktopActionOutcome::Delivery::Mechanism::globalEvents,
                                       DesktopActionOutcome::Delivery::Mode::foreground},
        DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
        DesktopActionOutcome::DispatchUnitCount::make(ticks));
}

ScrollService::ForegroundWheelTarget ScrollService::resolveScrollPoint(const ScrollRequest& request) const {
    if (!request.target) {
        const auto location = ulmark::InputDriver::currentLocation().value_or(platform::Point{0, 0});
        logger_.debug("Scrolling at current location: ({}, {})", platform::log::Public{location.x},
                      platform::log::Public{location.y});
        return ForegroundWheelTarget{location, std::nullopt, std::nullopt};
    }
    // Everything up to the pointer's move only reads: what stops it refuses the scroll.
    const auto target = SentNothingRefusal::refusing([&] {
        std::optional<ForegroundWheelTarget> found = lookupElementCenter(*request.target, request.snapshotId);
        if (!found)
            found = findElementFrame(*request.target, request.snapshotId);
        if (!found)
            throw TovikError::elementNotFound(*request.target);
        logger_.debug("Scrolling on element at ({}, {})", platform::log::Public{found->point.x},
                      platform::log::Public{found->point.y});
        return *found;
    });
    // The pointer moves onto the element only where the element lies: a window over it, or
    // another element the application drew in its place, would take the wheel.
    if (target.aim)
        if (const auto missed = ClickService::foregroundAimMissedAt(target.point, *target.aim, "Scroll"))
            throw wheelMissedFailure(*missed, 0);
    ulmark::InputDriver::move(target.point);
    wheelPause(kWheelSettlePause);
    return target;
}

std::optional<ScrollService::ForegroundWheelTarget>
ScrollService::lookupElementCenter(const std::string& target,
                                   const std::optional<std::string>& snapshotId) const {
    if (!snapshotId)
        return std::nullopt;
    const auto detection = wheelDetection(*snapshotManager_, *snapshotId);
    const auto element = detection.elements.findById(target);
    if (!element)
        return std::nullopt;
    if (element->isOCRSemanticEvidence())
        throw TovikError::invalidInput(kWheelOCRText);
    return wheelSnapshotTarget(*clickService_, *snapshotId, *element);
}

std::optional<ScrollService::ForegroundWheelTarget>
ScrollService::findElementFrame(const std::string& query,
                                const std::optional<std::string>& snapshotId) const {
    // Every text contains a blank query, which would scroll wherever the first element lies.
    if (platform::text::trimmingWhitespacesAndNewlines(query).empty())
        return std::nullopt;
    if (snapshotId) {
        const auto detection = wheelDetection(*snapshotManager_, *snapshotId);
        const auto elements = detection.elements.all();
        std::vector<std::vector<std::string>> texts;
        for (const auto& element : elements) {
            std::vector<std::string> own;
            for (const auto& text : {element.label, element.value})
                if (text)
                    own.push_back(*text);
            if (const auto identifier = element.attributes.find("identifier"); identifier != element.attributes.end())
                own.push_back(identifier->second);
            texts.push_back(std::move(own));
        }
        const auto chosen = ElementQueryChooser::choose(query, texts);
        if (!chosen)
            return std::nullopt;
        if (elements[*chosen].isOCRSemanticEvidence())
            throw TovikError::invalidInput(kWheelOCRText);
        // The element the snapshot answers is scrolled as one named by its id.
        return wheelSnapshotTarget(*clickService_, *snapshotId, elements[*chosen]);
    }
    const auto frontmost = platform::workspace::backend()->frontmostApplication();
    if (!frontmost)
        return std::nullopt;
    // The live tree is the application's to answer: searched on its lane, before any wheel input.
    return InputTargetLane::run(
        frontmost->processIdentifier(), std::nullopt, "Scroll",
        [frontmost, query](InputTargetLane::Gate&) -> std::optional<ForegroundWheelTarget> {
            const auto application = ulmark::Element::application(*frontmost);
            if (!application)
                return std::nullopt;
            const auto match = searchScrollableElement(*application, query);
            const auto frame = match ? match->frame() : std::nullopt;
            if (!frame)
                return std::nullopt;
            const GlobalPointerHitProof aim{frontmost->processIdentifier(), match->underlyingElement,
                                            std::nullopt};
            return ForegroundWheelTarget{platform::Point{frame->midX(), frame->midY()}, aim,
                                         aim.followingWheel()};
        });
}

std::optional<ulmark::Element> ScrollService::searchScrollableElement(const ulmark::Element& in,
                                                                      const std::string& matching) {
    // The click service's bounded walk: a child list naming an ancestor, or a huge tree, would
    // otherwise hold the main domain while the global lane is taken.
    return ClickService::chooseInTree(
        in, [](const ulmark::Element& element) { return element.children(false); }, matching,
        [](const ulmark::Element& element) {
            const auto role = wheelLowered(element.role());
            const bool scrolls = std::any_of(kWheelScrollableRoleWords.begin(), kWheelScrollableRoleWords.end(),
                                             [&](std::string_view word) { return wheelContains(role, std::string(word)); });
            std::vector<std::string> texts;
            if (!scrolls)
                return texts;
            for (auto text : {element.title(), element.label(), element.roleDescription()})
                if (text)
                    texts.push_back(*std::move(text));
            return texts;
        });
}

std::int64_t ScrollService::performScroll(const ScrollExecutionContext& context) const {
    // The amount was checked: neither its magnitude nor ten times it overflows.
    const std::int64_t magnitude = context.amount < 0 ? -context.amount : context.amount;
    const std::int64_t ticks = context.smooth ? magnitude * 10 : magnitude;
    const std::int64_t size = context.smooth ? 1 : kWheelNormalTickSize;
    logger_.debug("Scrolling {} ticks of size {}", platform::log::Public{ticks}, platform::log::Public{size});
    if (ticks == 0)
        return 0;
    const auto deltaX = static_cast<double>(size * context.horizontalUnit);
    const auto deltaY = static_cast<double>(size * context.verticalUnit);
    // A window that came over the element since the last tick would take the next, and so would
    // an element the application drew in its place: the first tick only where the hit test
    // answers the element itself, every later one only where it answers what the first scrolled
    // (a point named alone: the window that lay there at the first tick). The ticks scroll the
    // content under the pointer, so no element of it is pinned.
    auto missed = std::make_shared<std::optional<GlobalPointerHitProof::Miss>>();
    const auto first = context.aim.value_or(GlobalPointerHitProof{}).eachEvent("Scroll", nullptr, false, missed);
    platform::cg::InputGate::Proof proof = first;
    if (context.following) {
        const auto later = context.following->eachEvent("Scroll", nullptr, false, missed);
        auto ticked = std::make_shared<std::atomic<bool>>(false);
        proof = [first, later, ticked](const platform::cg::Event& next) -> std::optional<std::string> {
            if (ticked->load())
                return later(next);
            auto lost = first(next);
            if (!lost)
                ticked->store(true);
            return lost;
        };
    }
    auto gate = platform::cg::InputGate::desktop(std::move(proof));
    for (std::int64_t i = 0; i < ticks; ++i) {
        if (i > 0) {
            // One suspension point per tick: other main-domain work gets in, and a cancelled
            // caller stops here with the ticks already posted left as they are.
            platform::checkCancellation();
            platform::taskSleep(std::chrono::nanoseconds::zero());
        }
        if (ulmark::InputDriver::scroll(deltaX, deltaY, context.point, gate) !=
            platform::cg::InputGate::Run::posted)
            throw wheelMissedFailure(missed->value_or(GlobalPointerHitProof::Miss{gate.lost().value_or(""), false}),
                                     i);
        if (context.delay >= 1) {
            // A delay too long for the clock saturates to the longest pause rather than wrapping.
            const auto nanoseconds = platform::checkedMultiply<std::int64_t>(context.delay, 1000000);
            wheelPause(nanoseconds ? std::chrono::nanoseconds(*nanoseconds)
                                   : std::chrono::nanoseconds::max());
        } else if (context.smooth) {
            wheelPause(kWheelSmoothPause);
        }
        if (i % 10 == 0)
            logger_.debug("Scroll progress: {}/{}", i, ticks);
    }
    return ticks;
}

} // namespace tovik::automation

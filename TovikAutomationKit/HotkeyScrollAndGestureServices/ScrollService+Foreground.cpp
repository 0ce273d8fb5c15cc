#include "TovikAutomationKit/HotkeyScrollAndGestureServices/ScrollService.hpp"

#include <algorithm>
#include <array>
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
#include "TovikAutomationKit/WindowManagementAndFocus/WindowMovementTracking.hpp"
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

} // namespace

DesktopActionOutcome ScrollService::executeForeground(const ScrollRequest& request) const {
    const auto target = resolveScrollPoint(request);
    const auto units = wheelUnits(request.direction);
    const auto ticks =
        performScroll(ScrollExecutionContext{target.point, units.horizontal, units.vertical, request.amount,
                                             request.smooth, request.delay, target.aim});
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
        return ForegroundWheelTarget{location, std::nullopt};
    }
    std::optional<ForegroundWheelTarget> target = lookupElementCenter(*request.target, request.snapshotId);
    if (!target) {
        const auto found = findElementFrame(*request.target, request.snapshotId);
        if (!found)
            throw TovikError::elementNotFound(*request.target);
        target = ForegroundWheelTarget{platform::Point{found->frame.midX(), found->frame.midY()}, found->aim};
        logger_.debug("Scrolling on element at ({}, {})", platform::log::Public{target->point.x},
                      platform::log::Public{target->point.y});
    }
    // The pointer moves onto the element only where the element lies: a window over it would
    // take the wheel.
    if (target->aim)
        if (const auto covered =
                ClickService::foregroundClickCoveredAt(target->point, *target->aim, "Scroll"))
            throw wheelCoveredFailure(*covered, 0);
    ulmark::InputDriver::move(target->point);
    wheelPause(kWheelSettlePause);
    return *target;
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
    const platform::Point centre{element->bounds.midX(), element->bounds.midY()};
    return ForegroundWheelTarget{
        WindowMovementTracking::adjustPoint(centre, snapshotId, *snapshotManager_),
        GlobalPointerHitProof::snapshotElement(detection.metadata.windowContext,
                                               DetectedElementRootPolicy::requiresApplicationRoot(*element))};
}

std::optional<ScrollService::ForegroundWheelElement>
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
        const auto& element = elements[*chosen];
        return ForegroundWheelElement{element.bounds, GlobalPointerHitProof::snapshotElement(
                                                          detection.metadata.windowContext,
                                                          DetectedElementRootPolicy::requiresApplicationRoot(element))};
    }
    const auto frontmost = platform::workspace::backend()->frontmostApplication();
    if (!frontmost)
        return std::nullopt;
    // The live tree is the application's to answer: searched on its lane, before any wheel input.
    return InputTargetLane::run(
        frontmost->processIdentifier(), std::nullopt, "Scroll",
        [frontmost, query](InputTargetLane::Gate&) -> std::optional<ForegroundWheelElement> {
            const auto application = ulmark::Element::application(*frontmost);
            if (!application)
                return std::nullopt;
            const auto match = searchScrollableElement(*application, query);
            const auto frame = match ? match->frame() : std::nullopt;
            if (!frame)
                return std::nullopt;
            return ForegroundWheelElement{*frame,
                                          GlobalPointerHitProof{frontmost->processIdentifier(),
                                                                match->underlyingElement, std::nullopt}};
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
    // A window that came over the element since the last tick would take the next: each tick
    // only where the hit test still answers the element's window, or the element itself where it
    // was found live (a point named alone: the window that lay there at the first tick). The
    // ticks scroll the content under the pointer, so no element of it is pinned.
    auto gate = platform::cg::InputGate::desktop(
        context.aim.value_or(GlobalPointerHitProof{}).eachEvent("Scroll", nullptr, false));
    for (std::int64_t i = 0; i < ticks; ++i) {
        if (i > 0) {
            // One suspension point per tick: other main-domain work gets in, and a cancelled
            // caller stops here with the ticks already posted left as they are.
            platform::checkCancellation();
            platform::taskSleep(std::chrono::nanoseconds::zero());
        }
        if (ulmark::InputDriver::scroll(deltaX, deltaY, context.point, gate) !=
            platform::cg::InputGate::Run::posted)
            throw wheelCoveredFailure(gate.lost().value_or(""), i);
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

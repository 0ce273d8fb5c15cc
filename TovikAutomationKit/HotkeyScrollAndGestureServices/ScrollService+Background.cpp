/*
 * Scrolls a window in the background in two steps, first by accessibility actions and, where those
 * are unsupported, by wheel ticks routed to the window. prepareBackground checks the snapshot
 * against its capture receipt, resolves the live target on the application's lane and leaves it in
 * ScrollPlanCells; executeBackground must follow with those same cells. It checks the snapshot
 * again, and for a coordinate request resolves the target anew and refuses if it differs from the
 * prepared one. The wheel is a fallback with conditions of its own: pixels in the snapshot, a
 * suitable role, and an application that the capability check accepts.
 */
#include "TovikAutomationKit/HotkeyScrollAndGestureServices/ScrollService.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/AutomationElementResolver.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/DesktopOperationSnapshotReceiptValidator.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedApplicationMetadataCoordinator.hpp"
#include "TovikAutomationKit/AccessibilityReading/SnapshotElementIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SentNothingRefusal.hpp"
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetectedElementQuery.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/SnapshotTargetReceiptPlanner.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/WindowRoutedApplicationClassifier.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

using ScrollRoute = DesktopActionOutcome::Route;
using ScrollRefusal = DesktopActionOutcome::RefusalReason;

constexpr const char* kScrollSnapshotGone = "background scroll snapshot is no longer available";
constexpr const char* kScrollExpectedWindowDiffers =
    "background scroll snapshot does not match its capture-owned exact-window receipt";
constexpr const char* kScrollNoPixelAuthority =
    "Coordinate scroll requires a fresh pixel-backed exact-window snapshot.";
constexpr const char* kScrollNoPixelAuthorityHint =
    "Capture the exact window with see and use its coordinate reference.";
constexpr const char* kScrollPointOutside = "Scroll coordinates are outside the captured target window.";
constexpr const char* kScrollCaptureAgainHint =
    "Capture the exact window again before retrying coordinate scroll.";
constexpr const char* kScrollOwnerChanged = "The owning scroller changed before coordinate scroll";
constexpr const char* kScrollOCRText =
    "OCR text is semantic evidence, not an actionable element. Use explicit coordinates with the exact "
    "snapshot/reference receipt when a pixel action is intentional.";
// Reported as the action name in the result, which tells a wheel scroll from one done by
// accessibility actions.
constexpr const char* kScrollWheelActionName = "WindowRoutedWheel";
// What a prepared owner must be, in the platform's own spelling, to take routed wheel ticks.
constexpr std::array<std::string_view, 3> kScrollWheelOwnerRoles = {"AXGroup", "AXWebArea", "AXScrollArea"};
// Compared with a role that was lowercased first, so entries here must be lowercase or they never
// match. The owner roles above are compared exactly as spelled.
constexpr std::array<std::string_view, 3> kScrollWheelElementRoles = {"axgroup", "axwebarea", "axscrollarea"};
constexpr const char* kScrollSafariBundleIdentifier = "com.apple.Safari";

// A path of nothing but whitespace counts as no screenshot. Only the text is looked at, not
// whether a file exists there.
bool scrollHasPixels(const std::string& screenshotPath) {
    return !platform::text::trimmingWhitespacesAndNewlines(screenshotPath).empty();
}

bool scrollBytesContain(const platform::Bytes& haystack, const platform::Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// Pages or ticks: the magnitude of the amount, at least one (the amount is already checked).
std::int64_t scrollUnitCount(std::int64_t amount) {
    // An amount of -3 gives 3 and 0 gives 1. The sign is dropped because the direction travels
    // separately in the request. Negating the smallest 64-bit value would overflow, which is why
    // the amount has to be checked beforehand.
    return std::max<std::int64_t>(amount < 0 ? -amount : amount, 1);
}

// The reference points into the receipt, so the receipt must outlive every use of it. A receipt
// for anything but an exact window is reported as a stale snapshot.
const UIAutomationTarget::ExactWindow&
scrollReceiptWindow(const DesktopOperationPlan::CaptureReceipt& receipt) {
    const auto* window = receipt.target.as<UIAutomationTarget::ExactWindow>();
    if (window == nullptr)
        throw TovikError::snapshotStale(kScrollExpectedWindowDiffers);
    return *window;
}

} // namespace

ElementDetectionResult
ScrollService::validatedDetectionResult(const std::string& snapshotID,
                                        const DesktopOperationPlan::CaptureReceipt& receipt) const {
    auto detection = snapshotManager_->getDetectionResult(snapshotID);
    if (!detection)
        throw TovikError::snapshotStale(kScrollSnapshotGone);
    // The detection is handed over still in its optional and moved out only after validation has
    // passed, so a caller never receives one that does not fit its receipt.
    DesktopOperationSnapshotReceiptValidator::validate(detection, receipt, processStartIdentityProvider_,
                                                       exactWindowIdentityValidator_);
    return std::move(*detection);
}

// Without an expected window there is nothing to compare and the call passes. With one, identity
// and bounds must all agree; the process start identity is compared besides the process identifier
// because the system can give the same identifier to a later process.
void ScrollService::validateExpectedWindow(
    const std::optional<UIAutomationTarget::ExactWindow>& expectedWindow,
    const DesktopOperationPlan::CaptureReceipt& captureReceipt) {
    if (!expectedWindow)
        return;
    const auto* window = captureReceipt.target.as<UIAutomationTarget::ExactWindow>();
    const auto& expected = expectedWindow->identity();
    const bool same = window != nullptr && window->identity().windowID == expected.windowID &&
                      window->identity().ownerProcessIdentifier == expected.ownerProcessIdentifier &&
                      window->identity().ownerProcessStartIdentity == expected.ownerProcessStartIdentity &&
                      window->identity().capturedBounds == expected.capturedBounds &&
                      window->bounds() == expectedWindow->bounds();
    if (!same)
        throw TovikError::snapshotStale(kScrollExpectedWindowDiffers);
}

// Refuses a bare coordinate unless the snapshot can vouch for it. A missing screenshot, a failed
// plan or an unusable image size all end in the stale-snapshot refusal, whereas a point outside
// the window is an invalid request, since capturing again would not by itself bring it inside.
void ScrollService::validateCoordinateAuthority(
    platform::Point point, const std::string& snapshotID,
    const std::optional<ElementDetectionResult>& detectionResult) {
    std::optional<SnapshotTargetReceipt::CoordinateAuthority> authority;
    if (detectionResult && scrollHasPixels(detectionResult->screenshotPath)) {
        try {
            const auto plan =
                SnapshotTargetReceiptPlanner::assemble(snapshotID, std::nullopt, detectionResult, {}, false,
                                                       std::nullopt, std::nullopt, std::nullopt);
            authority = plan.receipt.requireCoordinateAuthority();
        } catch (const platform::CancellationError&) {
            // Cancellation must pass through unchanged; the catch-all below would otherwise turn a
            // cancelled call into advice to capture again.
            throw;
        } catch (...) {
            // Whatever is missing, the refusal below says the same: capture again.
        }
    }
    const auto pixelBacked = [](const platform::Size& size) {
        // Infinity would pass the comparison with zero, so finiteness is tested separately. A size
        // of 0 by 800 is refused as well.
        return std::isfinite(size.width) && std::isfinite(size.height) && size.width > 0 && size.height > 0;
    };
    if (!authority || !pixelBacked(authority->context.deliveredImageSize))
        throw DesktopActionFailure::preDispatchRefusal(ScrollRoute::local, ScrollRefusal::targetUnavailable,
                                                       kScrollNoPixelAuthority, kScrollNoPixelAuthorityHint,
                                                       std::nullopt, StandardErrorCode::snapshotStale);
    // Authority is dereferenced only here, after the check above has ruled out an empty one.
    if (!authority->target.bounds().contains(point))
        throw DesktopActionFailure::preDispatchRefusal(ScrollRoute::local, ScrollRefusal::invalidRequest,
                                                       kScrollPointOutside, std::nullopt, std::nullopt,
                                                       StandardErrorCode::invalidInput);
}

ScrollCoordinateTarget
ScrollService::resolveCoordinateTarget(platform::Point at,
                                       const UIAutomationTarget::ExactWindow& target) const {
    try {
        return automationElementResolver_->resolveScrollTarget(at, target);
    } catch (const TovikError& error) {
        // Only a stale snapshot becomes a refusal that names the window and advises a new capture;
        // other errors keep their own type and meaning.
        if (!error.is<TovikError::SnapshotStale>())
            throw;
        throw DesktopActionFailure::preDispatchRefusal(ScrollRoute::local, ScrollRefusal::targetUnavailable,
                                                       error.localizedDescription(), kScrollCaptureAgainHint,
                                                       std::nullopt, StandardErrorCode::snapshotStale)
            .attributed(windowReceipt(target));
    }
}

void ScrollService::validateCoordinateTarget(const ScrollCoordinateTarget& current,
                                             const std::optional<ScrollCoordinateTarget>& prepared,
                                             const UIAutomationTarget::ExactWindow& target) {
    // Starts as changed, so a missing prepared target is refused too. Two semantic owners must
    // agree in element, role and bounds: an owner that moved by ten points since preparation is
    // refused. Otherwise both must be pixel-only, so a point that gained or lost its owner in
    // between also counts as changed.
    bool unchanged = false;
    if (prepared) {
        const auto* now = current.as<ScrollCoordinateTarget::SemanticOwner>();
        const auto* before = prepared->as<ScrollCoordinateTarget::SemanticOwner>();
        if (now != nullptr && before != nullptr)
            unchanged = now->element.element() == before->element.element() && now->role == before->role &&
                        now->bounds == before->bounds;
        else
            unchanged = current.is<ScrollCoordinateTarget::PixelOnly>() &&
                        prepared->is<ScrollCoordinateTarget::PixelOnly>();
    }
    if (!unchanged)
        throw DesktopActionFailure::preDispatchRefusal(ScrollRoute::local, ScrollRefusal::targetUnavailable,
                                                       kScrollOwnerChanged, kScrollCaptureAgainHint,
                                                       std::nullopt, StandardErrorCode::snapshotStale)
            .attributed(windowReceipt(target));
}

// Turns a target name into a pair: the element as the snapshot recorded it and the live element
// found for it. Both are kept, because actions go to the live one while the wheel fallback takes
// its point and identity from the recorded one.
ScrollService::ActionScrollTarget
ScrollService::resolveActionScrollTarget(const ScrollRequest& request,
                                         const ElementDetectionResult& in) const {
    const auto name = platform::text::trimmingWhitespacesAndNewlines(request.target.value_or(""));
    // An exact identifier wins over the text search, so an element whose label happens to resemble
    // another's identifier cannot take its place.
    auto detected = in.elements.findById(name);
    if (!detected)
        detected = findDetectedElement(name, in);
    if (!detected)
        throw TovikError::elementNotFound(name);
    // Checked after both lookups, so recognised text is refused whether it was found by identifier
    // or by query.
    if (detected->isOCRSemanticEvidence())
        throw TovikError::invalidInput(kScrollOCRText);
    // An identifier the snapshot saw on two elements tells neither alone: its place must too, so
    // the twin elsewhere is never scrolled for the one that is gone.
    const auto sought = AutomationElementResolver::amongSnapshot(*detected, in.elements);
    auto element = automationElementResolver_->resolve(sought, in.metadata.windowContext, std::nullopt);
    // Whatever the application drew in the element's place since is never scrolled for it.
    if (!element)
        throw SentNothingRefusal::elementReplaced(
            detected->id, SnapshotElementIdentity(*detected).description(),
            automationElementResolver_->occupant(sought, in.metadata.windowContext, std::nullopt));
    return ActionScrollTarget{std::move(*detected), std::move(*element)};
}

std::optional<DetectedElement> ScrollService::findDetectedElement(const std::string& matching,
                                                                  const ElementDetectionResult& in) {
    return chooseDetectedElement(matching, in);
}

// Fills the cells that executeBackground later reads and sends no input. For a point with no
// semantic owner, scrollElement stays empty and the prepared target alone records the pixel-only
// result.
void ScrollService::prepareBackground(const ScrollRequest& request,
                                      const DesktopOperationPlan::CaptureReceipt& receipt,
                                      ScrollPlanCells& cells) const {
    const auto detection = validatedDetectionResult(receipt.snapshotID.value_or(""), receipt);
    // The live target is the application's to answer: read on its lane, before any input.
    ScrollPlanCells found = onScrollLane(
        receipt, [request, receipt, detection](const ScrollService& service, InputTargetLane::Gate*) {
            ScrollPlanCells read;
            if (request.point) {
                auto prepared = service.resolveCoordinateTarget(*request.point, scrollReceiptWindow(receipt));
                // The owner pointer looks into the prepared target, so its element must be copied
                // before that target is moved into the cells.
                if (const auto* owner = prepared.as<ScrollCoordinateTarget::SemanticOwner>())
                    read.scrollElement = owner->element;
                read.preparedCoordinateTarget = std::move(prepared);
            } else {
                auto target = service.resolveActionScrollTarget(request, detection);
                read.detectedTargetElement = std::move(target.detected);
                read.scrollElement = std::move(target.element);
            }
            return read;
        });
    // The caller's cells are written only once the lane call has returned, so a failed resolution
    // leaves them as they were.
    cells.scrollElement = std::move(found.scrollElement);
    cells.preparedCoordinateTarget = std::move(found.preparedCoordinateTarget);
    cells.detectedTargetElement = std::move(found.detectedTargetElement);
    cells.routedBundleIdentifier = receipt.bundleIdentifier;
}

UIInputExecutionResult::Action
ScrollService::executeBackground(const ScrollRequest& request,
                                 const DesktopOperationPlan::CaptureReceipt& receipt,
                                 const ScrollPlanCells& cells) const {
    // Validated again because the window or its process may have changed since preparation. The
    // wrapper presents a failure as a refusal, as no input has gone out yet.
    const auto detection = SentNothingRefusal::refusing(
        [&] { return validatedDetectionResult(receipt.snapshotID.value_or(""), receipt); });
    // The target's reads and the scroll's input are the application's to answer: on its lane.
    return onScrollLane(receipt, [request, receipt, cells, detection](const ScrollService& service,
                                                                      InputTargetLane::Gate* gate) {
        return service.executeBackgroundOnLane(request, receipt, cells, detection, gate);
    });
}

UIInputExecutionResult::Action
ScrollService::executeBackgroundOnLane(const ScrollRequest& request,
                                       const DesktopOperationPlan::CaptureReceipt& receipt,
                                       const ScrollPlanCells& cells, const ElementDetectionResult& detection,
                                       InputTargetLane::Gate* gate) const {
    const auto snapshotID = receipt.snapshotID.value_or("");
    const auto& window = scrollReceiptWindow(receipt);
    if (request.point) {
        // The owner is looked up afresh and compared with the prepared one before any input, so
        // the scroll cannot land in a scroller that has since taken over the point.
        const auto current = resolveCoordinateTarget(*request.point, window);
        validateCoordinateTarget(current, cells.preparedCoordinateTarget, window);
        // With no owner there is no element to perform actions on, so the wheel is the first and
        // only attempt. If the wheel is not possible either, the caller gets the
        // unsupported-action error passed here.
        if (current.is<ScrollCoordinateTarget::PixelOnly>()) {
            validateCoordinateAuthority(*request.point, snapshotID, detection);
            return windowRoutedWheel(
                *request.point, request, window,
                ActionInputError::unsupported(ActionInputUnsupportedReason::actionUnsupported()),
                [] { return std::optional<std::string>(); }, gate);
        }
    }
    // Reached by element requests and by points with an owner; both need the element that
    // preparation stored, so cells that were never filled end here.
    if (!cells.scrollElement)
        throw ActionInputError::unsupported(ActionInputUnsupportedReason::missingElement());
    try {
        // Admission comes after the target checks and directly before the input, so a target that
        // fails them is never admitted.
        InputTargetLane::admit(gate);
        // A point has already selected its scroller, so the scroll bar search stays with that
        // owner; a named element may merely contain the scroller, so its descendants are searched.
        return actionInputDriver_->performScrollActions(
            *cells.scrollElement, request.direction, scrollUnitCount(request.amount),
            request.point ? ScrollBarSearchScope::selectedOwner : ScrollBarSearchScope::descendants);
    } catch (const ActionInputError& error) {
        // Only an unsupported action leads to the wheel. Any other error is passed on, so the
        // wheel never scrolls on top of an attempt that failed in another way.
        if (!error.is<ActionInputError::Unsupported>())
            throw;
        // Stays empty unless the target qualifies for the wheel, and an empty point rethrows the
        // original error. An element is aimed at by the centre of its recorded bounds: x 100 with
        // width 200 gives 200. A coordinate request keeps its own point.
        std::optional<platform::Point> wheelPoint;
        if (!request.point) {
            const auto& detected = cells.detectedTargetElement;
            if (detected && supportsWindowRoutedWheelTarget(*detected, detection.screenshotPath))
                wheelPoint = platform::Point{detected->bounds.midX(), detected->bounds.midY()};
        } else {
            const auto* owner =
                cells.preparedCoordinateTarget
                    ? cells.preparedCoordinateTarget->as<ScrollCoordinateTarget::SemanticOwner>()
                    : nullptr;
            if (owner != nullptr && scrollHasPixels(detection.screenshotPath) &&
                std::find(kScrollWheelOwnerRoles.begin(), kScrollWheelOwnerRoles.end(), owner->role) !=
                    kScrollWheelOwnerRoles.end())
                wheelPoint = *request.point;
        }
        if (!wheelPoint)
            throw;
        const auto& element = *cells.scrollElement;
        // The ticks at a snapshot element's point go only where the window's own hit test
        // answers that element: the first lands on it, each later one in what the first scrolled.
        std::optional<GlobalPointerHitProof> aim;
        // A coordinate request carries no aim, so its ticks go out without a hit test; its owner
        // was compared just before instead.
        if (!request.point) {
            aim = GlobalPointerHitProof::snapshotElement(detection.metadata.windowContext, false);
            // The live element and the recorded identity are added to the proof, so the hit test
            // can look for this very element. Where no proof could be made, the wheel goes on
            // without one.
            if (aim && cells.detectedTargetElement) {
                aim->control = element.element().underlyingElement;
                aim->identity.emplace(*cells.detectedTargetElement);
            }
        }
        return windowRoutedWheel(*wheelPoint, request, window, error, [&element] { return element.role(); },
                                 gate, aim);
    }
}

// Sends the ticks for both kinds of request. The fallback error is what the caller sees when the
// wheel cannot be used, so the reason the actions failed is kept.
UIInputExecutionResult::Action ScrollService::windowRoutedWheel(
    platform::Point at, const ScrollRequest& request, const UIAutomationTarget::ExactWindow& window,
    const ActionInputError& fallbackError, const std::function<std::optional<std::string>()>& role,
    InputTargetLane::Gate* gate, const std::optional<GlobalPointerHitProof>& aim) const {
    const auto& identity = window.identity();
    // A window identifier that does not fit 32 bits, such as 4294967296, narrows to an empty value
    // and takes the fallback error instead of addressing another window by a truncated number.
    const auto windowID = platform::narrow<std::uint32_t>(identity.windowID);
    if (!backgroundWheelCapability_(identity.ownerProcessIdentifier) || !windowID)
        throw fallbackError;
    // Left empty when there is no aim, and passed to the driver that way.
    std::function<void(std::int64_t)> beforeTick;
    if (aim) {
        // Derived before the first tick, since scrolling moves the content and the element itself
        // may no longer lie at the point. With an amount of 3, tick 0 is tested against the
        // element, ticks 1 and 2 against this proof.
        const GlobalPointerHitProof following = aim->followingWheel();
        const auto pid = identity.ownerProcessIdentifier;
        const auto start = identity.ownerProcessStartIdentity;
        beforeTick = [aim = *aim, following, at, pid, start](std::int64_t tick) {
            (void)BackgroundInputDriver::requireAimedAt(tick == 0 ? aim : following, at, pid, start);
        };
        // Nothing is sent toward an element that is not there now.
        beforeTick(0);
    }
    InputTargetLane::admit(gate);
    // The amount's magnitude becomes the tick count, and the owner's process, the window identity
    // and its bounds go along so the ticks are addressed to that window.
    auto outcome = windowRoutedPointerDriver_.scroll(at, request.direction, scrollUnitCount(request.amount),
                                                     identity.ownerProcessIdentifier, *windowID, identity,
                                                     window.bounds(), beforeTick);
    // The role is read only now, after the ticks, so this call to the application does not come
    // between the aim check and the input.
    return UIInputExecutionResult::Action(std::move(outcome), std::string(kScrollWheelActionName), at, role(),
                                          std::nullopt, std::nullopt);
}

bool ScrollService::supportsWindowRoutedWheelTarget(const DetectedElement& element,
                                                    const std::string& screenshotPath) {
    // Writing the size test as a negated comparison also turns away NaN, which a test for zero or
    // less would let through.
    if (!scrollHasPixels(screenshotPath) || !(element.bounds.width() > 0) || !(element.bounds.height() > 0) ||
        element.isOCRSemanticEvidence())
        return false;
    // The detected type group is enough by itself; other types need a role attribute from the
    // list. AXWebArea is lowercased to axwebarea and matches, AXButton does not, and an element
    // without a role is refused.
    if (platform::rawValue(element.type) == std::string_view("group"))
        return true;
    const auto role = element.attributes.find("role");
    if (role == element.attributes.end())
        return false;
    const auto lowered = platform::text::lowercased(role->second);
    return std::find(kScrollWheelElementRoles.begin(), kScrollWheelElementRoles.end(), lowered) !=
           kScrollWheelElementRoles.end();
}

// Decides from the process alone whether an application takes routed wheel input. Every doubt
// answers false: no reply, a hidden or ended application, a kind other than standard, or an
// executable that cannot be read.
bool ScrollService::standardBackgroundWheelCapability(std::int32_t pid) {
    // Whether it is hidden or has ended the application says itself: one bounded metadata read,
    // never made on the calling thread, which may hold the main actor. One that does not answer
    // in time takes no wheel input.
    const auto answered = DetachedApplicationMetadataCoordinator::answered(pid);
    if (!answered || answered->isHidden)
        return false;
    const auto application = platform::workspace::backend()->runningApplication(pid);
    if (!application)
        return false;
    const WindowRoutedApplicationClassifier classifier(*application);
    const auto& metadata = classifier.metadata;
    // Hidden is tested a second time because this metadata comes from a later read than the answer
    // above, and the state may have changed in between.
    if (metadata.isHidden || metadata.isTerminated ||
        classifier.kind() != WindowRoutedApplicationKind::standard)
        return false;
    if (!metadata.executableURL)
        return false;
    const auto prefix = classifier.executablePrefixReader(*metadata.executableURL);
    if (!prefix)
        return false;
    // Only the prefix that was read is searched, so a marker further into the executable does not
    // count.
    if (scrollBytesContain(*prefix, WindowRoutedApplicationClassifier::webKitImportMarker()))
        return true;
    // Safari has a marker of its own, accepted only together with its bundle identifier; another
    // application carrying that marker is not let in by it.
    return metadata.bundleIdentifier == kScrollSafariBundleIdentifier &&
           scrollBytesContain(*prefix, WindowRoutedApplicationClassifier::safariImportMarker());
}

} // namespace tovik::automation

#include <algorithm>
#include <cmath>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ActionInputError.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/AutomationElementResolver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResultSemantics.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementService.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

constexpr float kScrollTargetReadTimeout = 0.05F;
constexpr std::int64_t kScrollAncestryBudget = 32;

// Runs `read` with the element's messaging time-out at 50 ms, set back to the default on every
// path.
template <typename F> auto withScrollTargetTimeout(const platform::ax::ElementRef& element, F&& read) {
    const auto backend = platform::ax::backend();
    backend->setMessagingTimeout(element, kScrollTargetReadTimeout);
    const platform::ScopeExit reset([&] { backend->setMessagingTimeout(element, 0); });
    return read();
}

std::optional<std::uint32_t> scrollTargetWindowNumber(const platform::ax::Result<std::uint32_t>& read) {
    if (read.error != platform::ax::error::success || !read.value || *read.value == 0)
        return std::nullopt;
    return read.value;
}

bool isFiniteFrame(const platform::Rect& frame) {
    return std::isfinite(frame.origin.x) && std::isfinite(frame.origin.y) && std::isfinite(frame.size.width) &&
           std::isfinite(frame.size.height) && frame.size.width > 0 && frame.size.height > 0;
}

} // namespace

AXDescriptorReader::ReadResult SystemAutomationElementTreeReader::descriptor(const ulmark::Element& element) const {
    return AXDescriptorReader::describe(element.underlyingElement);
}

std::vector<ulmark::Element> SystemAutomationElementTreeReader::children(const ulmark::Element& element) const {
    return element.children(false).value_or(std::vector<ulmark::Element>{});
}

std::optional<std::int32_t> SystemAutomationElementTreeReader::processIdentifier(const ulmark::Element& element) const {
    return element.pid();
}

AutomationElementHitTestResult SystemAutomationElementTreeReader::hitTest(platform::Point at,
                                                                          std::int32_t processIdentifier) const {
    const auto root = platform::ax::backend()->createApplication(processIdentifier);
    const auto read = withScrollTargetTimeout(root, [&] {
        return platform::ax::backend()->copyElementAtPosition(root, static_cast<float>(at.x), static_cast<float>(at.y));
    });
    if (read.error != platform::ax::error::success)
        return AutomationElementHitTestResult::unavailable(read.error);
    if (!read.value)
        return AutomationElementHitTestResult::unavailable(platform::ax::error::failure);
    return AutomationElementHitTestResult::element(ulmark::Element(*read.value));
}

std::optional<std::uint32_t> SystemAutomationElementTreeReader::owningWindowID(const ulmark::Element& element) const {
    const auto backend = platform::ax::backend();
    const auto& ref = element.underlyingElement;
    if (const auto own = withScrollTargetTimeout(ref, [&] { return scrollTargetWindowNumber(backend->getWindow(ref)); }))
        return own;
    const auto window = withScrollTargetTimeout(ref, [&] { return backend->copyAttributeValue(ref, "AXWindow"); });
    if (window.error != platform::ax::error::success || !window.value || window.value->elementValue() == nullptr)
        return std::nullopt;
    const auto windowRef = *window.value->elementValue();
    return withScrollTargetTimeout(windowRef, [&] { return scrollTargetWindowNumber(backend->getWindow(windowRef)); });
}

bool SystemAutomationElementTreeReader::isScrollContainer(const ulmark::Element& element) const {
    if (element.isScrollable())
        return true;
    const auto role = element.role();
    if (role == "AXScrollBar" || role == "AXWebArea")
        return true;
    auto names = platform::ax::backend()->copyActionNames(element.underlyingElement);
    const auto actions = names.error == platform::ax::error::success && names.value
                             ? std::move(*names.value)
                             : element.supportedActions().value_or(std::vector<std::string>{});
    return std::any_of(actions.begin(), actions.end(), [](const std::string& name) {
        return name == "AXScrollUpByPage" || name == "AXScrollDownByPage" || name == "AXScrollLeftByPage" ||
               name == "AXScrollRightByPage";
    });
}

std::optional<ulmark::Element> SystemAutomationElementTreeReader::parent(const ulmark::Element& element) const {
    return element.parent();
}

ScrollCoordinateTarget AutomationElementResolver::resolveScrollTarget(platform::Point at,
                                                                      const UIAutomationTarget::ExactWindow& target) const {
    if (!std::isfinite(at.x) || !std::isfinite(at.y) || !target.bounds().contains(at))
        throw ActionInputError::unsupported(ActionInputUnsupportedReason::missingElement());
    const auto& window = target.identity();
    const auto pid = window.ownerProcessIdentifier;
    platform::checkCancellation();
    const auto hit = treeReader_->hitTest(at, pid);
    platform::checkCancellation();
    if (const auto* unavailable = hit.as<AutomationElementHitTestResult::Unavailable>()) {
        const auto code = unavailable->code;
        if (code == platform::ax::error::noValue || code == platform::ax::error::notImplemented)
            return ScrollCoordinateTarget::pixelOnly(ScrollCoordinateUnavailability::hitTestUnavailable(code));
        const bool denied = code == platform::ax::error::apiDisabled;
        const auto refusal = DesktopActionFailure::preDispatchRefusal(
            DesktopActionOutcome::Route::local,
            denied ? DesktopActionOutcome::RefusalReason::permissionDenied
                   : DesktopActionOutcome::RefusalReason::targetUnavailable,
            "Coordinate scroll could not complete its Accessibility hit test.",
            "Observe the exact target window before retrying coordinate scroll.",
            "AXUIElementCopyElementAtPosition at the application root failed with AX error " + std::to_string(code) + ".",
            denied ? StandardErrorCode::accessibilityPermissionDenied : StandardErrorCode::unknownError);
        throw refusal.attributed(UIAutomationActionResultSemantics::actionTargetReceipt(UIAutomationTarget::exactWindow(target)));
    }
    const auto stale = [](const char* message) { return TovikError::snapshotStale(message); };
    const auto expectedWindow = platform::narrow<std::uint32_t>(window.windowID);
    std::vector<ulmark::Element> seen;
    auto current = hit.as<AutomationElementHitTestResult::HitElement>()->element;
    for (std::int64_t step = 1;; ++step) {
        platform::checkCancellation();
        const auto& ref = current.underlyingElement;
        const bool cycle = std::find(seen.begin(), seen.end(), current) != seen.end();
        if (cycle || treeReader_->processIdentifier(current) != pid || !expectedWindow ||
            treeReader_->owningWindowID(current) != expectedWindow)
            throw stale("Coordinate scroll could not verify the hit's exact-window ancestry");
        seen.push_back(current);
        const auto read = withScrollTargetTimeout(ref, [&] { return treeReader_->descriptor(current); });
        const auto* found = read.as<AXDescriptorReader::ReadResult::Descriptor>();
        if (found == nullptr)
            throw stale("Coordinate scroll could not verify the hit's exact-window ancestry");
        const auto& descriptor = found->descriptor;
        if (withScrollTargetTimeout(ref, [&] { return treeReader_->isScrollContainer(current); })) {
            if (!isFiniteFrame(descriptor.frame) || !descriptor.frame.contains(at))
                throw stale("The owning scroller no longer contains the requested point");
            return ScrollCoordinateTarget::semanticOwner(AutomationElement(current), descriptor.role, descriptor.frame);
        }
        if (descriptor.role == "AXWindow") {
            if (platform::exactlyEqualBounds(descriptor.frame, target.bounds()))
                return ScrollCoordinateTarget::pixelOnly(ScrollCoordinateUnavailability::noSemanticOwner());
            throw stale("The exact window changed during coordinate scroll resolution");
        }
        auto parent = withScrollTargetTimeout(ref, [&] { return treeReader_->parent(current); });
        if (!parent)
            throw stale("Coordinate scroll ancestry ended before its exact window");
        if (step >= kScrollAncestryBudget)
            throw stale("Coordinate scroll ancestry exceeded its bounded traversal");
        current = std::move(*parent);
    }
}

} // namespace tovik::automation

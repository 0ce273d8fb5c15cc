#include "TovikAutomationKit/TypingAndInputDrivers/GlobalPointerHitProof.hpp"

#include "Platform/Core/Checked.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "TovikAutomationKit/TypingAndInputDrivers/BackgroundInputDriver.hpp"
#include "TovikAutomationKit/TypingAndInputDrivers/InputReceiverNames.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {

namespace {

// How far up from the element hit the control is looked for.
constexpr std::int64_t kPointerHitAncestorLimit = 64;

} // namespace

std::optional<std::string> GlobalPointerHitProof::coveredAt(platform::Point at) const {
    const std::string where = InputReceiverNames::point(at);
    const auto hit = ulmark::Element::elementAtPoint(at, 0);
    if (!hit)
        return "No element answers the hit test at " + where + ".";
    const auto owner = hit->pid();
    if (!owner || *owner != processIdentifier)
        return "An element of " +
               (owner ? InputReceiverNames::application(*owner) : std::string("an unknown process")) +
               " lies at " + where + ".";
    if (windowID && !liesInWindow(hit->underlyingElement, *windowID))
        return "An element of another window of " + InputReceiverNames::application(processIdentifier) +
               " lies at " + where + ".";
    if (!control || liesIn(hit->underlyingElement, *control))
        return std::nullopt;
    return "An element outside the target of " + InputReceiverNames::application(processIdentifier) +
           " lies at " + where + ".";
}

std::optional<GlobalPointerHitProof>
GlobalPointerHitProof::snapshotElement(const std::optional<WindowContext>& context, bool inMenuBar) {
    if (!context || !context->applicationProcessId)
        return std::nullopt;
    GlobalPointerHitProof aim{*context->applicationProcessId, std::nullopt, std::nullopt};
    if (context->windowID && !inMenuBar)
        aim.windowID = platform::narrow<std::uint32_t>(*context->windowID);
    return aim;
}

bool GlobalPointerHitProof::liesInWindow(const platform::ax::ElementRef& element, std::uint32_t windowID) {
    if (BackgroundInputDriver::windowOfElement(element) == windowID)
        return true;
    // A sheet is a window of its own that hangs in its window's tree.
    std::optional<ulmark::Element> current = ulmark::Element(element).parent();
    for (std::int64_t depth = 0; current && depth <= kPointerHitAncestorLimit; ++depth) {
        const auto number = platform::ax::backend()->getWindow(current->underlyingElement);
        if (number.error == platform::ax::error::success && number.value == windowID)
            return true;
        current = current->parent();
    }
    return false;
}

bool GlobalPointerHitProof::liesIn(const platform::ax::ElementRef& element,
                                   const platform::ax::ElementRef& container) {
    std::optional<ulmark::Element> current = ulmark::Element(element);
    for (std::int64_t depth = 0; current && depth <= kPointerHitAncestorLimit; ++depth) {
        if (current->underlyingElement == container)
            return true;
        current = current->parent();
    }
    return false;
}

} // namespace tovik::automation

#include "TovikAutomationKit/InputDrivers/GlobalPointerHitProof.hpp"

#include <mutex>
#include <utility>

#include "Platform/Core/Checked.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXDescriptorReader.hpp"
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver.hpp"
#include "TovikAutomationKit/InputDrivers/InputReceiverNames.hpp"
#include "TovikAutomationKit/InputDrivers/InputTargetLane.hpp"
#include "Ulmark/AccessibilityElementCore/Element+AncestorWalk.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {

namespace {

// One pointer input's aim as its events pin it (see `eachEvent`), shared by the reads of its
// proof, which run one at a time on a lane while the caller waits.
struct PointerAimPin {
    std::mutex mutex;
    GlobalPointerHitProof aim;
    bool pinned = false;
    // A bare point where no element answered: it stays aimed at nothing.
    bool atNothing = false;
    bool pinsElement = true;
    std::shared_ptr<std::optional<platform::ax::ElementRef>> landedOn;
    std::shared_ptr<std::optional<GlobalPointerHitProof::Miss>> missed;
};

std::optional<GlobalPointerHitProof::Miss> pinnedMissAt(PointerAimPin& pin, platform::Point at) {
    std::optional<platform::ax::ElementRef> hit;
    if (const auto element = ulmark::Element::elementAtPoint(at, 0))
        hit = element->underlyingElement;
    if (pin.pinned) {
        if (!pin.atNothing)
            return pin.aim.missedBy(hit, at);
        if (!hit)
            return std::nullopt;
        return GlobalPointerHitProof::Miss{"An element of " + InputReceiverNames::application(hit->pid()) +
                                               " now lies at " + InputReceiverNames::point(at) + ".",
                                           false};
    }
    if (pin.aim.processIdentifier == 0) {
        if (hit) {
            pin.aim.processIdentifier = hit->pid();
            pin.aim.windowID = BackgroundInputDriver::windowOfElement(*hit);
        }
        pin.atNothing = !hit;
    } else if (auto missed = pin.aim.missedBy(hit, at)) {
        return missed;
    }
    pin.pinned = true;
    if (hit && !pin.aim.control && pin.pinsElement)
        pin.aim.control = hit;
    if (pin.landedOn)
        *pin.landedOn = hit;
    return std::nullopt;
}

std::optional<std::string> pinnedFindingAt(PointerAimPin& pin, platform::Point at) {
    auto missed = pinnedMissAt(pin, at);
    if (!missed)
        return std::nullopt;
    if (pin.missed)
        *pin.missed = missed;
    return std::move(missed->words);
}

} // namespace

platform::cg::InputGate::Proof
GlobalPointerHitProof::eachEvent(const std::string& action,
                                 std::shared_ptr<std::optional<platform::ax::ElementRef>> landedOn,
                                 bool pinsElement, std::shared_ptr<std::optional<Miss>> missed) const {
    auto pin = std::make_shared<PointerAimPin>();
    pin->aim = *this;
    pin->pinsElement = pinsElement;
    pin->landedOn = std::move(landedOn);
    pin->missed = std::move(missed);
    return [pin, action](const platform::cg::Event& next) -> std::optional<std::string> {
        const platform::Point at = next.location();
        std::int32_t lane = 0;
        {
            const std::lock_guard lock(pin->mutex);
            lane = pin->aim.processIdentifier;
        }
        if (lane == 0)
            if (const auto frontmost = platform::workspace::backend()->frontmostApplication())
                lane = frontmost->processIdentifier();
        const auto find = [pin, at] {
            const std::lock_guard lock(pin->mutex);
            return pinnedFindingAt(*pin, at);
        };
        if (lane == 0)
            return find();
        return InputTargetLane::run(lane, std::nullopt, action,
                                    [find](InputTargetLane::Gate&) { return find(); });
    };
}

std::optional<std::string> GlobalPointerHitProof::coveredAt(platform::Point at) const {
    const auto hit = ulmark::Element::elementAtPoint(at, 0);
    return coveredBy(hit ? std::optional(hit->underlyingElement) : std::nullopt, at);
}

std::optional<std::string>
GlobalPointerHitProof::coveredBy(const std::optional<platform::ax::ElementRef>& hit,
                                 platform::Point at) const {
    auto miss = missedBy(hit, at);
    if (!miss)
        return std::nullopt;
    return std::move(miss->words);
}

std::optional<GlobalPointerHitProof::Miss>
GlobalPointerHitProof::missedBy(const std::optional<platform::ax::ElementRef>& hit,
                                platform::Point at) const {
    const std::string where = InputReceiverNames::point(at);
    if (!hit)
        return Miss{"No element answers the hit test at " + where + ".", false};
    const std::int32_t owner = hit->pid();
    if (owner == 0 || owner != processIdentifier)
        return Miss{
            "An element of " +
                (owner != 0 ? InputReceiverNames::application(owner) : std::string("an unknown process")) +
                " lies at " + where + ".",
            false};
    if (windowID && !liesInWindow(*hit, *windowID))
        return Miss{"An element of another window of " + InputReceiverNames::application(processIdentifier) +
                        " lies at " + where + ".",
                    false};
    const bool outsideControl = control && !liesIn(*hit, *control);
    if (!identity) {
        if (!outsideControl)
            return std::nullopt;
        return Miss{"An element outside the target of " + InputReceiverNames::application(processIdentifier) +
                        " lies at " + where + ".",
                    false};
    }
    // Of the snapshot's application and window, at the element's place: it must be the element
    // the snapshot named, or lie inside it.
    if (!outsideControl && aimedElement(*hit))
        return std::nullopt;
    const auto read = AXDescriptorReader::describe(*hit);
    const auto* described = read.as<AXDescriptorReader::ReadResult::Descriptor>();
    return Miss{
        (described ? SnapshotElementIdentity::described(described->descriptor) : std::string("An element")) +
            " lies at " + where + ", where the snapshot saw " + identity->description() + ".",
        true};
}

std::optional<platform::ax::ElementRef>
GlobalPointerHitProof::aimedElement(const platform::ax::ElementRef& hit) const {
    if (!identity)
        return hit;
    std::optional<platform::ax::ElementRef> aimed;
    ulmark::walkAncestors(ulmark::Element(hit),
                          [&](const ulmark::Element& current) -> std::optional<ulmark::Element> {
                              if (identity->agreesWith(current.underlyingElement)) {
                                  aimed = current.underlyingElement;
                                  return std::nullopt;
                              }
                              return current.parent();
                          });
    return aimed;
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
    bool inWindow = false;
    ulmark::walkAncestors(ulmark::Element(element).parent(),
                          [&](const ulmark::Element& current) -> std::optional<ulmark::Element> {
                              const auto number = platform::ax::backend()->getWindow(current.underlyingElement);
                              inWindow = number.error == platform::ax::error::success && number.value == windowID;
                              if (inWindow)
                                  return std::nullopt;
                              return current.parent();
                          });
    return inWindow;
}

bool GlobalPointerHitProof::liesIn(const platform::ax::ElementRef& element,
                                   const platform::ax::ElementRef& container) {
    return ulmark::Element(element).isOrLiesIn(container);
}

} // namespace tovik::automation

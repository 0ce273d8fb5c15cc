#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"

#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementReceiptError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace json = platform::json;

namespace {

const std::string kDifferentGenerations =
    "Process and exact-window receipts refer to different process generations";
const std::string kIdentifiersDoNotMatch =
    "Exact-window identifiers do not match the capture-time process-generation receipt";
const std::string kNoProcessGeneration = "Background keyboard delivery requires a process-generation receipt";

TovikError invalidTarget(const std::string& reason) {
    return TovikError::invalidInput("target", reason);
}

} // namespace

// MARK: Process

UIAutomationTarget::Process::Process(std::int32_t processIdentifier,
                                     std::optional<ApplicationProcessIdentity> identity)
    : processIdentifier_(processIdentifier), identity_(identity) {
    if (identity_ && identity_->processIdentifier != processIdentifier_)
        throw TovikError::invalidInput("Target PID does not match its process-generation receipt");
}

void UIAutomationTarget::Process::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("processIdentifier", processIdentifier_);
    object.encodeIfPresent("identity", identity_);
}

UIAutomationTarget::Process UIAutomationTarget::Process::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    const auto processIdentifier = object.decode<std::int32_t>("processIdentifier");
    return Process(Unchecked{}, processIdentifier,
                   object.decodeIfPresent<ApplicationProcessIdentity>("identity"));
}

// MARK: ExactWindow

UIAutomationTarget::ExactWindow::ExactWindow(WindowMutationIdentity identity, platform::Rect bounds,
                                             std::optional<FocusedElementIdentity> focusedElement)
    : ExactWindow(Unchecked{}, std::move(identity), bounds, std::move(focusedElement)) {
    if (identity_.capturedBounds && !(*identity_.capturedBounds == bounds_))
        throw TovikError::snapshotStale(
            "Exact-window receipt bounds do not match the captured window identity");
    if (!focusedElement_)
        return;
    const std::optional<FocusedElementFault> fault =
        focusedElementFault(identity_, bounds_, *focusedElement_);
    if (!fault)
        return;
    switch (*fault) {
    case FocusedElementFault::foreignWindow:
        throw invalidTarget("Focused-element receipt does not belong to the exact target window");
    case FocusedElementFault::missingRole:
        throw invalidTarget("Focused-element receipt has no accessibility role");
    case FocusedElementFault::emptyFrame:
        throw invalidTarget(*FocusedElementReceiptError::missingElementFrame().errorDescription());
    case FocusedElementFault::outsideWindow:
        throw invalidTarget(*FocusedElementReceiptError::elementOutsideWindow().errorDescription());
    }
}

namespace {

const WindowMutationIdentity& checkedIdentity(std::int32_t processIdentifier, std::int64_t windowID,
                                              const WindowMutationIdentity& identity) {
    if (processIdentifier != identity.ownerProcessIdentifier || windowID != identity.windowID)
        throw TovikError::snapshotStale(kIdentifiersDoNotMatch);
    return identity;
}

const WindowMutationIdentity& listedIdentity(const ServiceWindowInfo& window) {
    if (!window.mutationIdentity)
        throw invalidTarget("The selected window has no process-generation receipt; capture fresh UI state");
    if (window.mutationIdentity->windowID != window.windowID)
        throw TovikError::snapshotStale(kIdentifiersDoNotMatch);
    return *window.mutationIdentity;
}

} // namespace

UIAutomationTarget::ExactWindow::ExactWindow(std::int32_t processIdentifier, std::int64_t windowID,
                                             WindowMutationIdentity identity, platform::Rect bounds,
                                             std::optional<FocusedElementIdentity> focusedElement)
    : ExactWindow(checkedIdentity(processIdentifier, windowID, identity), bounds, std::move(focusedElement)) {
}

UIAutomationTarget::ExactWindow::ExactWindow(const ServiceWindowInfo& window,
                                             std::optional<FocusedElementIdentity> focusedElement)
    : ExactWindow(listedIdentity(window), window.bounds, std::move(focusedElement)) {}

std::optional<ExactWindowKeyboardTarget> UIAutomationTarget::ExactWindow::keyboardTarget() const {
    if (!focusedElement_)
        return std::nullopt;
    return ExactWindowKeyboardTarget{identity_, bounds_, *focusedElement_};
}

std::optional<UIAutomationTarget::ExactWindow::FocusedElementFault>
UIAutomationTarget::ExactWindow::focusedElementFault(const WindowMutationIdentity& identity,
                                                     const platform::Rect& bounds,
                                                     const FocusedElementIdentity& element) {
    if (element.processIdentifier != identity.ownerProcessIdentifier || element.windowID != identity.windowID)
        return FocusedElementFault::foreignWindow;
    // Trimmed only to judge emptiness; the role is kept as the receipt carries it.
    if (platform::text::trimmingWhitespacesAndNewlines(element.role).empty())
        return FocusedElementFault::missingRole;
    if (element.frame.isEmpty())
        return FocusedElementFault::emptyFrame;
    if (!bounds.contains(platform::Point{element.frame.midX(), element.frame.midY()}))
        return FocusedElementFault::outsideWindow;
    return std::nullopt;
}

bool operator==(const UIAutomationTarget::ExactWindow& a, const UIAutomationTarget::ExactWindow& b) {
    return a.identity_.hasSameStableReceipt(b.identity_) && a.bounds_ == b.bounds_ &&
           a.focusedElement_ == b.focusedElement_;
}

void UIAutomationTarget::ExactWindow::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("identity", identity_);
    object.encode("bounds", bounds_);
    object.encodeIfPresent("focusedElement", focusedElement_);
}

UIAutomationTarget::ExactWindow UIAutomationTarget::ExactWindow::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    auto identity = object.decode<WindowMutationIdentity>("identity");
    const auto bounds = object.decode<platform::Rect>("bounds");
    return ExactWindow(Unchecked{}, std::move(identity), bounds,
                       object.decodeIfPresent<FocusedElementIdentity>("focusedElement"));
}

// MARK: UIAutomationTarget

std::optional<std::int32_t> UIAutomationTarget::processIdentifier() const {
    return visit(platform::Overloaded{
        [](const Process& process) -> std::optional<std::int32_t> { return process.processIdentifier(); },
        [](const ExactWindow& window) -> std::optional<std::int32_t> {
            return window.identity().ownerProcessIdentifier;
        },
        [](const Foreground&) -> std::optional<std::int32_t> { return std::nullopt; },
    });
}

std::optional<ApplicationProcessIdentity> UIAutomationTarget::processIdentity() const {
    return visit(platform::Overloaded{
        [](const Process& process) { return process.identity(); },
        [](const ExactWindow& window) -> std::optional<ApplicationProcessIdentity> {
            return window.identity().processIdentity();
        },
        [](const Foreground&) -> std::optional<ApplicationProcessIdentity> { return std::nullopt; },
    });
}

std::optional<UIAutomationTarget::ExactWindow> UIAutomationTarget::exactWindow() const {
    if (const ExactWindow* window = as<ExactWindow>())
        return *window;
    return std::nullopt;
}

UIAutomationTarget UIAutomationTarget::refined(const ExactWindow& exact) const {
    if (is<Foreground>())
        return exactWindow(exact);
    const WindowMutationIdentity& narrowed = exact.identity();
    if (processIdentifier() != narrowed.ownerProcessIdentifier)
        throw TovikError::snapshotStale(kDifferentGenerations);
    if (const Process* process = as<Process>()) {
        if (process->identity() && *process->identity() != narrowed.processIdentity())
            throw TovikError::snapshotStale(kDifferentGenerations);
        return exactWindow(exact);
    }
    const ExactWindow& current = *as<ExactWindow>();
    if (current.identity().ownerProcessStartIdentity != narrowed.ownerProcessStartIdentity)
        throw TovikError::snapshotStale(kDifferentGenerations);
    if (!(current == exact))
        throw TovikError::snapshotStale("Exact-window receipts refer to different window identities");
    return exactWindow(exact);
}

UIAutomationTarget UIAutomationTarget::backgroundKeyboard(const Process& process,
                                                          const ExactWindow& exactWindow) {
    if (!process.identity())
        throw invalidTarget(kNoProcessGeneration);
    const ApplicationProcessIdentity& identity = *process.identity();
    if (process.processIdentifier() == identity.processIdentifier &&
        identity == exactWindow.identity().processIdentity())
        return UIAutomationTarget::exactWindow(exactWindow);
    throw TovikError::snapshotStale(kDifferentGenerations);
}

UIAutomationTarget UIAutomationTarget::backgroundKeyboard(const Process& process,
                                                          const std::vector<ExactWindow>& eligibleWindows,
                                                          bool requiresExplicitExactWindow) {
    if (!process.identity())
        throw invalidTarget(kNoProcessGeneration);
    if (requiresExplicitExactWindow)
        throw invalidTarget(
            "Background raw key presses require an explicit exact-window or snapshot receipt");
    // Every listed window is checked, so one foreign window refuses the call even beside a proper one.
    for (const ExactWindow& window : eligibleWindows) {
        if (window.identity().processIdentity() != *process.identity())
            throw TovikError::snapshotStale(
                "Eligible keyboard windows do not belong to the selected process generation");
    }
    // The same window listed with other observed bounds or focus counts once (first copy wins).
    std::vector<const ExactWindow*> distinct;
    for (const ExactWindow& window : eligibleWindows) {
        bool seen = false;
        for (const ExactWindow* kept : distinct)
            seen = seen || kept->identity().hasSameStableReceipt(window.identity());
        if (!seen)
            distinct.push_back(&window);
    }
    if (distinct.empty())
        return UIAutomationTarget::process(process);
    if (distinct.size() == 1)
        return backgroundKeyboard(process, *distinct.front());
    throw invalidTarget(
        "The selected process has multiple eligible windows; add a window selector or fresh snapshot");
}

UIAutomationTarget UIAutomationTarget::pinningFocusedElement(const FocusedElementIdentity& element) const {
    const ExactWindow* window = as<ExactWindow>();
    if (window == nullptr)
        throw invalidTarget("Focused-element keyboard pinning requires an exact-window receipt");
    return exactWindow(ExactWindow(window->identity(), window->bounds(), element));
}

} // namespace tovik::automation

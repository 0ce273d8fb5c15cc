#include "TovikAutomationKit/AccessibilityReading/DetachedExactWindowFocusReader.hpp"

#include <algorithm>
#include <deque>

#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopOperationDeadline.hpp"
#include "TovikAutomationKit/AccessibilityReading/WindowReadLane.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementReceiptResolver.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation::DetachedExactWindowFocusReader {

namespace {

namespace code = platform::ax::error;
using platform::Value;
using platform::ax::ElementRef;
using Error = FocusedElementReceiptError;
using Stage = Error::WindowObservationStage;

constexpr float kMessageCap = 0.05f;
constexpr std::size_t kVisitLimit = 4096;
// The bound of a search or a value read made on the application's lane for a caller on the main
// actor; the operation's own deadline ends it sooner.
constexpr double kSearchLaneSeconds = 10.0;

void cap(const ElementRef& element) {
    platform::ax::backend()->setMessagingTimeout(element, kMessageCap);
}

std::optional<platform::Rect> readFrame(const ElementRef& element) {
    const auto origin = AXDescriptorReader::cgPointValue(attribute("AXPosition", element, std::nullopt));
    const auto size = AXDescriptorReader::cgSizeValue(attribute("AXSize", element, std::nullopt));
    if (!origin || !size)
        return std::nullopt;
    return platform::Rect(*origin, *size);
}

std::optional<std::string> readText(std::string_view name, const ElementRef& element) {
    return AXDescriptorReader::stringValue(attribute(name, element, std::nullopt));
}

std::optional<Error> validationError(const FocusedElementIdentity& observed, const FocusedElementIdentity& expected,
                                     KeyboardFocusValidationPhase phase) {
    try {
        FocusedElementReceiptResolver::validate(observed, expected, phase);
        return std::nullopt;
    } catch (const Error& error) {
        return error;
    }
}

// How far up from the application's focused element the element that shows the receipt may lie
// (a field editor inside its field).
constexpr int kFocusedElementDepth = 8;

// A control may go on saying it is focused after its application moved the focus on, and a key
// goes where the application's focus is: the element found must be the one the application names
// as focused, or hold it. An application that names none says nothing against the element.
std::optional<Error> focusElsewhereInTheApplication(const ElementRef& element, std::int32_t processIdentifier) {
    const ElementRef application = platform::ax::backend()->createApplication(processIdentifier);
    cap(application);
    const auto named = attributeRead("AXFocusedUIElement", application, std::nullopt);
    if (!named || named->error != code::success || !named->value || !named->value->elementValue())
        return std::nullopt;
    ElementRef focused = *named->value->elementValue();
    for (int depth = 0; depth < kFocusedElementDepth; ++depth) {
        if (focused == element)
            return std::nullopt;
        cap(focused);
        const auto parent = attributeRead("AXParent", focused, std::nullopt);
        if (!parent || parent->error != code::success || !parent->value || !parent->value->elementValue())
            break;
        focused = *parent->value->elementValue();
    }
    return Error::focusNotConfirmed();
}

// The focus check of a value read: the element's own time-out at 50 ms around it.
std::optional<Error> confirmFocus(const ElementRef& element, std::int32_t processIdentifier) {
    cap(element);
    const auto focused = boolAttribute("AXFocused", element);
    platform::ax::backend()->setMessagingTimeout(element, 0);
    if (!focused)
        return Error::focusedAttributeUnreadable();
    if (!*focused)
        return Error::focusNotConfirmed();
    return focusElsewhereInTheApplication(element, processIdentifier);
}

std::optional<Error> checkValueSnapshot(const ExactWindowFocusSnapshot& snapshot,
                                        const FocusedElementIdentity& expected, KeyboardFocusValidationPhase phase) {
    try {
        validateValueSnapshot(snapshot, expected, phase);
        return std::nullopt;
    } catch (const Error& error) {
        return error;
    } catch (const platform::Error&) {
        return Error::focusNotConfirmed();
    }
}

} // namespace

WindowNumberCall platformWindowNumberCall() {
    return [](const ElementRef& element) { return platform::ax::backend()->getWindow(element); };
}

std::variant<std::int64_t, Error> windowIdentifier(const ElementRef& element, Stage stage,
                                                   const WindowNumberCall& windowNumberCall) {
    const auto read = windowNumberCall(element);
    if (read.error != code::success)
        return Error::windowObservationFailed(stage, read.error);
    if (!read.value || *read.value == 0)
        return Error::windowObservationFailed(stage, std::nullopt);
    return std::int64_t{*read.value};
}

std::variant<ElementRef, Error> targetWindow(std::int64_t windowID, const std::optional<SingleAttributeRead>& windows,
                                             const WindowNumberCall& windowNumberCall) {
    if (!windows)
        return Error::windowObservationFailed(Stage::inventory, std::nullopt);
    if (windows->error != code::success)
        return Error::windowObservationFailed(Stage::inventory, windows->error);
    const Value::Array* list = windows->value ? windows->value->arrayValue() : nullptr;
    if (list == nullptr || std::any_of(list->begin(), list->end(), [](const Value& v) { return !v.elementValue(); }))
        return Error::windowObservationFailed(Stage::inventory, std::nullopt);
    std::optional<Error> firstFailure;
    for (const Value& item : *list) {
        const ElementRef& window = *item.elementValue();
        cap(window);
        const auto number = windowIdentifier(window, Stage::inventoryWindowID, windowNumberCall);
        if (const auto* found = std::get_if<std::int64_t>(&number)) {
            if (*found == windowID)
                return window;
        } else if (!firstFailure) {
            firstFailure = std::get<Error>(number);
        }
    }
    return firstFailure.value_or(Error::windowNotFound());
}

std::optional<Error> validateOwningWindow(const std::optional<SingleAttributeRead>& window, std::int64_t windowID,
                                          const WindowNumberCall& windowNumberCall) {
    if (!window)
        return Error::windowObservationFailed(Stage::owningWindow, std::nullopt);
    if (window->error != code::success)
        return Error::windowObservationFailed(Stage::owningWindow, window->error);
    if (!window->value || window->value->elementValue() == nullptr)
        return Error::windowObservationFailed(Stage::owningWindow, std::nullopt);
    const auto number = windowIdentifier(*window->value->elementValue(), Stage::owningWindowID, windowNumberCall);
    if (const auto* error = std::get_if<Error>(&number))
        return *error;
    if (std::get<std::int64_t>(number) != windowID)
        return Error::windowMismatch();
    return std::nullopt;
}

std::optional<std::size_t> selectContinuationReceiver(const std::vector<platform::Rect>& frames,
                                                      const std::vector<bool>& focused,
                                                      const platform::Rect& expectedFrame) {
    if (frames.size() != focused.size() || frames.empty())
        return std::nullopt;
    if (frames.size() == 1)
        return 0;
    const auto byFrame = std::count(frames.begin(), frames.end(), expectedFrame);
    if (byFrame == 1)
        return static_cast<std::size_t>(std::find(frames.begin(), frames.end(), expectedFrame) - frames.begin());
    if (std::count(focused.begin(), focused.end(), true) == 1)
        return static_cast<std::size_t>(std::find(focused.begin(), focused.end(), true) - focused.begin());
    return std::nullopt;
}

void validateValueSnapshot(const ExactWindowFocusSnapshot& snapshot, const FocusedElementIdentity& expected,
                           KeyboardFocusValidationPhase phase) {
    if (!snapshot.windowID)
        throw Error::missingWindowIdentifier();
    if (!snapshot.role)
        throw Error::roleMismatch();
    if (snapshot.frame.isEmpty())
        throw Error::missingElementFrame();
    if (!snapshot.nativeElement)
        throw Error::focusNotConfirmed();
    FocusedElementReceiptResolver::validate(
        FocusedElementIdentity{snapshot.processIdentifier, *snapshot.windowID, *snapshot.role, snapshot.title,
                               snapshot.identifier, snapshot.frame},
        expected, phase);
}

FocusResolution read(const FocusedElementIdentity& expected, KeyboardFocusValidationPhase phase) {
    // The operation's deadline is the request's own, in real time.
    return read(expected, phase, platform::StateWaitClock::shared());
}

namespace {

FocusResolution searchHere(const FocusedElementIdentity& expected, KeyboardFocusValidationPhase phase,
                           const std::shared_ptr<const ElementDetectionClock>& clock) {
    // A walk of up to 4096 elements, each message capped at 50 ms, could otherwise outlast by
    // far the operation it proves the focus for.
    const std::optional<platform::Deadline> deadline = desktopOperationDeadline().get();
    const auto checkDeadline = [&] {
        if (deadline && deadline->hasPassed(clock->now()))
            throw TovikError::timeout(
                "the focused element of the exact target window was still being searched for "
                "when the desktop operation's deadline passed");
    };
    checkDeadline();
    const auto ax = platform::ax::backend();
    const WindowNumberCall windowNumberCall = platformWindowNumberCall();
    const ElementRef application = ax->createApplication(expected.processIdentifier);
    cap(application);
    const auto target = targetWindow(expected.windowID, attributeRead("AXWindows", application, std::nullopt),
                                     windowNumberCall);
    if (const auto* error = std::get_if<Error>(&target))
        return *error;
    const ElementRef& window = std::get<ElementRef>(target);

    struct Validated {
        ElementRef element;
        platform::Rect frame;
    };
    std::vector<Validated> validated;
    std::size_t candidates = 0;
    std::deque<ElementRef> queue = {window};
    std::vector<ElementRef> visited;
    while (!queue.empty() && visited.size() < kVisitLimit) {
        checkDeadline();
        const ElementRef element = queue.front();
        queue.pop_front();
        if (std::find(visited.begin(), visited.end(), element) != visited.end())
            continue;
        visited.push_back(element);
        cap(element);
        if (readText("AXRole", element) == expected.role) {
            const auto frame = readFrame(element);
            const bool candidate = phase == KeyboardFocusValidationPhase::continuation ||
                                   (frame && *frame == expected.frame);
            if (candidate) {
                ++candidates;
                const FocusedElementIdentity identity{expected.processIdentifier, expected.windowID, expected.role,
                                                      readText("AXTitle", element), readText("AXIdentifier", element),
                                                      frame.value_or(platform::Rect())};
                if (!validationError(identity, expected, phase))
                    validated.push_back({element, identity.frame});
            }
        }
        for (ElementRef& child : elementArrayAttribute("AXChildren", element))
            queue.push_back(std::move(child));
    }
    if (candidates == 0)
        return Error::frameMismatch();
    if (validated.empty())
        return expected.identifier && !expected.identifier->empty() ? Error::identifierMismatch()
                                                                    : Error::titleMismatch();

    std::size_t chosen = 0;
    if (phase == KeyboardFocusValidationPhase::continuation && validated.size() > 1) {
        std::vector<platform::Rect> frames;
        std::vector<bool> flags;
        for (const Validated& entry : validated) {
            frames.push_back(entry.frame);
            const auto read = ax->copyAttributeValue(entry.element, "AXFocused");
            flags.push_back(read.error == code::success && focusedAttributeValue(read.value).value_or(false));
        }
        const auto index = selectContinuationReceiver(frames, flags, expected.frame);
        if (!index)
            return Error::multipleFocusedElements();
        chosen = *index;
    } else if (validated.size() > 1) {
        return Error::multipleFocusedElements();
    }
    const ElementRef element = validated[chosen].element;

    const auto focused = boolAttribute("AXFocused", element);
    if (!focused)
        return Error::focusedAttributeUnreadable();
    if (!*focused)
        return Error::focusNotConfirmed();
    if (auto error = focusElsewhereInTheApplication(element, expected.processIdentifier))
        return *error;
    const auto pid = ax->getPid(element);
    if (pid.error != code::success || pid.value != expected.processIdentifier)
        return Error::processMismatch();
    const auto owningWindow = element == window ? std::optional(SingleAttributeRead{code::success, Value::element(window)})
                                                : attributeRead("AXWindow", element, std::nullopt);
    if (auto error = validateOwningWindow(owningWindow, expected.windowID, windowNumberCall))
        return *error;
    const auto frame = readFrame(element);
    if (!frame || frame->isEmpty())
        return Error::missingElementFrame();
    const auto subrole = subroleObservation(attributeRead("AXSubrole", element, std::nullopt));

    ExactWindowFocusSnapshot snapshot;
    snapshot.processIdentifier = expected.processIdentifier;
    snapshot.windowID = expected.windowID;
    snapshot.frame = *frame;
    snapshot.role = expected.role;
    snapshot.subrole = subrole.value;
    snapshot.subroleIsReadable = subrole.isReadable;
    snapshot.title = readText("AXTitle", element);
    snapshot.identifier = readText("AXIdentifier", element);
    snapshot.nativeElement = RetainedFocusElement{element};
    return snapshot;
}

FocusResolution valueHere(const FocusedElementIdentity& expected,
                          const std::optional<RetainedFocusElement>& retainedElement) {
    std::optional<ExactWindowFocusSnapshot> first;
    if (retainedElement) {
        first = read(retainedElement->element, expected.processIdentifier, std::nullopt);
        if (!first)
            return Error::processMismatch();
    } else {
        auto resolved = read(expected, KeyboardFocusValidationPhase::initial);
        if (auto* error = std::get_if<Error>(&resolved))
            return std::move(*error);
        first = std::move(std::get<ExactWindowFocusSnapshot>(resolved));
    }
    const auto phase =
        retainedElement ? KeyboardFocusValidationPhase::continuation : KeyboardFocusValidationPhase::initial;
    if (!first->nativeElement)
        return Error::focusNotConfirmed();
    if (auto error = checkValueSnapshot(*first, expected, phase))
        return *error;
    const ElementRef element = first->nativeElement->element;
    if (auto error = confirmFocus(element, expected.processIdentifier))
        return *error;
    std::optional<std::string> value;
    if (allowsValueRead(*first)) {
        cap(element);
        value = readText("AXValue", element);
        platform::ax::backend()->setMessagingTimeout(element, 0);
    }
    auto second = read(element, expected.processIdentifier, std::nullopt);
    if (!second)
        return Error::processMismatch();
    if (auto error = checkValueSnapshot(*second, expected, phase))
        return *error;
    if (!second->nativeElement || second->nativeElement != first->nativeElement)
        return Error::focusNotConfirmed();
    if (auto error = confirmFocus(element, expected.processIdentifier))
        return *error;
    second->value = allowsValueRead(*second) ? value : std::nullopt;
    return std::move(*second);
}

} // namespace

// Asked on the main actor, the search and the value reads run on the application's lane, the
// main actor free meanwhile, and end with a time-out naming the application when it keeps them
// waiting past their bound.
FocusResolution read(const FocusedElementIdentity& expected, KeyboardFocusValidationPhase phase,
                     const std::shared_ptr<const ElementDetectionClock>& clock) {
    if (expected.processIdentifier < 1)
        return Error::missingProcessIdentifier();
    if (expected.windowID < 1)
        return Error::missingWindowIdentifier();
    if (expected.frame.isEmpty())
        return Error::missingElementFrame();
    const std::int32_t pid = expected.processIdentifier;
    return WindowReadLane::run(pid, kSearchLaneSeconds, "The focus",
                               [expected, phase, clock] { return searchHere(expected, phase, clock); });
}

FocusResolution readValue(const FocusedElementIdentity& expected,
                          const std::optional<RetainedFocusElement>& retainedElement) {
    const std::int32_t pid = expected.processIdentifier;
    return WindowReadLane::run(pid, kSearchLaneSeconds, "The focus",
                               [expected, retainedElement] { return valueHere(expected, retainedElement); });
}

} // namespace tovik::automation::DetachedExactWindowFocusReader

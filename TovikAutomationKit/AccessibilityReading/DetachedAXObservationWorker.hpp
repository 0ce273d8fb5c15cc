#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/AXElementRef.hpp"
#include "Platform/Desktop/Value.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXDescriptorReader.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXMutationObservationSnapshot.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXMutationObservationTarget.hpp"
#include "TovikAutomationKit/AutomationVocabulary/AXTraversalBudget.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectionTruncationInfo.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedAXMultiAttributeReadDisposition.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedAXObservationRequest.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedAXObservationResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DetectedElement.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowContext.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementReceiptResolver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TextSelectionRange.hpp"
#include "TovikFoundation/SharedVocabulary/ElementType.hpp"

namespace tovik::automation {

// Reads the accessibility tree of one window in one synchronous call, made on a worker lane's
// thread. The worker owns only the cooperative deadline: every call that can block carries a
// messaging time-out derived from the time left, and the traversal stops by itself once the
// deadline has passed. The hard time-out belongs to the caller's runner, which abandons the
// call. Every observation is pinned to the process generation, and an exact one to its window
// receipt, before and after the traversal. No state between calls and none shared, so any
// number of calls may run at once.
//
// `clock` is the continuous clock outside tests: deadlines, time left and the read timings of
// the diagnostic lines are read from it.
class DetachedAXObservationWorker {
public:
    DetachedAXObservationWorker() = delete;

    using Instant = ElementDetectionClock::Instant;
    using Clock = std::shared_ptr<const ElementDetectionClock>;
    using Element = platform::ax::ElementRef;

    // ---- Attribute reads (+Reads.cpp) ---------------------------------------------------------
    // None of them throws: a failure is an absent value, an empty list or an incomplete mark.
    // `node` names the node in diagnostic lines: its 1-based place in the traversal's visited
    // list, 0 outside the traversal.

    using AXAttributeReadResult = AXDescriptorReader::SingleAttributeRead;

    // What one node is, read in one go.
    struct Descriptor {
        platform::Rect frame;
        std::string role;
        std::optional<std::string> title;
        std::optional<std::string> label;
        std::optional<std::string> value;
        std::optional<std::string> description;
        std::optional<std::string> help;
        std::optional<std::string> roleDescription;
        std::optional<std::string> identifier;
        std::optional<bool> isEnabled;
        std::optional<bool> isSelected;
        std::optional<bool> isFocused;
        std::optional<std::string> placeholder;
        bool isEditable = false;
        std::optional<std::string> keyboardShortcut;
        friend bool operator==(const Descriptor&, const Descriptor&) = default;
    };

    // A node's descriptor; absent when it has no usable frame (it gets no element, its children
    // are still walked); incomplete when its data cannot be trusted.
    class DescriptorReadResult;

    struct ChildrenReadResult {
        std::vector<Element> children;
        bool incomplete = false;
        friend bool operator==(const ChildrenReadResult&, const ChildrenReadResult&) = default;
    };

    // The 16 attributes of a descriptor and the 15 child lists, in request order.
    static const std::vector<std::string>& descriptorAttributeNames();
    static const std::vector<std::string>& childAttributeNames();

    // The messaging time-outs of the time left before `until`, in single precision. Bounded:
    // never absent (0.01…0.2 s); remaining: none once nothing is left (the call is not made);
    // focus read: a quarter of the time left, at most 0.05 s, none below 1 ms.
    static float boundedMessagingTimeout(Instant until, Instant now);
    static std::optional<float> remainingMessagingTimeout(Instant until, Instant now);
    static std::optional<float> focusReadTimeout(Instant until, Instant now);

    static AXAttributeReadResult rawAttributeRead(std::string_view attribute, const Element& of, std::int64_t node,
                                                  const Clock& clock = platform::ReadBudgetClock::shared());
    static DescriptorReadResult descriptor(const Element& of, std::int64_t node,
                                           const Clock& clock = platform::ReadBudgetClock::shared());
    static DescriptorReadResult descriptorWithSingleReads(const Element& of, std::int64_t node,
                                                          const Clock& clock = platform::ReadBudgetClock::shared());
    static ChildrenReadResult children(const Element& of, std::int64_t node,
                                       const Clock& clock = platform::ReadBudgetClock::shared());
    static std::vector<std::string> actions(const Element& of, std::int64_t node,
                                            const Clock& clock = platform::ReadBudgetClock::shared());
    // Asked only of text fields and roles with value metadata, and only while time is left.
    static std::optional<bool> valueSettable(const Element& of, const std::string& role, ElementType recoveredType,
                                             std::int64_t node, Instant deadline,
                                             const Clock& clock = platform::ReadBudgetClock::shared());
    // Position and size; the size is read only after a position.
    static std::optional<platform::Rect> frame(const Element& of, const Clock& clock = platform::ReadBudgetClock::shared());

    static std::optional<platform::Point> pointValue(const std::optional<platform::Value>& value) {
        return AXDescriptorReader::cgPointValue(value);
    }
    static std::optional<platform::Size> sizeValue(const std::optional<platform::Value>& value) {
        return AXDescriptorReader::cgSizeValue(value);
    }
    static std::optional<bool> booleanAttributeValue(const std::optional<platform::Value>& value) {
        return AXDescriptorReader::boolValue(value);
    }

    static DetachedAXMultiAttributeReadDisposition descriptorReadDisposition(
        std::int32_t error, const std::optional<platform::Value::Array>& values);
    static DetachedAXMultiAttributeReadDisposition childrenReadDisposition(
        std::int32_t error, const std::optional<platform::Value::Array>& values);

    // ---- Traversal (+Traversal.cpp) -----------------------------------------------------------

    struct TraversalRequest {
        std::int64_t depth = 0;
        Instant deadline;
        AXTraversalBudget budget;
        // "applicationMenuBar" for the menu bar.
        std::optional<std::string> source;
    };

    // One observation's walk, the menu bar included. Flags are only ever set.
    struct TraversalState {
        std::vector<DetectedElement> elements;
        // Every node entered, in order; its length gives node numbers.
        std::vector<Element> visited;
        // The nodes behind the elements that reported keyboard focus.
        std::map<std::string, Element> focusedReferences;
        bool maxDepthReached = false;
        bool maxElementCountReached = false;
        bool maxChildrenPerNodeReached = false;
        bool deadlineReached = false;
        bool incompleteAccessibilityRead = false;

        // Absent when no flag is set.
        std::optional<DetectionTruncationInfo> truncationInfo() const;
    };

    // Walks `element` and its children depth first, in the application's order, within the
    // budget (negative limits count as 0) and the deadline.
    static void process(const Element& element, const TraversalRequest& request, TraversalState& state,
                        const Clock& clock = platform::ReadBudgetClock::shared());
    static void processChildren(const Element& of, const TraversalRequest& request, TraversalState& state,
                                const Clock& clock = platform::ReadBudgetClock::shared());
    // `role` lower-cased.
    static ElementType elementType(const std::string& role, bool isEditable);
    static std::optional<std::string> label(const Descriptor& for_);

    // ---- Focused text selection (+TextSelection.cpp) ------------------------------------------

    template <typename Reference> struct FocusObservation {
        std::vector<DetectedElement> elements;
        // Element id to the node that reported focus.
        std::map<std::string, Reference> references;
        std::optional<std::string> corroboratedFocusedElementID;
        // No traversal limit was met.
        bool isComplete = false;
    };

    template <typename Outcome> using SelectionRead = std::function<std::optional<Outcome>(float messagingTimeout)>;
    template <typename Reference>
    using MutationRead = std::function<std::optional<AXMutationObservationSnapshot>(
        const Reference& element, const AXMutationObservationTarget& target, Instant deadline)>;

    struct SelectionReadOutcome {
        TextSelectionRange range;
        Instant deadline;
    };

    // The elements with the selection of the one focused plain text field of the window, when
    // that field is known without doubt and its selection is read and confirmed in time;
    // otherwise the elements unchanged. Secure fields and menu-bar fields are never read.
    static std::vector<DetectedElement> attachingFocusedTextSelection(const FocusObservation<Element>& observation,
                                                                      const DetachedAXObservationRequest& request,
                                                                      Instant deadline,
                                                                      const Clock& clock = platform::ReadBudgetClock::shared());

    template <typename Reference>
    static std::vector<DetectedElement> attachingFocusedTextSelection(
        const FocusObservation<Reference>& observation, const WindowContext& context, Instant deadline,
        const std::function<Instant()>& now, const std::function<bool(const Reference&, const Reference&)>& referencesEqual,
        const MutationRead<Reference>& read);

    // What `read` answers within the focus-read time-out of the time left; none without one.
    template <typename Outcome>
    static std::optional<Outcome> initialFocusedReference(Instant deadline, Instant now, const SelectionRead<Outcome>& read) {
        const std::optional<float> timeout = focusReadTimeout(deadline, now);
        if (!timeout)
            return std::nullopt;
        return read(*timeout);
    }

    // ---- Observation (DetachedAXObservationWorker.cpp) ----------------------------------------

    using ResolveWindow =
        std::function<Element(const Element& application, const DetachedAXObservationRequest& request, Instant deadline)>;
    using ExactWindowUnavailableResult = std::function<std::optional<DetachedAXObservationResult>(
        const DetachedAXObservationRequest& request, bool deadlineReached)>;
    using ValidateIdentity = std::function<void(const DetachedAXObservationRequest& request)>;

    // Throws TovikError::snapshotStale when the process generation or the window receipt does not
    // hold before or after the traversal, TovikError::windowNotFound when no window can be read
    // and the window server does not show it either; passes other errors of window resolution on.
    static DetachedAXObservationResult inspect(const DetachedAXObservationRequest& request,
                                               const Clock& clock = platform::ReadBudgetClock::shared());
    static DetachedAXObservationResult inspect(const DetachedAXObservationRequest& request,
                                               const ResolveWindow& resolveWindow,
                                               const ExactWindowUnavailableResult& exactWindowUnavailableResult,
                                               const ValidateIdentity& validateIdentity,
                                               const Clock& clock = platform::ReadBudgetClock::shared());

    // The window element: by id (the one accessible window reporting it), else by title (case-
    // insensitive containment under the user's locale),
    // else the focused, main or first window. Throws TovikError::windowNotFound.
    static Element resolveWindow(const Element& application, const DetachedAXObservationRequest& request,
                                 Instant deadline, const Clock& clock = platform::ReadBudgetClock::shared());
    // The window as the window server alone shows it, with no elements; absent unless the
    // catalog holds the request's window owned by its process.
    static std::optional<DetachedAXObservationResult> exactWindowUnavailableResult(
        const DetachedAXObservationRequest& request, bool deadlineReached);
    static void validateIdentity(const DetachedAXObservationRequest& request);

    template <typename Reference> struct FocusCorroborationObservation {
        std::map<std::string, Reference> references;
        // No traversal limit was met and the tree is the window's own.
        bool isComplete = false;
        std::optional<Reference> initialFocusedReference;
    };

    // The id of the one element proven to hold the keyboard focus: the application's focused
    // element, read twice and unchanged, is exactly one of the focus references and belongs to
    // the observed window, with time left at every step. `canRead` says whether time is left;
    // `readCurrentReference` reads the application's focused element again.
    template <typename Reference>
    static std::optional<std::string> corroboratedFocusElementID(
        const FocusCorroborationObservation<Reference>& observation, const std::function<bool()>& canRead,
        const std::function<std::optional<Reference>()>& readCurrentReference,
        const std::function<bool(const Reference&, const Reference&)>& referencesEqual,
        const std::function<bool(const Reference&)>& belongsToWindow) {
        if (!observation.isComplete || observation.references.size() < 2 || !observation.initialFocusedReference)
            return std::nullopt;
        if (!canRead())
            return std::nullopt;
        const std::optional<Reference> current = readCurrentReference();
        if (!current || !canRead() || !referencesEqual(*current, *observation.initialFocusedReference))
            return std::nullopt;
        const std::string* id = nullptr;
        const Reference* element = nullptr;
        for (const auto& [candidateID, reference] : observation.references) {
            if (!referencesEqual(reference, *current))
                continue;
            if (id)
                return std::nullopt;
            id = &candidateID;
            element = &reference;
        }
        if (!id || !canRead() || !belongsToWindow(*element) || !canRead())
            return std::nullopt;
        return *id;
    }

private:
    // The elements of a list of elements; none for any other value.
    static std::optional<std::vector<Element>> elementList(const std::optional<platform::Value>& value);
    // The receipt of a focused plain text field, or none.
    static std::optional<FocusedElementIdentity> selectionReceipt(const DetectedElement& element,
                                                                  const WindowContext& context);
};

// Defined here: its case holds a Descriptor, complete only once the worker is.
class DetachedAXObservationWorker::DescriptorReadResult {
public:
    struct Value {
        Descriptor descriptor;
        friend bool operator==(const Value&, const Value&) = default;
    };
    struct Absent {
        friend bool operator==(const Absent&, const Absent&) = default;
    };
    struct Incomplete {
        friend bool operator==(const Incomplete&, const Incomplete&) = default;
    };
    static DescriptorReadResult value(Descriptor descriptor) { return DescriptorReadResult(Value{std::move(descriptor)}); }
    static DescriptorReadResult absent() { return DescriptorReadResult(Absent{}); }
    static DescriptorReadResult incomplete() { return DescriptorReadResult(Incomplete{}); }
    PLATFORM_PAYLOAD_ACCESSORS(DescriptorReadResult, Value, Absent, Incomplete)
};

template <typename Reference>
std::vector<DetectedElement> DetachedAXObservationWorker::attachingFocusedTextSelection(
    const FocusObservation<Reference>& observation, const WindowContext& context, Instant deadline,
    const std::function<Instant()>& now, const std::function<bool(const Reference&, const Reference&)>& referencesEqual,
    const MutationRead<Reference>& read) {
    const std::vector<DetectedElement>& elements = observation.elements;
    if (!observation.isComplete || context.applicationProcessStartIdentity.value_or(0) == 0)
        return elements;
    const std::optional<std::string> focusedID = observation.references.size() == 1
                                                     ? std::optional(observation.references.begin()->first)
                                                     : observation.corroboratedFocusedElementID;
    if (!focusedID)
        return elements;
    const auto found = observation.references.find(*focusedID);
    if (found == observation.references.end())
        return elements;
    const Reference& reference = found->second;
    const auto sameReferences = std::count_if(observation.references.begin(), observation.references.end(),
                                              [&](const auto& entry) { return referencesEqual(entry.second, reference); });
    if (sameReferences != 1)
        return elements;
    std::optional<std::size_t> position;
    for (std::size_t index = 0; index < elements.size(); ++index) {
        if (elements[index].id != *focusedID)
            continue;
        if (position)
            return elements;
        position = index;
    }
    if (!position)
        return elements;
    const std::optional<FocusedElementIdentity> receipt = selectionReceipt(elements[*position], context);
    if (!receipt)
        return elements;

    const Instant t0 = now();
    const AXMutationObservationTarget target{receipt->processIdentifier, *context.applicationProcessStartIdentity, *receipt};
    const std::optional<SelectionReadOutcome> outcome = initialFocusedReference<SelectionReadOutcome>(
        deadline, t0, [&](float messagingTimeout) -> std::optional<SelectionReadOutcome> {
            const Instant readDeadline =
                std::min(ElementDetectionClock::instantAfter(t0, static_cast<double>(messagingTimeout)), deadline);
            if (!(now() < readDeadline))
                return std::nullopt;
            const std::optional<AXMutationObservationSnapshot> snapshot = read(reference, target, readDeadline);
            if (!snapshot || !(now() < readDeadline) || snapshot->focused != true || !snapshot->selectedTextRange)
                return std::nullopt;
            try {
                FocusedElementReceiptResolver::validate(snapshot->identity, *receipt, KeyboardFocusValidationPhase::initial);
            } catch (const platform::Error&) {
                return std::nullopt;
            }
            return SelectionReadOutcome{*snapshot->selectedTextRange, readDeadline};
        });
    if (!outcome || !(now() < outcome->deadline))
        return elements;
    std::vector<DetectedElement> updated = elements;
    updated[*position] = elements[*position].replacingSelectedTextRange(outcome->range);
    return updated;
}

} // namespace tovik::automation

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedExactWindowFocusReader.hpp"
#include "TovikAutomationKit/AccessibilityReading/ExactKeyWindowSnapshot.hpp"
#include "TovikAutomationKit/AccessibilityReading/ExactWindowFocusSnapshot.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXObservationWorkerPool.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaults.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"
#include "TovikAutomationKit/AutomationVocabulary/KeyboardFocusValidationPhase.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementIdentity.hpp"
#include "TovikAutomationKit/UIAutomationService/SnapshotKeyReceiver.hpp"

namespace tovik::automation {

// The proof that one exact window holds the keyboard focus of its application, taken right
// before keys are sent to it in the background (keystrokes follow the application's own focus
// and cannot be aimed at a window). The focused element and the key window are read one after
// the other on the worker lane of the owner's process generation, each within 0.2 s (a result
// landing at or after its deadline is dropped); the main domain is suspended meanwhile. The
// readers hold values and shared pointers only, since an abandoned read may outlive the call.
class ExactWindowKeyboardFocusProof {
public:
    using FocusReader =
        std::function<std::optional<ExactWindowFocusSnapshot>(std::int32_t processIdentifier)>;
    using FocusedElementReader =
        std::function<DetachedExactWindowFocusReader::FocusResolution(const FocusedElementIdentity&)>;
    using KeyWindowReader =
        std::function<std::optional<ExactKeyWindowSnapshot>(std::int32_t processIdentifier)>;
    using WindowIdentityValidator = std::function<bool(const WindowMutationIdentity&, const platform::Rect&)>;

    static constexpr double readDeadlineSeconds = 0.2;

    ExactWindowKeyboardFocusProof(
        FocusReader focusReader, FocusedElementReader initialFocusedElementReader,
        FocusedElementReader continuationFocusedElementReader, KeyWindowReader keyWindowReader,
        WindowIdentityValidator windowIdentityValidator,
        AXObservationWorkerPool& pool = DetachedReadDefaults::pool(),
        std::shared_ptr<const ElementDetectionClock> clock = DetachedReadDefaults::clock());

    // The focus that passed every check. A read that timed out or was cancelled refuses as focus
    // not on the target. In the initial phase, before any key of the input went out, each refusal
    // is a refusal of the input with nothing sent (its reason the message); in the continuation it
    // is `TovikError.invalidInput` on the field "target", which the sender reports together with
    // the keys that already went. With a snapshot's `receiver`, the element holding the focus must
    // also be that element (read within the same bound): anything else in its place is refused as
    // a stale snapshot naming what lies there now.
    ExactWindowFocusSnapshot require(const WindowMutationIdentity& expectedWindowIdentity,
                                     const platform::Rect& expectedWindowBounds,
                                     const std::optional<FocusedElementIdentity>& expectedFocusedElement,
                                     KeyboardFocusValidationPhase phase,
                                     const std::optional<SnapshotKeyReceiver>& receiver = std::nullopt) const;

    // True without an expected element; otherwise the observed receipt must pass the receipt
    // validation of the phase (frames are compared in the initial phase only).
    static bool focusedElementMatches(const ExactWindowFocusSnapshot& snapshot,
                                      const std::optional<FocusedElementIdentity>& expected,
                                      KeyboardFocusValidationPhase phase);

    static std::string notOnTargetMessage();
    static std::string attachedSheetMessage();
    static std::string staleReceiptMessage(const std::string& detail);
    static std::string movedReceiverDetail();

private:
    FocusReader focusReader_;
    FocusedElementReader initialFocusedElementReader_;
    FocusedElementReader continuationFocusedElementReader_;
    KeyWindowReader keyWindowReader_;
    WindowIdentityValidator windowIdentityValidator_;
    AXObservationWorkerPool* pool_;
    std::shared_ptr<const ElementDetectionClock> clock_;
};

} // namespace tovik::automation

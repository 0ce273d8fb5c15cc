#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Desktop/AXElementRef.hpp"
#include "Platform/Desktop/Event.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXObservationWorkerPool.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaults.hpp"
#include "TovikAutomationKit/AccessibilityReading/ExactWindowFocusSnapshot.hpp"
#include "TovikAutomationKit/AutomationVocabulary/AutomationElementRepresenting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"
#include "TovikAutomationKit/AutomationVocabulary/InputDeliveryIndeterminateError.hpp"
#include "TovikAutomationKit/AutomationVocabulary/KeyboardFocusValidationPhase.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationTarget.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIInputExecutionResult.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/ExactWindowPointerPrimitives/ExactWindowPointerTarget.hpp"
#include "TovikAutomationKit/InputDrivers/FocusedTextKeyDispatch.hpp"
#include "TovikAutomationKit/InputDrivers/GlobalPointerHitProof.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"
#include "TovikFoundation/SharedVocabulary/SpecialKey.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilityElementCore/MouseButton.hpp"
#include "Ulmark/AccessibilityVocabulary/AXError.hpp"

namespace tovik::automation {

// Input delivered to a background application without activating it.
class BackgroundInputDriver {
public:
    BackgroundInputDriver() = delete;

    // How the receiver answered a text write that was sent. `unsupported` and `staleReceiver`
    // are its word that nothing changed, which the caller believes only once a read-back shows
    // the text as it was: a receiver may answer so and make the change all the same. `failed`
    // is any other error, after which the write may still land.
#define TOVIK_TEXT_MUTATION_ANSWERS(X)                                                                       \
    X(accepted, "accepted")                                                                                  \
    X(unsupported, "unsupported")                                                                            \
    X(staleReceiver, "staleReceiver")                                                                        \
    X(failed, "failed")
    PLATFORM_NESTED_ENUM(TextMutationAnswer, TOVIK_TEXT_MUTATION_ANSWERS)
#undef TOVIK_TEXT_MUTATION_ANSWERS

    // Judges the platform's answer to a text write by its code. Only a denied permission is a
    // refusal: the system turns such a call away before anything reaches the receiver.
    static TextMutationAnswer textMutationAccepted(ulmark::AXError error);
    // The failure of a text write answered with `error` (not accepted) and never seen to land:
    // it may still land, as an InputDeliveryIndeterminateError of `operation` for a code after
    // which it may, or the driver's unverified failure of `attribute` for the receiver's word
    // that it did not take the write (`readUnchanged`: every read after the write showed the
    // text as it was, which says only that it has not changed yet).
    [[noreturn]] static void throwUnconfirmedTextMutation(ulmark::AXError error, const std::string& attribute,
                                                          bool readUnchanged,
                                                          InputDeliveryIndeterminateError::Operation operation);

    // ---- Background pointer input: window routes (BackgroundInputDriver+PointerRoutes.cpp),
    // the element under a point (+HitTest.cpp), the click (+Click.cpp) and pixel focus
    // (+PixelFocus.cpp). A background click never moves the pointer and never activates the
    // target; it proves the receiving window before anything is sent. Main domain, except where
    // a function says otherwise.

    // One row of the window server's list, as a route for pointer input.
    struct MouseWindowRouteCandidate {
        std::uint32_t windowID = 0;
        std::int32_t processIdentifier = 0;
        // 0 for normal application windows.
        std::int64_t layer = 0;
        // Global display coordinates, top-left origin.
        platform::Rect bounds;
        double alpha = 1.0;
        bool isOnScreen = false;
        friend bool operator==(const MouseWindowRouteCandidate&, const MouseWindowRouteCandidate&) = default;
    };

    // Who receives the pointer at a point: the window's owner by the window list, the window,
    // and the process owning the accessibility element hit there.
    struct PointerReceiverIdentity {
        std::int32_t processIdentifier = 0;
        std::uint32_t windowID = 0;
        std::int32_t accessibilityProcessIdentifier = 0;
        friend bool operator==(const PointerReceiverIdentity&, const PointerReceiverIdentity&) = default;
    };

    enum class PositionalClickAction { press, showMenu, select, focus };

    using Candidates = std::vector<std::shared_ptr<AutomationElementRepresenting>>;

    struct PositionalClickTarget {
        std::shared_ptr<AutomationElementRepresenting> element;
        PositionalClickAction action = PositionalClickAction::press;
    };

    // Where the detached hit test runs and whose clock bounds it: the detached-read defaults
    // (the shared observation lanes and the continuous clock unless a test binds its own), or
    // lanes a test passes.
    struct HitTestLanes {
        AXObservationWorkerPool* pool = nullptr;
        std::shared_ptr<const ElementDetectionClock> clock;
        static HitTestLanes shared();
    };

    // Runs right before an accessibility mutation, in the main domain; throws to stop it.
    using BeforeMutation = std::function<void()>;
    // Whether a pinned window still has its identity at the given bounds.
    using ExactWindowIdentityValidator =
        std::function<bool(const WindowMutationIdentity&, const platform::Rect&)>;

    // Window-list rows front to back: the on-screen list without desktop elements, or, for an
    // exact window, its one catalog entry (none when it is absent or the catalog unavailable).
    // Rows missing a number, owner, layer or bounds are dropped. Callable from any thread.
    static std::vector<MouseWindowRouteCandidate>
    mouseWindowRouteCandidates(std::optional<std::uint32_t> exactWindowID,
                               const SystemIdentityResolver::WindowListProvider& copyWindowInfo =
                                   SystemIdentityResolver::copyWindowList);
    static std::optional<std::int64_t> intValue(const platform::Value* from);
    // The window of the target process that receives the point. With an exact window id that
    // window or a TovikError::snapshotStale refusal, never another window; without one the
    // frontmost normal-layer window of the process containing the point, if any.
    static std::optional<std::uint32_t>
    resolveTargetWindowID(platform::Point at, std::int32_t targetProcessIdentifier,
                          std::optional<std::uint32_t> exactWindowID,
                          const std::vector<MouseWindowRouteCandidate>& candidates);
    // The first row of the window that is on screen, visible, of finite non-empty bounds and
    // under the point.
    static std::optional<MouseWindowRouteCandidate>
    exactOnScreenWindowRoute(platform::Point at, std::uint32_t windowID,
                             const std::vector<MouseWindowRouteCandidate>& candidates);
    static std::optional<PointerReceiverIdentity> accessibilityPointerReceiver(platform::Point at);

    // The element hit at the point in the process generation, then its descendants breadth
    // first, then its ancestors nearest first. The hit test itself runs on the generation's
    // observation lane under a 2 s deadline, at most one pending; every failure is a refusal
    // before input. Cancellation after the read passes through.
    static Candidates hitTestCandidates(platform::Point at, std::int32_t targetProcessIdentifier,
                                        std::optional<std::uint64_t> targetProcessStartIdentity,
                                        const HitTestLanes& lanes = HitTestLanes::shared());
    static Candidates descendantsBreadthFirst(const ulmark::Element& of, std::int64_t maxVisited,
                                              std::int64_t maxDepth);
    // The hit element first, always; then the others whose readable frame contains the point.
    static Candidates spatiallyValidCandidates(const Candidates& candidates, platform::Point at);
    static std::optional<PositionalClickTarget>
    positionalClickTarget(const Candidates& inCandidates, platform::Point at, ulmark::MouseButton button);
    static std::shared_ptr<AutomationElementRepresenting> selectableRow(const Candidates& in);
    static bool canFocusForPositionalClick(const AutomationElementRepresenting& candidate);
    static std::shared_ptr<AutomationElementRepresenting>
    positionalFocusTarget(const Candidates& inCandidates, platform::Point at);
    static std::string noActionableElementMessage(platform::Point at, std::int32_t targetProcessIdentifier);
    static const std::set<std::string>& nonPressableContainerRoles();
    static const platform::log::Logger& logger();

    // A click into one exact window of a background process. Every call needs the window id,
    // the expected identity and the expected bounds; a single left click is an accessibility
    // action on the element under the point, every other click goes to the window-routed
    // pointer driver. With `aim` (a click of an element, not of a bare point) the process's hit
    // test at the point must answer what it names (GlobalPointerHitProof::missedBy) before
    // anything is sent: the element pressed then lies in the one the aim names, which is read
    // again right before the press, and a window-routed click proves the hit test again right
    // before each mouse-down (one that fails after an event went out is told as such, never as
    // refused).
    static DesktopActionOutcome click(platform::Point at, ulmark::MouseButton button, std::int64_t count,
                                      std::int32_t targetProcessIdentifier,
                                      std::optional<std::uint32_t> targetWindowID,
                                      const std::optional<WindowMutationIdentity>& expectedWindowIdentity,
                                      const std::optional<platform::Rect>& expectedWindowBounds,
                                      bool allowsAccessibilityValueDelivery,
                                      const HitTestLanes& lanes = HitTestLanes::shared(),
                                      const std::optional<GlobalPointerHitProof>& aim = std::nullopt);
    // The same click for a pinned window: its owner is the target process and its id must lie
    // in 1…4294967295, else the stale-receipt refusal before anything is read or posted.
    static DesktopActionOutcome click(platform::Point at, ulmark::MouseButton button, std::int64_t count,
                                      const ExactWindowPointerTarget& target,
                                      bool allowsAccessibilityValueDelivery,
                                      const HitTestLanes& lanes = HitTestLanes::shared(),
                                      const std::optional<GlobalPointerHitProof>& aim = std::nullopt);
    static DesktopActionOutcome performPositionalClickAction(PositionalClickAction action,
                                                             const AutomationElementRepresenting& on,
                                                             bool allowsAccessibilityValueDelivery,
                                                             const BeforeMutation& beforeMutation);
    static DesktopActionOutcome performDetachedAction(const std::string& actionName,
                                                      const AutomationElementRepresenting& on,
                                                      std::optional<double> gracePeriod,
                                                      const BeforeMutation& beforeMutation);
    static DesktopActionOutcome validateDetachedActionOutcome(const DesktopActionOutcome& outcome,
                                                              const std::string& actionName);
    // Refuses the click (nothing sent) with the occlusion message unless the element's window is
    // the target window.
    static void assertBelongsToTargetWindow(const AutomationElementRepresenting& element,
                                            std::uint32_t targetWindowID, platform::Point at);
    static std::string occludedWindowMessage(platform::Point at, std::uint32_t targetWindowID);

    // Throws the refusal of a pointer input at `at` of an element (`aim`) that the process's own
    // hit test there does not answer (GlobalPointerHitProof::missedBy), nothing sent: a stale
    // snapshot for another element in the aim's place, the target's refusal for anything else;
    // answers the element the aim names at or above the one hit.
    static platform::ax::ElementRef requireAimedAt(const GlobalPointerHitProof& aim, platform::Point at,
                                                   std::int32_t targetProcessIdentifier,
                                                   std::optional<std::uint64_t> targetProcessStartIdentity,
                                                   const HitTestLanes& lanes = HitTestLanes::shared());

    // Focuses the text control under the point in the exact window, for typing into it.
    static UIInputExecutionResult::Action focus(platform::Point at,
                                                const UIAutomationTarget::ExactWindow& exactWindow,
                                                const HitTestLanes& lanes = HitTestLanes::shared());
    static UIInputExecutionResult::Action
    performExactWindowFocusAction(const AutomationElementRepresenting& on,
                                  const UIAutomationTarget::ExactWindow& exactWindow,
                                  const ExactWindowIdentityValidator& exactWindowIdentityValidator =
                                      defaultExactWindowIdentityValidator);
    static bool defaultExactWindowIdentityValidator(const WindowMutationIdentity& identity,
                                                    const platform::Rect& bounds);
    // TovikError::invalidInput unless the id names a process that exists (one that may not be
    // signalled, or whose presence is unknown, counts as existing).
    static void validateLiveTarget(std::int32_t processIdentifier);
    // The window an element lies in: the platform's window number, else that of its "AXWindow"
    // read with a 50 ms messaging time-out; nothing when neither is a nonzero number.
    static std::optional<std::uint32_t> windowOfElement(const platform::ax::ElementRef& element);

private:
    // Step 4 of the click: every click but a single left one, by window-routed pointer events,
    // `beforeButtonDown` right before each mouse-down. What the driver refuses before its first
    // event is a refusal here too, nothing sent.
    static DesktopActionOutcome windowRoutedClick(platform::Point at, ulmark::MouseButton button,
                                                  std::int64_t count, std::int32_t targetProcessIdentifier,
                                                  std::uint32_t targetWindowID,
                                                  const WindowMutationIdentity& expectedWindowIdentity,
                                                  const platform::Rect& expectedWindowBounds,
                                                  const std::function<void()>& beforeButtonDown);
    // The element the process's hit test answers at the point, on its observation lane (see
    // `hitTestCandidates`).
    static ulmark::Element hitTestElement(platform::Point at, std::int32_t targetProcessIdentifier,
                                          std::optional<std::uint64_t> targetProcessStartIdentity,
                                          const HitTestLanes& lanes);
    // Throws the refusal of a click whose aim `hit`, the element the hit test answers at `at`,
    // is not (nothing sent); answers the element the aim names at or above it.
    static platform::ax::ElementRef requireAimed(const GlobalPointerHitProof& aim, const ulmark::Element& hit,
                                                 platform::Point at);
    // A coordinate in a message: its integer part, toward zero.
    static std::string truncatedCoordinate(double value);
    // ---- End of background pointer input.

public:
    // ---- Focused-text edits through accessibility (+FocusedText.hpp, +FocusedText*.cpp) ----
    struct FocusedTextEditState;
    class FocusedTextValueResult;
    template <typename Receiver> class FocusedTextEditAccess;
    struct TextReplacement;

    // The edit access of the focused text control of one process, pinned to the exact window
    // when one is given; the process generation is the one running now (or the window's owner).
    static FocusedTextEditAccess<platform::ax::ElementRef>
    focusedTextEditAccess(std::int32_t targetProcessIdentifier,
                          const std::optional<UIAutomationTarget::ExactWindow>& exactWindow);
    static std::optional<platform::ax::ElementRef> focusedTextElement(std::int32_t targetProcessIdentifier);
    static std::optional<std::string> textValue(const platform::ax::ElementRef& from);
    static std::optional<std::string> stringAttribute(const std::string& name,
                                                      const platform::ax::ElementRef& from);
    static bool isSecureTextElement(const platform::ax::ElementRef& element);
    static std::optional<platform::Range> selectedTextRange(const platform::ax::ElementRef& from);
    // Both write and then read back through an action input driver on `pool` and `clock`, as
    // `select` reads its selection back: confirmed only once the control is seen to hold what was
    // written. A selection counts in the control's text as read right before the write, and
    // confirms only with that text seen beside it; a write not seen to land fails as one that
    // may still land (of `operation`, after an answer that says it may).
    static FocusedTextValueResult
    setText(const std::string& text, const platform::ax::ElementRef& on,
            const std::function<void()>& beforeMutation,
            AXObservationWorkerPool& pool = DetachedReadDefaults::pool(),
            std::shared_ptr<const ElementDetectionClock> clock = DetachedReadDefaults::clock());
    static FocusedTextKeyDispatch setSelectedTextRangeAndObserve(
        platform::Range range, const platform::ax::ElementRef& on,
        const std::function<bool()>& beforeMutation, InputDeliveryIndeterminateError::Operation operation,
        AXObservationWorkerPool& pool = DetachedReadDefaults::pool(),
        std::shared_ptr<const ElementDetectionClock> clock = DetachedReadDefaults::clock());
    static void validateExactWindowTextReceiver(const std::optional<ExactWindowFocusSnapshot>& snapshot,
                                                const UIAutomationTarget::ExactWindow& exactWindow,
                                                KeyboardFocusValidationPhase phase);

    // String edits in UTF-16 offsets on character boundaries; pure.
    static TextReplacement textByReplacingSelection(const std::string& in,
                                                    std::optional<platform::Range> selection,
                                                    const std::string& replacement);
    // The byte offset in `in` of a UTF-16 offset that is a character boundary; nothing otherwise.
    static std::optional<std::int64_t> stringIndex(const std::string& in, std::int64_t utf16Offset);
    static std::optional<platform::Range> deletionRangeBeforeSelection(platform::Range selection,
                                                                       const std::string& in);
    static std::optional<platform::Range> deletionRangeAfterSelection(platform::Range selection,
                                                                      const std::string& in);
    // Edits of the focused text control through accessibility alone: replace its value, insert
    // at its selection, or apply one editing key; each writes the value, then places the caret.
    // Once a value was written, a failure is indeterminate, never "nothing happened".
    static FocusedTextKeyDispatch replaceFocusedText(
        const std::string& with, const std::optional<UIAutomationTarget::ExactWindow>& exactWindow,
        KeyboardFocusValidationPhase phase, const std::optional<platform::ax::ElementRef>& validatedReceiver,
        const FocusedTextEditAccess<platform::ax::ElementRef>& access);
    static FocusedTextKeyDispatch insertTextIntoFocusedText(
        const std::string& text, const std::optional<UIAutomationTarget::ExactWindow>& exactWindow,
        KeyboardFocusValidationPhase phase, const std::optional<platform::ax::ElementRef>& validatedReceiver,
        const FocusedTextEditAccess<platform::ax::ElementRef>& access);
    static FocusedTextKeyDispatch
    performFocusedTextKey(SpecialKey key, const std::optional<UIAutomationTarget::ExactWindow>& exactWindow,
                          KeyboardFocusValidationPhase phase,
                          const std::optional<platform::ax::ElementRef>& validatedReceiver,
                          const FocusedTextEditAccess<platform::ax::ElementRef>& access);

    // Command-A of a background text control as a selection of its whole text
    // (`accessibilityValue`, only once the whole text is read back selected); `unsupported` when
    // the chord is left to another delivery with nothing written, `answeredUnsupported` when it
    // is left so after the selection write the control answered unsupported and still shows as
    // it was. A write the control took without the whole text being seen selected is unknown,
    // never a selection: what the agent types next would not replace the text.
    // With `receiverCheck` (keys aimed at a snapshot's element), the element holding the focus
    // right before the write must also pass it: the words it answers refuse the write as a stale
    // snapshot, nothing written.
    using FocusedTextReceiverCheck = std::function<std::optional<std::string>(const platform::ax::ElementRef&)>;
    static FocusedTextKeyDispatch
    performFocusedTextHotkey(const std::string& primaryKey, platform::cg::EventFlags modifierFlags,
                             std::int32_t targetProcessIdentifier,
                             const std::optional<UIAutomationTarget::ExactWindow>& exactWindow,
                             const FocusedTextReceiverCheck& receiverCheck = {});

    // ---- Keyboard events to one process (+Keyboard.hpp, +Keyboard.cpp) ----
    struct ModifierKey;
    struct KeyboardStroke;
    struct KeyboardEventPlan;

    static std::vector<ModifierKey> modifierKeys(platform::cg::EventFlags flags);
    static KeyboardEventPlan keyboardEventPlan(std::uint16_t keyCode, platform::cg::EventFlags flags,
                                               std::int32_t targetProcessIdentifier);
    // Posts the stroke's plan to the process through the window server's private post, else the
    // public one (ProcessInputGate: each event only while the process runs in the generation it
    // ran in when the stroke began). A process gone, or events not made, before the first event
    // refuse the stroke with nothing sent; a process gone part-way leaves it indeterminate.
    static void postKeyboardStroke(const KeyboardStroke& stroke, std::int32_t targetProcessIdentifier);
};

} // namespace tovik::automation

#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXMutationObservationAttribute.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXMutationObservationSnapshot.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXMutationObservationTarget.hpp"
#include "TovikAutomationKit/AccessibilityReading/ActionInputDriving.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ActionInputError.hpp"
#include "TovikAutomationKit/AccessibilityReading/RetainedFocusElement.hpp"
#include "TovikAutomationKit/AccessibilityReading/AXObservationWorkerPool.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaults.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MenuShortcutReader.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "Ulmark/AccessibilityVocabulary/AXError.hpp"

namespace tovik::automation {

// The accessibility route of element input. An outcome claims no more than the route proved: a
// dispatch without proof is dispatched but unverified, one whose completion is unknown is thrown
// as an indeterminate failure, and whatever was refused before dispatch is an ActionInputError
// or a pre-dispatch refusal. Copies share the injected functions; no state is kept between
// calls.
class ActionInputDriver final : public ActionInputDriving {
public:
    using Clock = platform::ContinuousClock;
    // One pause between two read-backs, where the operation runs; may throw (cancellation).
    using ObservationDelay = std::function<void()>;
    using ProcessStartIdentity = std::function<std::optional<std::uint64_t>(std::int32_t)>;
    // Suspends while one read-back runs elsewhere, bounded by the time-out.
    using NativeReader = std::function<std::optional<AXMutationObservationSnapshot>(
        const RetainedFocusElement&, const AXMutationObservationTarget&, AXMutationObservationAttribute,
        std::chrono::nanoseconds timeout)>;
    using Now = std::function<Clock::time_point()>;

    // The element and the process generation read together before a mutation.
    struct ObservationTarget {
        FocusedElementIdentity element;
        std::uint64_t processGeneration = 0;
        friend bool operator==(const ObservationTarget&, const ObservationTarget&) = default;
    };

    // The value a scroll bar holds and the one a scroll writes.
    struct ScrollBarValueChange {
        double currentValue = 0;
        double targetValue = 0;
        friend bool operator==(const ScrollBarValueChange&, const ScrollBarValueChange&) = default;
    };

    // Every argument defaults: a 20 ms pause, the process seam's start identity, the detached
    // mutation reader (never requiring a focused receiver), the platform's menu attribute reads.
    // `now` times the read-back polls. The reader and `now` default to the detached-read lanes
    // and clock bound when the driver is made, so that the polls and the reads they time share
    // one clock.
    explicit ActionInputDriver(ObservationDelay observationDelay = defaultObservationDelay(),
                               ProcessStartIdentity processStartIdentity = defaultProcessStartIdentity(),
                               NativeReader nativeReader = defaultNativeReader(),
                               MenuShortcutReader menuReader = MenuShortcutReader(), Now now = defaultNow());

    static ObservationDelay defaultObservationDelay();
    static ProcessStartIdentity defaultProcessStartIdentity();
    // The detached mutation reader on the detached-read lanes and clock bound now.
    static NativeReader defaultNativeReader();
    // The time on the detached-read clock bound now.
    static Now defaultNow();
    // The detached mutation reader on `pool`, timing out on `clock`.
    static NativeReader detachedNativeReader(AXObservationWorkerPool& pool,
                                             std::shared_ptr<const ElementDetectionClock> clock,
                                             bool requiresFocusedReceiver);
    // The time on `clock`.
    static Now clockNow(std::shared_ptr<const ElementDetectionClock> clock);

    // Every error in the route's vocabulary: an ActionInputError unchanged, a platform code by
    // its table, anything else `failed` with its description.
    static ActionInputError classify(const std::exception_ptr& error);
    // True for the classifications after which a dispatch may have landed.
    static bool mayHaveLanded(const ActionInputError& error);
    // The error an action that went out came back with. The system's own refusal (a denied
    // permission) is what it is; any other answer is the application's, which may have carried
    // the action out whatever it said (an element it calls stale, an action it calls
    // unsupported), so it becomes a failure after which the action may have landed.
    static ActionInputError sentActionError(const std::exception_ptr& error);
    // The error a write that was sent came back with: its classification and the platform's
    // own words for it, the code included.
    struct WriteAnswer {
        ActionInputError classified;
        std::string description;
    };
    // The answer of a write whose call failed with `error`, or with the platform code `code`. A
    // denied permission is thrown instead, as the refusal it is: the system turns such a call
    // away before anything reaches the application.
    static WriteAnswer writeAnswer(const std::exception_ptr& error);
    static WriteAnswer writeAnswer(ulmark::AXError code);
    // The failure of a write that was sent and never seen to land, on `attribute`. `answer` is
    // the error the write came back with (none: it was accepted) and `readUnchanged` whether the
    // reads after it showed the target as it was before, every one of them. Unknown, and unsafe
    // to repeat, whatever the application answered: an application that answers a stale element
    // or an unsupported attribute may make the change all the same, later than the read-back
    // looks, so reads that still show the target as it was say only that it has not changed yet.
    static DesktopActionFailure unconfirmedWriteFailure(const std::string& attribute,
                                                        const std::optional<WriteAnswer>& answer, bool readUnchanged);

    // The pre-mutation receipt; the refusal "could not be revalidated" or a cancellation.
    ObservationTarget observationTarget(const AutomationElementRepresenting& element) const;

    Action performPressAction(const AutomationElementRepresenting& on,
                              const BeforeMutation& beforeMutation) const override;
    Action focusForClick(const AutomationElementRepresenting& element,
                         const BeforeMutation& beforeMutation) const override;
    Action performShowMenuAction(const AutomationElementRepresenting& on) const override;
    Action tryRightClick(const AutomationElementRepresenting& element) const override;
    Action performAction(const std::string& action, const AutomationElementRepresenting& on,
                         const BeforeMutation& beforeMutation = {}) const override;
    Action performScrollActions(const AutomationElementRepresenting& element, ScrollDirection direction,
                                std::int64_t pages, ScrollBarSearchScope scrollBarScope) const override;
    Action tryHotkey(const platform::workspace::RunningApplication& application,
                     const std::vector<std::string>& keys) const override;
    Action setValue(const UIElementValue& value, const AutomationElementRepresenting& on,
                    const BeforeMutation& beforeMutation) const override;
    TextSelectionOutcome selectText(const AutomationElementRepresenting& element, const TextSelectionRequest& request,
                                    const BeforeMutation& beforeMutation) const override;

    // The request in the kind the element holds (text roles and text values take text, boolean
    // roles and values take a Boolean, a slider takes a double).
    static UIElementValue coerceValue(const UIElementValue& value, const std::optional<platform::Value>& currentValue,
                                      const std::optional<std::string>& role);
    static bool isTextRole(const std::optional<std::string>& role);
    static bool isBooleanRole(const std::optional<std::string>& role);
    // A write that was accepted and is not confirmed.
    static DesktopActionFailure unverifiedValueMutationFailure(const std::string& attribute);
    // A read-back after a write: the snapshot that confirmed it, or none, and whether at least
    // one snapshot was read and each showed what `unchanged` holds for (the target as it was).
    struct WriteReadBack {
        std::optional<AXMutationObservationSnapshot> confirmed;
        bool unchanged = false;
    };
    // The read-back of every write whose result is told from what the target shows afterwards:
    // the element's value writes, `select`, and the background text edits and selections of a
    // focused control. Never throws.
    WriteReadBack readBackWrite(const AutomationElementRepresenting& element,
                                const std::optional<ObservationTarget>& target, AXMutationObservationAttribute attribute,
                                const std::function<bool(const AXMutationObservationSnapshot&)>& confirms,
                                const std::function<bool(const AXMutationObservationSnapshot&)>& unchanged) const;
    // The read-back poll with the caller's test; never throws.
    bool observeMutation(const AutomationElementRepresenting& on, const std::optional<ObservationTarget>& target,
                         AXMutationObservationAttribute attribute,
                         const std::function<bool(const std::optional<AXMutationObservationSnapshot>&)>& matches) const;

    static std::optional<ScrollBarValueChange> scrollBarValueChange(const AutomationElementRepresenting& bar,
                                                                    ScrollDirection direction, std::int64_t pages);
    static bool scrollBar(const AutomationElementRepresenting& bar, ScrollDirection matches);

private:
    // Reads back until `confirms` holds for a snapshot, at most 14 reads within 0.25 s of the
    // call, the generation unchanged after every read; `observed` sees every non-empty snapshot.
    // Never throws. The confirming snapshot, or none.
    std::optional<AXMutationObservationSnapshot>
    readBack(const AutomationElementRepresenting& element, const std::optional<ObservationTarget>& target,
         AXMutationObservationAttribute attribute,
         const std::function<bool(const AXMutationObservationSnapshot&)>& confirms,
         const std::function<void(const AXMutationObservationSnapshot&)>& observed = {}) const;

    Action setValueOnValuePath(const UIElementValue& value, const AutomationElementRepresenting& on,
                               const BeforeMutation& beforeMutation) const;
    Action setValueOnSelectedPath(const UIElementValue& value, const AutomationElementRepresenting& on,
                                  const BeforeMutation& beforeMutation) const;
    std::optional<std::pair<std::string, TextSelectionRange>>
    readTextState(const AutomationElementRepresenting& element, const std::optional<ObservationTarget>& target) const;

    Action performPageScrollActions(const AutomationElementRepresenting& element, ScrollDirection direction,
                                    std::int64_t pages) const;
    Action performScrollbarActions(const AutomationElementRepresenting& bar, ScrollDirection direction,
                                   std::int64_t pages, const ActionInputError& pageActionError) const;

    ObservationDelay observationDelay_;
    ProcessStartIdentity processStartIdentity_;
    NativeReader nativeReader_;
    MenuShortcutReader menuReader_;
    Now now_;
};

} // namespace tovik::automation

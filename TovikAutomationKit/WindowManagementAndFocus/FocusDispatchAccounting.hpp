#pragma once

#include <functional>
#include <string>

#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/FocusDispatchRecord.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionSequenceAccumulator.hpp"

namespace tovik::automation {

// Turns what a focus run dispatched into its one canonical outcome.
class FocusDispatchAccounting {
public:
    FocusDispatchAccounting() = delete;

    using OnDispatch = std::function<void(const FocusDispatchRecord&)>;

    // Records one dispatch of a focus run as one local step of one unit.
    static void recordStep(DesktopActionSequenceAccumulator& accumulator, const FocusDispatchRecord& record);
    // Replays what the outcome says was dispatched: one record per unit (one without a count).
    static void report(const DesktopActionOutcome& outcome, const OnDispatch& onDispatch);
    // The outcome of a run whose focus was proven.
    static DesktopActionOutcome
    verifiedFocusOutcome(const DesktopActionSequenceAccumulator::Resolution& resolution);
    // The Space service's result for the exact window, only when it is canonical, attributed to
    // that window and delivered in the required mode; throws `DesktopActionFailure` otherwise.
    static DesktopActionOutcome requirePinnedSpaceOutcome(
        const UIAutomationActionResult<>& result, const WindowMutationIdentity& expectedIdentity,
        DesktopActionOutcome::Delivery::Mode requiredDeliveryMode, const std::string& operation);
};

} // namespace tovik::automation

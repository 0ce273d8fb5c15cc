#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionTargetReceipt.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopSelectedLeafEvidence.hpp"
#include "TovikFoundation/SharedVocabulary/PendingSnapshotFailureDispositionProviding.hpp"
#include "TovikFoundation/SharedVocabulary/ScreenCaptureKitOwnershipDiagnostic.hpp"
#include "TovikFoundation/SharedVocabulary/StandardErrorCode.hpp"

namespace tovik {

// The error a desktop action throws when it ends without a confirmed outcome: the canonical
// outcome, the words a reader sees, and optional attribution. For every value that exists the
// outcome is not confirmed, and selected-leaf evidence is present only on an outcome that
// dispatched (or may have), non-empty and valid.
class DesktopActionFailure : public platform::Error, public PendingSnapshotFailureDispositionProviding {
public:
    using Route = DesktopActionOutcome::Route;
    using Delivery = DesktopActionOutcome::Delivery;
    using DispatchUnitCount = DesktopActionOutcome::DispatchUnitCount;

    // Nothing when the outcome is confirmed or the evidence breaks the rule above.
    [[nodiscard]] static std::optional<DesktopActionFailure>
    make(DesktopActionOutcome outcome, std::string message, std::optional<std::string> hint = std::nullopt,
         std::optional<std::string> causeDescription = std::nullopt,
         std::optional<StandardErrorCode> standardErrorCode = std::nullopt,
         std::optional<DesktopActionTargetReceipt> targetReceipt = std::nullopt,
         std::optional<std::vector<DesktopSelectedLeafEvidence>> selectedLeafEvidence = std::nullopt,
         std::optional<ScreenCaptureKitOwnershipDiagnostic> screenCaptureKitOwnershipDiagnostic = std::nullopt);

    // Factories over the outcome factories of the same names; they never fail.
    static DesktopActionFailure partial(Route route, Delivery delivery, std::optional<DispatchUnitCount> unitCount,
                                        std::string message, std::optional<std::string> hint,
                                        std::optional<std::string> causeDescription);
    static DesktopActionFailure dispatchedUnverified(Route route, Delivery delivery,
                                                     DesktopActionOutcome::DispatchedUnverifiedEvidence evidence,
                                                     std::optional<DispatchUnitCount> unitCount, std::string message,
                                                     std::optional<std::string> hint,
                                                     std::optional<std::string> causeDescription);
    static DesktopActionFailure suspectedNoop(Route route, Delivery delivery,
                                              std::optional<DispatchUnitCount> unitCount, std::string message,
                                              std::optional<std::string> hint,
                                              std::optional<std::string> causeDescription);
    static DesktopActionFailure indeterminate(Route route, std::optional<Delivery> delivery,
                                              DesktopActionOutcome::IndeterminateEvidence evidence,
                                              std::optional<DispatchUnitCount> unitCount, std::string message,
                                              std::optional<std::string> hint,
                                              std::optional<std::string> causeDescription);
    static DesktopActionFailure refused(Route route, DesktopActionOutcome::RefusalReason reason, std::string message,
                                        std::optional<std::string> hint, std::optional<std::string> causeDescription);
    // A request turned away before anything was dispatched.
    static DesktopActionFailure preDispatchRefusal(Route route, DesktopActionOutcome::RefusalReason reason,
                                                   std::string message, std::optional<std::string> hint,
                                                   std::optional<std::string> causeDescription,
                                                   std::optional<StandardErrorCode> standardErrorCode);

    // Returns when no outcome was reported or it is confirmed; otherwise throws a failure
    // carrying the reported outcome.
    static void requireConfirmedIfReported(const std::optional<DesktopActionOutcome>& outcome,
                                           std::string_view operation, std::string hint);

    const DesktopActionOutcome& outcome() const { return outcome_; }
    const std::string& message() const { return message_; }
    const std::optional<std::string>& hint() const { return hint_; }
    const std::optional<std::string>& causeDescription() const { return causeDescription_; }
    const std::optional<StandardErrorCode>& standardErrorCode() const { return standardErrorCode_; }
    const std::optional<DesktopActionTargetReceipt>& targetReceipt() const { return targetReceipt_; }
    const std::optional<std::vector<DesktopSelectedLeafEvidence>>& selectedLeafEvidence() const {
        return selectedLeafEvidence_;
    }
    const std::optional<ScreenCaptureKitOwnershipDiagnostic>& screenCaptureKitOwnershipDiagnostic() const {
        return screenCaptureKitOwnershipDiagnostic_;
    }

    // Copies with one part changed.
    DesktopActionFailure routed(Route to) const;
    // An absent receipt keeps the current one.
    DesktopActionFailure attributed(const std::optional<DesktopActionTargetReceipt>& to) const;
    // Stores the evidence only when it is acceptable for this outcome; otherwise unchanged.
    DesktopActionFailure selectingLeaves(const std::optional<std::vector<DesktopSelectedLeafEvidence>>& evidence) const;
    // Stores the diagnostic and, when no code was set, the capture-failed code.
    DesktopActionFailure
    preservingScreenCaptureKitDiagnostic(const std::optional<ScreenCaptureKitOwnershipDiagnostic>& diagnostic) const;
    // Clears the diagnostic; the standard code stays.
    DesktopActionFailure removingScreenCaptureKitDiagnostic() const;

    std::optional<std::string> errorDescription() const override { return message_; }
    std::optional<std::string> failureReason() const override { return causeDescription_; }
    std::optional<std::string> recoverySuggestion() const override { return hint_; }

    // Once something was (or may have been) dispatched, the work that publishes a reserved
    // snapshot may still finish, so the reservation stays.
    bool mayCompleteSnapshotWorkAfterFailure() const override {
        return outcome_.dispatchState().mutationDispatched();
    }

    friend bool operator==(const DesktopActionFailure& a, const DesktopActionFailure& b);

    static constexpr std::string_view typeName = "DesktopActionFailure";
    void encode(platform::json::Encoder& encoder) const;
    static DesktopActionFailure decode(const platform::json::Decoder& decoder);

private:
    DesktopActionFailure(DesktopActionOutcome outcome, std::string message, std::optional<std::string> hint,
                         std::optional<std::string> causeDescription,
                         std::optional<StandardErrorCode> standardErrorCode,
                         std::optional<DesktopActionTargetReceipt> targetReceipt,
                         std::optional<std::vector<DesktopSelectedLeafEvidence>> selectedLeafEvidence,
                         std::optional<ScreenCaptureKitOwnershipDiagnostic> screenCaptureKitOwnershipDiagnostic);

    // Evidence may ride only on an outcome that dispatched, and must be non-empty and valid.
    static bool acceptsEvidence(const DesktopActionOutcome& outcome,
                                const std::vector<DesktopSelectedLeafEvidence>& evidence);

    DesktopActionOutcome outcome_;
    std::string message_;
    std::optional<std::string> hint_;
    std::optional<std::string> causeDescription_;
    std::optional<StandardErrorCode> standardErrorCode_;
    std::optional<DesktopActionTargetReceipt> targetReceipt_;
    std::optional<std::vector<DesktopSelectedLeafEvidence>> selectedLeafEvidence_;
    std::optional<ScreenCaptureKitOwnershipDiagnostic> screenCaptureKitOwnershipDiagnostic_;
};

} // namespace tovik

#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

#include <algorithm>
#include <utility>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Precondition.hpp"

namespace tovik {

namespace {
constexpr std::string_view kDiagnostic = "screen_capture_kit_ownership_diagnostic";
constexpr std::string_view kOutcome = "outcome";
constexpr std::string_view kMessage = "message";
constexpr std::string_view kHint = "hint";
constexpr std::string_view kCauseDescription = "cause_description";
constexpr std::string_view kStandardErrorCode = "standard_error_code";
constexpr std::string_view kTargetReceipt = "target_receipt";
constexpr std::string_view kSelectedLeafEvidence = "selected_leaf_evidence";
} // namespace

DesktopActionFailure::DesktopActionFailure(
    DesktopActionOutcome outcome, std::string message, std::optional<std::string> hint,
    std::optional<std::string> causeDescription, std::optional<StandardErrorCode> standardErrorCode,
    std::optional<DesktopActionTargetReceipt> targetReceipt,
    std::optional<std::vector<DesktopSelectedLeafEvidence>> selectedLeafEvidence,
    std::optional<ScreenCaptureKitOwnershipDiagnostic> screenCaptureKitOwnershipDiagnostic)
    : outcome_(std::move(outcome)),
      message_(std::move(message)),
      hint_(std::move(hint)),
      causeDescription_(std::move(causeDescription)),
      standardErrorCode_(standardErrorCode),
      targetReceipt_(targetReceipt),
      selectedLeafEvidence_(std::move(selectedLeafEvidence)),
      screenCaptureKitOwnershipDiagnostic_(std::move(screenCaptureKitOwnershipDiagnostic)) {
    // Every path in checks first; a confirmed failure would tell callers to distrust a success.
    PLATFORM_PRECONDITION(!outcome_.isConfirmed(), "a desktop action failure cannot carry a confirmed outcome");
    PLATFORM_PRECONDITION(!selectedLeafEvidence_ || acceptsEvidence(outcome_, *selectedLeafEvidence_),
                          "selected-leaf evidence on a failure that dispatched nothing");
}

bool DesktopActionFailure::acceptsEvidence(const DesktopActionOutcome& outcome,
                                           const std::vector<DesktopSelectedLeafEvidence>& evidence) {
    return outcome.dispatchState().mutationDispatched() && !evidence.empty() &&
           std::all_of(evidence.begin(), evidence.end(),
                       [](const DesktopSelectedLeafEvidence& item) { return item.isCanonical(); });
}

std::optional<DesktopActionFailure> DesktopActionFailure::make(
    DesktopActionOutcome outcome, std::string message, std::optional<std::string> hint,
    std::optional<std::string> causeDescription, std::optional<StandardErrorCode> standardErrorCode,
    std::optional<DesktopActionTargetReceipt> targetReceipt,
    std::optional<std::vector<DesktopSelectedLeafEvidence>> selectedLeafEvidence,
    std::optional<ScreenCaptureKitOwnershipDiagnostic> screenCaptureKitOwnershipDiagnostic) {
    if (outcome.isConfirmed()) return std::nullopt;
    if (selectedLeafEvidence && !acceptsEvidence(outcome, *selectedLeafEvidence)) return std::nullopt;
    return DesktopActionFailure(std::move(outcome), std::move(message), std::move(hint), std::move(causeDescription),
                                standardErrorCode, targetReceipt, std::move(selectedLeafEvidence),
                                std::move(screenCaptureKitOwnershipDiagnostic));
}

DesktopActionFailure DesktopActionFailure::partial(Route route, Delivery delivery,
                                                   std::optional<DispatchUnitCount> unitCount, std::string message,
                                                   std::optional<std::string> hint,
                                                   std::optional<std::string> causeDescription) {
    return DesktopActionFailure(DesktopActionOutcome::partial(route, delivery, unitCount), std::move(message),
                                std::move(hint), std::move(causeDescription), std::nullopt, std::nullopt,
                                std::nullopt, std::nullopt);
}

DesktopActionFailure DesktopActionFailure::dispatchedUnverified(
    Route route, Delivery delivery, DesktopActionOutcome::DispatchedUnverifiedEvidence evidence,
    std::optional<DispatchUnitCount> unitCount, std::string message, std::optional<std::string> hint,
    std::optional<std::string> causeDescription) {
    return DesktopActionFailure(DesktopActionOutcome::dispatchedUnverified(route, delivery, evidence, unitCount),
                                std::move(message), std::move(hint), std::move(causeDescription), std::nullopt,
                                std::nullopt, std::nullopt, std::nullopt);
}

DesktopActionFailure DesktopActionFailure::suspectedNoop(Route route, Delivery delivery,
                                                         std::optional<DispatchUnitCount> unitCount,
                                                         std::string message, std::optional<std::string> hint,
                                                         std::optional<std::string> causeDescription) {
    return DesktopActionFailure(DesktopActionOutcome::suspectedNoop(route, delivery, unitCount), std::move(message),
                                std::move(hint), std::move(causeDescription), std::nullopt, std::nullopt,
                                std::nullopt, std::nullopt);
}

DesktopActionFailure DesktopActionFailure::indeterminate(Route route, std::optional<Delivery> delivery,
                                                         DesktopActionOutcome::IndeterminateEvidence evidence,
                                                         std::optional<DispatchUnitCount> unitCount,
                                                         std::string message, std::optional<std::string> hint,
                                                         std::optional<std::string> causeDescription) {
    return DesktopActionFailure(DesktopActionOutcome::indeterminate(route, delivery, evidence, unitCount),
                                std::move(message), std::move(hint), std::move(causeDescription), std::nullopt,
                                std::nullopt, std::nullopt, std::nullopt);
}

DesktopActionFailure DesktopActionFailure::refused(Route route, DesktopActionOutcome::RefusalReason reason,
                                                   std::string message, std::optional<std::string> hint,
                                                   std::optional<std::string> causeDescription) {
    return preDispatchRefusal(route, reason, std::move(message), std::move(hint), std::move(causeDescription),
                              std::nullopt);
}

DesktopActionFailure DesktopActionFailure::preDispatchRefusal(Route route, DesktopActionOutcome::RefusalReason reason,
                                                              std::string message, std::optional<std::string> hint,
                                                              std::optional<std::string> causeDescription,
                                                              std::optional<StandardErrorCode> standardErrorCode) {
    return DesktopActionFailure(DesktopActionOutcome::refused(route, reason), std::move(message), std::move(hint),
                                std::move(causeDescription), standardErrorCode, std::nullopt, std::nullopt,
                                std::nullopt);
}

void DesktopActionFailure::requireConfirmedIfReported(const std::optional<DesktopActionOutcome>& outcome,
                                                      std::string_view operation, std::string hint) {
    if (!outcome || outcome->isConfirmed()) return;
    throw DesktopActionFailure(*outcome, std::string(operation) + " did not return a confirmed outcome.",
                               std::move(hint), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

DesktopActionFailure DesktopActionFailure::routed(Route to) const {
    DesktopActionFailure copy = *this;
    copy.outcome_ = outcome_.routed(to);
    return copy;
}

DesktopActionFailure DesktopActionFailure::attributed(const std::optional<DesktopActionTargetReceipt>& to) const {
    DesktopActionFailure copy = *this;
    if (to) copy.targetReceipt_ = to;
    return copy;
}

DesktopActionFailure
DesktopActionFailure::selectingLeaves(const std::optional<std::vector<DesktopSelectedLeafEvidence>>& evidence) const {
    DesktopActionFailure copy = *this;
    if (evidence && acceptsEvidence(outcome_, *evidence)) copy.selectedLeafEvidence_ = evidence;
    return copy;
}

DesktopActionFailure DesktopActionFailure::preservingScreenCaptureKitDiagnostic(
    const std::optional<ScreenCaptureKitOwnershipDiagnostic>& diagnostic) const {
    DesktopActionFailure copy = *this;
    if (!diagnostic) return copy;
    copy.screenCaptureKitOwnershipDiagnostic_ = diagnostic;
    if (!copy.standardErrorCode_) copy.standardErrorCode_ = StandardErrorCode::captureFailed;
    return copy;
}

DesktopActionFailure DesktopActionFailure::removingScreenCaptureKitDiagnostic() const {
    DesktopActionFailure copy = *this;
    copy.screenCaptureKitOwnershipDiagnostic_.reset();
    return copy;
}

bool operator==(const DesktopActionFailure& a, const DesktopActionFailure& b) {
    return a.outcome_ == b.outcome_ && a.message_ == b.message_ && a.hint_ == b.hint_ &&
           a.causeDescription_ == b.causeDescription_ && a.standardErrorCode_ == b.standardErrorCode_ &&
           a.targetReceipt_ == b.targetReceipt_ && a.selectedLeafEvidence_ == b.selectedLeafEvidence_ &&
           a.screenCaptureKitOwnershipDiagnostic_ == b.screenCaptureKitOwnershipDiagnostic_;
}

void DesktopActionFailure::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encodeIfPresent(kDiagnostic, screenCaptureKitOwnershipDiagnostic_);
    object.encode(kOutcome, outcome_);
    object.encode(kMessage, message_);
    object.encodeIfPresent(kHint, hint_);
    object.encodeIfPresent(kCauseDescription, causeDescription_);
    object.encodeIfPresent(kStandardErrorCode, standardErrorCode_);
    object.encodeIfPresent(kTargetReceipt, targetReceipt_);
    object.encodeIfPresent(kSelectedLeafEvidence, selectedLeafEvidence_);
}

DesktopActionFailure DesktopActionFailure::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    auto outcome = object.decode<DesktopActionOutcome>(kOutcome);
    if (outcome.isConfirmed()) object.corrupted(kOutcome, "DesktopActionFailure cannot carry a confirmed outcome");
    auto message = object.decode<std::string>(kMessage);
    auto hint = object.decodeIfPresent<std::string>(kHint);
    auto causeDescription = object.decodeIfPresent<std::string>(kCauseDescription);
    const auto standardErrorCode = object.decodeIfPresent<StandardErrorCode>(kStandardErrorCode);
    auto diagnostic = object.decodeIfPresent<ScreenCaptureKitOwnershipDiagnostic>(kDiagnostic);
    const auto targetReceipt = object.decodeIfPresent<DesktopActionTargetReceipt>(kTargetReceipt);
    auto evidence = object.decodeIfPresent<std::vector<DesktopSelectedLeafEvidence>>(kSelectedLeafEvidence);
    if (evidence && !acceptsEvidence(outcome, *evidence)) {
        object.corrupted(kSelectedLeafEvidence, "Selected-leaf failure evidence requires a dispatched mutation");
    }
    return DesktopActionFailure(std::move(outcome), std::move(message), std::move(hint), std::move(causeDescription),
                                standardErrorCode, targetReceipt, std::move(evidence), std::move(diagnostic));
}

} // namespace tovik

#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"

namespace tovik::bridge {

namespace {

using Mechanism = DesktopActionOutcome::Delivery::Mechanism;

bool isComposite(const std::optional<DesktopActionOutcome>& outcome) {
    return outcome && outcome->delivery() && outcome->delivery()->mechanism == Mechanism::composite;
}

bool isComposite(const TovikBridgeErrorEnvelope& envelope) {
    return envelope.actionOutcome() && envelope.actionOutcome()->deliveryMechanism() == Mechanism::composite;
}

} // namespace

bool TovikBridgeResponse::carriesCompositeActionOutcome() const {
    if (const auto* tool = as<BrowserToolResponse>())
        return tool->value.actionFailure && isComposite(std::optional(tool->value.actionFailure->outcome()));
    if (const auto* dialog = as<DialogResult>())
        return isComposite(dialog->value.outcome);
    if (const auto* error = as<Error>())
        return isComposite(error->value);
    return false;
}

TovikBridgeResponse TovikBridgeResponse::removingLegacyIncompatibleActionFields() const {
    if (const auto* tool = as<BrowserToolResponse>()) {
        TovikBridgeBrowserToolResponse result = tool->value;
        result.structuredContent.reset();
        result.providerSessionEpoch.reset();
        if (result.actionFailure && isComposite(std::optional(result.actionFailure->outcome()))) {
            result.actionFailure.reset();
        } else if (result.actionFailure && result.actionFailure->targetReceipt() &&
                   !result.actionFailure->targetReceipt()->windowID) {
            const DesktopActionFailure& failure = *result.actionFailure;
            if (auto rebuilt = DesktopActionFailure::make(failure.outcome(), failure.message(),
                                                          failure.hint(), failure.causeDescription()))
                result.actionFailure = std::move(*rebuilt);
        }
        return browserToolResponse(std::move(result));
    }
    if (const auto* dialog = as<DialogResult>()) {
        automation::DialogActionResult result = dialog->value;
        if (result.targetReceipt && !result.targetReceipt->windowID)
            result.targetReceipt.reset();
        if (isComposite(result.outcome))
            result.outcome.reset();
        return dialogResult(std::move(result));
    }
    if (const auto* error = as<Error>()) {
        if (isComposite(error->value))
            return TovikBridgeResponse::error(error->value.legacyCompatible());
        return TovikBridgeResponse::error(error->value.removingProcessOnlyTargetReceiptForLegacyProjection());
    }
    return *this;
}

} // namespace tovik::bridge

/*
 * Wraps the identity error that made a receipt unusable in an error type of its own, so a catcher
 * can tell a refusal before dispatch from a bare identity error and still read the exact cause.
 */
#pragma once

#include <optional>
#include <string>

#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetIdentityError.hpp"

namespace tovik::automation {

// An action refused before dispatch because its snapshot's target receipt could not be used.
class SnapshotTargetReceiptPreDispatchError : public platform::Error {
public:
    explicit SnapshotTargetReceiptPreDispatchError(DesktopTargetIdentityError receiptError)
        : receiptError_(std::move(receiptError)) {}

    const DesktopTargetIdentityError& receiptError() const { return receiptError_; }

    std::optional<std::string> errorDescription() const override;

    // Equality rests on the wrapped receipt error alone; nothing from the base class is compared.
    friend bool operator==(const SnapshotTargetReceiptPreDispatchError& a,
                           const SnapshotTargetReceiptPreDispatchError& b) {
        return a.receiptError_ == b.receiptError_;
    }

private:
    DesktopTargetIdentityError receiptError_;
};

} // namespace tovik::automation

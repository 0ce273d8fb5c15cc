#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Error.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik::automation {

// Input may already have reached the target, but the route cannot prove what happened. Never
// a refusal: the operation may have completed and must not be retried blindly.
class InputDeliveryIndeterminateError : public platform::Error {
public:
#define TOVIK_INDETERMINATE_INPUT_OPERATION_CASES(X)                                                         \
    X(click, "click") X(hotkey, "hotkey") X(paste, "paste") X(type, "type")
    PLATFORM_NESTED_ENUM(Operation, TOVIK_INDETERMINATE_INPUT_OPERATION_CASES)
#undef TOVIK_INDETERMINATE_INPUT_OPERATION_CASES

    InputDeliveryIndeterminateError(Operation operation, std::optional<std::int64_t> emittedUnitCount,
                                    std::optional<std::string> causeDescription,
                                    std::optional<tovik::DesktopActionOutcome::Delivery> delivery);

    Operation operation() const {
        return operation_;
    }
    // Input units the route knows it emitted before it lost track; absent when unknown.
    const std::optional<std::int64_t>& emittedUnitCount() const {
        return emittedUnitCount_;
    }
    // Why the outcome is unknown, in words for the agent.
    const std::optional<std::string>& causeDescription() const {
        return causeDescription_;
    }
    const std::optional<tovik::DesktopActionOutcome::Delivery>& delivery() const {
        return delivery_;
    }

    bool operationMayHaveCompleted() const {
        return true;
    }
    bool retrySafe() const {
        return false;
    }

    std::optional<std::string> errorDescription() const override;

    // The canonical indeterminate failure; `delivery` stands in only when the error carries none.
    tovik::DesktopActionFailure
    desktopActionFailure(std::optional<tovik::DesktopActionOutcome::Delivery> delivery,
                         tovik::DesktopActionOutcome::Route route) const;

private:
    Operation operation_;
    std::optional<std::int64_t> emittedUnitCount_;
    std::optional<std::string> causeDescription_;
    std::optional<tovik::DesktopActionOutcome::Delivery> delivery_;
};

} // namespace tovik::automation

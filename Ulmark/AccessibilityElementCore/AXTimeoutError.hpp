#pragma once

#include <string>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace ulmark {

// The deadline of `AXTimeoutHelper::withTimeout` came before the operation's result.
class AXTimeoutError : public platform::Error {
public:
    struct OperationTimedOut {
        double duration;
        bool operator==(const OperationTimedOut&) const = default;
    };

    static AXTimeoutError operationTimedOut(double duration) { return AXTimeoutError(OperationTimedOut{duration}); }

    std::string description() const override;
    std::optional<std::string> errorDescription() const override { return description(); }

    PLATFORM_PAYLOAD_ACCESSORS(AXTimeoutError, OperationTimedOut)
};

} // namespace ulmark

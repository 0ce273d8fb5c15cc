#pragma once

#include <cstdint>
#include <string>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace ulmark {

// Why a messaging time-out scope did not run, or lost its outcome.
class AXMessagingTimeoutError : public platform::Error {
public:
    struct SystemFailure {
        std::int32_t code;
        bool operator==(const SystemFailure&) const = default;
    };
    struct ResetFailure {
        std::int32_t code;
        bool operator==(const ResetFailure&) const = default;
    };
    struct InvalidTimeout {
        bool operator==(const InvalidTimeout&) const = default;
    };
    struct NestedScope {
        bool operator==(const NestedScope&) const = default;
    };

    static AXMessagingTimeoutError systemFailure(std::int32_t code) { return AXMessagingTimeoutError(SystemFailure{code}); }
    static AXMessagingTimeoutError resetFailure(std::int32_t code) { return AXMessagingTimeoutError(ResetFailure{code}); }
    static AXMessagingTimeoutError invalidTimeout() { return AXMessagingTimeoutError(InvalidTimeout{}); }
    static AXMessagingTimeoutError nestedScope() { return AXMessagingTimeoutError(NestedScope{}); }

    std::string description() const override;
    std::optional<std::string> errorDescription() const override { return description(); }

    PLATFORM_PAYLOAD_ACCESSORS(AXMessagingTimeoutError, SystemFailure, ResetFailure, InvalidTimeout, NestedScope)
};

} // namespace ulmark

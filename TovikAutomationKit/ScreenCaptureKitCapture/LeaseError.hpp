#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace tovik::automation {

// Why this process could not obtain or keep the ScreenCaptureKit owner lease. Its localized
// description is its message.
class LeaseError : public platform::Error {
public:
    struct PreparationTimedOut {
        double seconds = 0;
        bool operator==(const PreparationTimedOut&) const = default;
    };

    static LeaseError preparationTimedOut(double seconds) { return LeaseError(PreparationTimedOut{seconds}); }

    PLATFORM_PAYLOAD_ACCESSORS(LeaseError, PreparationTimedOut)

public:
    std::optional<std::string> errorDescription() const override;
};

} // namespace tovik::automation

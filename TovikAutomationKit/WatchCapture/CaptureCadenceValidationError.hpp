#pragma once

#include <string>
#include <variant>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace tovik::automation {

// Why a requested pair of capture rates was refused. Its messages show numbers in their
// shortest form with at least one decimal ("2.0", "0.05").
class CaptureCadenceValidationError : public platform::Error {
public:
    struct NonFinite {
        std::string name;
        bool operator==(const NonFinite&) const = default;
    };
    struct NonPositive {
        std::string name;
        bool operator==(const NonPositive&) const = default;
    };
    struct OutOfRange {
        std::string name;
        double value;
        double minimum;
        double maximum;
        bool operator==(const OutOfRange&) const = default;
    };
    struct ActiveBelowIdle {
        double active;
        double idle;
        bool operator==(const ActiveBelowIdle&) const = default;
    };

    static CaptureCadenceValidationError nonFinite(std::string name) {
        return CaptureCadenceValidationError(NonFinite{std::move(name)});
    }
    static CaptureCadenceValidationError nonPositive(std::string name) {
        return CaptureCadenceValidationError(NonPositive{std::move(name)});
    }
    static CaptureCadenceValidationError outOfRange(std::string name, double value, double minimum,
                                                    double maximum) {
        return CaptureCadenceValidationError(OutOfRange{std::move(name), value, minimum, maximum});
    }
    static CaptureCadenceValidationError activeBelowIdle(double active, double idle) {
        return CaptureCadenceValidationError(ActiveBelowIdle{active, idle});
    }

    std::optional<std::string> errorDescription() const override;

    PLATFORM_PAYLOAD_ACCESSORS(CaptureCadenceValidationError, NonFinite, NonPositive, OutOfRange,
                               ActiveBelowIdle)
};

} // namespace tovik::automation

/*
 * Represents a failed attempt to focus a window as a single value holding one of seven cases, each
 * a small struct with the data that belongs to it. Callers build a value through the static
 * factories, and the accessors macro ties the case structs to the storage behind them. Both the
 * numeric code and equality depend on which case is stored, so the case list is part of the
 * contract with callers.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace tovik::automation {

// Why focusing a window failed. Only the description is supplied; the agent reads it.
class FocusError : public platform::Error {
public:
    struct ApplicationNotRunning {
        std::string name;
        bool operator==(const ApplicationNotRunning&) const = default;
    };
    struct NoWindowsFound {
        std::string name;
        bool operator==(const NoWindowsFound&) const = default;
    };
    struct WindowNotFound {
        std::uint32_t windowID = 0;
        bool operator==(const WindowNotFound&) const = default;
    };
    struct AxElementNotFound {
        std::uint32_t windowID = 0;
        bool operator==(const AxElementNotFound&) const = default;
    };
    struct FocusVerificationFailed {
        std::uint32_t windowID = 0;
        bool operator==(const FocusVerificationFailed&) const = default;
    };
    struct FocusVerificationTimeout {
        std::uint32_t windowID = 0;
        bool operator==(const FocusVerificationTimeout&) const = default;
    };
    struct TimeoutWaitingForCondition {
        // With no members to compare, two payloads of this case are always equal.
        bool operator==(const TimeoutWaitingForCondition&) const = default;
    };

    // The name is taken by value and moved into the payload, so a temporary argument is not copied
    // again.
    static FocusError applicationNotRunning(std::string name) {
        return FocusError(ApplicationNotRunning{std::move(name)});
    }
    static FocusError noWindowsFound(std::string name) { return FocusError(NoWindowsFound{std::move(name)}); }
    static FocusError windowNotFound(std::uint32_t windowID) { return FocusError(WindowNotFound{windowID}); }
    static FocusError axElementNotFound(std::uint32_t windowID) {
        return FocusError(AxElementNotFound{windowID});
    }
    static FocusError focusVerificationFailed(std::uint32_t windowID) {
        return FocusError(FocusVerificationFailed{windowID});
    }
    static FocusError focusVerificationTimeout(std::uint32_t windowID) {
        return FocusError(FocusVerificationTimeout{windowID});
    }
    static FocusError timeoutWaitingForCondition() { return FocusError(TimeoutWaitingForCondition{}); }

    // The order here sets the numbers code() returns: ApplicationNotRunning is first and gives 0,
    // TimeoutWaitingForCondition is seventh and gives 6. A case inserted in the middle would shift
    // the codes after it.
    PLATFORM_PAYLOAD_ACCESSORS(FocusError, ApplicationNotRunning, NoWindowsFound, WindowNotFound,
                               AxElementNotFound, FocusVerificationFailed, FocusVerificationTimeout,
                               TimeoutWaitingForCondition)

public:
    std::optional<std::string> errorDescription() const override;
    // The case's position, as the platform numbers an enumeration's error cases.
    std::int64_t code() const override { return static_cast<std::int64_t>(storage().index()); }
};

} // namespace tovik::automation

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ActionInputUnsupportedReason.hpp"

namespace tovik::automation {

// The accessibility input path's own vocabulary of refusals and failures. Its descriptions are
// what the agent reads, so they are fixed texts.
class ActionInputError : public platform::Error {
public:
    struct Unsupported {
        ActionInputUnsupportedReason reason;
        bool operator==(const Unsupported&) const = default;
    };
    struct Failed {
        std::string message;
        bool operator==(const Failed&) const = default;
    };
    struct StaleElement {
        bool operator==(const StaleElement&) const = default;
    };
    struct PermissionDenied {
        bool operator==(const PermissionDenied&) const = default;
    };
    struct TargetUnavailable {
        bool operator==(const TargetUnavailable&) const = default;
    };

    static ActionInputError unsupported(ActionInputUnsupportedReason reason) {
        return ActionInputError(Unsupported{std::move(reason)});
    }
    static ActionInputError failed(std::string message) { return ActionInputError(Failed{std::move(message)}); }
    static ActionInputError staleElement() { return ActionInputError(StaleElement{}); }
    static ActionInputError permissionDenied() { return ActionInputError(PermissionDenied{}); }
    static ActionInputError targetUnavailable() { return ActionInputError(TargetUnavailable{}); }

    PLATFORM_PAYLOAD_ACCESSORS(ActionInputError, Unsupported, Failed, StaleElement, PermissionDenied, TargetUnavailable)

public:
    std::optional<std::string> errorDescription() const override;
    // The case's position, as the platform numbers an enumeration's error cases.
    std::int64_t code() const override { return static_cast<std::int64_t>(storage().index()); }
};

} // namespace tovik::automation

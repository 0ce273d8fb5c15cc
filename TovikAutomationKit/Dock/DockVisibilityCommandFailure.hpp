#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Error.hpp"
#include "TovikAutomationKit/Dock/DockVisibilityCommand.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

// A Dock visibility command ran and exited with another status than 0.
class DockVisibilityCommandFailure : public platform::Error {
public:
    DockVisibilityCommandFailure(DockVisibilityCommand command_, std::int32_t terminationStatus_,
                                 std::string standardError_)
        : command(std::move(command_)), terminationStatus(terminationStatus_),
          standardError(std::move(standardError_)) {}

    DockVisibilityCommand command;
    std::int32_t terminationStatus = 0;
    // The captured text; "Unknown error" when it was not UTF-8.
    std::string standardError;

    friend bool operator==(const DockVisibilityCommandFailure& a, const DockVisibilityCommandFailure& b) {
        return a.command == b.command && a.terminationStatus == b.terminationStatus &&
               a.standardError == b.standardError;
    }

    // The preference read failed only because the preference was never written.
    bool isMissingAutohidePreference() const;
    // "Command execution failed: " and the trimmed text, or "exit status <status>" without one.
    TovikError tovikError() const;

    std::optional<std::string> errorDescription() const override { return tovikError().errorDescription(); }
};

} // namespace tovik::automation

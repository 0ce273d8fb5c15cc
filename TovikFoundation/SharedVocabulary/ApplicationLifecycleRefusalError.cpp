#include "TovikFoundation/SharedVocabulary/ApplicationLifecycleRefusalError.hpp"

#include <utility>

namespace tovik {

namespace {
const char* const kForegroundHint = "Retry with --foreground in the CLI or foreground=true in MCP.";
const char* const kUnhideHint = "Retry with --activate in the CLI or foreground=true in MCP.";
} // namespace

ApplicationLifecycleRefusalError::ApplicationLifecycleRefusalError(std::string userMessage, std::string hint,
                                                                   std::string bridgeContext)
    : userMessage_(std::move(userMessage)), hint_(std::move(hint)), bridgeContext_(std::move(bridgeContext)) {}

ApplicationLifecycleRefusalError ApplicationLifecycleRefusalError::backgroundLaunch(std::string message) {
    return ApplicationLifecycleRefusalError(std::move(message), kForegroundHint, std::string(backgroundLaunchContext));
}

ApplicationLifecycleRefusalError ApplicationLifecycleRefusalError::unhideRequiresForegroundConsent() {
    return ApplicationLifecycleRefusalError(
        "Unhiding an application can bring its windows forward and requires explicit foreground consent.", kUnhideHint,
        std::string(unhideContext));
}

ApplicationLifecycleRefusalError ApplicationLifecycleRefusalError::legacyBridgeUnhide() {
    return ApplicationLifecycleRefusalError(
        "The legacy identifier-only Bridge unhide request carries no foreground consent and was refused before "
        "dispatch.",
        "Use app unhide --activate or the MCP app tool with foreground=true.", std::string(unhideContext));
}

std::optional<std::string> ApplicationLifecycleRefusalError::hint(const std::optional<std::string>& bridgeContext) {
    if (!bridgeContext) return std::nullopt;
    if (*bridgeContext == backgroundLaunchContext) return kForegroundHint;
    if (*bridgeContext == unhideContext) return kUnhideHint;
    return std::nullopt;
}

std::map<std::string, std::string> ApplicationLifecycleRefusalError::context() const {
    return {{"effect", "refused"},
            {"hint", hint_},
            {"mutation_dispatched", "false"},
            {"retry_safe", "true"},
            {"bridge_context", bridgeContext_}};
}

} // namespace tovik

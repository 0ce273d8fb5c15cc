#include "TovikFoundation/SharedVocabulary/ApplicationLifecycleRefusalError.hpp"

#include <utility>

namespace tovik {

namespace {
const char* const kForegroundHint = "Retry the relaunch with its launch set to activate the application, which brings it to the front.";
const char* const kUnhideHint = "Activate the application instead: activation shows it and brings it to the front.";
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
        "This host unhides nothing by an identifier alone; activate the application instead, which shows it and "
        "brings it to the front.",
        std::string(unhideContext));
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

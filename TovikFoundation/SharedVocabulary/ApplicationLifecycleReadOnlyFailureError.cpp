#include "TovikFoundation/SharedVocabulary/ApplicationLifecycleReadOnlyFailureError.hpp"

#include <utility>

namespace tovik {

ApplicationLifecycleReadOnlyFailureError::ApplicationLifecycleReadOnlyFailureError(TovikError underlyingError)
    : underlyingError_(std::move(underlyingError)) {}

std::map<std::string, std::string> ApplicationLifecycleReadOnlyFailureError::context() const {
    return {{"effect", "unverifiable"},
            {"mutation_dispatched", "false"},
            {"retry_safe", "true"},
            {"bridge_context", std::string(bridgeContext)}};
}

std::optional<ApplicationLifecycleFailureMetadata>
ApplicationLifecycleReadOnlyFailureError::applicationLifecycleFailureMetadata() const {
    return ApplicationLifecycleFailureMetadata{"unverifiable", standardCode(), std::nullopt, true, false};
}

} // namespace tovik

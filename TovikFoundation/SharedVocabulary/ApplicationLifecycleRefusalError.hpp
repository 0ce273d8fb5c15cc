#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "TovikFoundation/SharedVocabulary/ApplicationLifecycleRefusalMetadataProviding.hpp"
#include "TovikFoundation/SharedVocabulary/StandardizedError.hpp"

namespace tovik {

// A lifecycle action refused before anything was dispatched because it lacked the caller's
// foreground consent. The bridge context identifies the refusal on the wire.
class ApplicationLifecycleRefusalError final : public StandardizedError,
                                               public ApplicationLifecycleRefusalMetadataProviding {
public:
    static constexpr std::string_view backgroundLaunchContext = "application_lifecycle_refusal:foreground";
    static constexpr std::string_view unhideContext = "application_lifecycle_refusal:unhide";

    ApplicationLifecycleRefusalError(std::string userMessage, std::string hint, std::string bridgeContext);

    // A launch or relaunch that would need the foreground.
    static ApplicationLifecycleRefusalError backgroundLaunch(std::string message);
    static ApplicationLifecycleRefusalError unhideRequiresForegroundConsent();
    // An old identifier-only unhide request, which carries no consent.
    static ApplicationLifecycleRefusalError legacyBridgeUnhide();

    // The hint a peer that only has the bridge context recovers (exact match only).
    static std::optional<std::string> hint(const std::optional<std::string>& bridgeContext);

    const std::string& hint() const { return hint_; }
    const std::string& bridgeContext() const { return bridgeContext_; }

    StandardErrorCode standardCode() const override { return StandardErrorCode::interactionFailed; }
    std::string userMessage() const override { return userMessage_; }
    // "effect", "hint", "mutation_dispatched", "retry_safe", "bridge_context".
    std::map<std::string, std::string> context() const override;
    std::optional<std::string> recoverySuggestion() const override { return std::nullopt; }

    std::optional<std::string> applicationLifecycleRefusalHint() const override { return hint_; }

    friend bool operator==(const ApplicationLifecycleRefusalError& a, const ApplicationLifecycleRefusalError& b) {
        return a.userMessage_ == b.userMessage_ && a.hint_ == b.hint_ && a.bridgeContext_ == b.bridgeContext_;
    }

private:
    std::string userMessage_;
    std::string hint_;
    std::string bridgeContext_;
};

} // namespace tovik

#pragma once

#include <optional>
#include <string>

#include "TovikFoundation/SharedVocabulary/ApplicationLifecycleFailureMetadataProviding.hpp"

namespace tovik {

// Something that may carry a lifecycle refusal hint. A hint makes it a consent refusal: nothing
// was dispatched, so a retry (with consent) is safe.
class ApplicationLifecycleRefusalMetadataProviding : public virtual ApplicationLifecycleFailureMetadataProviding {
public:
    virtual std::optional<std::string> applicationLifecycleRefusalHint() const = 0;

    std::optional<ApplicationLifecycleFailureMetadata> applicationLifecycleFailureMetadata() const override {
        std::optional<std::string> hint = applicationLifecycleRefusalHint();
        if (!hint) return std::nullopt;
        return ApplicationLifecycleFailureMetadata{"refused", StandardErrorCode::interactionFailed, std::move(hint),
                                                   true, false};
    }
};

} // namespace tovik

#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "TovikFoundation/SharedVocabulary/ApplicationLifecycleFailureMetadataProviding.hpp"
#include "TovikFoundation/SharedVocabulary/StandardizedError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik {

// A read-only step of a lifecycle action failed before any change was made: the effect cannot
// be verified, but nothing was dispatched, so a retry is safe.
class ApplicationLifecycleReadOnlyFailureError final : public StandardizedError,
                                                       public ApplicationLifecycleFailureMetadataProviding {
public:
    static constexpr std::string_view bridgeContext = "application_lifecycle_read_only:no_dispatch";

    explicit ApplicationLifecycleReadOnlyFailureError(TovikError underlyingError);

    const TovikError& underlyingError() const { return underlyingError_; }

    StandardErrorCode standardCode() const override { return underlyingError_.standardCode(); }
    std::string userMessage() const override { return underlyingError_.localizedDescription(); }
    // "effect", "mutation_dispatched", "retry_safe", "bridge_context"; not the underlying context.
    std::map<std::string, std::string> context() const override;

    std::optional<ApplicationLifecycleFailureMetadata> applicationLifecycleFailureMetadata() const override;

private:
    TovikError underlyingError_;
};

} // namespace tovik

#pragma once

#include <optional>

#include "TovikFoundation/SharedVocabulary/ApplicationLifecycleFailureMetadata.hpp"

namespace tovik {

// Something that can describe itself as lifecycle failure metadata.
class ApplicationLifecycleFailureMetadataProviding {
public:
    virtual ~ApplicationLifecycleFailureMetadataProviding() = default;
    virtual std::optional<ApplicationLifecycleFailureMetadata> applicationLifecycleFailureMetadata() const = 0;
};

} // namespace tovik

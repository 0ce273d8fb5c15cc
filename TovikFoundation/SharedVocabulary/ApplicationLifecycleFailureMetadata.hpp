#pragma once

#include <optional>
#include <string>

#include "TovikFoundation/SharedVocabulary/StandardErrorCode.hpp"

namespace tovik {

// What a refused or read-only lifecycle failure reports across the bridge: its effect, the code,
// what the caller can do instead, and that nothing was dispatched.
struct ApplicationLifecycleFailureMetadata {
    // An effect name of the outcome vocabulary ("refused" or "unverifiable" here).
    std::string effect;
    StandardErrorCode errorCode = StandardErrorCode::unknownError;
    std::optional<std::string> hint;
    bool retrySafe = false;
    bool mutationDispatched = false;

    friend bool operator==(const ApplicationLifecycleFailureMetadata&,
                           const ApplicationLifecycleFailureMetadata&) = default;
};

} // namespace tovik

#pragma once

#include <map>
#include <optional>
#include <string>

#include "Platform/Core/Error.hpp"
#include "TovikFoundation/SharedVocabulary/ErrorCategory.hpp"

namespace tovik {

// The general error interface: a category, whether the condition can be repaired, what the
// user might do, a flat context and a code string. The platform::Error base is virtual so that
// an error can also be a standardized error.
class TovikErrorProtocol : public virtual platform::Error {
public:
    virtual ErrorCategory category() const = 0;
    virtual bool isRecoverable() const { return isRecoverableCategory(category()); }
    virtual std::optional<std::string> suggestedAction() const { return defaultSuggestedAction(category()); }
    virtual std::map<std::string, std::string> context() const { return {}; }
    virtual std::string errorCode() const = 0;
};

} // namespace tovik

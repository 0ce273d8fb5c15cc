#pragma once

#include <map>
#include <optional>
#include <string>

#include "Platform/Core/Error.hpp"
#include "TovikFoundation/SharedVocabulary/StandardErrorCode.hpp"

namespace tovik {

// An error reduced to what every component reports: a standard code, a message for the user or
// agent, and a flat map of string context. Implementers may replace the defaults of the
// localized-error view: the description is the user message and the recovery suggestion the
// code's default one.
//
// The standard code is `standardCode()` because `code()` is already the error-object view's
// integer code of every platform::Error. The base is virtual so that an error may also take on
// the other error interfaces that extend the localized-error view.
class StandardizedError : public virtual platform::Error {
public:
    virtual StandardErrorCode standardCode() const = 0;
    virtual std::string userMessage() const = 0;
    virtual std::map<std::string, std::string> context() const = 0;

    std::optional<std::string> errorDescription() const override { return userMessage(); }
    std::optional<std::string> recoverySuggestion() const override {
        return defaultRecoverySuggestion(standardCode());
    }
};

} // namespace tovik

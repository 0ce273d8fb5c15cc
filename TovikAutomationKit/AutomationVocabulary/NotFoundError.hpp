#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "Platform/Core/Error.hpp"
#include "TovikFoundation/SharedVocabulary/StandardErrorCode.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

// A lookup that found nothing, with the identifiers of the missing thing in its context. Menu
// lookups raise it; the bridge turns it into a TovikError for its error envelope.
//
// The standard code is `standardCode()` because `code()` is the error-object view's integer code.
class NotFoundError final : public platform::Error {
public:
    NotFoundError(StandardErrorCode code, std::string userMessage, std::map<std::string, std::string> context = {});

    StandardErrorCode standardCode() const { return code_; }
    const std::string& userMessage() const { return userMessage_; }
    const std::map<std::string, std::string>& context() const { return context_; }

    // Factories for the common lookups; they make the general error directly.
    static TovikError application(const std::string& name);
    // The application and index are not kept.
    static TovikError window(const std::string& app, std::optional<std::int64_t> index = std::nullopt);
    static TovikError element(const std::string& description);
    static TovikError snapshot(const std::string& snapshotID);

    // The general error for this lookup, read from the context by the code; `operationError`
    // with the user message when the code has no conversion or its context key is missing.
    TovikError asTovikError() const;

    // What was not found: the user message, or the general error's words when it has none.
    std::optional<std::string> errorDescription() const override;

private:
    StandardErrorCode code_;
    std::string userMessage_;
    std::map<std::string, std::string> context_;
};

} // namespace tovik::automation

#include "TovikFoundation/SharedVocabulary/ErrorStandardizer.hpp"

#include <string>
#include <variant>

#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik {

namespace {

// The error-object view of an error that is not standardized yet.
std::shared_ptr<const StandardizedError> standardizeNSError(const platform::Error& error) {
    if (error.domain() == platform::NSCocoaErrorDomain && error.code() == 4) {
        std::string path = "unknown";
        const platform::UserInfo info = error.userInfo();
        const auto found = info.find(std::string(platform::NSFilePathErrorKey));
        if (found != info.end()) {
            if (const auto* text = std::get_if<std::string>(&found->second)) path = *text;
        }
        return std::make_shared<const TovikError>(TovikError::fileIOError("File not found: " + path));
    }
    return std::make_shared<const TovikError>(TovikError::operationError(error.localizedDescription()));
}

} // namespace

std::shared_ptr<const StandardizedError> ErrorStandardizer::standardize(const std::exception_ptr& error) {
    // Without an error there is nothing to view as an error object.
    if (!error) return std::make_shared<const TovikError>(TovikError::operationError(""));
    if (const StandardizedError* standardized = platform::errorAs<StandardizedError>(error)) {
        // Shares ownership of the thrown object so the caller sees it unchanged.
        auto owner = std::make_shared<const std::exception_ptr>(error);
        return std::shared_ptr<const StandardizedError>(owner, standardized);
    }
    // Foreign exceptions are normalized into the platform's error model first, so every error
    // has an error-object view here.
    return platform::visitError(error, [](const platform::Error& e) { return standardizeNSError(e); });
}

} // namespace tovik

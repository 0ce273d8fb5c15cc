/*
 * Turns errors into TovikError by testing the most specific case first: an existing TovikError,
 * then the URL-loading domain, then everything else. The captured-exception overload unwraps its
 * pointer and delegates to the same tests.
 */
#include "TovikFoundation/SharedVocabulary/ErrorConversion.hpp"

#include <string>

#include "Platform/Core/Precondition.hpp"

namespace tovik {

namespace {

// The platform's URL-loading error domain.
constexpr std::string_view kURLLoadingErrorDomain = "NSURLErrorDomain";

} // namespace

TovikError asTovikError(const platform::Error& error, std::string_view context) {
    if (const auto* tovikError = dynamic_cast<const TovikError*>(&error))
        return *tovikError;
    // The context is dropped on this path; just the fallback below puts it in front of the
    // description.
    if (error.domain() == kURLLoadingErrorDomain)
        return TovikError::networkError(error.localizedDescription());
    return TovikError::operationError(std::string(context) + ": " + error.localizedDescription());
}

TovikError asTovikError(const std::exception_ptr& error, std::string_view context) {
    PLATFORM_PRECONDITION(error != nullptr, "asTovikError needs an error");
    return platform::visitError(error, [&](const platform::Error& e) { return asTovikError(e, context); });
}

} // namespace tovik

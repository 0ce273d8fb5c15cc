#pragma once

#include <exception>
#include <string>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Error.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation::testing {

// What `body`, run in the main domain, threw: "stale: ", "invalid: " or "unavailable: " and the
// text of those TovikError cases, "failure: " and a failure's message (with " / " and its hint
// when it has one), or the description of anything else; "no error" when it returned.
template <typename F> std::string backgroundInputErrorText(F&& body) {
    try {
        platform::MainActor::run(body);
    } catch (const TovikError& error) {
        if (const auto* stale = error.as<TovikError::SnapshotStale>())
            return "stale: " + stale->text;
        if (const auto* invalid = error.as<TovikError::InvalidInput>())
            return "invalid: " + invalid->message;
        if (const auto* unavailable = error.as<TovikError::ServiceUnavailable>())
            return "unavailable: " + unavailable->message;
        return "tovik: " + error.localizedDescription();
    } catch (const DesktopActionFailure& failure) {
        return "failure: " + failure.message() + (failure.hint() ? " / " + *failure.hint() : std::string());
    } catch (...) {
        return "other: " + platform::localizedDescriptionOf(std::current_exception());
    }
    return "no error";
}

} // namespace tovik::automation::testing

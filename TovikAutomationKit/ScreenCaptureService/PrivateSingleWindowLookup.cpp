/*
 * Decides, from an environment map and a captured exception handed in by the caller, whether the
 * single-window lookup is on and whether the system tool may follow its failure. Nothing is stored
 * and the process environment is not read here. Both switches go through one word test, so they
 * accept the same spellings of true.
 */
#include "TovikAutomationKit/ScreenCaptureService/PrivateSingleWindowLookup.hpp"

#include <array>
#include <string_view>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

namespace {

std::optional<std::string> privateLookupVariable(const std::map<std::string, std::string>& environment,
                                                 const std::string& name) {
    const auto it = environment.find(name);
    if (it == environment.end()) return std::nullopt;
    return it->second;
}

} // namespace

bool PrivateScreenCaptureKitWindowLookupPolicy::envFlagIsEnabled(const std::optional<std::string>& value) {
    // An absent value and an unlisted word such as "2" both give false.
    if (!value) return false;
    const std::string normalized = platform::text::lowercased(platform::text::trimmingWhitespacesAndNewlines(*value));
    constexpr std::array<std::string_view, 5> kTrue{"1", "true", "yes", "y", "on"};
    for (const std::string_view word : kTrue) {
        if (normalized == word) return true;
    }
    return false;
}

bool PrivateScreenCaptureKitWindowLookupPolicy::isEnabled(const std::map<std::string, std::string>& environment) {
    // Tested first, so it beats the other switch: with both set to "1" the lookup is off. A value
    // of "0" decides nothing and falls through.
    if (envFlagIsEnabled(privateLookupVariable(environment, "TOVIK_DISABLE_PRIVATE_SCK_WINDOW_LOOKUP"))) return false;
    // Presence alone makes this switch decide, so an empty string turns the lookup off, while an
    // absent variable reaches the default of true.
    if (const auto use = privateLookupVariable(environment, "TOVIK_USE_PRIVATE_SCK_WINDOW_LOOKUP")) {
        return envFlagIsEnabled(use);
    }
    return true;
}

bool PrivateScreenCaptureKitWindowLookupPolicy::allowsSystemFallback(const std::exception_ptr& after,
                                                                     bool laneIsQuarantined) {
    if (laneIsQuarantined) return false;
    if (platform::errorAs<platform::CancellationError>(after)) return false;
    // Time-outs are told apart by error code, not by case type, so each TovikError carrying this
    // code is refused and the others are allowed.
    if (const auto* error = platform::errorAs<TovikError>(after)) return error->errorCode() != "TIMEOUT";
    return true;
}

} // namespace tovik::automation

#include "TovikAutomationKit/AutomationVocabulary/ScreenCaptureKitTransientError.hpp"

#include <array>
#include <string>
#include <string_view>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Text/Text.hpp"

namespace tovik::automation {

namespace {

constexpr std::string_view kScreenCaptureKitStreamErrorDomain = "com.apple.ScreenCaptureKit.SCStreamErrorDomain";
constexpr std::int64_t kUserDeclinedStreamCode = -3801;
constexpr std::uint64_t kTransientDenialRetryNanoseconds = 350'000'000;
constexpr std::array<std::string_view, 3> kTransientDenialPhrases{"declined tcc", "transient tcc", "temporary tcc"};

} // namespace

std::optional<std::uint64_t> ScreenCaptureKitTransientError::retryDelayNanoseconds(const std::exception_ptr& error) {
    if (!error) return std::nullopt;
    return platform::visitError(error, [](const platform::Error& e) -> std::optional<std::uint64_t> {
        if (e.domain() != kScreenCaptureKitStreamErrorDomain || e.code() != kUserDeclinedStreamCode)
            return std::nullopt;
        const std::string text =
            platform::text::lowercased(e.description() + " " + e.localizedDescription() + " " + e.domain());
        for (const std::string_view phrase : kTransientDenialPhrases) {
            if (text.find(phrase) != std::string::npos) return kTransientDenialRetryNanoseconds;
        }
        return std::nullopt;
    });
}

} // namespace tovik::automation

#include "TovikFoundation/SharedVocabulary/ChromeChannelIdentity.hpp"

namespace tovik {

std::string_view bundleIdentifier(ChromeChannelIdentity channel) {
    switch (channel) {
    case ChromeChannelIdentity::stable:
        return "com.google.Chrome";
    case ChromeChannelIdentity::beta:
        return "com.google.Chrome.beta";
    case ChromeChannelIdentity::dev:
        return "com.google.Chrome.dev";
    case ChromeChannelIdentity::canary:
        return "com.google.Chrome.canary";
    }
    return "";
}

std::string_view profileDirectoryName(ChromeChannelIdentity channel) {
    switch (channel) {
    case ChromeChannelIdentity::stable:
        return "Chrome";
    case ChromeChannelIdentity::beta:
        return "Chrome Beta";
    case ChromeChannelIdentity::dev:
        return "Chrome Dev";
    case ChromeChannelIdentity::canary:
        return "Chrome Canary";
    }
    return "";
}

std::optional<ChromeChannelIdentity>
chromeChannelIdentity(std::optional<std::string_view> exactBundleIdentifier) {
    if (!exactBundleIdentifier)
        return std::nullopt;
    for (ChromeChannelIdentity channel : platform::allCases<ChromeChannelIdentity>()) {
        if (bundleIdentifier(channel) == *exactBundleIdentifier)
            return channel;
    }
    return std::nullopt;
}

bool matches(ChromeChannelIdentity channel, std::optional<std::string_view> bundleIdentifier) {
    return chromeChannelIdentity(bundleIdentifier) == channel;
}

} // namespace tovik

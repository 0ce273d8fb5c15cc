#pragma once

#include <optional>
#include <string_view>

#include "Platform/Core/Enum.hpp"

namespace tovik {

// The Google Chrome release channels, told apart by their exact bundle identifiers.
#define TOVIK_CHROME_CHANNEL_CASES(X) X(stable, "stable") X(beta, "beta") X(dev, "dev") X(canary, "canary")
PLATFORM_ENUM(ChromeChannelIdentity, TOVIK_CHROME_CHANNEL_CASES)
#undef TOVIK_CHROME_CHANNEL_CASES

std::string_view bundleIdentifier(ChromeChannelIdentity channel);
std::string_view profileDirectoryName(ChromeChannelIdentity channel);

// The channel whose bundle identifier equals the argument exactly (no case folding, no
// prefix matching); nothing for nothing or any other string.
std::optional<ChromeChannelIdentity>
chromeChannelIdentity(std::optional<std::string_view> exactBundleIdentifier);

bool matches(ChromeChannelIdentity channel, std::optional<std::string_view> bundleIdentifier);

} // namespace tovik

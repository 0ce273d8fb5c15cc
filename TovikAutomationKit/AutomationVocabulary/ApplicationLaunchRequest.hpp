#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/Url.hpp"

namespace tovik::automation {

// How a caller asks for an application to be launched, optionally with documents to open.
struct ApplicationLaunchRequest {
    std::optional<std::string> applicationIdentifier;
    std::optional<std::string> applicationBundleIdentifier;
    // Written as their absolute strings.
    std::vector<platform::Url> openURLs;
    bool activates = false;
    bool waitUntilReady = false;
    bool waitForWindow = false;
    bool createsNewInstance = false;

    // Nothing it asks for can change what the user sees: no activation, no documents and no new
    // instance. Waiting and the identifiers do not matter.
    bool isSafeBackgroundNoOp() const { return !activates && openURLs.empty() && !createsNewInstance; }

    friend bool operator==(const ApplicationLaunchRequest&, const ApplicationLaunchRequest&) = default;

    // "waitForWindow" and "createsNewInstance" read as false when missing or null.
    static constexpr std::string_view typeName = "ApplicationLaunchRequest";
    void encode(platform::json::Encoder& encoder) const;
    static ApplicationLaunchRequest decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetPlanning+Inventory.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/ManagementTarget.hpp"

namespace zef::client {

// One application of the `apps` listing: the inventory entry, with activity and visibility only
// where the host's presentation metadata matched its exact process generation.
struct App {
    std::string name;
    std::int32_t pid = 0;
    std::optional<std::string> bundleID;
    std::optional<bool> isActive;
    bool isActiveKnown = false;
    std::optional<bool> isHidden;
    bool isHiddenKnown = false;
    std::optional<std::string> processStartIdentityDecimal;
    std::optional<std::vector<std::string>> warnings;
    std::optional<ManagementTarget> target;

    friend bool operator==(const App&, const App&) = default;
};

// The `data` of `apps`: the mutation inventory merged with the presentation list.
struct Apps {
    std::vector<App> apps;
    std::string inventoryCompleteness;
    std::vector<std::string> inventoryWarnings;
    std::vector<std::string> metadataWarnings;

    // `presentation` is absent when reading the presentation list failed. Entries are neither
    // filtered nor reordered.
    static Apps make(
        const tovik::automation::DesktopTargetPlanning::Inventory<tovik::automation::ServiceApplicationInfo>& inventory,
        const std::optional<std::vector<tovik::automation::ServiceApplicationInfo>>& presentation);

};

} // namespace zef::client

// Written only: the agent reads them.
template <>
struct platform::json::Coding<zef::client::App> {
    static void encode(Encoder& encoder, const zef::client::App& value);
};
template <>
struct platform::json::Coding<zef::client::Apps> {
    static void encode(Encoder& encoder, const zef::client::Apps& value);
};

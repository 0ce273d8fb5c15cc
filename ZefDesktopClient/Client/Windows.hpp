#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceWindowInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopTargetPlanning+Inventory.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/Bounds.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/ManagementTarget.hpp"

namespace zef::client {

// One window of the `windows` listing, with a target only where it can be pinned exactly.
struct Window {
    std::int64_t windowID = 0;
    std::string windowTitle;
    Bounds bounds;
    bool isOnScreen = false;
    bool isMinimized = false;
    std::optional<bool> isKey;
    std::optional<std::string> observationCapability;
    std::optional<std::string> observationReason;
    std::optional<std::string> processStartIdentityDecimal;
    std::optional<ManagementTarget> target;

    // `pid` is the requested process id, which the target must be owned by.
    static Window make(const tovik::automation::ServiceWindowInfo& item, std::int32_t pid);

    friend bool operator==(const Window&, const Window&) = default;
};

// The `data` of `windows <pid>`.
struct Windows {
    std::int32_t pid = 0;
    std::vector<Window> windows;
    std::string inventoryCompleteness;
    std::vector<std::string> inventoryWarnings;

    static Windows make(
        std::int32_t pid,
        const tovik::automation::DesktopTargetPlanning::Inventory<tovik::automation::ServiceWindowInfo>& inventory);

};

} // namespace zef::client

// Written only: the agent reads them.
template <>
struct platform::json::Coding<zef::client::Window> {
    static void encode(Encoder& encoder, const zef::client::Window& value);
};
template <>
struct platform::json::Coding<zef::client::Windows> {
    static void encode(Encoder& encoder, const zef::client::Windows& value);
};

#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureCoordinateContext.hpp"
#include "TovikAutomationKit/SnapshotStore/MenuBarData.hpp"
#include "TovikAutomationKit/SnapshotStore/UIElement.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementIdentity.hpp"

namespace tovik::automation {

// The lasting content of one observation ("snapshot.json"): where its screenshots are, what
// application and window were observed, how screenshot points map to the screen, and the
// observed elements by identifier. The stores change every field but `version` in place.
class UIAutomationSnapshot {
public:
    static constexpr std::int64_t currentVersion = 1;

    UIAutomationSnapshot(std::int64_t version, std::optional<std::int32_t> creatorProcessId,
                         std::optional<std::string> screenshotPath, std::optional<std::string> annotatedPath,
                         std::map<std::string, UIElement> uiMap, platform::Date lastUpdateTime,
                         std::optional<std::string> applicationName = std::nullopt,
                         std::optional<std::string> applicationBundleId = std::nullopt,
                         std::optional<std::int32_t> applicationProcessId = std::nullopt,
                         std::optional<std::string> windowTitle = std::nullopt,
                         std::optional<platform::Rect> windowBounds = std::nullopt,
                         std::optional<WindowMutationIdentity> windowMutationIdentity = std::nullopt,
                         std::optional<FocusedElementIdentity> focusedElement = std::nullopt,
                         std::optional<CaptureCoordinateContext> captureCoordinateContext = std::nullopt,
                         std::optional<MenuBarData> menuBar = std::nullopt,
                         std::optional<std::uint32_t> windowID = std::nullopt,
                         std::optional<std::string> windowAXIdentifier = std::nullopt,
                         std::optional<platform::Date> lastFocusTime = std::nullopt);

    std::int64_t version() const { return version_; }

    std::optional<std::int32_t> creatorProcessId;
    std::optional<std::string> screenshotPath;
    std::optional<std::string> annotatedPath;
    std::map<std::string, UIElement> uiMap;
    platform::Date lastUpdateTime;
    std::optional<std::string> applicationName;
    std::optional<std::string> applicationBundleId;
    std::optional<std::int32_t> applicationProcessId;
    std::optional<std::string> windowTitle;
    std::optional<platform::Rect> windowBounds;
    std::optional<WindowMutationIdentity> windowMutationIdentity;
    std::optional<FocusedElementIdentity> focusedElement;
    std::optional<CaptureCoordinateContext> captureCoordinateContext;
    std::optional<MenuBarData> menuBar;
    std::optional<std::uint32_t> windowID;
    std::optional<std::string> windowAXIdentifier;
    std::optional<platform::Date> lastFocusTime;

    friend bool operator==(const UIAutomationSnapshot&, const UIAutomationSnapshot&) = default;

    static constexpr std::string_view typeName = "UIAutomationSnapshot";
    void encode(platform::json::Encoder& encoder) const;
    // Any integer version reads; whether it is usable is the storage's decision.
    static UIAutomationSnapshot decode(const platform::json::Decoder& decoder);

private:
    std::int64_t version_;
};

} // namespace tovik::automation

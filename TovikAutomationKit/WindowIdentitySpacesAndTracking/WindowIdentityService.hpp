#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Desktop/Value.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowIdentityInfo.hpp"
#include "Ulmark/AccessibilityElementCore/AXWindowHandle.hpp"
#include "Ulmark/AccessibilityElementCore/AXWindowResolver.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace platform::workspace {
class RunningApplication;
}

namespace tovik::automation {

// Joins an accessibility window and the window server's catalog entry that names it. Reads one
// catalog state and reports it; it pins no process generation. Instance operations may run
// anywhere: asked on the main actor, their accessibility reads go to the window owner's read
// lane, and an owner that does not answer within their bound reads as a window not found; the
// static catalog operations read the window server alone. Nothing throws: failures are absent
// values, false or empty lists.
class WindowIdentityService {
public:
    using RunningApplication = std::shared_ptr<platform::workspace::RunningApplication>;
    using WindowListProvider = SystemIdentityResolver::WindowListProvider;

    WindowIdentityService();

    std::optional<std::uint32_t> getWindowID(const ulmark::Element& from, float messagingTimeout) const;
    std::optional<std::uint32_t> windowIDFromAttribute(const std::optional<platform::Value>& attribute) const;
    std::optional<ulmark::AXWindowHandle> findWindow(std::uint32_t byID, const RunningApplication& in,
                                                     float messagingTimeout) const;
    std::optional<std::uint32_t> focusedWindowID(const RunningApplication& for_, double timeout) const;
    std::optional<WindowIdentityInfo> getWindowInfo(std::uint32_t windowID) const;
    bool windowExists(std::uint32_t windowID) const;
    bool isWindowOnScreen(std::uint32_t windowID) const;
    std::vector<WindowIdentityInfo> getWindows(const RunningApplication& for_) const;
    // The window server's windows of `processIdentifier`, named with what the application said
    // of itself: nothing here calls into the application.
    std::vector<WindowIdentityInfo> getWindows(std::int32_t processIdentifier,
                                               const std::optional<std::string>& applicationName,
                                               const std::optional<std::string>& bundleIdentifier) const;
    bool isTopmostRenderableWindow(std::uint32_t windowID) const;

    static std::optional<WindowIdentityInfo> exactWindowServerInfo(
        std::uint32_t windowID, const WindowListProvider& windowListProvider = SystemIdentityResolver::copyWindowList);
    static std::optional<std::vector<WindowIdentityInfo>> readWindowCatalog();
    static std::optional<std::uint32_t> topmostRenderableWindowID(std::int32_t ownerPID,
                                                                  const std::vector<platform::Value>& in);
    static bool isRenderableWindow(const platform::Value& entry);
    static std::optional<platform::Value> exactWindowDictionary(std::uint32_t windowID,
                                                                const std::vector<platform::Value>& in);

private:
    static std::optional<WindowIdentityInfo> windowIdentityInfo(const platform::Value& from);
    static platform::Rect bounds(const platform::Value& from);

    ulmark::AXWindowResolver resolver_;
    platform::log::Logger logger_;
};

} // namespace tovik::automation

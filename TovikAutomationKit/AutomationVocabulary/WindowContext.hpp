#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/AXTraversalBudget.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementIdentity.hpp"

namespace tovik::automation {

// The target and options of one element detection. Callers fill in what they know and what they
// ask for; detection returns a copy filled in with what it observed. What an absent option
// means is the detection service's decision.
struct WindowContext {
    std::optional<std::string> applicationName;
    std::optional<std::string> applicationBundleId;
    std::optional<std::string> applicationBundlePath;
    std::optional<std::string> applicationExecutablePath;
    std::optional<std::int32_t> applicationProcessId;
    std::optional<std::uint64_t> applicationProcessStartIdentity;
    std::optional<std::string> windowTitle;
    std::optional<std::int64_t> windowID;
    std::optional<platform::Rect> windowBounds;
    std::optional<WindowMutationIdentity> windowMutationIdentity;
    std::optional<FocusedElementIdentity> focusedElement;
    std::optional<bool> shouldFocusWebContent;
    std::optional<bool> includeMenuBarElements;
    std::optional<AXTraversalBudget> traversalBudget;
    std::optional<bool> requiresFreshAccessibilityTree;
    std::optional<double> accessibilityTimeoutSeconds;
    std::optional<bool> allowApplicationScopedAccessibilityFallback;

    // Every field absent: only decoding makes a context without the fresh-tree flag.
    WindowContext() = default;

    WindowContext(std::optional<std::string> applicationName, std::optional<std::string> applicationBundleId,
                  std::optional<std::string> applicationBundlePath,
                  std::optional<std::string> applicationExecutablePath,
                  std::optional<std::int32_t> applicationProcessId,
                  std::optional<std::uint64_t> applicationProcessStartIdentity,
                  std::optional<std::string> windowTitle, std::optional<std::int64_t> windowID,
                  std::optional<platform::Rect> windowBounds,
                  std::optional<WindowMutationIdentity> windowMutationIdentity,
                  std::optional<FocusedElementIdentity> focusedElement,
                  std::optional<bool> shouldFocusWebContent, std::optional<bool> includeMenuBarElements,
                  std::optional<AXTraversalBudget> traversalBudget, bool requiresFreshAccessibilityTree,
                  std::optional<double> accessibilityTimeoutSeconds,
                  std::optional<bool> allowApplicationScopedAccessibilityFallback);

    // The same without a traversal budget.
    WindowContext(std::optional<std::string> applicationName, std::optional<std::string> applicationBundleId,
                  std::optional<std::string> applicationBundlePath,
                  std::optional<std::string> applicationExecutablePath,
                  std::optional<std::int32_t> applicationProcessId,
                  std::optional<std::uint64_t> applicationProcessStartIdentity,
                  std::optional<std::string> windowTitle, std::optional<std::int64_t> windowID,
                  std::optional<platform::Rect> windowBounds,
                  std::optional<WindowMutationIdentity> windowMutationIdentity,
                  std::optional<FocusedElementIdentity> focusedElement,
                  std::optional<bool> shouldFocusWebContent, std::optional<bool> includeMenuBarElements,
                  bool requiresFreshAccessibilityTree, std::optional<double> accessibilityTimeoutSeconds,
                  std::optional<bool> allowApplicationScopedAccessibilityFallback);

    // A copy carrying `identity` as its focus receipt (absent clears it). An absent fresh-tree
    // flag becomes false, as in a constructed context; every other field is kept.
    WindowContext replacingFocusedElement(const std::optional<FocusedElementIdentity>& identity) const;

    friend bool operator==(const WindowContext&, const WindowContext&) = default;

    static constexpr std::string_view typeName = "WindowContext";
    void encode(platform::json::Encoder& encoder) const;
    static WindowContext decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation

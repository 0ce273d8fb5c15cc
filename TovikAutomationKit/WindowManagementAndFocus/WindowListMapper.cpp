#include "TovikAutomationKit/WindowManagementAndFocus/WindowListMapper.hpp"

#include <chrono>
#include <utility>

#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitCaptureGate.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"

namespace tovik::automation {
namespace {

// Whether `title` (absent reads as empty) holds the already trimmed, non-empty fragment.
bool windowTitleMatches(const std::optional<std::string>& title, const std::string& trimmedFragment) {
    return platform::text::localizedCaseInsensitiveContains(title.value_or(""), trimmedFragment);
}

} // namespace

WindowListMapper::WindowListMapper(double cacheTTL, std::shared_ptr<const ElementDetectionClock> clock)
    : cacheTTL_(cacheTTL), clock_(std::move(clock)) {}

WindowListMapper& WindowListMapper::shared() {
    static auto* const mapper = new WindowListMapper(1.5);
    return *mapper;
}

template <typename T> bool WindowListMapper::serves(const std::optional<CacheEntry<T>>& entry) const {
    if (!entry)
        return false;
    const std::chrono::duration<double> age = clock_->now() - entry->timestamp;
    return age.count() < cacheTTL_;
}

WindowListSnapshot WindowListMapper::snapshot(bool forceRefresh) {
    WindowListSnapshot result;
    result.cgWindows = cgWindows(forceRefresh);
    result.scWindows = scWindows(forceRefresh);
    return result;
}

std::vector<CGWindowDescriptor> WindowListMapper::cgWindows(bool forceRefresh) {
    if (!forceRefresh && serves(cachedCGWindows_))
        return cachedCGWindows_->value;
    std::vector<CGWindowDescriptor> windows;
    const auto list = SystemIdentityResolver::copyWindowList(
        platform::cg::kCGWindowListExcludeDesktopElements, platform::cg::kCGNullWindowID);
    for (const platform::Value& entry : list.value_or(std::vector<platform::Value>{})) {
        const auto number = SystemIdentityResolver::windowNumber(entry);
        const auto owner = SystemIdentityResolver::ownerProcessIdentifier(entry);
        if (!number || !owner)
            continue;
        CGWindowDescriptor window{*number, *owner, std::nullopt};
        if (const platform::Value* name = entry.find(platform::cg::kCGWindowName);
            name && name->stringValue())
            window.title = *name->stringValue();
        windows.push_back(std::move(window));
    }
    cachedCGWindows_ = CacheEntry<std::vector<CGWindowDescriptor>>{windows, clock_->now()};
    return windows;
}

std::vector<SCWindowDescriptor> WindowListMapper::scWindows(bool forceRefresh) {
    if (!forceRefresh && serves(cachedSCWindows_))
        return cachedSCWindows_->value;
    const platform::sck::SCShareableContent content =
        ScreenCaptureKitCaptureGate::shareableContent(false, false);
    std::vector<SCWindowDescriptor> windows;
    windows.reserve(content.windows.size());
    for (const platform::sck::SCWindow& window : content.windows) {
        std::optional<std::int32_t> owner;
        if (window.owningApplication)
            owner = window.owningApplication->processID;
        windows.push_back({window.windowID, owner, window.title});
    }
    cachedSCWindows_ = CacheEntry<std::vector<SCWindowDescriptor>>{windows, clock_->now()};
    return windows;
}

std::vector<SCWindowDescriptor> WindowListMapper::scWindows(std::int32_t ownerPID,
                                                            const std::vector<SCWindowDescriptor>& in) {
    std::vector<SCWindowDescriptor> owned;
    for (const SCWindowDescriptor& window : in) {
        if (window.ownerPID == ownerPID)
            owned.push_back(window);
    }
    return owned;
}

std::optional<std::int64_t> WindowListMapper::scWindowIndex(std::uint32_t windowID,
                                                            const std::vector<SCWindowDescriptor>& in) {
    for (std::size_t index = 0; index < in.size(); ++index) {
        if (in[index].windowID == windowID)
            return platform::narrow<std::int64_t>(index);
    }
    return std::nullopt;
}

std::optional<std::int64_t> WindowListMapper::scWindowIndex(const std::string& titleFragment,
                                                            const std::vector<SCWindowDescriptor>& in) {
    const std::string fragment = platform::text::trimmingWhitespacesAndNewlines(titleFragment);
    if (fragment.empty())
        return std::nullopt;
    for (std::size_t index = 0; index < in.size(); ++index) {
        if (windowTitleMatches(in[index].title, fragment))
            return platform::narrow<std::int64_t>(index);
    }
    return std::nullopt;
}

std::optional<std::uint32_t> WindowListMapper::cgWindowID(std::int32_t ownerPID,
                                                          const std::string& titleFragment,
                                                          const std::vector<CGWindowDescriptor>& in) {
    const std::string fragment = platform::text::trimmingWhitespacesAndNewlines(titleFragment);
    if (fragment.empty())
        return std::nullopt;
    for (const CGWindowDescriptor& window : in) {
        if (window.ownerPID == ownerPID && windowTitleMatches(window.title, fragment))
            return window.windowID;
    }
    return std::nullopt;
}

std::optional<std::int64_t> WindowListMapper::scWindowIndex(std::int32_t ownerPID,
                                                            const std::string& titleFragment,
                                                            const WindowListSnapshot& in) {
    const auto windowID = cgWindowID(ownerPID, titleFragment, in.cgWindows);
    if (!windowID)
        return std::nullopt;
    return scWindowIndex(*windowID, scWindows(ownerPID, in.scWindows));
}

std::optional<std::int64_t> WindowListMapper::axWindowIndex(std::uint32_t windowID,
                                                            const std::vector<ServiceWindowInfo>& in) {
    for (std::size_t index = 0; index < in.size(); ++index) {
        if (in[index].windowID == std::int64_t{windowID})
            return platform::narrow<std::int64_t>(index);
    }
    return std::nullopt;
}

} // namespace tovik::automation

#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowIdentityService.hpp"

#include <algorithm>
#include <exception>
#include <string>

#include "Platform/Core/Checked.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Desktop/WorkspaceRunningApplication.hpp"
#include "TovikAutomationKit/AccessibilityReading/WindowReadLane.hpp"
#include "Ulmark/AccessibilityElementCore/AXApp.hpp"
#include "Ulmark/AccessibilityElementCore/WindowInfoHelper.hpp"

namespace tovik::automation {

namespace {

using Resolver = SystemIdentityResolver;

const platform::Value* windowIdentityField(const platform::Value& entry, std::string_view key) { return entry.find(key); }

std::optional<std::string> text(const platform::Value& entry, std::string_view key) {
    const platform::Value* value = windowIdentityField(entry, key);
    return value && value->stringValue() ? std::optional<std::string>(*value->stringValue()) : std::nullopt;
}

// A value's kind, for the log; the value itself stays out of it.
std::string kindText(const std::optional<platform::Value>& value) {
    if (!value)
        return "nil";
    switch (value->kind()) {
    case platform::Value::Kind::null: return "null";
    case platform::Value::Kind::boolean: return "boolean";
    case platform::Value::Kind::number: return "number";
    case platform::Value::Kind::string: return "string";
    case platform::Value::Kind::attributedString: return "attributed string";
    case platform::Value::Kind::array: return "array";
    case platform::Value::Kind::dictionary: return "dictionary";
    case platform::Value::Kind::data: return "data";
    case platform::Value::Kind::date: return "date";
    case platform::Value::Kind::url: return "url";
    case platform::Value::Kind::box: return "box";
    case platform::Value::Kind::element: return "element";
    case platform::Value::Kind::opaque: return "opaque";
    }
    return "unknown";
}

platform::Value dictionaryOf(const ulmark::WindowInfoHelper::WindowInfo& info) {
    platform::Value::Dictionary entries;
    for (const auto& [key, value] : info)
        entries.emplace_back(platform::Value::string(key), value);
    return platform::Value::dictionary(std::move(entries));
}

// What a body on an owner's lane may take, at most: a few messages of `messagingTimeout` each,
// and never less than the window lookups' own floor.
double laneSeconds(float messagingTimeout) {
    return std::max(4.0 * static_cast<double>(messagingTimeout), 2.0);
}

std::optional<std::uint32_t> windowIDOf(const ulmark::AXWindowResolver& resolver, const ulmark::Element& from,
                                        float messagingTimeout) {
    try {
        return from.withMessagingTimeout(messagingTimeout,
                                         [&](const ulmark::Element& element) { return resolver.windowID(element); });
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<ulmark::AXWindowHandle> windowNumbered(const ulmark::AXWindowResolver& resolver, std::uint32_t byID,
                                                     const ulmark::AXApp& application, float messagingTimeout) {
    std::optional<std::vector<ulmark::Element>> windows;
    try {
        windows = application.element.withMessagingTimeout(
            messagingTimeout, [](const ulmark::Element& element) { return element.windows(); });
    } catch (...) {
        return std::nullopt;
    }
    if (!windows)
        return std::nullopt;
    for (const ulmark::Element& window : *windows) {
        if (windowIDOf(resolver, window, messagingTimeout) == byID)
            return ulmark::AXWindowHandle(application, window);
    }
    return std::nullopt;
}

} // namespace

WindowIdentityService::WindowIdentityService() : logger_("app.tovik.core", "WindowIdentity") {}

std::optional<std::uint32_t> WindowIdentityService::getWindowID(const ulmark::Element& from, float messagingTimeout) const {
    return WindowReadLane::read(from.underlyingElement.pid(), laneSeconds(messagingTimeout),
                                [from, messagingTimeout, resolver = resolver_] {
                                    return windowIDOf(resolver, from, messagingTimeout);
                                })
        .value_or(std::nullopt);
}

std::optional<std::uint32_t> WindowIdentityService::windowIDFromAttribute(
    const std::optional<platform::Value>& attribute) const {
    if (attribute && attribute->kind() == platform::Value::Kind::number) {
        const auto number = Resolver::intValue(&*attribute);
        return number ? platform::narrow<std::uint32_t>(*number) : std::nullopt;
    }
    if (attribute && attribute->dictionaryValue()) {
        if (Resolver::intValue(windowIdentityField(*attribute, platform::cg::kCGWindowNumber)))
            return Resolver::windowNumber(*attribute);
    }
    logger_.debug("windowIDFromAttribute: unsupported attribute {}", kindText(attribute));
    return std::nullopt;
}

std::optional<ulmark::AXWindowHandle> WindowIdentityService::findWindow(std::uint32_t byID, const RunningApplication& in,
                                                                        float messagingTimeout) const {
    if (!in)
        return std::nullopt;
    const ulmark::AXApp application(in);
    return WindowReadLane::read(application.element.underlyingElement.pid(), laneSeconds(messagingTimeout),
                                [byID, application, messagingTimeout, resolver = resolver_] {
                                    return windowNumbered(resolver, byID, application, messagingTimeout);
                                })
        .value_or(std::nullopt);
}

std::optional<std::uint32_t> WindowIdentityService::focusedWindowID(const RunningApplication& for_, double timeout) const {
    if (!(timeout > 0) || !for_)
        return std::nullopt;
    const auto seconds = static_cast<float>(timeout);
    const ulmark::AXApp application(for_);
    return WindowReadLane::read(
               application.element.underlyingElement.pid(), laneSeconds(seconds),
               [application, seconds, resolver = resolver_]() -> std::optional<std::uint32_t> {
                   try {
                       const std::optional<ulmark::Element> window = application.element.withMessagingTimeout(
                           seconds, [](const ulmark::Element& element) { return element.focusedWindow(); });
                       return window ? windowIDOf(resolver, *window, seconds) : std::nullopt;
                   } catch (...) {
                       return std::nullopt;
                   }
               })
        .value_or(std::nullopt);
}

std::optional<WindowIdentityInfo> WindowIdentityService::exactWindowServerInfo(std::uint32_t windowID,
                                                                              const WindowListProvider& windowListProvider) {
    const auto observation = Resolver::exactWindowCatalogObservation(windowID, windowListProvider);
    const auto* present = observation.as<Resolver::ExactWindowCatalogObservation::Present>();
    if (!present)
        return std::nullopt;
    const auto owner = Resolver::ownerProcessIdentifier(present->entry);
    if (!owner)
        return std::nullopt;
    WindowIdentityInfo info;
    info.windowID = windowID;
    info.title = text(present->entry, platform::cg::kCGWindowName);
    info.bounds = bounds(present->entry);
    info.ownerPID = *owner;
    // Named as the window server names the owner: the owner itself is not asked, so that this
    // read never waits for an application.
    info.applicationName = text(present->entry, platform::cg::kCGWindowOwnerName);
    info.layer = Resolver::intValue(windowIdentityField(present->entry, platform::cg::kCGWindowLayer)).value_or(0);
    info.alpha = Resolver::cgFloatValue(windowIdentityField(present->entry, platform::cg::kCGWindowAlpha)).value_or(1.0);
    return info;
}

std::optional<WindowIdentityInfo> WindowIdentityService::getWindowInfo(std::uint32_t windowID) const {
    auto info = exactWindowServerInfo(windowID);
    if (!info)
        return std::nullopt;
    const auto again = exactWindowServerInfo(windowID);
    if (!again)
        return info;
    const auto running = platform::workspace::backend()->runningApplication(again->ownerPID);
    if (!running)
        return info;
    const ulmark::AXApp application(running);
    // The window and its identifier are read in one go on the owner's lane; an owner that does
    // not answer leaves the identifier out, as a window it does not find.
    const auto identifier = WindowReadLane::read(
        application.element.underlyingElement.pid(), laneSeconds(1.0F),
        [windowID, application, resolver = resolver_]() -> std::optional<std::string> {
            const auto handle = windowNumbered(resolver, windowID, application, 1.0F);
            if (!handle)
                return std::nullopt;
            try {
                return handle->element.withMessagingTimeout(
                    1.0F, [](const ulmark::Element& element) { return element.identifier(); });
            } catch (...) {
                return std::nullopt;
            }
        });
    info->axIdentifier = identifier.value_or(std::nullopt);
    return info;
}

bool WindowIdentityService::windowExists(std::uint32_t windowID) const { return exactWindowServerInfo(windowID).has_value(); }

bool WindowIdentityService::isWindowOnScreen(std::uint32_t windowID) const {
    const auto list = Resolver::copyWindowList(platform::cg::kCGWindowListOptionIncludingWindow, windowID);
    return list && exactWindowDictionary(windowID, *list);
}

std::vector<WindowIdentityInfo> WindowIdentityService::getWindows(const RunningApplication& for_) const {
    if (!for_)
        return {};
    return getWindows(for_->processIdentifier(), for_->localizedName(), for_->bundleIdentifier());
}

std::vector<WindowIdentityInfo>
WindowIdentityService::getWindows(std::int32_t processIdentifier,
                                  const std::optional<std::string>& applicationName,
                                  const std::optional<std::string>& bundleIdentifier) const {
    const auto listed = ulmark::WindowInfoHelper::getWindows(processIdentifier);
    if (!listed)
        return {};
    std::vector<WindowIdentityInfo> windows;
    for (const auto& row : *listed) {
        const platform::Value entry = dictionaryOf(row);
        const auto number = Resolver::windowNumber(entry);
        if (!number)
            continue;
        WindowIdentityInfo info;
        info.windowID = *number;
        info.title = text(entry, platform::cg::kCGWindowName);
        info.ownerPID = Resolver::ownerProcessIdentifier(entry).value_or(processIdentifier);
        info.layer = Resolver::intValue(windowIdentityField(entry, platform::cg::kCGWindowLayer)).value_or(0);
        info.alpha = Resolver::cgFloatValue(windowIdentityField(entry, platform::cg::kCGWindowAlpha)).value_or(1.0);
        info.bounds = bounds(entry);
        info.applicationName = applicationName;
        info.bundleIdentifier = bundleIdentifier;
        windows.push_back(std::move(info));
    }
    return windows;
}

std::optional<std::vector<WindowIdentityInfo>> WindowIdentityService::readWindowCatalog() {
    const auto list = Resolver::copyWindowList(platform::cg::kCGWindowListExcludeDesktopElements, platform::cg::kCGNullWindowID);
    if (!list)
        return std::nullopt;
    std::vector<WindowIdentityInfo> catalog;
    for (const platform::Value& entry : *list) {
        if (auto info = windowIdentityInfo(entry))
            catalog.push_back(std::move(*info));
    }
    return catalog;
}

std::optional<WindowIdentityInfo> WindowIdentityService::windowIdentityInfo(const platform::Value& from) {
    const auto number = Resolver::windowNumber(from);
    const auto owner = Resolver::ownerProcessIdentifier(from);
    if (!number || !owner)
        return std::nullopt;
    WindowIdentityInfo info;
    info.windowID = *number;
    info.title = text(from, platform::cg::kCGWindowName);
    info.bounds = bounds(from);
    info.ownerPID = *owner;
    info.applicationName = text(from, platform::cg::kCGWindowOwnerName);
    info.layer = Resolver::intValue(windowIdentityField(from, platform::cg::kCGWindowLayer)).value_or(0);
    info.alpha = Resolver::cgFloatValue(windowIdentityField(from, platform::cg::kCGWindowAlpha)).value_or(1.0);
    return info;
}

platform::Rect WindowIdentityService::bounds(const platform::Value& from) {
    const platform::Value* dictionary = windowIdentityField(from, platform::cg::kCGWindowBounds);
    if (!dictionary || !dictionary->dictionaryValue())
        return platform::Rect();
    const auto component = [dictionary](std::string_view key) {
        return Resolver::cgFloatValue(dictionary->find(key)).value_or(0);
    };
    return platform::Rect(component("X"), component("Y"), component("Width"), component("Height"));
}

bool WindowIdentityService::isRenderableWindow(const platform::Value& entry) {
    const auto layer = Resolver::intValue(windowIdentityField(entry, platform::cg::kCGWindowLayer));
    const auto alpha = Resolver::cgFloatValue(windowIdentityField(entry, platform::cg::kCGWindowAlpha));
    const platform::Rect frame = bounds(entry);
    return (!layer || *layer == 0) && frame.size.width >= 50 && frame.size.height >= 50 && (!alpha || *alpha > 0);
}

std::optional<std::uint32_t> WindowIdentityService::topmostRenderableWindowID(std::int32_t ownerPID,
                                                                              const std::vector<platform::Value>& in) {
    for (const platform::Value& entry : in) {
        if (Resolver::ownerProcessIdentifier(entry) != ownerPID || !isRenderableWindow(entry))
            continue;
        return Resolver::windowNumber(entry);
    }
    return std::nullopt;
}

bool WindowIdentityService::isTopmostRenderableWindow(std::uint32_t windowID) const {
    const auto list = Resolver::copyWindowList(
        platform::cg::kCGWindowListOptionOnScreenOnly | platform::cg::kCGWindowListExcludeDesktopElements,
        platform::cg::kCGNullWindowID);
    if (!list)
        return false;
    const auto entry = exactWindowDictionary(windowID, *list);
    if (!entry)
        return false;
    const auto owner = Resolver::ownerProcessIdentifier(*entry);
    if (!owner || !isRenderableWindow(*entry))
        return false;
    return topmostRenderableWindowID(*owner, *list) == windowID;
}

std::optional<platform::Value> WindowIdentityService::exactWindowDictionary(std::uint32_t windowID,
                                                                           const std::vector<platform::Value>& in) {
    return Resolver::entryNumbered(windowID, in);
}

} // namespace tovik::automation

#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Desktop/AXElementRef.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace platform::workspace {
class RunningApplication;
}

namespace ulmark {

// Joins the accessibility view of a window (an element) and the window server's (its id).
// Nothing is cached: every question goes to the window server, the workspace and the
// accessibility service again. Called in the main domain or outside every domain: what an
// application answers itself (an element's window number, its windows, its names) is read where
// the caller runs when that is outside every domain, and otherwise off the caller's domain within
// the message's budget (`BoundedApplicationRead`), so that an application that hangs never holds
// the main domain; a read that does not answer in time fails as the platform's call does when
// its messaging time-out passes, and a caller whose task is cancelled while it waits for one
// gets CancellationError.
class AXWindowResolver {
public:
    struct WindowInfo {
        std::uint32_t windowID = 0;
        std::optional<std::string> title;
        platform::Rect bounds; // global, top-left origin
        std::int32_t ownerPID = 0;
        std::optional<std::string> applicationName;
        std::optional<std::string> bundleIdentifier;
        std::int64_t layer = 0;
        double alpha = 1.0;
        friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
    };
    using Application = std::shared_ptr<platform::workspace::RunningApplication>;

    AXWindowResolver();

    // The window server's id of an accessibility window; a failure is logged, with the platform's
    // code (-25204 for a read that did not answer in time).
    std::optional<std::uint32_t> windowID(const platform::ax::ElementRef& element) const;
    std::optional<std::uint32_t> windowID(const Element& element) const;
    // The application's accessibility window with the id.
    std::optional<Element> findWindow(std::uint32_t windowID, const Application& application) const;
    // The accessibility window with the id and its application: from the window's owner first,
    // else from every running application.
    std::optional<std::pair<Element, Application>> findWindow(std::uint32_t windowID) const;
    // The window server's record of the window, whether or not it is on screen.
    std::optional<WindowInfo> windowInfo(std::uint32_t windowID) const;
    bool windowExists(std::uint32_t windowID) const;

private:
    std::optional<Element> windowWithID(std::int32_t pid, std::uint32_t windowID) const;

    platform::log::Logger logger_;
};

} // namespace ulmark

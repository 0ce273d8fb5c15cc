#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Desktop/AXElementRef.hpp"
#include "TovikAutomationKit/ElementDetection/WindowContext.hpp"

namespace tovik::automation {

// Whether a pointer event posted to the whole system at a point lands on what it is aimed at:
// the system-wide hit test there answers the control itself or an element inside it, of the
// control's process, and of its window where one is named. A window moved over the point, or
// one that came to the front there, would take the event and press whatever of its own lies
// under it.
struct GlobalPointerHitProof {
    std::int32_t processIdentifier = 0;
    // The control: the element hit must be it or lie inside it.
    std::optional<platform::ax::ElementRef> control;
    // The window the element hit must lie in.
    std::optional<std::uint32_t> windowID;

    // Nothing when an event posted at `at` lands on the aim; otherwise what lies there, in words
    // ("An element of Viewer (PID 42) lies at (120, 80)."). The reads go to the applications
    // under the point and the control's, where it is called: the control's lane for a caller
    // holding the main actor.
    std::optional<std::string> coveredAt(platform::Point at) const;

    // The aim of a pointer event at an element of a snapshot: the snapshot's application and
    // window (none for an element of the menu bar, `inMenuBar`); nothing when the snapshot names
    // no application.
    static std::optional<GlobalPointerHitProof> snapshotElement(const std::optional<WindowContext>& context,
                                                                bool inMenuBar);

    // Whether `element` lies in the window: its own window's number, or that of an element above
    // it (a sheet hangs in its window's tree), up to 64 levels.
    static bool liesInWindow(const platform::ax::ElementRef& element, std::uint32_t windowID);
    // Whether `element` is `container` or lies inside it, up to 64 levels; its application
    // answers the parents, where this is called.
    static bool liesIn(const platform::ax::ElementRef& element, const platform::ax::ElementRef& container);
};

} // namespace tovik::automation

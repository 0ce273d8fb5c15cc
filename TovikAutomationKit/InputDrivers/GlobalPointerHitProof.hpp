#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Desktop/AXElementRef.hpp"
#include "Platform/Desktop/InputGate.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowContext.hpp"

namespace tovik::automation {

// Whether a pointer event posted to the whole system at a point lands on what it is aimed at:
// the system-wide hit test there answers the control itself or an element inside it, of the
// control's process, and of its window where one is named. A window moved over the point, or
// one that came to the front there, would take the event and press whatever of its own lies
// under it.
struct GlobalPointerHitProof {
    // 0: a bare point, aimed at whatever lies there when the input begins (see `eachEvent`).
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

    // The proof, for the gate of one pointer input at this aim (a click of any count, a hold, a
    // scroll), that each of its events lands on the aim: right before each, the hit test at the
    // event's point finds it, read on the lane of the aim's application (of the frontmost one for
    // a bare point; one that does not answer in time fails the proof as InputTargetLane says,
    // `action` naming the input). The first event pins what it finds: an aim without a control
    // takes the element the hit test answers there as its control, so that a later press lands
    // only on that element and never on what an earlier press opened in its place (another
    // window, the application's own confirmation); a bare point takes that element's process and
    // window too, or, where no element answers, the absence of one. `landedOn`, when given,
    // receives the element the first event found. An input that moves what lies under the
    // pointer by design (a wheel scrolls the content away) pins no element, only the process
    // and window (`pinsElement` false).
    platform::cg::InputGate::Proof
    eachEvent(const std::string& action,
              std::shared_ptr<std::optional<platform::ax::ElementRef>> landedOn = nullptr,
              bool pinsElement = true) const;
    // What lies at `at` instead of the aim, `hit` being what the hit test answered there.
    std::optional<std::string> coveredBy(const std::optional<platform::ax::ElementRef>& hit,
                                         platform::Point at) const;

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

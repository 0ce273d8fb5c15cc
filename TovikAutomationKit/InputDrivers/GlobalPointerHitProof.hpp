#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Desktop/AXElementRef.hpp"
#include "Platform/Desktop/InputGate.hpp"
#include "TovikAutomationKit/AccessibilityReading/SnapshotElementIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowContext.hpp"
#include "Ulmark/AccessibilityElementCore/Element.hpp"

namespace tovik::automation {

// The roads that turn the caller's name for a thing into the thing an input acts on, and the
// evidence each takes for its identity (the roads of applications, windows, buttons, menus and
// Dock items named by their words are listed at the head of `ControlWordsChooser`):
//
// - A snapshot element (its id, or a query the snapshot answers) acted on through accessibility:
//   a click's press or focus (`ClickService`), its exact focus, typing into it (`TypeService`),
//   scrolling it (`ScrollService`), its value, action and selection (`UIAutomationService`): the
//   live element the resolver takes for it (`AutomationElementResolver`), which must agree with
//   the snapshot's identity (`SnapshotElementIdentity`: its role, and its title, label and
//   identifier where the snapshot holds them; one it saw without a word must still hold none);
//   the frame only ranks elements that agree, and tells one the snapshot names by no word, or by
//   an identifier the snapshot holds on another element too, by a frame within 4 points. This
//   holds whether or not the snapshot names its window. A click refuses an element none agrees
//   with before anything is sent, naming what lies in its place, and reads the element again
//   right before its press: it must still agree.
// - The focused element of a snapshot that keys or a literal insert are aimed at: the `key`
//   action, whose request names its snapshot (`SnapshotKeyReceiver::named`: one read of that
//   snapshot, the store never listed; refused as a stale snapshot, nothing sent, when the store
//   lacks it or it did not record the receipt as its window's focus), the `insert` action, which
//   names its snapshot too, and an exact-window hot key with a focused-element receipt that names
//   none (a library caller, an older client: the newest stored snapshot that recorded the receipt,
//   `SnapshotKeyReceiver::recordedFor`). Right before each key event, inside the lane right before
//   a Command-A selection write (`BackgroundInputDriver::performFocusedTextHotkey`), and before the
//   clipboard is written and again before the paste key of an insert, the element holding the
//   application's focus in that exact window shows the receipt (process, window, role, exact
//   frame, identifier or title) and agrees with that element's identity as above
//   (`ExactWindowKeyboardFocusProof`); anything else is refused as a stale snapshot naming what
//   holds the focus now. Keys whose receipt no snapshot recorded, and a clipboard-guarded paste,
//   keep the receipt alone.
// - A point of a snapshot element a click sends pointer input to (`ClickService`, foreground and
//   background): the live element found as above (none: refused, the recorded point is never
//   clicked); then, right before each event (each click of a double click, the press and the
//   release of a long press), the hit test at the point answers that element or one inside it,
//   of the snapshot's process and window (a sheet hangs in its window), and the element it
//   answers, or one above it, still agrees with the snapshot's identity (`control`, `identity`),
//   with no other control that presses between them, the element answered included (a text or
//   an image inside the button passes, a button drawn inside it does not). In the background the
//   process's own hit test answers (`BackgroundInputDriver::click`) and the same holds: the
//   element pressed lies in the one that agrees, which is read again right before the press, and
//   each mouse-down of a window-routed click is proven so right before it goes.
// - A point of a snapshot element that a wheel scrolls (`ScrollService`), and the point of a
//   field a typing road clicks where its snapshot, not its live tree, answered the query
//   (`TypeService`): the snapshot's process and window (`snapshotElement`).
// - A live element a query names (the live searches of a click, a wheel and a typing road): the
//   element the query names (`ElementQueryChooser`); each event's hit test answers it or one
//   inside it (`control`).
// - A bare point the caller aimed itself: what the first event finds there, its process, window
//   and element, for every event after it (`eachEvent`); in the background, the pinned window.
//
// Whether a pointer event posted to the whole system at a point lands on what it is aimed at:
// the system-wide hit test there answers the control itself or an element inside it, of the
// control's process, and of its window where one is named, and, for an element of a snapshot,
// an element the snapshot's identity agrees with. A window moved over the point, or one that
// came to the front there, would take the event and press whatever of its own lies under it; a
// control the application drew there since the snapshot would take it as its own.
struct GlobalPointerHitProof {
    // 0: a bare point, aimed at whatever lies there when the input begins (see `eachEvent`).
    std::int32_t processIdentifier = 0;
    // The control: the element hit must be it or lie inside it.
    std::optional<platform::ax::ElementRef> control;
    // The window the element hit must lie in.
    std::optional<std::uint32_t> windowID;
    // Who the snapshot's element is: the element hit, or one above it, must agree.
    std::optional<SnapshotElementIdentity> identity = std::nullopt;

    // Why an input at a point would not land on the aim: what lies there, in words, and whether
    // it is an element in the aim's own place (its process, window and control) that is not the
    // snapshot's element, rather than something else over it.
    struct Miss {
        std::string words;
        bool inPlace = false;
    };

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
    // and window (`pinsElement` false). `missed`, when given, receives why the proof failed.
    platform::cg::InputGate::Proof
    eachEvent(const std::string& action,
              std::shared_ptr<std::optional<platform::ax::ElementRef>> landedOn = nullptr,
              bool pinsElement = true, std::shared_ptr<std::optional<Miss>> missed = nullptr) const;
    // What lies at `at` instead of the aim, `hit` being what the hit test answered there.
    std::optional<std::string> coveredBy(const std::optional<platform::ax::ElementRef>& hit,
                                         platform::Point at) const;
    std::optional<Miss> missedBy(const std::optional<platform::ax::ElementRef>& hit,
                                 platform::Point at) const;
    // The element at or above `hit` that is the aim's: the nearest one the identity agrees with,
    // or `hit` itself without an identity; nothing when none is, or when a control that presses
    // of its own (`pressesOfItsOwn`) lies between them, `hit` included. Its application answers.
    std::optional<platform::ax::ElementRef> aimedElement(const platform::ax::ElementRef& hit) const;
    // Whether a press on `element` acts on it: a role that acts (a button, a link, a checkbox, a
    // radio button, a menu item, a pop-up, a tab), a cell with an action, or anything offering a
    // press action. Its application answers.
    static bool pressesOfItsOwn(const ulmark::Element& element);

    // The aim of a pointer event at an element of a snapshot: the snapshot's application and
    // window (none for an element of the menu bar, `inMenuBar`); nothing when the snapshot names
    // no application.
    static std::optional<GlobalPointerHitProof> snapshotElement(const std::optional<WindowContext>& context,
                                                                bool inMenuBar);

    // The aim of the ticks of a wheel after its first, which this aim proved: the ticks scroll the
    // content under the point away, so each lands in what the first scrolled, the nearest scroll
    // area at or above the control, of the aim's process and window, without the identity; an aim
    // whose control lies in no scroll area stays as it is. Its application answers the reads,
    // where this is called.
    GlobalPointerHitProof followingWheel() const;

    // Whether `element` lies in the window: its own window's number, or that of an element above
    // it (a sheet hangs in its window's tree), up to 64 levels.
    static bool liesInWindow(const platform::ax::ElementRef& element, std::uint32_t windowID);
    // Whether `element` is `container` or lies inside it, up to 64 levels; its application
    // answers the parents, where this is called.
    static bool liesIn(const platform::ax::ElementRef& element, const platform::ax::ElementRef& container);
};

} // namespace tovik::automation

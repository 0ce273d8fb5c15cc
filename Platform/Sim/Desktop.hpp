#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Concurrency/ManualDeadlineClock.hpp"
#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Value.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Desktop/AXElementRef.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventPosting.hpp"
#include "Platform/Desktop/EventType.hpp"
#include "Platform/Desktop/KeyboardLayout.hpp"
#include "Platform/Desktop/Value.hpp"
#include "Platform/Desktop/WorkspaceRunningApplication.hpp"
#include "Platform/Graphics/Image.hpp"
#include "Platform/Sim/SimFaults.hpp"
#include "Platform/Vision/TextLayerRecognizer.hpp"
#include "Platform/Sim/SimProgram.hpp"

namespace platform::sim {

struct DesktopModel;
class SimDisplays;
class SimEventSystem;
class SimPasteboardServer;
class SimScreenCaptureKit;
class SimOpenPanels;

// One simulated desktop. Every seam it serves (accessibility, window list, events, displays,
// pasteboards, workspace, process information, system state) is answered from one model of
// processes, windows, element trees, displays with the cursor, and pasteboards, so frames, hit
// tests, window-list bounds, the pointer and the clipboard always agree.
//
// Notifications are queued while the model is changed and delivered after its lock is released,
// through the "post to main" function (by default the shared main queue). Simulated hangs are
// released when the desktop is destroyed, so a test that joins its threads leaks none.
class Desktop {
public:
    struct WindowSpec;

    // What pressing an element does (its action's effects). Targets are element names within the
    // same application; an empty target is the pressed element itself.
    class Effect {
    public:
        struct SetAttribute {
            std::string target;
            std::string attribute;
            Value value;
            friend bool operator==(const SetAttribute&, const SetAttribute&) = default;
        };
        struct OpenWindow {
            std::shared_ptr<const WindowSpec> window;
            friend bool operator==(const OpenWindow&, const OpenWindow&) = default;
        };
        // A sheet on the pressed element's window (an application's own confirmation).
        struct OpenSheet {
            std::shared_ptr<const WindowSpec> sheet;
            friend bool operator==(const OpenSheet&, const OpenSheet&) = default;
        };
        struct CloseWindow {
            friend bool operator==(const CloseWindow&, const CloseWindow&) = default;
        };
        struct Focus {
            std::string target;
            friend bool operator==(const Focus&, const Focus&) = default;
        };
        struct Destroy {
            std::string target;
            friend bool operator==(const Destroy&, const Destroy&) = default;
        };
        // Press reveal: the target's hidden children join the tree (web content that exposes
        // its fields only once its area is focused).
        struct Reveal {
            std::string target;
            friend bool operator==(const Reveal&, const Reveal&) = default;
        };
        static Effect reveal(std::string target) { return Effect(Reveal{std::move(target)}); }
        static Effect setAttribute(std::string target, std::string attribute, Value value) {
            return Effect(SetAttribute{std::move(target), std::move(attribute), std::move(value)});
        }
        static Effect openWindow(WindowSpec window);
        static Effect openSheet(WindowSpec sheet);
        static Effect closeWindow() { return Effect(CloseWindow{}); }
        static Effect focus(std::string target) { return Effect(Focus{std::move(target)}); }
        static Effect destroy(std::string target) { return Effect(Destroy{std::move(target)}); }
        PLATFORM_PAYLOAD_ACCESSORS(Effect, SetAttribute, OpenWindow, CloseWindow, Focus, Destroy, Reveal,
                                   OpenSheet)
    };

    // What a scroll area does wrong.
    struct ScrollFaults {
        bool enabled = true;             // false: the owner and its bars read disabled and nothing moves
        bool valueWriteIgnored = false;  // bar value writes are accepted and change nothing
        std::optional<std::int64_t> pageActionFailsAtUnit = {}; // the k-th page action (from 1) fails
        std::int32_t pageActionFailure = -25200;
    };

    // An "AXScrollArea" with one content offset: its descendants are laid out at offset 0 and move
    // with it; the bars it owns read and set it.
    struct ScrollSpec {
        bool verticalBar = true;
        bool horizontalBar = false;
        double lineStep = 10; // what a bar's increment or decrement moves, in points
        std::set<std::string> pageActions = {"AXScrollDownByPage", "AXScrollUpByPage", "AXScrollLeftByPage",
                                             "AXScrollRightByPage"};
        Point offset = {};
        ScrollFaults faults = {};
    };

    // One element of a window (or of the menu bar).
    struct NodeSpec {
        std::string name = {}; // the handle tests and effects use; may be empty
        std::string role = {};
        std::optional<std::string> subrole = {};
        std::optional<std::string> title = {};
        Rect frame = {};       // relative to the window's top-left corner; menu-bar elements: global
        // Further attributes. A null value reads as "no value" (-25212).
        std::map<std::string, Value> attributes = {};
        // Attributes whose read succeeds without giving a value.
        std::set<std::string> attributesWithoutValue = {};
        std::set<std::string> settable = {};
        std::map<std::string, std::vector<Effect>> actions = {};
        std::vector<NodeSpec> children = {};
        std::optional<std::string> text = {}; // text content of a text element (UTF-8)
        // Press reveal: not part of the tree (never read, hit or drawn) until a "reveal" effect
        // on its parent adds it.
        bool hidden = false;
        bool secure = false;             // never exposes its text
        std::optional<Value> value = {};      // "AXValue" of an element without text
        std::vector<NodeSpec> menu = {};      // items of the menu it opens
        std::optional<ScrollSpec> scroll = {}; // a scroll area's offset, bars and faults
        ElementFaults faults = {};
    };

    // How a window's chrome attribute answers: with its element, with no value (-25212), as an
    // attribute the window does not have (-25205), or with a new element on every read (the
    // previous one destroyed).
    enum class ChromeState : std::uint8_t { present, absent, unsupported, recreatedOnRead };

    // What a window does when asked to close (its close button, its own close action, or the
    // close menu item): close at once, after a delay, show a sheet instead (it has unsaved
    // edits), refuse, or shrink its bounds in steps and then vanish.
    struct CloseBehaviour {
        enum class Kind : std::uint8_t { atOnce, afterDelay, sheet, refuse, animate };
        Kind kind = Kind::atOnce;
        std::chrono::nanoseconds delay{0}; // afterDelay: until it closes; animate: between steps
        std::int64_t steps = 0;            // animate
        std::shared_ptr<const WindowSpec> sheet = {}; // sheet: the sheet shown (a plain one when absent)
        // Its close button and "AXClose" are accepted and do nothing; only the application's own
        // close command (a "closeWindow" effect, such as a Close menu item) acts as `kind` says.
        bool ignoresChromeClose = false;
        // sheet: the window stays its application's key window with the sheet attached, as a
        // document-modal sheet reads through accessibility.
        bool sheetLeavesWindowKey = false;
    };

    struct WindowSpec {
        std::optional<std::uint32_t> id = {}; // allocated when absent; ids are never reused
        std::string name = {};
        std::string title = {};
        Rect frame = {};
        std::int64_t layer = 0;
        double alpha = 1.0;
        std::int64_t sharingState = 1; // read-only
        bool onScreen = true;
        bool minimized = false;
        std::optional<Size> minSize = {};
        std::optional<Size> maxSize = {};
        std::string subrole = "AXStandardWindow";
        bool chrome = true; // close, minimize and zoom buttons
        std::vector<NodeSpec> children = {};
        // Chrome attributes answering otherwise than `chrome` says: "AXCloseButton",
        // "AXMinimizeButton", "AXZoomButton", "AXFullScreenButton", "AXToolbarButton", "AXProxy",
        // "AXTitleUIElement".
        std::map<std::string, ChromeState> chromeAttributes = {};
        std::optional<bool> fullScreen = {}; // "AXFullScreen"; the window has no such attribute when absent
        bool edited = false;
        std::optional<bool> modal = {}; // sheets are modal unless the scene says otherwise
        bool closeAction = false;       // the window performs "AXClose" itself
        CloseBehaviour close = {};
        std::vector<WindowSpec> sheets = {}; // attached when the window opens
        ElementFaults faults = {}; // of the window element
        std::vector<std::uint64_t> spaces = {}; // empty: its display's current Space
    };

    // What the application does when asked to quit: quit at once; refuse a normal quit and obey
    // a forced one; quit `quitDelay` after a normal quit (a forced one quits at once); stay alive
    // behind a save sheet on its key window after a normal quit; ignore forced quits too.
    enum class QuitBehaviour : std::uint8_t { quits, refusesTerminate, afterDelay, saveSheet, ignoresForceTerminate };

    struct AppSpec {
        std::optional<std::int32_t> pid = {}; // allocated when absent; an exited pid may be reused
        std::optional<std::string> bundleIdentifier = {};
        std::optional<std::string> name = {};
        std::optional<std::string> bundlePath = {};
        std::optional<std::string> executablePath = {};
        // The user it runs as; absent: the user this process runs as. For another user its
        // start identity, unique identity and executable may not be read (liveness, the user
        // and the workspace entry may).
        std::optional<std::uint32_t> effectiveUserID = {};
        workspace::ActivationPolicy activationPolicy = workspace::ActivationPolicy::regular;
        bool hidden = false;
        std::chrono::nanoseconds launchDelay{0}; // until finished launching
        std::vector<WindowSpec> windows = {};         // front to back
        std::optional<NodeSpec> menuBar = {};
        QuitBehaviour quitBehaviour = QuitBehaviour::quits;
        std::chrono::nanoseconds quitDelay{0}; // afterDelay
        bool terminateAnswers = true;          // false: terminate and forceTerminate answer false, nothing happens
        // Its application element offers "AXHide" and "AXHideOthers" (the others: regular
        // applications but Finder, "com.apple.finder").
        bool offersHideActions = false;
        bool visibilityAnswers = true; // false: hide and unhide answer false, nothing happens
        // The windows open this much after the launch, or never; the process ends when its launch
        // delay has passed instead of finishing launching.
        std::chrono::nanoseconds windowsDelay{0};
        bool showsWindows = true;
        bool exitsWhileLaunching = false;
        // Dock: elements right below the application element, after its windows and menu bar
        // (frames global, such as the Dock's item list), and menus that are context menus only:
        // listed among their owner's children while open, opened by "AXShowMenu" or a right
        // click, never by "AXPress".
        std::vector<NodeSpec> applicationChildren = {};
        bool contextMenusOnly = false;
    };

    // A bundle of the desktop's catalogue. `makeBundle` lays one out on disk as platform::Bundle
    // reads it: "Contents/Info.json" with CFBundleIdentifier, CFBundleName, CFBundleExecutable,
    // the document extensions (CFBundleDocumentTypes) and URL schemes (CFBundleURLTypes) and the
    // further keys, and the executable "Contents/MacOS/<executable>", a plain file holding
    // `executablePrefix`, which nothing ever runs.
    struct BundleSpec {
        std::optional<std::string> bundleIdentifier = {};
        std::optional<std::string> name = {};
        std::optional<std::string> executable = {};
        std::string executablePrefix = {};
        std::vector<std::string> documentExtensions = {}; // without the dot
        std::vector<std::string> urlSchemes = {};
        std::map<std::string, json::Value> infoKeys = {};
        // The process a workspace open of the bundle starts (its identity fields come from the
        // bundle); absent: one without windows.
        std::optional<AppSpec> application = {};
        // How its workspace opens go wrong: the completion reports an error although the process
        // started; the completion comes this much later.
        bool openFailsAfterStart = false;
        std::chrono::nanoseconds openCompletionDelay{0};
    };

    // How creating an accessibility observer for a process goes wrong.
    enum class ObserverFault : std::uint8_t { none, fails, succeedsWithoutObserver };

    // How an application's activation goes wrong: `activate` answers false and nothing happens;
    // it is accepted and happens after a delay; it is accepted and never happens; it happens on
    // the given request (counted from 1) and not before.
    struct ActivationFault {
        enum class Kind : std::uint8_t { none, refused, delayed, never, afterRequests };
        Kind kind = Kind::none;
        std::chrono::nanoseconds delay{0};
        std::int64_t requests = 0;
    };
    // How a write of the application's "AXFrontmost" goes wrong: refused with a code, accepted
    // without effect, or answered with the code and carried out all the same.
    enum class FrontmostWriteFault : std::uint8_t { none, refused, noEffect, answersErrorAndLands };

    // How Space entries of the Spaces lists are shaped: bare numbers, or dictionaries holding
    // the id under one key.
    enum class SpaceEntryShape : std::uint8_t { number, managedSpaceID, id64, id };

    // One accessibility call, for tests to assert on.
    struct CallRecord {
        std::string function;
        std::int32_t pid = 0;
        std::string detail; // attribute, action or notification name
        std::int32_t result = 0;
        bool onMain = false; // made from inside the main domain
        friend bool operator==(const CallRecord&, const CallRecord&) = default;
    };

    using PostToMain = std::function<void(std::function<void()>)>;

    Desktop();
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // The seams served by this desktop, every area filled. The process seam answers real process
    // ids from the host system. The event system, displays and pasteboards are the same objects
    // on every call (the event state tables live in the event system). Budgets on their answers
    // are counted on `readBudgetClock()`, so a read on this desktop is never cut by how long a
    // loaded machine takes to get to it.
    Backends backends() const;

    // The clock the backends name for the budgets on their answers: it stands still, a day ahead
    // of the continuous clock as it was when the desktop was made, until a test moves it, which
    // is how a test of a read's time-out on this desktop passes the read's budget.
    const std::shared_ptr<ManualDeadlineClock>& readBudgetClock() const { return readBudgetClock_; }

    // Where notifications are delivered; the default is MainQueue::shared(). Tests pass their
    // own queue to run deliveries exactly when they say.
    void setPostToMain(PostToMain post);
    // Blocks until everything posted to the shared main queue so far has run. Only with the
    // default delivery, and never from inside the main domain (it would wait for itself).
    void waitForDeliveries();

    // Lifecycle.
    std::int32_t launch(AppSpec app);
    void quit(std::int32_t pid);
    void activate(std::int32_t pid);
    std::uint32_t openWindow(std::int32_t pid, WindowSpec window);
    void closeWindow(std::uint32_t windowID);
    void destroyElement(std::int32_t pid, const std::string& name);

    // Input as the window server delivers it; the event system routes the events posted through
    // it here. A left click moves the pointer there, activates the owner of the window under
    // it, raises the window, focuses a text element and presses the element on mouse-up; a right
    // click shows an element's menu. A click addressed to `pid` (an event posted to one process)
    // hits only that process's windows and neither moves the pointer nor activates or raises.
    enum class MousePhase : std::uint8_t { down, up };
    void mouse(MousePhase phase, Point location, std::uint32_t button, std::optional<std::int32_t> pid = std::nullopt);
    // A key going down (key-up changes nothing), reaching the focused element of the front-most
    // application, or of `pid` (which is not activated). `characters` is the UTF-8 text the key
    // produces (from the keyboard layout, or the event's own Unicode string). With command held,
    // a menu item with that key equivalent runs; otherwise command-A, -C, -X and -V select all,
    // copy, cut and paste through the general pasteboard. Delete, forward delete and the left
    // and right arrows edit.
    void keyDown(std::uint16_t keyCode, std::uint64_t flags, const std::string& characters,
                 std::optional<std::int32_t> pid = std::nullopt);
    // Puts `text` on the general pasteboard, as a copy elsewhere would.
    void setClipboard(std::string_view text);

    // ---- Routed input, held buttons, paste timing, process event records ----
    // A pointer event posted to a process is routed when its window fields (91 and 92) both name
    // one window of that process and it carries a stamped window-local point: it reaches that
    // window at its origin plus that point, hit inside the window only (whatever covers it),
    // under the click's press, focus and menu rules, with no activation, raise or pointer move; a
    // left click on a blank point of the window (its title bar) makes it the application's key
    // and main window, giving back the element it last focused. A window that is minimized,
    // hidden, off screen or only on inactive Spaces receives nothing, nor does a window of
    // another process. A mouse-down stays held until its mouse-up (per process generation and
    // button); a held left button drags a slider along its long axis. Wheel events scroll the
    // innermost scroll area under the point, routed or at a tap.
    //
    // Which private services the event system has (all, at first).
    struct PrivateInputServices {
        bool windowLocation = true; // "CGEventSetWindowLocation"
        bool postToPid = true;      // "SLEventPostToPid"
        bool eventRecords = true;   // "GetProcessForPID", "GetProcessPID", "SLPSPostEventRecordTo"
    };
    void setPrivateInputServices(PrivateInputServices services);
    // How posting a process event record goes wrong: it answers `postStatus` (0: success) with
    // its effect or without; the lookup from serial number to pid answers `roundTripPid`.
    struct EventRecordFaults {
        std::int32_t postStatus = 0;
        bool effectDespiteStatus = false;
        std::optional<std::int32_t> roundTripPid = {};
    };
    void setEventRecordFaults(EventRecordFaults faults);
    // One routed event as its window received it, with the fields it carried.
    struct RoutedEvent {
        cg::EventType type = cg::EventType::null;
        Point windowLocation = {};
        std::int64_t targetPid = 0;    // field 40
        std::int64_t windowNumber = 0; // field 51
        std::int64_t clickGroup = 0;   // field 58
        std::int64_t clickState = 0;   // field 1
        std::int64_t buttonNumber = 0; // field 3
        std::int64_t subtype = 0;      // field 7
        bool privatePost = false;
        friend bool operator==(const RoutedEvent&, const RoutedEvent&) = default;
    };
    std::vector<RoutedEvent> windowEventLog(std::uint32_t windowID) const;
    // The buttons routed mouse-downs hold in the process's running generation.
    std::set<std::uint32_t> heldButtons(std::int32_t pid) const;
    // How the application takes command-V: it pastes at once, after a delay (reading the general
    // pasteboard when the paste lands, not when the key came), or never (reading nothing); and
    // what it makes of the text it pastes: the text as it is, upper-cased, with the digits of its
    // whole numbers grouped in threes ("1234567" as "1,234,567"), or without the spaces and line
    // breaks around it.
    struct PasteBehaviour {
        enum class Kind : std::uint8_t { atOnce, afterDelay, never };
        enum class Change : std::uint8_t { none, upperCase, formatNumber, trim };
        Kind kind = Kind::atOnce;
        std::chrono::nanoseconds delay{0};
        Change change = Change::none;
    };
    void setPasteBehaviour(std::int32_t pid, PasteBehaviour behaviour);

    // The displays (with the cursor) and the pasteboards of this desktop.
    std::shared_ptr<SimDisplays> displays() const;
    std::shared_ptr<SimPasteboardServer> pasteboards() const;
    // The open panels this desktop shows (they cancel unless scripted otherwise).
    std::shared_ptr<SimOpenPanels> openPanels() const { return openPanels_; }
    // The keyboard layout key events are typed with (the U.S. one at first); none models a
    // system without a layout, where only an event's own Unicode string types text.
    void setKeyboardLayout(std::shared_ptr<const keyboard::KeyboardLayout> layout);

    // Faults.
    // Every accessibility message to the process takes this long; beyond the messaging time-out
    // the caller gets -25204 and a write or action still lands when the delay has passed.
    void setLatency(std::int32_t pid, std::chrono::nanoseconds latency);
    // Each read of its running-application name answers only once this long has passed in real
    // time, whatever the caller's time-out (sooner when it quits or the desktop ends), as an
    // application whose name is slow to load; its other properties answer at once.
    void setNameLatency(std::int32_t pid, std::chrono::nanoseconds latency);
    // Messages to the process (accessibility calls and the reads of its running-application
    // properties) block, whatever their time-out, until the hang is released or it quits.
    void setHung(std::int32_t pid, bool hung);
    // Blocks until `count` calls are held by the process's hang or slow name (so a test knows its
    // worker is inside the platform call).
    void waitUntilBlocked(std::int32_t pid, std::int64_t count);
    void setObserverFault(std::int32_t pid, ObserverFault fault, std::int32_t code = -25204);
    void setWindowListAvailable(bool available);

    // Scroll areas, windows, activation, Spaces (faults and behaviours).
    // Replaces a scroll area's faults and restarts its count of page actions.
    void setScrollFaults(std::int32_t pid, const std::string& areaName, ScrollFaults faults);
    // Accepted position and size writes of the application's windows land this much later.
    void setGeometrySettle(std::int32_t pid, std::chrono::nanoseconds settle);
    void setActivationFault(std::int32_t pid, ActivationFault fault);
    void setFrontmostWriteFault(std::int32_t pid, FrontmostWriteFault fault, std::int32_t code = -25200);
    void setCloseBehaviour(std::uint32_t windowID, CloseBehaviour behaviour);
    void setChromeAttribute(std::uint32_t windowID, const std::string& attribute, ChromeState state);
    void setWindowEdited(std::uint32_t windowID, bool edited);
    // The application retitles its window: accessibility and the window list read the new title.
    void setWindowTitle(std::uint32_t windowID, std::string title);
    // Attaches a sheet to a window; it becomes its application's key window.
    std::uint32_t openSheet(std::uint32_t windowID, WindowSpec sheet);
    // Minimized windows listed but not on screen (true, the default), or left out of every list.
    void setMinimizedWindowsListed(bool listed);
    void setSpaceEntryShape(SpaceEntryShape shape);

    // ---- Spaces, write half ----
    // Each display has ordered user Spaces and a current one (one Space until set); a window
    // belongs to one or more (by default the current Space of the display holding most of it; it
    // stays there when another Space becomes current and joins the current Space of a display
    // it is moved to; a sheet goes with its window). A window that belongs only to Spaces that are not current lists as a
    // hidden one does and is never hit or drawn. Adds and removals change memberships; making
    // another Space current changes what shows.
    struct UserSpace {
        std::uint64_t id = 0;
        std::string name = {}; // empty: a generated one
        friend bool operator==(const UserSpace&, const UserSpace&) = default;
    };
    // Replaces the display's Spaces (ids unique and not 0, `current` among them); windows left in
    // none fall back to its first Space.
    void setSpaces(std::uint32_t displayID, std::vector<UserSpace> spaces, std::uint64_t current);
    void setWindowSpaces(std::uint32_t windowID, std::vector<std::uint64_t> spaces);
    std::vector<std::uint64_t> windowSpaces(std::uint32_t windowID) const;
    // How the write half goes wrong: adds or removals without effect, and a Space removed right
    // after the `atCall`-th call (from 1, counted from when the faults are set) of an operation.
    enum class SpaceOperation : std::uint8_t { add, remove, setCurrent, copySpaces, copySpacesForWindows };
    struct SpaceRemoval {
        std::uint64_t space = 0;
        SpaceOperation operation = SpaceOperation::add;
        std::int64_t atCall = 1;
    };
    struct SpaceFaults {
        bool addHasNoEffect = false;
        bool removeHasNoEffect = false;
        std::optional<SpaceRemoval> removal = {};
    };
    void setSpaceFaults(SpaceFaults faults);
    // No window-server connection (the connection reads 0), and no Space list.
    void setSpacesConnectionAvailable(bool available);
    void setSpaceListAvailable(bool available);
    // The private menu-bar window listings (all present at first). The menu-bar item windows are
    // those at the main-menu and status levels (layers 24 and 25); the per-process list holds
    // them on screen or not. Each listing can be missing or fail.
    struct MenuBarWindowServer {
        bool copyWindowsWithOptions = true;
        bool getWindowCount = true;
        bool processMenuBarWindowList = true;
        bool onScreenWindowCount = true;
        bool onScreenWindowList = true;
        bool copiedWindowsUnreadable = false;     // the copy call answers no array of ids
        std::int32_t processMenuBarListError = 0; // non-zero: the per-process list fails with it
        std::int32_t onScreenListError = 0;       // non-zero: the on-screen list fails with it
    };
    void setMenuBarWindowServer(MenuBarWindowServer server);
    // The system menu bar the system-wide element's "AXMenuBar" answers: the named element of a
    // process (a menu bar holding the menu-bar items and the groups of status items); none by
    // default, and none while that process is not running.
    void setSystemMenuBar(std::int32_t pid, const std::string& elementName);
    // Runs `action` once, right after the `occurrence`-th single read (from 1, counted from now) of
    // `attribute` of `element` has answered and the model is free again, so a test can change the
    // desktop between two reads of one operation.
    void afterAttributeRead(const ax::ElementRef& element, const std::string& attribute, std::int64_t occurrence,
                            std::function<void()> action);
    // The same right after the `occurrence`-th write of `attribute` of `element` has answered,
    // accepted or refused, so a test can change the desktop right after a write an operation made.
    void afterAttributeWrite(const ax::ElementRef& element, const std::string& attribute, std::int64_t occurrence,
                             std::function<void()> action);
    // Status-item popovers: a left click routed to a status window that lands on the named status
    // item of its owner opens `window` for that process `openDelay` after the press (never when
    // absent); the next such press closes it again, or calls off an opening still under way.
    struct StatusItemPopover {
        WindowSpec window;
        std::optional<std::chrono::nanoseconds> openDelay = std::chrono::nanoseconds::zero();
    };
    void setStatusItemPopover(std::int32_t pid, const std::string& itemName, StatusItemPopover popover);
    // The window showing the item's popover; nothing while it is closed.
    std::optional<std::uint32_t> statusItemPopoverWindow(std::int32_t pid, const std::string& itemName) const;
    // The messaging time-out every element uses unless it has its own: what was last set on the
    // system-wide element, the platform default (6 s) after 0 or before anything was set.
    float defaultMessagingTimeout() const;
    // Holds the work that lands later (settling geometry, delayed closes and activations, late
    // effects, writes and actions a fault delays) until resumed, so a test can read the state
    // before it lands.
    void pauseLaterWork();
    void resumeLaterWork();

    // Accessibility faults and behaviours (SimFaults.hpp). An element is given by reference: the
    // application element of a running process or an element of one; "none" clears a fault.
    void setHangScope(std::int32_t pid, HangScope scope);
    void setBatchFault(std::int32_t pid, const std::string& attribute, std::optional<BatchFault> fault);
    void setHitTestFault(std::int32_t pid, std::optional<std::int32_t> code);
    void setAdditionalWindows(std::int32_t pid, std::vector<ax::ElementRef> windows);
    void setAttributeFault(const ax::ElementRef& element, const std::string& attribute,
                           std::optional<AttributeFault> fault);
    void setWindowNumberFault(const ax::ElementRef& element, std::optional<std::int32_t> code);
    void setActionNamesFault(const ax::ElementRef& element, std::optional<std::int32_t> code);
    void setWriteFault(const ax::ElementRef& element, const std::string& attribute, std::optional<ChangeFault> fault);
    // Also for an application element or the system-wide element.
    void setActionFault(const ax::ElementRef& element, const std::string& action, std::optional<ChangeFault> fault);
    // The system-wide element offers "AXShowAll", which shows every hidden regular application.
    void setSystemWideShowAllOffered(bool offered);
    void setStoreRule(const ax::ElementRef& element, const std::string& attribute, std::optional<StoreRule> rule);
    void setReadLag(const ax::ElementRef& element, const std::string& attribute, std::chrono::nanoseconds lag);
    // Stores an attribute of an element as the application holds it (element references and
    // lists of them included); a null value reads as "no value".
    void setAttribute(const ax::ElementRef& element, const std::string& attribute, Value value);

    // Permissions and session.
    void setAccessibilityTrusted(bool trusted);
    // Makes a simulated process the one that started this process (0: the host's real parent).
    void setParentOfCurrentProcess(std::int32_t pid);
    // Makes a simulated process this process, as the process seam reports its id (0: the real
    // one). Code identity and peer credentials always mean the real process.
    void setCurrentProcess(std::int32_t pid);
    // Gives this process's main bundle that identifier (nothing: the real main bundle).
    void setMainBundleIdentifier(std::optional<std::string> identifier);
    void setScreenRecordingAllowed(bool allowed);
    void setPostEventAllowed(bool allowed);
    void setScreenLocked(bool locked);
    // Catalogues a bundle at `path` (replacing the entry of that path, keeping its place), as it
    // is: nothing is written.
    void addBundle(std::string path, BundleSpec bundle);

    // ---- Bundles on disk, workspace opens, metadata queries ----
    // The directory under which the desktop's own application folders lie (made when missing):
    // the five search directories, in order, "<root>/Applications", "<root>/System/Applications",
    // "<root>/System/Library/CoreServices", "<root>/Applications/Utilities" and
    // "<root>/Home/Applications" (the user's). None until set.
    void setBundleRoot(std::string root);
    std::vector<std::string> applicationSearchDirectories() const;
    // Writes the bundle at `path` (an absolute path, made with any missing parents) and catalogues it.
    void makeBundle(std::string path, BundleSpec bundle);
    // The bundle that opens documents with this extension, or URLs with this scheme, before any
    // bundle declaring it (compared without regard to case).
    void setDefaultApplicationForExtension(std::string extension, std::string bundlePath);
    void setDefaultApplicationForScheme(std::string scheme, std::string bundlePath);
    // Registers the folders whose names carry this extension (without the dot, compared without
    // regard to case) as packages, which the workspace then calls packages; none is registered
    // on a new desktop.
    void registerPackageType(std::string extension);
    // The metadata queries over the catalogue: gathering ends this much after a start (or
    // never); a start fails (the query gathers nothing); the results begin with an entry that is
    // no item and with an item without a path.
    struct MetadataQueryBehaviour {
        std::chrono::nanoseconds gatheringDelay{0};
        bool gatheringEnds = true;
        bool startFails = false;
        bool leadingNonItem = false;
        bool leadingItemWithoutPath = false;
    };
    void setMetadataQueryBehaviour(MetadataQueryBehaviour behaviour);
    // A child started at exactly `path` runs `program` under a simulated pid instead of any
    // real binary (see SimChildRunner); registering a path again replaces its program.
    void registerProgram(std::string path, SimProgram program);

    // Screen capture. The hook runs once a capture has been accepted and before its pixels are
    // drawn, on the capturing thread outside every lock; it may change the model, and the raster
    // then shows the model either before or after the change, never a mix.
    struct CaptureRequest {
        enum class Source : std::uint8_t { screencapture, screenCaptureKit };
        enum class Kind : std::uint8_t { display, area, window };
        Source source = Source::screencapture;
        Kind kind = Kind::display;
        std::uint32_t target = 0; // the display or window id
        Rect area = {};           // an area: global points
    };
    using CaptureHook = std::function<void(const CaptureRequest&)>;
    void setCaptureHook(CaptureHook hook);
    // Moves the window by `delta` during each of its next `captures` window captures, at the
    // point the capture hook runs; 0 captures ends it.
    void moveWindowDuringCaptures(std::uint32_t windowID, Point delta, std::int64_t captures);
    // Text the element's pixels (and the rasters' text layer) show in place of its exposed text,
    // which accessibility never reads; nothing draws what it exposes again.
    void setDrawnText(const ax::ElementRef& element, std::optional<std::string> text);
    // Rasters as the capture stand-ins draw them (SimRenderer).
    std::shared_ptr<const graphics::Image> displayRaster(std::uint32_t displayID) const;
    std::shared_ptr<const graphics::Image> areaRaster(Rect area) const;
    std::shared_ptr<const graphics::Image> windowRaster(std::uint32_t windowID) const;

    // The screenshot tool at kScreencapturePath and what it does wrong.
    static constexpr std::string_view kScreencapturePath = "/usr/sbin/screencapture";
    struct ScreencaptureFault {
        enum class Kind : std::uint8_t {
            none,
            exitStatus,        // exits with `status` after writing `standardError`
            standardErrorFlood, // writes `standardErrorBytes` bytes to standard error, then exits with
                                // `status`, capturing as asked first when it is 0
            hang,              // runs until terminated
            ignoreTerminate,   // runs until killed
            corruptOutput,     // a PNG with a broken chunk checksum
            truncatedOutput,   // the first half of the PNG
            noFile,            // exits 0 without writing
            wrongSize,         // a PNG one pixel wider and higher than asked
            absent,            // no such program (the launch fails with ENOENT)
        };
        Kind kind = Kind::none;
        std::int32_t status = 1;
        std::string standardError = {};
        std::int64_t standardErrorBytes = 0;
    };
    void setScreencaptureFault(ScreencaptureFault fault);

    // ---- The Dock's preferences and its two tools (Desktop+Dock.cpp, SimDockTools) ----
    // The preferences domain "com.apple.dock" as kDefaultsPath reads and writes it: "autohide"
    // (absent until written) and the two persistent arrays, each the `_CFURLString` paths of the
    // tiles added. kKillallPath ends every live process of the name it is given; ending the Dock
    // launched by `launchDock` starts it again under a new pid and start identity, its item list
    // holding one more tile per added path (applications before its first separator, others
    // before its first trash). Both programs serve every desktop from its construction, so no
    // real binary of either ever starts.
    static constexpr std::string_view kDefaultsPath = "/usr/bin/defaults";
    static constexpr std::string_view kKillallPath = "/usr/bin/killall";
    struct DockPreferences {
        std::optional<bool> autohide = {};
        std::vector<std::string> persistentApps = {};
        std::vector<std::string> persistentOthers = {};
        // The Dock's own tiles its "Remove from Dock" took away, by element name; an added tile
        // removed leaves its persistent array instead.
        std::vector<std::string> removedTiles = {};
        friend bool operator==(const DockPreferences&, const DockPreferences&) = default;
    };
    struct DockToolFault {
        enum class Kind : std::uint8_t {
            none,
            exitStatus,      // exits with `status` after writing `standardError`, changing nothing
            outputFlood,     // writes 100 KiB to standard output and to standard error first
            hang,            // runs until terminated
            ignoreTerminate, // runs until killed
            noEffect,        // exits 0 and changes nothing
        };
        Kind kind = Kind::none;
        std::int32_t status = 1;
        std::string standardError = {};
    };
    void setDockPreferences(DockPreferences preferences);
    DockPreferences dockPreferences() const;
    // `path` is kDefaultsPath or kKillallPath; the fault holds for its later runs.
    void setDockToolFault(std::string_view path, DockToolFault fault);
    // Launches the Dock and keeps `app` as what a restart starts again.
    std::int32_t launchDock(AppSpec app);
    // The live Dock `dock` reorders its item list: the tile `name` moves to `index` among its
    // siblings, every tile keeping its frame (the instant before the Dock lays them out anew).
    void moveDockItem(std::int32_t dock, const std::string& name, std::size_t index);
    // A late Dock menu: while set, a tile's context menu stays closed when asked to open, until
    // `openLateDockMenus` opens every menu held back so far.
    void setDockMenusLate(bool late);
    void openLateDockMenus();

    // What the ScreenCaptureKit stand-in (SimScreenCaptureKit) does wrong.
    struct ScreenCaptureKitFaults {
        // When completions arrive: at once, after `delay`, or never (teardown fails them).
        enum class Completion : std::uint8_t { atOnce, afterDelay, never };
        // Content queries and screenshots fail with -3801: not, the next one only, or every one.
        enum class Denial : std::uint8_t { none, once, always };
        Completion completion = Completion::atOnce;
        std::chrono::milliseconds delay{0};
        Denial denial = Denial::none;
        std::optional<std::int64_t> contentFailureCode = {}; // content queries fail with this code
        std::set<std::uint32_t> windowsMissing = {};          // left out of content and lookups
        std::set<std::uint32_t> windowsWithoutOwner = {}; // listed and looked up with no owning application
        bool privateLookupAvailable = true;
        bool privateLookupFindsNothing = false;
        std::optional<std::pair<std::int64_t, std::int64_t>> screenshotPixelSize = {}; // width, height
        // What a -3801 says; the framework's own text by default.
        std::string denialDescription = "The user declined TCCs for application, window, display capture";
    };
    void setScreenCaptureKitFaults(ScreenCaptureKitFaults faults);
    struct ScreenCaptureKitCalls {
        std::int64_t started = 0;
        std::int64_t completed = 0; // completion handlers returned (teardown failures included)
        std::int64_t inFlight = 0;
        std::int64_t maximumInFlight = 0;
    };
    ScreenCaptureKitCalls screenCaptureKitCalls() const;
    // Completes every call held so far by `Completion::never`, as if it had completed at once;
    // answers how many were let go. Later calls are held again while the faults say so.
    std::int64_t completeHeldScreenCaptureKitCalls();
    // The screen-recording preflight answer apart from the grant (nothing: the grant).
    void setScreenRecordingPreflight(std::optional<bool> answer);
    // The text recognizer the backends serve: it reads the text layer rasters carry. Faults are
    // set on it; calls it holds are let go when the desktop is destroyed.
    const std::shared_ptr<vision::TextLayerRecognizer>& textRecognizer() const { return textRecognizer_; }

    // ---- Dialog keys and input hooks ----
    // Escape posted to a frontmost sheet or dialog presses its "CancelButton" (else its first
    // button titled "Cancel"); a window that ignores Escape swallows it and stays.
    void setEscapeIgnored(std::uint32_t windowID, bool ignored);
    // Runs `callback` once, on the thread that caused it and outside the model's lock, right
    // after the `count`-th (counted from 1, from now on) posted event or accessibility value
    // write has taken effect; a new hook replaces the old one, an empty callback clears it.
    void setInputHook(std::int64_t count, std::function<void()> callback);
    // How the state tables see posted events of one type: after the first `unaffected` of
    // them (counted from now on), each is recorded `delay` late or never; the desktop still
    // delivers it at once.
    struct EventRecordingFault {
        enum class Kind : std::uint8_t { none, late, never };
        Kind kind = Kind::none;
        std::chrono::nanoseconds delay{0};
        std::int64_t unaffected = 0;
    };
    void setEventRecordingFault(cg::EventType type, EventRecordingFault fault);

    // Focuses an element of a running application as its user would have (its window becomes
    // the application's key window), with the selection of a text element when given. Each window
    // keeps its focused element while another window of its application is key: that element
    // still answers "AXFocused" true, while the application's "AXFocusedUIElement" and its key
    // events go to the key window's own.
    void setFocusedElement(const ax::ElementRef& element, std::optional<Range> selection);

    // ---- Scripted open and save panels (SimFilePanel.cpp) ----
    // A panel in the application's own tree: its own window (subrole "AXDialog") or a sheet on
    // the window named `owner`. It shows a directory and holds a name field
    // ("saveAsNameTextField", save panels only), a tags field, a disclosure control ("Show
    // Details" / "Hide Details") whose press toggles the expanded state and the panel's height,
    // the "PathTextField" (expanded only; Return navigates to its text), `OKButton` ("Save" or
    // "Open") and `CancelButton`. Command-Shift-G opens a "Go to Folder" sheet inside the panel
    // whose field, committed with Return, navigates and closes it. Save writes the name field's
    // file into the shown directory (0600, atomically), sets the owner window's "AXDocument" to
    // its file URL and closes the panel; an existing file first shows a "Replace" sheet inside the
    // panel. A folder at that name (a document package) is replaced by a package of the same name
    // holding the document as "contents". Nothing is ever written outside `root`: a save
    // elsewhere, or of a name that is no single entry of the shown directory ("/" in it, "." or
    // ".."), writes nothing and the panel stays open.
    struct FilePanelSpec {
        enum class Kind : std::uint8_t { save, open };
        enum class Presentation : std::uint8_t { window, sheet };
        // What the path field shows after Return: the directory it navigated to, another one
        // (without navigating), or nothing (after navigating).
        enum class PathFieldShows : std::uint8_t { directory, other, empty };
        std::string name = "filePanel"; // prefix of its elements' names
        Kind kind = Kind::save;
        Presentation presentation = Presentation::window;
        std::string owner = {};       // the owner window's name; empty: the application's main window
        std::string root = {};        // the only tree it writes into
        std::string directory = {};   // shown first
        std::string fileName = "Untitled";
        bool expanded = false;
        bool setsDocument = true;
        bool pathFieldRefusesWrite = false; // its "AXValue" writes fail (-25200)
        PathFieldShows pathFieldShows = PathFieldShows::directory;
        std::string otherDirectory = {}; // shown by PathFieldShows::other
        bool staysInDirectory = false;   // neither its path field nor Go to Folder moves it
        // The confirmation: how many Replace buttons, one disabled, the Replace button inside a
        // dialog nested in it, the confirmation as a separate window (outside the panel's tree),
        // a numbered name written instead ("name 2.ext"), nothing written at all.
        std::int64_t replaceButtons = 1;
        bool replaceDisabled = false;
        bool replaceNested = false;
        bool replaceSeparateWindow = false;
        bool replaceWritesNumbered = false;
        bool replaceWritesNothing = false;
        std::string replaceTitle = "Replace";
        // The extension the panel gives a name typed without one ("final" saved as "final.txt");
        // empty: the name is saved as typed.
        std::string completesExtension = {};
        // The application writes the file (and points its document at it) only when
        // `completeHeldFilePanelWrites` says so, a moment after Save or Replace closed the panel.
        bool holdsWrites = false;
        // The application cannot write the file (its folder refuses it): Save or Replace writes
        // nothing and leaves the panel open.
        bool writeFails = false;
        // The title of the panel's `OKButton`, as a localised panel shows it; empty: "Save" or
        // "Open".
        std::string okTitle = {};
        // Whether that button carries the `OKButton` identifier and the default mark; false:
        // neither, as some panels' buttons do not.
        bool okMarked = true;
    };
    // Opens the panel; answers its window's id (the owner's for a sheet).
    std::uint32_t openFilePanel(std::int32_t pid, FilePanelSpec panel);
    // The directory the application's panel shows; nothing while it shows none.
    std::optional<std::string> filePanelDirectory(std::int32_t pid) const;
    // Writes every save that panels with `holdsWrites` closed on and are still holding; answers
    // how many.
    std::int64_t completeHeldFilePanelWrites();

    // Inspection.
    std::optional<ax::ElementRef> element(std::int32_t pid, const std::string& name) const;
    std::optional<ax::ElementRef> windowElement(std::uint32_t windowID) const;
    std::optional<std::uint32_t> windowID(std::int32_t pid, const std::string& windowName) const;
    std::optional<Rect> windowFrame(std::uint32_t windowID) const;
    std::vector<std::uint32_t> windowsFrontToBack() const;
    std::optional<std::int32_t> frontmostPid() const;
    std::optional<std::string> text(std::int32_t pid, const std::string& name) const;
    std::optional<Value> value(std::int32_t pid, const std::string& name) const;
    std::vector<CallRecord> callLog() const;
    void clearCallLog();
    std::vector<cg::EventPosting> postedEvents() const;
    std::vector<std::string> openedURLs() const;
    std::int64_t trustPromptCount() const;

private:
    std::shared_ptr<DesktopModel> model_;
    std::shared_ptr<SimEventSystem> events_;
    std::shared_ptr<SimScreenCaptureKit> screenCaptureKit_;
    std::shared_ptr<vision::TextLayerRecognizer> textRecognizer_;
    std::shared_ptr<SimOpenPanels> openPanels_;
    std::shared_ptr<ManualDeadlineClock> readBudgetClock_;
};

} // namespace platform::sim

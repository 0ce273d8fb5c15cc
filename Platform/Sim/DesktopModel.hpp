#pragma once

// The simulated desktop's state and its internal operations. Private to Platform/Sim.

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/SerialQueue.hpp"
#include "Platform/Core/Concurrency/Timer.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/EventPosting.hpp"
#include "Platform/Desktop/EventSystem.hpp"
#include "Platform/Desktop/KeyboardLayout.hpp"
#include "Platform/Desktop/MetadataQueryBackend.hpp"
#include "Platform/Desktop/SpacesBackend.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/SimDisplays.hpp"
#include "Platform/Sim/SimPasteboardServer.hpp"

namespace platform::sim {

class SimRunningApplication;
struct FilePanels; // SimFilePanel.cpp

// The platform identity of an element (what equality compares).
struct ElementKey {
    ax::ElementRef::Kind kind = ax::ElementRef::Kind::systemWide;
    std::int32_t pid = 0;
    std::uint64_t node = 0;
    std::uint64_t generation = 0;
    static ElementKey of(const ax::ElementRef& ref) { return {ref.kind(), ref.pid(), ref.nodeID(), ref.generation()}; }
    ax::ElementRef ref() const;
    friend auto operator<=>(const ElementKey&, const ElementKey&) = default;
};

struct Node {
    std::uint64_t id = 0;
    std::int32_t pid = 0;
    std::uint64_t generation = 0;
    std::uint32_t window = 0;   // 0 for elements outside windows (the menu bar)
    std::uint64_t parent = 0;   // 0: the application element
    bool isWindowRoot = false;
    std::vector<std::uint64_t> children;
    std::string name;
    std::string role;
    std::optional<std::string> subrole;
    std::optional<std::string> title;
    Rect frame;
    std::map<std::string, Value> attributes;
    std::set<std::string> attributesWithoutValue;
    std::set<std::string> settable;
    std::map<std::string, std::vector<Desktop::Effect>> actions;
    bool hasText = false;
    std::string text; // UTF-8; lengths and ranges count UTF-16 units, and never split a pair
    Range selection;
    bool secure = false;
    std::optional<Value> value;
    std::vector<Desktop::NodeSpec> menu;
    // Press reveal: the hidden children a "reveal" effect adds, in scene order.
    std::vector<Desktop::NodeSpec> hiddenChildren;
    std::uint64_t menuElement = 0; // the "AXMenu" child, kept while the menu is closed
    bool menuShown = false;        // only a shown menu is hit and drawn
    // Scroll areas: the offset their descendants move by, and the bars that read and set it.
    std::optional<Desktop::ScrollSpec> scroll;
    Point scrollOffset;
    std::int64_t pageActionsPerformed = 0;
    std::string scrollBarOrientation; // a bar's "AXOrientation"; empty for anything else
    std::string chromeAttribute;      // the window attribute a chrome element answers for
    // What the element's pixels show in place of its exposed text; accessibility never reads it.
    std::optional<std::string> drawnText;
    // Faults and behaviours, and the answers reads keep giving until a write's read lag ends.
    ElementFaults faults;
    struct LaggedRead {
        std::int32_t code = 0;
        std::optional<Value> value;
        ContinuousClock::time_point until;
    };
    std::map<std::string, LaggedRead> lagged;
};

struct Window {
    std::uint32_t id = 0;
    std::int32_t pid = 0;
    std::string name;
    std::string title;
    Rect frame;
    std::int64_t layer = 0;
    double alpha = 1.0;
    std::int64_t sharingState = 1;
    bool onScreen = true;
    bool minimized = false;
    std::optional<Size> minSize;
    std::optional<Size> maxSize;
    std::optional<Rect> unzoomedFrame;
    std::uint64_t root = 0;
    std::map<std::string, Desktop::ChromeState> chrome; // every chrome attribute's answer
    std::optional<bool> fullScreen;
    bool edited = false;
    bool modal = false;
    bool closeAction = false;
    Desktop::CloseBehaviour close;
    bool closing = false;           // a delayed or animated close is under way
    std::uint32_t sheetParent = 0;  // a sheet: the window it is attached to
    std::uint64_t pendingGeometry = 0; // settling writes not yet landed
    // The element focused in it. It keeps that focus while another window is key, and gives it
    // back to its application when it becomes key again.
    std::uint64_t focused = 0;
    // The Spaces it belongs to, once assigned (by a scene, an add or removal, or when the Spaces
    // of a display change); until then it is on the current Space of the display holding most
    // of it.
    std::vector<std::uint64_t> spaces;
    bool spacesAssigned = false;
    std::vector<Desktop::RoutedEvent> eventLog; // pointer events routed to it
};

struct Process {
    std::int32_t pid = 0;
    std::uint64_t uniqueID = 0; // also the generation of its elements
    std::uint64_t startIdentity = 0;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> name;
    std::optional<std::string> bundlePath;
    std::optional<std::string> executablePath;
    std::optional<std::uint32_t> effectiveUserID; // none: the runtime's
    workspace::ActivationPolicy activationPolicy = workspace::ActivationPolicy::regular;
    bool hidden = false;
    bool terminated = false;
    bool finishedLaunching = false;
    Desktop::QuitBehaviour quitBehaviour = Desktop::QuitBehaviour::quits;
    std::chrono::nanoseconds quitDelay{0};
    bool terminateAnswers = true;
    bool offersHideActions = false;
    bool visibilityAnswers = true;
    std::chrono::nanoseconds latency{0};
    // How long its running-application name takes to answer, in real time.
    std::chrono::nanoseconds nameLatency{0};
    bool hung = false;
    std::int64_t blockedCalls = 0; // calls waiting on the hang or the slow name
    Desktop::ObserverFault observerFault = Desktop::ObserverFault::none;
    std::int32_t observerFaultCode = -25204;
    std::vector<std::uint32_t> windows; // creation order
    std::uint32_t keyWindow = 0;
    std::uint32_t mainWindow = 0;
    std::uint64_t focused = 0;
    std::uint64_t menuBar = 0;
    std::shared_ptr<SimRunningApplication> application;
    std::chrono::nanoseconds geometrySettle{0};
    Desktop::ActivationFault activationFault;
    std::int64_t activationRequests = 0;
    Desktop::PasteBehaviour paste;
    Desktop::FrontmostWriteFault frontmostWriteFault = Desktop::FrontmostWriteFault::none;
    std::int32_t frontmostWriteCode = -25200;
    ApplicationFaults faults;
    // Dock: see Desktop::AppSpec.
    std::vector<std::uint64_t> applicationChildren;
    bool contextMenusOnly = false;
};

struct ObserverState {
    std::int32_t pid = 0;
    ax::ObserverCallback callback;
    std::map<std::pair<ElementKey, std::string>, void*> registrations;
    bool attached = false;
    bool invalidated = false;
    std::weak_ptr<ax::Observer> self;
};

// Work collected while the model is locked and run once it is unlocked.
struct Batch {
    std::vector<std::function<void()>> toMain;     // posted to the main queue, in order
    std::vector<std::function<void()>> immediate;  // run on the changing thread
};

struct DesktopModel : std::enable_shared_from_this<DesktopModel> {
    DesktopModel();
    ~DesktopModel();

    mutable std::mutex mutex;
    std::condition_variable changed; // hangs released, teardown
    bool stopping = false;

    // Work that lands later (finished launching, effects of requests the caller gave up on),
    // run on a queue of the model's own so it never waits for the main queue. The queue outlives
    // the timers that feed it.
    SerialQueue laterQueue{"platform.sim.Desktop"};
    std::map<std::uint64_t, Timer> timers;
    std::uint64_t nextTimer = 1;
    // Runs `task` at `when` (lock held).
    void schedule(ContinuousClock::time_point when, std::function<void()> task);
    // Waits (lock held, released meanwhile) until `deadline` has passed on the continuous clock,
    // the desktop is stopping, or `ends` answers true.
    void waitUntil(std::unique_lock<std::mutex>& lock, ContinuousClock::time_point deadline,
                   const std::function<bool()>& ends = [] { return false; });
    // Every change that lands late goes through these two, so pausing later work holds it all:
    // the task that runs `change` with the lock held (unless the desktop is stopping) and commits
    // its batch once the lock is free, and that task run on the later queue after `delay`.
    using LateChange = std::function<void(DesktopModel&, Batch&)>;
    std::function<void()> lateChange(LateChange change);
    void later(std::chrono::nanoseconds delay, LateChange change);

    std::mutex postMutex;
    Desktop::PostToMain postToMain; // empty: the shared main queue

    // The displays (with the cursor) and the pasteboards of this desktop; each locks itself and
    // never calls back into the model, so they may be used with the model locked.
    const std::shared_ptr<SimDisplays> displays;
    const std::shared_ptr<SimPasteboardServer> pasteboards = std::make_shared<SimPasteboardServer>();
    const std::shared_ptr<SimPrograms> programs = std::make_shared<SimPrograms>();
    std::shared_ptr<const keyboard::KeyboardLayout> keyboardLayout = keyboard::KeyboardLayout::unitedStates();

    // State.
    std::map<std::uint64_t, Process> processes; // by unique id; terminated ones are kept
    std::map<std::int32_t, std::uint64_t> livePids;
    std::map<std::uint32_t, Window> windows;
    std::vector<std::uint32_t> zOrder; // front to back
    std::map<std::uint64_t, Node> nodes;
    std::optional<std::int32_t> frontmost;
    std::vector<std::uint64_t> launchOrder; // unique ids of live processes
    std::int32_t nextPid = 4'194'305;
    std::uint32_t nextWindowID = 100;
    std::set<std::uint32_t> usedWindowIDs; // never handed out again
    std::uint64_t nextNodeID = 1;
    std::uint64_t nextUniqueID = 1;
    std::uint64_t lastStartIdentity = 0;
    float defaultMessagingTimeout = 6.0F;
    bool trusted = true;
    std::int32_t parentOfCurrentProcess = 0; // none: the host's parent is reported
    std::int32_t currentProcess = 0;         // none: the host's own id is reported
    std::optional<std::string> mainBundleIdentifier; // none: the real main bundle is reported
    bool screenRecording = true;
    std::optional<bool> screenRecordingPreflight; // none: the grant
    Desktop::CaptureHook captureHook;
    // Windows that move during their next window captures: the move and how many captures remain.
    struct CaptureMove {
        Point delta;
        std::int64_t captures = 0;
    };
    std::map<std::uint32_t, CaptureMove> captureMoves;
    bool postEvents = true;
    bool screenLocked = false;
    bool windowListAvailable = true;
    std::int64_t trustPrompts = 0;
    std::vector<std::string> openedURLs;
    std::vector<Desktop::CallRecord> callLog;
    std::map<std::uint64_t, ObserverState> observers;
    std::uint64_t nextObserverID = 1;
    bool minimizedWindowsListed = true;
    // Spaces: one user Space per display that mirrors none, with an id kept for the life of the
    // desktop.
    Desktop::SpaceEntryShape spaceEntryShape = Desktop::SpaceEntryShape::number;
    bool spacesConnection = true;
    bool spaceList = true;
    Desktop::MenuBarWindowServer menuBarWindowServer;
    // The process and element name of the system menu bar, when one is set.
    std::optional<std::pair<std::int32_t, std::string>> systemMenuBar;
    // The user Spaces of each display, in order, with its current one; made for a display when
    // first needed (one Space). Ids are never given again.
    struct DisplaySpaces {
        std::vector<Desktop::UserSpace> spaces;
        std::uint64_t current = 0;
    };
    std::map<std::uint32_t, DisplaySpaces> displaySpaces;
    std::uint64_t nextSpaceID = 1;
    Desktop::SpaceFaults spaceFaults;
    std::int64_t spaceCalls = 0; // of the removal fault's operation
    // Spaces (Desktop+Spaces.cpp; lock held).
    // Gives every active display that mirrors none its Spaces.
    void ensureSpaces();
    // The active displays that mirror none with their Spaces, the main display first.
    struct ListedDisplay {
        std::uint32_t display;
        Rect bounds;
        const DisplaySpaces* spaces;
    };
    std::vector<ListedDisplay> listedDisplays() const;
    // The display holding most of a frame (the main one when none holds any); 0 without displays.
    std::uint32_t displayOf(const Rect& frame) const;
    // The display a Space belongs to; 0 for no Space.
    std::uint32_t displayOfSpace(std::uint64_t space) const;
    // The window whose Spaces a window has: a sheet's window, else itself.
    const Window& spaceHolder(const Window& window) const;
    bool onCurrentSpace(const Window& window) const;
    // The window's Spaces in the listing's order (display order, then each display's order).
    std::vector<std::uint64_t> spacesOf(const Window& window) const;
    // Fixes the Spaces of a window that follows its display; all windows, before the Spaces of a
    // display change.
    void assignSpaces(Window& window);
    void assignAllSpaces();
    // After a window's frame changed from `before`: taken to another display, it joins that
    // display's current Space.
    void followDisplay(Window& window, const Rect& before);
    // Takes a Space away; windows left in none fall back to its display's first Space.
    void removeSpace(std::uint64_t space);
    // Counts a call of the removal fault's operation and removes its Space at the chosen call.
    void spaceCall(Desktop::SpaceOperation operation);
    std::shared_ptr<Latch> laterWorkHold; // while paused

    // The bundle catalogue, workspace opens and metadata queries (Desktop+Workspace.cpp; lock
    // held).
    struct CataloguedBundle {
        std::string path;
        Desktop::BundleSpec spec;
    };
    std::vector<CataloguedBundle> bundles; // catalogue order
    std::optional<std::string> bundleRoot;
    std::map<std::string, std::string> defaultForExtension; // lower-cased extension -> bundle path
    // The file-name extensions (lower-cased, without the dot) of folders the desktop knows as
    // packages.
    std::set<std::string> packageTypes;
    // Whether the entry at `path` (not followed) is a folder of one of those types.
    bool isFilePackage(const std::string& path) const;
    std::map<std::string, std::string> defaultForScheme;    // lower-cased scheme -> bundle path
    // The entry whose path names the same bundle as `path` once both are standardised and their
    // links resolved; none for a path outside the catalogue.
    const CataloguedBundle* catalogued(std::string_view path) const;
    // The bundle that opens `url`: the one set for its file's extension or its scheme, else the
    // first whose dictionary declares it.
    const CataloguedBundle* defaultApplication(const Url& url) const;
    // Opens a catalogued bundle: a running instance answers (or one of the same identifier
    // installed elsewhere, when substitution is allowed), else a new process starts; documents
    // reach the application; the completion is posted to the main queue.
    void open(const CataloguedBundle& bundle, const std::vector<Url>& documents,
              const workspace::OpenConfiguration& configuration, workspace::OpenCompletion completion, Batch& batch);
    void completeOpen(workspace::OpenCompletion completion, std::shared_ptr<workspace::RunningApplication> application,
                      std::exception_ptr error, std::chrono::nanoseconds delay, Batch& batch);
    std::map<std::uint64_t, workspace::OpenCompletion> pendingOpens; // completions still to come
    Desktop::MetadataQueryBehaviour metadataQueryBehaviour;
    struct QueryState {
        bool gathering = false;
        std::vector<metadata::Result> results;
    };
    std::map<std::uint64_t, QueryState> queries;
    std::vector<metadata::Result> queryResults(const metadata::QuerySpec& spec) const;

    struct WorkspaceHandler {
        workspace::Notification notification;
        workspace::ApplicationHandler handler;
    };
    std::map<std::uint64_t, WorkspaceHandler> workspaceHandlers;
    std::map<std::uint64_t, std::function<void(const workspace::ApplicationList&)>> listObservers;
    struct LaunchObserver {
        std::uint64_t process;
        std::function<void(bool)> handler;
    };
    std::map<std::uint64_t, LaunchObserver> launchObservers;
    std::uint64_t nextToken = 1;

    // Input.
    std::uint64_t pressedNode = 0; // under the pointer at the last left mouse-down
    void mouse(Desktop::MousePhase phase, Point location, std::uint32_t button, std::optional<std::int32_t> pid,
               Batch& batch);
    // Pasteboard work to do after the lock is released.
    struct KeyOutcome {
        std::optional<std::string> copied;
        bool paste = false; // at once: the pasteboard is read once the model is unlocked
        std::uint64_t target = 0;
        Desktop::PasteBehaviour::Change pasteChange = Desktop::PasteBehaviour::Change::none;
    };
    KeyOutcome keyDown(std::uint16_t keyCode, std::uint64_t flags, const std::string& characters,
                       std::optional<std::int32_t> pid, Batch& batch);
    void replaceSelection(Node& node, std::string_view text, Batch& batch);
    // Input delivered by the window server (the lock is taken here): a click, with the pointer
    // moved there unless it is addressed to one process, and a key-down, with copy, cut and
    // paste going through the general pasteboard once the model is unlocked.
    void click(Desktop::MousePhase phase, Point location, std::uint32_t button, std::optional<std::int32_t> pid);
    void pressKey(std::uint16_t keyCode, std::uint64_t flags, const std::string& characters,
                  std::optional<std::int32_t> pid);
    // Every event posted through the event system, delivered or not.
    std::vector<cg::EventPosting> postedEvents;
    // Dialog keys and input hooks (Desktop::setEscapeIgnored, Desktop::setInputHook).
    std::set<std::uint32_t> escapeIgnored;
    std::int64_t inputHookCountdown = 0;
    std::function<void()> inputHook;
    // Late or lost state-table records (Desktop::setEventRecordingFault), with the events of
    // each type seen since its fault was set.
    std::map<cg::EventType, std::pair<Desktop::EventRecordingFault, std::int64_t>> eventRecordingFaults;
    // The fault that applies to the next posted event of `type` (lock held).
    Desktop::EventRecordingFault eventRecordingFault(cg::EventType type);
    // One posted event or accessibility write (lock held): the hook to run once the lock is
    // released, when this one was the awaited one.
    std::function<void()> countInput();
    // Escape for the process's key window (lock held): true when a sheet or dialog took it.
    bool pressEscape(Process& process, Batch& batch);

    // Routed input, held buttons, the wheel and process event records (Desktop+Routing.cpp;
    // lock held).
    Desktop::PrivateInputServices privateInput;
    Desktop::EventRecordFaults eventRecordFaults;
    struct HeldButton {
        std::uint64_t node = 0; // the element the mouse-down hit (0: none)
        std::uint32_t window = 0;
    };
    // Routed mouse-downs waiting for their mouse-up, by process generation and button.
    std::map<std::pair<std::uint64_t, std::uint32_t>, HeldButton> heldButtons;
    enum class Routing : std::uint8_t { unrouted, routed, dropped };
    // A pointer or wheel event posted to `pid`: routed to the one window it names, dropped when
    // that is no receiving window of the process, or unrouted (no stamp or no window fields).
    Routing routePointer(std::int32_t pid, const cg::Event& event, bool privatePost, Batch& batch);
    // A held left button dragged to `point` (global): a slider follows it.
    void drag(std::uint64_t pressed, Point point, Batch& batch);
    void tapDrag(const cg::Event& event, Batch& batch);
    // Scrolls the innermost scroll area under `point` (inside the window when one is given).
    void wheel(std::optional<std::uint32_t> window, Point point, const cg::Event& event, Batch& batch);
    static cg::EventSystem::ProcessSerialNumber serialNumber(const Process& process);
    Process* liveProcess(cg::EventSystem::ProcessSerialNumber psn);
    std::int32_t postEventRecord(cg::EventSystem::ProcessSerialNumber psn, std::span<const std::uint8_t> record,
                                 Batch& batch);
    // The deepest element of `start`'s tree whose frame holds `point` (`start` when none does).
    std::uint64_t deepestAt(std::uint64_t start, Point point) const;
    static std::optional<double> numberAttribute(const Node& node, const char* name);
    // Sets a text element's text (repaired to valid UTF-8), the insertion point at its end.
    static void setText(Node& node, std::string_view text);

    // Lookups (lock held).
    Process* liveProcess(std::int32_t pid);
    // A simulated pid no live process has (lock held); never handed out twice.
    std::int32_t nextFreePid();
    const Process* liveProcess(std::int32_t pid) const;
    Node* liveNode(const ElementKey& key);
    Node* findNode(const Process& process, const std::string& name);
    const Node* findNode(const Process& process, const std::string& name) const;
    Rect globalFrame(const Node& node) const;
    std::vector<std::uint32_t> appWindowsFrontToBack(const Process& process) const;
    bool windowOnScreen(const Window& window) const;
    // A size within the window's minimum and maximum.
    static Size withinLimits(const Window& window, Size size);
    // What zooming makes of the window: the visible frame of its screen, within its limits.
    Rect zoomedFrame(const Window& window) const;
    ax::ElementRef refOf(const Node& node) const;
    // Whether `node` is the element focused in its window: while that window is not key, the one it
    // keeps; otherwise (and outside any window) the application's focused element.
    bool holdsWindowFocus(const Process& process, const Node& node) const;

    // Changes (lock held); notifications go into the batch.
    std::int32_t launch(Desktop::AppSpec spec, Batch& batch);
    void quit(Process& process, Batch& batch);
    // A quit request as the application takes it (`force`: forced); whether it was accepted.
    bool requestQuit(Process& process, bool force, Batch& batch);
    void activate(Process& process, Batch& batch);
    void setHidden(Process& process, bool hidden, Batch& batch);
    std::uint32_t openWindow(Process& process, const Desktop::WindowSpec& spec, bool front, Batch& batch,
                             std::uint32_t sheetParent = 0);
    void closeWindow(std::uint32_t id, Batch& batch);
    void raiseWindow(Window& window, Batch& batch);
    void makeKeyAndMain(Process& process, std::uint32_t window, Batch& batch);
    void setKeyWindow(Process& process, std::uint32_t window, Batch& batch);
    void setMinimized(Window& window, bool minimized, Batch& batch);
    void focusNode(Process& process, std::uint64_t node, Batch& batch);
    void destroyNode(std::uint64_t id, Batch& batch);
    std::uint64_t addNode(Process& process, std::uint32_t window, std::uint64_t parent, const Desktop::NodeSpec& spec);
    std::uint64_t addMenuElement(Process& process, std::uint64_t owner);
    // Press reveal: adds the hidden children of one element to the tree.
    void revealHiddenChildren(Process& process, std::uint64_t parentID);
    void openMenu(Node& node, Batch& batch);
    void closeMenu(Node& owner, Batch& batch);
    void runEffects(Process& process, Node& pressed, const std::vector<Desktop::Effect>& effects, Batch& batch);

    // Accessibility (lock held).
    struct AttributeEntry {
        std::int32_t code = 0;
        std::optional<Value> value;
    };
    // Resolves a reference: 0 and the process/node, or the error code.
    std::int32_t resolve(const ElementKey& key, Process*& process, Node*& node);
    std::map<std::string, AttributeEntry> attributes(const ElementKey& key, Process* process, Node* node) const;
    std::set<std::string> settableAttributes(Process* process, Node* node) const;
    std::vector<std::string> actionNames(Process* process, Node* node) const;
    std::int32_t write(Process& process, Node* node, const std::string& attribute, const Value& value, Batch& batch);
    std::int32_t perform(Process& process, Node& node, const std::string& action, Batch& batch);
    // An action of an application element, or of the system-wide element (no process).
    std::int32_t performWithoutNode(Process* process, const std::string& action, Batch& batch);
    bool systemWideShowAllOffered = false;
    std::map<std::string, ChangeFault> systemWideActionFaults;
    std::optional<std::uint64_t> hitTest(std::optional<std::int32_t> pid, Point point) const;
    // Status items (Desktop+StatusItems.cpp; lock held): elements of role "AXStatusItem" or
    // subrole "AXMenuExtra". A status item lists its menu as a child only while it is shown, and
    // every shown status-item menu is a child of the system-wide element.
    static bool isStatusItem(const Node& node);
    bool isLiveNode(const Node& node) const;
    std::vector<std::uint64_t> shownStatusItemMenus() const;
    // The innermost element of a shown status-item menu at `point`, else the status item there.
    std::optional<std::uint64_t> statusItemHit(std::optional<std::int32_t> pid, Point point) const;
    // A left button routed to a status window (levels 24 and 25): going down it opens the menu
    // of its owner's status item at that point, and neither edge reaches the window's own
    // elements; whether the window was one.
    bool routeStatusWindowButton(const Window& window, Point point, bool down, Batch& batch);
    // Status-item popovers by status-item element: what a press opens, the window showing it and
    // whether a delayed opening is under way.
    struct StatusItemPopoverState {
        Desktop::StatusItemPopover popover;
        std::optional<std::uint32_t> window;
        bool opening = false;
    };
    std::map<std::uint64_t, StatusItemPopoverState> statusItemPopovers;
    void toggleStatusItemPopover(const Node& item, Batch& batch);
    void showStatusItemPopover(std::uint64_t item, Batch& batch);
    // Actions waiting for a read or a write (Desktop::afterAttributeRead, afterAttributeWrite);
    // taken out under the lock and run after it.
    struct ReadHook {
        ax::ElementRef element;
        std::string attribute;
        std::int64_t remaining = 1;
        std::function<void()> action;
    };
    std::vector<ReadHook> readHooks;
    std::vector<ReadHook> writeHooks;
    std::vector<std::function<void()>> takeReadHooks(const ax::ElementRef& element, const std::string& attribute);
    std::vector<std::function<void()>> takeWriteHooks(const ax::ElementRef& element, const std::string& attribute);

    // Notifications (lock held).
    void notify(const ElementKey& element, const std::string& name, Batch& batch,
                std::optional<Value> userInfo = std::nullopt);
    void notifyWorkspace(workspace::Notification notification, const Process& process, Batch& batch);
    void runningListChanged(Batch& batch);
    void finishedLaunchingChanged(const Process& process, Batch& batch);
    workspace::ApplicationList runningApplications() const;

    // Runs the batch after the lock is released.
    void commit(Batch& batch);
    void post(std::function<void()> task);

    // Scroll areas (Desktop+Scroll.cpp; lock held). Frames of a scroll area's descendants move
    // by its offset; its own bars do not.
    Point scrolledBy(const Node& node) const;
    void addScrollBars(Process& process, std::uint64_t area);
    Point maxScrollOffset(const Node& area) const;
    void setScrollOffset(Node& area, Point offset, Batch& batch);
    void addScrollAttributes(const Node& node, std::map<std::string, AttributeEntry>& out) const;
    void addScrollSettable(const Node& node, std::set<std::string>& settable) const;
    void addScrollActions(const Node& node, std::set<std::string>& names) const;
    // Nothing when the write or action is not a scroll area's or a bar's.
    std::optional<std::int32_t> scrollWrite(Node& node, const std::string& attribute, const Value& value, Batch& batch);
    std::optional<std::int32_t> scrollPerform(Node& node, const std::string& action, Batch& batch);

    // Windows (Desktop+Windows.cpp; lock held): chrome, sheets, closing, settling geometry,
    // activation.
    void addChrome(Process& process, Window& window, const Desktop::WindowSpec& spec);
    std::uint64_t addChromeElement(Process& process, Window& window, const std::string& attribute);
    void addWindowAttributes(const Node& root, std::map<std::string, AttributeEntry>& out) const;
    void addWindowActions(const Node& root, std::set<std::string>& names) const;
    // A read of these attributes may re-create a chrome element first.
    void beforeRead(const ElementKey& key, const std::vector<std::string>& attributes, Batch& batch);
    std::uint32_t openSheet(Process& process, Window& parent, const Desktop::WindowSpec& spec, Batch& batch);
    std::vector<std::uint32_t> sheetsOf(std::uint32_t window) const;
    void requestClose(std::uint32_t window, Batch& batch);
    // A close through the window's own chrome: its close button or "AXClose".
    void requestChromeClose(std::uint32_t window, Batch& batch);
    void animateClose(std::uint32_t window, std::int64_t step, Rect from);
    void writeGeometry(Process& process, Window& window, std::optional<Point> origin, std::optional<Size> size,
                       Batch& batch);
    void applyGeometry(Window& window, std::optional<Point> origin, std::optional<Size> size, Batch& batch);
    // Activation as the application performs a request (`activate`, an "AXFrontmost" write):
    // whether it was accepted.
    bool requestActivation(Process& process, Batch& batch);

    // Faults (lock held; Desktop+Faults.cpp).
    // Lays an element's read faults (and the answers of unfinished read lags) over its answers.
    void applyReadFaults(const Process& process, const Node* node, std::map<std::string, AttributeEntry>& out) const;
    // The batch fault of the first requested attribute that has one.
    const BatchFault* batchFault(const Process& process, const std::vector<std::string>& attributes) const;
    // A write as the application takes it from accessibility: its store rule decides what is
    // kept, and its read lag keeps the former answer readable for a while.
    std::int32_t accessibilityWrite(Process& process, Node* node, const std::string& attribute, const Value& value,
                                    Batch& batch);
    // Applies a write (or an action, `isAction`) to the element, now, later or never as the
    // element's change fault says; answers what the caller gets.
    using Change = std::function<std::int32_t(DesktopModel&, Batch&)>;
    std::int32_t land(const ElementKey& key, bool isAction, const std::string& name, const Change& apply, Batch& batch);
    // What a hit test asked of `pid` (none: the system-wide element) at a point answers when the
    // application asked has a hit-test fault.
    std::optional<std::int32_t> hitTestFault(std::optional<std::int32_t> pid, std::optional<std::uint64_t> hit) const;

    // Scripted open and save panels (SimFilePanel.cpp; lock held): their state, made when the
    // first opens, and the presses and keys they take before the element's own handling.
    std::shared_ptr<FilePanels> filePanels;
    std::optional<std::int32_t> filePanelPerform(Process& process, Node& node, const std::string& action,
                                                 Batch& batch);
    bool filePanelKey(Process& process, std::uint16_t keyCode, std::uint64_t flags, Batch& batch);

    void record(std::string function, std::int32_t pid, std::string detail, std::int32_t result);

    // The Dock's preferences and what its restart starts again (Desktop+Dock.cpp; lock held).
    Desktop::DockPreferences dockPreferences;
    std::optional<Desktop::AppSpec> dockApplication;
    // The Dock as its restart starts it: its application, the added tiles in its item list.
    Desktop::AppSpec restartedDock() const;
    // A tile of the Dock's item list an effect is about to destroy leaves the preferences too.
    void dockTileRemoved(const Process& process, const Node& tile);
    // Late Dock menus: whether `owner`'s menu is held back instead of opening (kept to open later).
    bool dockMenusLate = false;
    std::vector<std::uint64_t> lateDockMenus;
    bool holdsBackDockMenu(const Node& owner);
    std::uint64_t nextStartIdentity();
};

// A change of the model made by a control of the desktop: under the lock, with the batch run
// once the lock is released. A change that fails part way (no memory, no thread for its later
// part) has still made what it made before the failure, so that is told too; the failure is the
// caller's.
template <typename F>
auto change(DesktopModel& model, F&& f) {
    Batch batch;
    std::unique_lock lock(model.mutex);
    const auto tellWhatWasMade = [&] {
        lock.unlock();
        try {
            model.commit(batch);
        } catch (...) {
            // The change's own failure is the one told.
        }
    };
    if constexpr (std::is_void_v<decltype(f(batch))>) {
        try {
            f(batch);
        } catch (...) {
            tellWhatWasMade();
            throw;
        }
        lock.unlock();
        model.commit(batch);
    } else {
        std::optional<decltype(f(batch))> result;
        try {
            result.emplace(f(batch));
        } catch (...) {
            tellWhatWasMade();
            throw;
        }
        lock.unlock();
        model.commit(batch);
        return std::move(*result);
    }
}

// Runs the capture hook, if any, outside the model's lock.
void runCaptureHook(DesktopModel& model, const Desktop::CaptureRequest& request);

// The live process with this pid; a precondition of the desktop's controls.
Process& requireLive(DesktopModel& model, std::int32_t pid);

// The Spaces and window levels of the desktop (Desktop+Spaces.cpp).
std::shared_ptr<cgs::Backend> makeSpaces(std::shared_ptr<DesktopModel> model);

// The metadata queries over the bundle catalogue (Desktop+Workspace.cpp).
std::shared_ptr<metadata::Backend> makeMetadataQueries(std::shared_ptr<DesktopModel> model);

} // namespace platform::sim

#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Desktop/PasteboardItem.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/SimDisplays.hpp"
#include "Platform/Sim/SimOpenPanels.hpp"
#include "Platform/Sim/SimPasteboard.hpp"

namespace platform::sim {

// A desktop described in JSON: displays, permissions, bundles, pasteboards, window templates and
// running applications with their windows, element trees, menu bars and faults. Parsing checks
// the whole document (an unknown key fails with a decoding error that names it, and so does an
// arrangement of displays the platform could not have); applying sets the displays and the
// pasteboards and launches the applications into a desktop, allocating pids and window ids the
// scene leaves out.
//
//     {
//       "displays": [{"id": 1, "bounds": [[0, 0], [1440, 900]], "visibleBounds": [[0, 24], [1440, 876]],
//                     "backingScaleFactor": 2, "rotation": 0}],
//       "pasteboards": {"Apple CFPasteboard general": [{"public.utf8-plain-text": "Hello"}]},
//       "permissions": {"accessibility": true, "screenRecording": true, "postEvents": true},
//       "screenLocked": false,
//       "bundles": [{"path": "/Applications/Editor.app", "bundleIdentifier": "com.example.Editor"}],
//       "windowTemplates": {"panel": {"title": "Panel", "frame": [[0, 0], [200, 100]]}},
//       "apps": [{"name": "Editor", "frontmost": true, "windows": [{"template": "panel"}],
//                 "faults": {"latencyMs": 0, "hung": false, "observer": "none"}}]
//     }
//
// Apps may also say "effectiveUserID" (the user they run as; default this process's) and, for
// one of them, "currentProcess": true; "mainBundleIdentifier" renames this process's main bundle.
// Displays replace the desktop's own ("visibleBounds" defaults to the bounds, the scale to 1, the
// rotation to 0). A pasteboard is named in full and lists its items, each a map from type to text.
// Windows: "template" (app windows only), "id", "name", "title", "frame", "layer", "alpha",
// "sharingState", "onScreen", "minimized", "minSize", "maxSize", "subrole", "chrome", "children".
// Elements: "name", "role", "subrole", "title", "frame" [[x, y], [w, h]] (relative to the
// window), "text", "secure", "value", "attributes" (a null value reads as "no value"),
// "attributesWithoutValue", "settable", "actions" {name: [effect]}, "children", "menu".
// Values: JSON scalars and arrays, or {"point": [x, y]}, {"size": [w, h]}, {"rect": ...},
// {"range": [location, length]}, {"url": "..."}. Effects: {"setAttribute": {"target",
// "attribute", "value"}}, {"openWindow": "<template>"}, {"closeWindow": {}}, {"focus": "<name>"},
// {"destroy": "<name>"}.
//
// A pasteboard may also be an object: "items", "itemsAnswer" and "typesAnswer" ("asHeld" |
// "absent" | "empty"), "refusedTypes" and "externalWriter" {"operation": "declare" | "set" |
// "changeCount" | "items", "call" (from 1), "text"}. An item's type maps to its text, to null (a
// type declared without data, such as a promise) or to {"file": path} (the bytes of a file beside
// the scene file).
//
// Pasteboards and panels: "pasteboardAccessBehavior" is the raw access behaviour of the general
// pasteboard (0 default, 1 ask, 2 always allow, 3 always deny; 0 when absent), and "openPanel"
// {"outcome": "cancel" | "choose" | "stayOpen", "path"} what every open panel does once begun
// ("choose" needs the chosen "path"; panels cancel when absent). "packageTypes" lists the
// file-name extensions (without the dot) of the folders the workspace knows as packages.
//
// Further knobs. Scene: "windowList" {"minimizedWindows": "listed" | "omitted"}, "spaces"
// {"entryShape": "number" | "ManagedSpaceID" | "id64" | "id", "connection", "spaceList", "faults"
// {"addHasNoEffect", "removeHasNoEffect", "removal" {"space", "operation": "add" | "remove" |
// "setCurrent" | "copySpaces" | "copySpacesForWindows", "call" (from 1)}}}.
// Displays: "builtIn", "modeReadable", "mirrors" (an id; the mirror shares that display's
// bounds), "spaces" [{"id", "name"}] (its user Spaces in order; a mirror has none) and
// "currentSpace" (the first when absent). Windows: "spaces" [id] (the Spaces a window belongs
// to; the current one of its display when absent). Elements: "scroll" {"verticalBar", "horizontalBar", "lineStep", "pageActions",
// "offset", "faults" {"enabled", "valueWriteIgnored", "pageActionFailsAtUnit",
// "pageActionFailure"}}. Windows: "chromeAttributes" {attribute: "present" | "absent" |
// "unsupported" | "recreatedOnRead"}, "fullScreen", "edited", "modal", "closeAction", "close"
// {"behaviour": "atOnce" | "afterDelay" | "sheet" | "refuse" | "animate", "delayMs", "steps",
// "sheet": "<template>", "ignoresChromeClose", "sheetLeavesWindowKey"}, "sheets" [window].
// App faults: "nameLatencyMs" (each read of its running-application name answers that long
// after it is asked, in real time), "geometrySettleMs", "activation"
// {"kind": "none" | "refused" | "delayed" | "never" | "afterRequests", "delayMs", "requests"},
// "frontmostWrite" {"fault": "none" | "refused" | "noEffect" | "answersErrorAndLands" (answers the
// code and comes forward all the same), "code"}, "paste" {"behaviour": "atOnce" | "afterDelay" |
// "never", "delayMs"} (how command-V lands).
//
// Bundles and workspace. A bundle: "path" (absolute: made under the bundle root; relative: a
// bundle shipped beside the scene, whose own Info.json fills in the rest), "bundleIdentifier",
// "name", "executable", "executablePrefix" (the executable's leading text), "documentExtensions",
// "urlSchemes", "info" {further Info.json keys}, "app" (an app without identity: the process an
// open starts) and "open" {"failsAfterStart", "completionDelayMs"}. Scene: "defaultApplications"
// {"extensions" {extension: bundle path}, "schemes" {scheme: bundle path}}, "metadataQueries"
// {"gatheringDelayMs", "gatheringEnds", "startFails", "leadingNonItem", "leadingItemWithoutPath"}.
// Apps: "quitBehaviour" also "afterDelay" (with "quitDelayMs"), "saveSheet" or
// "ignoresForceTerminate"; "terminateAnswers" (false: quit requests answer false);
// "windowsDelayMs", "showsWindows", "exitsWhileLaunching".
//
// Dock. Apps: "applicationChildren" [element] (elements right below the application element,
// frames global, such as the Dock's item list) and "contextMenusOnly" (menus open only as
// context menus and are listed while open; see Desktop::AppSpec).
//
// Input services. Scene: "privateInput" {"windowLocation", "postToPid", "eventRecords" (each
// true when absent), "eventRecordFaults" {"postStatus", "effectDespiteStatus", "roundTripPid"}}.
//
// Accessibility faults. An application's "faults" also take "hangScope" ("wholeProcess" or
// "accessibility"), "batches" {attribute: {"code", "values": "none" | "all" | "oneShort"}},
// "attributes" {attribute: fault} for its application element, "hitTest" (a code; 0 answers no
// element), "additionalWindows" [element reference] and "relaunchAfterRead" {"element",
// "attribute", "occurrence" (1 when absent)}: right after that read of one of its elements has
// answered, the application quits and is launched again under its pid, a new generation of the
// same application (so a menu walk can find its target relaunched between a read and a press).
// Elements and windows take "faults":
// "attributes" {attribute: {"error": code} | {"errorBox": code} | {"errorBox": "unreadable"}},
// "writes" and "actions" {name: {"code", "lands": "now" | "never" | milliseconds}}, "stores"
// {attribute: {"clamp": [min, max]} | {"round": step} | {"ignore": {}} | {"replace": value}},
// "readLagMs" {attribute: milliseconds} and "windowNumber" (a code; 0 answers window 0). An
// element reference, {"element": "<name>"} or {"element": "<name>", "app": "<app name>"}, names
// an element or window of the same or another scene application; an element's attribute may
// hold one or a list of them (outside window templates).
//
// Scene state beside accessibility (outside window templates, on named elements and windows):
// an element's "drawnText" is what its pixels and the rasters' text layer show in place of its
// exposed text; a window's "movesDuringCaptures" {"by": [dx, dy], "captures": n} moves it by
// that delta during each of its next n window captures; an application's "focus" {"element",
// "selection": [location, length]} is its element focused at start, with the selection of a
// text element.
//
// Open and save panels: an application's "filePanel" {"kind": "save" | "open", "presentation":
// "window" | "sheet", "owner" (a window's name), "root" (the only directory tree it writes into;
// without one it writes nothing), "directory", "fileName", "expanded", "setsDocument",
// "pathField" {"refusesWrite", "shows": "directory" | "other" | "empty", "otherDirectory"},
// "replace" {"buttons", "disabled", "nested", "separateWindow", "writesNumbered",
// "writesNothing", "title"}} is shown once the application's windows are open.
class Scene {
public:
    // A scene file that cannot be used, told by its path and why: it cannot be read, it is no
    // JSON (and where it broke), or it holds what no scene may (and where).
    class LoadError : public Error {
    public:
        explicit LoadError(std::string message) : message_(std::move(message)) {}
        std::optional<std::string> errorDescription() const override { return message_; }
        std::string domain() const override { return "platform.sim.Scene.LoadError"; }

    private:
        std::string message_;
    };

    struct ElementName {
        std::string element;
        std::optional<std::string> application; // a scene application's "name"; none: the same
    };
    // An attribute whose value names elements: one of them, or a list.
    struct ElementAttribute {
        std::string element; // the element holding it
        std::string attribute;
        std::vector<ElementName> targets;
        bool list = false;
    };
    struct Faults {
        std::chrono::nanoseconds latency{0};
        std::chrono::nanoseconds nameLatency{0};
        bool hung = false;
        Desktop::ObserverFault observer = Desktop::ObserverFault::none;
        std::chrono::nanoseconds geometrySettle{0};
        Desktop::ActivationFault activation = {};
        Desktop::FrontmostWriteFault frontmostWrite = Desktop::FrontmostWriteFault::none;
        std::int32_t frontmostWriteCode = -25200;
        HangScope hangScope = HangScope::wholeProcess;
        std::map<std::string, BatchFault> batches;
        std::map<std::string, AttributeFault> attributes;
        std::optional<std::int32_t> hitTest;
        std::vector<ElementName> additionalWindows;
        Desktop::PasteBehaviour paste = {};
        struct RelaunchAfterRead {
            std::string element;
            std::string attribute;
            std::int64_t occurrence = 1;
        };
        std::optional<RelaunchAfterRead> relaunchAfterRead;
    };
    struct CaptureMove {
        std::string window; // the window's "name"
        Point by;
        std::int64_t captures = 0;
    };
    struct Focus {
        std::string element;
        std::optional<Range> selection;
    };
    struct App {
        Desktop::AppSpec spec;
        Faults faults;
        bool frontmost = false;
        bool currentProcess = false; // this process, as the process seam reports it
        std::vector<ElementAttribute> elementAttributes;
        std::map<std::string, std::string> drawnTexts; // by element name
        std::vector<CaptureMove> captureMoves;
        std::optional<Focus> focus;
        // An open or save panel shown once its windows are open (`Desktop::openFilePanel`).
        std::optional<Desktop::FilePanelSpec> filePanel;
    };

    // Throws json::DecodingError for text that is not a valid scene. Files a scene names (the
    // data of pasteboard items) lie in `directory`; a scene without one names none.
    static Scene parse(std::string_view json, const std::optional<std::string>& directory = std::nullopt);
    // Reads and parses a scene file (through links); throws LoadError naming `path` when it
    // cannot be read or is no scene.
    static Scene load(const std::string& path);

    // Launches the scene's applications; returns their pids in scene order.
    std::vector<std::int32_t> apply(Desktop& desktop) const;
    // The same with the desktop's bundles under `bundleRoot`: every absolute path of a bundle, an
    // application's bundle and executable and a default application lies under it (bundles are
    // made there on disk) and the desktop's application folders are made there. Without a root
    // absolute bundles are catalogued only. Relative paths always name what is shipped beside
    // the scene file.
    std::vector<std::int32_t> apply(Desktop& desktop, const std::optional<std::string>& bundleRoot) const;

    std::optional<std::vector<SimDisplays::Configuration>> displays;
    std::map<std::string, std::vector<pasteboard::PasteboardItem>> pasteboards;
    std::map<std::string, SimPasteboard::Faults> pasteboardFaults;
    std::optional<bool> accessibility;
    std::optional<bool> screenRecording;
    std::optional<bool> postEvents;
    std::optional<bool> screenLocked;
    // The Dock's preferences as its tools read them ("dockPreferences": "autohide",
    // "persistentApps", "persistentOthers").
    std::optional<Desktop::DockPreferences> dockPreferences;
    std::optional<std::int64_t> pasteboardAccessBehavior;
    std::optional<SimOpenPanel::Outcome> openPanel;
    std::optional<std::string> mainBundleIdentifier;
    std::vector<std::pair<std::string, Desktop::BundleSpec>> bundles; // catalogue order
    std::map<std::string, std::string> defaultApplicationsByExtension;
    std::map<std::string, std::string> defaultApplicationsByScheme;
    std::optional<Desktop::MetadataQueryBehaviour> metadataQueries;
    // The extensions of the folders the desktop knows as packages ("packageTypes": ["rtfd"]).
    std::vector<std::string> packageTypes;
    // The directory of the scene file (`load`); relative paths are resolved against it.
    std::optional<std::string> directory;
    std::map<std::string, Desktop::WindowSpec> windowTemplates;
    std::vector<App> apps;
    std::optional<bool> minimizedWindowsListed;
    std::optional<Desktop::SpaceEntryShape> spaceEntryShape;
    std::optional<bool> spacesConnection;
    std::optional<bool> spaceList;
    struct DisplaySpaces {
        std::vector<Desktop::UserSpace> spaces;
        std::uint64_t current = 0;
    };
    std::map<std::uint32_t, DisplaySpaces> displaySpaces; // by display id
    std::optional<Desktop::SpaceFaults> spaceFaults;
    std::optional<Desktop::PrivateInputServices> privateInput;
    std::optional<Desktop::EventRecordFaults> eventRecordFaults;

private:
    // Element references and the faults of the running applications (`pids` in scene order).
    void applyFaults(Desktop& desktop, const std::vector<std::int32_t>& pids) const;
    void applyBundles(Desktop& desktop, const std::optional<std::string>& bundleRoot) const;
    // Where a path of the scene lies on this machine.
    std::string placed(const std::string& path, const std::optional<std::string>& bundleRoot) const;
};

} // namespace platform::sim

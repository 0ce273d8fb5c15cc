/*
 * Tests the chrome reader against a scripted accessibility tree and against a simulated desktop
 * loaded from a scene file. The scripted tree is handed over as an Access whose functions look
 * into the tree while the read runs, so a test can alter nodes, errors, counts or the clock
 * beforehand or in the middle of a read. The desktop tests install backends and use the reader's
 * default Access. Most refusal tests change one thing in a tree that would pass and compare the
 * exact cause, so rewording a cause in the reader breaks them.
 */
#include "TovikAutomationKit/BackgroundInput/BackgroundWindowChromeReader.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace {

namespace code = platform::ax::error;
using platform::Rect;
using platform::Value;
using platform::ax::AttributeRead;
using platform::ax::ElementRef;
using Reader = BackgroundWindowChromeReader;
using namespace std::chrono_literals;

constexpr std::int32_t kChromePid = 4401;
constexpr std::int64_t kChromeWindow = 101;
// Spans x 100 to 500 and y 100 to 400. The node frames use the same coordinates and are not
// relative to the window.
const Rect kChromeWindowFrame(100, 100, 400, 300);

AttributeRead chromeValue(Value value) {
    return {code::success, std::move(value)};
}
// Carries no value, as a failed read does.
AttributeRead chromeError(std::int32_t error) {
    return {error, std::nullopt};
}

// One element of a scripted accessibility tree.
struct ChromeFakeNode {
    // A name missing from this map answers attributeUnsupported, so a test need not list what a
    // node lacks.
    std::map<std::string, AttributeRead> attributes;
    // IDs, not references. A child may be listed before its node exists, as long as it has been
    // added when the read reaches it.
    std::vector<std::uint64_t> children;
    // The defaults place a new node in the target window and process. Resetting either one makes
    // it unreadable.
    std::optional<std::int64_t> windowID = kChromeWindow;
    std::optional<std::int32_t> pid = kChromePid;
};

// A standard window (node 1) with its three buttons (2, 3, 4), a title element (5) and a text
// area (6). The blank run of its title-bar row (110…116) left of the title is 163…246 and the one
// right of it 354…496, so the candidate is (425, 113).
class ScriptedChromeTree {
public:
    ScriptedChromeTree() {
        window = node(1, "AXWindow", kChromeWindowFrame);
        nodes[1].attributes["AXSubrole"] = chromeValue(Value::string("AXStandardWindow"));
        // The reader refuses a window on which any of these is missing, so the plain tree has to
        // state all three.
        for (const char* state : {"AXMinimized", "AXFullScreen", "AXModal"})
            nodes[1].attributes[state] = chromeValue(Value::boolean(false));
        const std::vector<std::pair<const char*, Rect>> buttons = {
            {"AXCloseButton", Rect(107, 106, 12, 14)},
            {"AXMinimizeButton", Rect(127, 106, 12, 14)},
            {"AXZoomButton", Rect(147, 106, 12, 14)}};
        std::uint64_t id = 2;
        for (const auto& [name, frame] : buttons) {
            // Each button is reachable as an attribute and as a child. The reader therefore queues
            // it twice and has to skip the second entry.
            nodes[1].attributes[name] = chromeValue(Value::element(node(id, "AXButton", frame)));
            nodes[1].children.push_back(id++);
        }
        nodes[1].attributes["AXTitleUIElement"] =
            chromeValue(Value::element(node(5, "AXStaticText", Rect(250, 106, 100, 16))));
        nodes[1].children.push_back(5);
        node(6, "AXTextArea", Rect(110, 140, 380, 250));
        nodes[1].children.push_back(6);
        // No value means absent, even though names() still lists the attribute.
        nodes[1].attributes["AXProxy"] = chromeError(code::noValue);
        nodes[1].attributes["AXSheets"] = chromeValue(Value::array({}));
        // Not empty, so the tree needs its title element: a case that removes the element has to
        // empty this as well in order to pass.
        nodes[1].attributes["AXTitle"] = chromeValue(Value::string("Notes"));
        windows = {1};
    }

    // Adds or replaces node `id` with a role and a frame; answers its reference.
    ElementRef node(std::uint64_t id, const std::string& role, const Rect& frame) {
        // An existing node keeps its children, window ID and other attributes; just role and frame
        // are replaced. The reference stays valid through setFrame because map entries do not
        // move.
        ChromeFakeNode& added = nodes[id];
        added.attributes["AXRole"] = chromeValue(Value::string(role));
        setFrame(id, frame);
        return ref(id);
    }
    // Sets both attributes, since the reader asks for them separately. It creates the node if
    // there is none.
    void setFrame(std::uint64_t id, const Rect& frame) {
        nodes[id].attributes["AXPosition"] = chromeValue(Value::box(platform::ValueBox::point(frame.origin)));
        nodes[id].attributes["AXSize"] = chromeValue(Value::box(platform::ValueBox::size(frame.size)));
    }
    // A new reference object on every call, as the platform hands them out.
    static ElementRef ref(std::uint64_t id) { return ElementRef::node(kChromePid, id, 1); }

    // Every attribute the node answers without -25205.
    std::vector<std::string> names(std::uint64_t id) const {
        std::vector<std::string> listed;
        for (const auto& [name, read] : nodes.at(id).attributes) {
            if (read.error != code::attributeUnsupported)
                listed.push_back(name);
        }
        // Lets a test list an attribute that answers unsupported, a contradiction the loop above
        // cannot produce.
        for (const std::string& extra : extraNames)
            listed.push_back(extra);
        return listed;
    }

    // The functions hold a pointer to this tree, not a copy. The tree must outlive the read, and
    // later edits to it show up in the next message.
    Reader::Access access() {
        Reader::Access access;
        access.attribute = [this](const ElementRef& element, std::string_view name) -> AttributeRead {
            // Logged before the hook and the lookup, so a request shows up even if the read is
            // refused right after it.
            log.push_back(std::string(name));
            // Runs before the lookup, so a change made by the hook is already part of this answer.
            if (onAttribute)
                onAttribute(element, std::string(name));
            // The application element has no entry in nodes and answers AXWindows alone.
            if (element.kind() == ElementRef::Kind::application) {
                if (name != "AXWindows")
                    return chromeError(code::attributeUnsupported);
                if (windowsError)
                    return chromeError(*windowsError);
                Value::Array items;
                for (const std::uint64_t id : windows)
                    items.push_back(Value::element(ref(id)));
                return chromeValue(Value::array(std::move(items)));
            }
            const auto& attributes = nodes.at(element.nodeID()).attributes;
            const auto found = attributes.find(std::string(name));
            return found == attributes.end() ? chromeError(code::attributeUnsupported) : found->second;
        };
        access.names = [this](const ElementRef& element) -> std::optional<std::vector<std::string>> {
            if (!namesReadable)
                return std::nullopt;
            return names(element.nodeID());
        };
        access.childCount = [this](const ElementRef& element) -> std::optional<std::int64_t> {
            const ChromeFakeNode& visited = nodes.at(element.nodeID());
            // Gets the real count too and is asked on every call, so the reader's first and second
            // count can be made to differ.
            if (countOverride)
                return countOverride(element.nodeID(), static_cast<std::int64_t>(visited.children.size()));
            return static_cast<std::int64_t>(visited.children.size());
        };
        access.children = [this](const ElementRef& element,
                                 std::int64_t count) -> std::optional<std::vector<ElementRef>> {
            std::vector<ElementRef> kids;
            for (const std::uint64_t id : nodes.at(element.nodeID()).children) {
                // With five children and a shortfall of 1, four references come back, which the
                // reader must notice against its count of 5.
                if (static_cast<std::int64_t>(kids.size()) < count - childShortfall)
                    kids.push_back(ref(id));
            }
            return kids;
        };
        access.windowID = [this](const ElementRef& element) { return nodes.at(element.nodeID()).windowID; };
        access.processID = [this](const ElementRef& element) { return nodes.at(element.nodeID()).pid; };
        access.hit = [this](const ElementRef& application,
                            platform::Point point) -> std::optional<ElementRef> {
            // Records the point but does not look at it: the answer is hitNode wherever the reader
            // aims.
            hits.push_back(point);
            EXPECT_EQ(application.kind(), ElementRef::Kind::application);
            if (!hitNode)
                return std::nullopt;
            return ref(*hitNode);
        };
        access.setTimeout = [this](const ElementRef& element, float seconds) {
            // Node 0 marks the application, as the tree's own IDs begin at 1.
            timeouts.push_back(
                {element.kind() == ElementRef::Kind::application ? 0 : element.nodeID(), seconds});
            // A time-out of 0 is accepted even when others are not, so a test can make setting
            // fail while the reset still succeeds.
            return seconds == 0 || timeoutsAccepted ? code::success : code::failure;
        };
        // Sets no time-out and writes no log entry, so the first entry in timeouts belongs to the
        // AXWindows request.
        access.windowIsCurrent = [this](const UIAutomationTarget::ExactWindow& target) {
            EXPECT_EQ(target.identity().windowID, kChromeWindow);
            return windowServerAgrees;
        };
        return access;
    }

    // Pins the same ID, process and frame the tree starts with, so changing the tree alone is
    // enough to cause a mismatch.
    static UIAutomationTarget::ExactWindow target() {
        return UIAutomationTarget::ExactWindow(
            WindowMutationIdentity{kChromeWindow, kChromePid, 77, kChromeWindowFrame, false},
            kChromeWindowFrame, std::nullopt);
    }

    BackgroundWindowChromeAdmission
    read(const std::optional<BackgroundWindowChromeAdmission>& retained = std::nullopt) {
        // The clock returns the tree's now, which stands still unless a hook moves it. A slow
        // machine cannot make a scripted read expire.
        return Reader::read(target(), retained, access(), [this] { return now; });
    }

    std::map<std::uint64_t, ChromeFakeNode> nodes;
    std::vector<std::uint64_t> windows;
    ElementRef window = ref(1);
    std::optional<std::int32_t> windowsError;
    std::vector<std::string> extraNames;
    bool namesReadable = true;
    bool timeoutsAccepted = true;
    bool windowServerAgrees = true;
    // Empty means that the hit test finds nothing.
    std::optional<std::uint64_t> hitNode = 1;
    std::int64_t childShortfall = 0;
    std::function<std::optional<std::int64_t>(std::uint64_t, std::int64_t)> countOverride;
    std::function<void(const ElementRef&, const std::string&)> onAttribute;
    // The starting value has no effect on the results, since the reader works with differences
    // alone.
    Reader::Instant now{10s};
    // Attribute names in the order requested. Counts, IDs, name lists and hits are not logged.
    std::vector<std::string> log;
    std::vector<platform::Point> hits;
    struct Timeout {
        std::uint64_t node;
        float seconds;
    };
    // In call order, so a message leaves two entries: the time-out set for it and the reset to 0.
    std::vector<Timeout> timeouts;
};

// The cause of the reader's refusal, after checking the refusal itself.
std::optional<std::string>
chromeRefusalCause(ScriptedChromeTree& tree,
                   const std::optional<BackgroundWindowChromeAdmission>& retained = std::nullopt) {
    // Nothing is returned when the read succeeds. Other exceptions, such as cancellation, are not
    // caught here. The parts common to all refusals are checked in this one place, so the cases
    // need to compare just the cause.
    try {
        tree.read(retained);
    } catch (const tovik::DesktopActionFailure& failure) {
        EXPECT_EQ(failure.message(), "Cannot prove a blank, unchanged standard-window chrome point for "
                                     "background keyboard preparation.");
        EXPECT_EQ(failure.hint(),
                  "Observe the exact window again; no foreground fallback or guessed click is permitted.");
        EXPECT_EQ(failure.outcome().refusalReason(),
                  tovik::DesktopActionOutcome::RefusalReason::targetUnavailable);
        EXPECT_EQ(failure.outcome().route(), tovik::DesktopActionOutcome::Route::local);
        EXPECT_EQ(failure.standardErrorCode(), std::nullopt);
        return failure.causeDescription();
    }
    return std::nullopt;
}

TEST(BackgroundWindowChromeReader, AdmitsTheWindowAndTheMiddleOfItsWidestBlankRun) {
    ScriptedChromeTree tree;
    const auto admission = tree.read();
    EXPECT_EQ(admission.window, RetainedFocusElement{tree.window});
    // The run from 354 to 496 is 142 wide, the one from 163 to 246 just 83. The middle of the
    // wider one is (354 + 496) / 2 = 425, and the middle of the row is (110 + 116) / 2 = 113.
    EXPECT_EQ(admission.point, (platform::Point{425, 113}));
    EXPECT_EQ(tree.hits, (std::vector<platform::Point>{{425, 113}}));
    // Every message was capped at 50 ms and its time-out set back to the default right after.
    ASSERT_FALSE(tree.timeouts.empty());
    // An odd number would mean that a time-out was set without a reset, or the reverse.
    ASSERT_EQ(tree.timeouts.size() % 2, 0U);
    for (std::size_t i = 0; i < tree.timeouts.size(); i += 2) {
        EXPECT_EQ(tree.timeouts[i].seconds, 0.05f) << i;
        EXPECT_EQ(tree.timeouts[i + 1].seconds, 0.0f) << i;
        EXPECT_EQ(tree.timeouts[i + 1].node, tree.timeouts[i].node) << i;
    }
    // A retained admission is proven again at its own point.
    tree.hits.clear();
    // The result must equal the admission passed in, point included.
    EXPECT_EQ(tree.read(admission), admission);
    EXPECT_EQ(tree.hits, (std::vector<platform::Point>{{425, 113}}));
}

TEST(BackgroundWindowChromeReader, EachMessageGetsAtMostTheTimeLeft) {
    ScriptedChromeTree tree;
    const Reader::Instant start = tree.now;
    tree.onAttribute = [&](const ElementRef&, const std::string& name) {
        // The clock jumps while AXWindows is being answered, after that message was given its
        // time-out. The message after it is the first to feel the shorter rest.
        if (name == "AXWindows")
            tree.now = start + 170ms;
    };
    tree.read();
    // The window server was asked first; the next message had 30 ms left.
    ASSERT_GE(tree.timeouts.size(), 4U);
    // Entry 0 is the time-out for AXWindows and entry 1 its reset, so entry 2 belongs to the next
    // message: 200 - 170 = 30 ms.
    EXPECT_EQ(tree.timeouts[0].seconds, 0.05f);
    EXPECT_FLOAT_EQ(tree.timeouts[2].seconds, 0.03f);
    // Past the budget nothing more is asked.
    ScriptedChromeTree late;
    late.onAttribute = [&](const ElementRef&, const std::string& name) {
        // Lands exactly on the deadline, which already counts as expired.
        if (name == "AXSubrole")
            late.now += 200ms;
    };
    EXPECT_EQ(chromeRefusalCause(late), "Chrome observation deadline exceeded.");
    // No attribute is requested after the late one, and the next line shows that even this message
    // had its time-out reset.
    EXPECT_EQ(late.log.back(), "AXSubrole");
    EXPECT_EQ(late.timeouts.back().seconds, 0.0f);
}

TEST(BackgroundWindowChromeReader, RefusesWhatItCannotReadOrWhatIsNotAPlainStandardWindow) {
    // change breaks one thing in a fresh tree, and cause is the full text expected from the
    // refusal.
    struct Case {
        std::string name;
        std::function<void(ScriptedChromeTree&)> change;
        std::string cause;
    };
    const std::vector<Case> cases = {
        {"window server", [](auto& t) { t.windowServerAgrees = false; },
         "WindowServer identity, bounds, or visibility could not be confirmed."},
        {"windows unreadable", [](auto& t) { t.windowsError = code::cannotComplete; },
         "Expected element array is unavailable: AXWindows (AX error -25204)."},
        {"two windows with the window's id",
         [](auto& t) {
             // Node 9 gets window ID 101 by default, so two windows match.
             t.node(9, "AXWindow", kChromeWindowFrame);
             t.windows.push_back(9);
         },
         "There is no unique matching retained native window."},
        {"a window id that cannot be read",
         [](auto& t) {
             t.node(9, "AXWindow", kChromeWindowFrame);
             // Node 1 still matches, but the unreadable ID might be a second match, so the read
             // refuses.
             t.nodes[9].windowID.reset();
             t.windows.push_back(9);
         },
         "The native window ID could not be read."},
        {"no window with the id", [](auto& t) { t.nodes[1].windowID = 102; },
         "There is no unique matching retained native window."},
        {"another process's window", [](auto& t) { t.nodes[1].pid = kChromePid + 1; },
         "The native element process or window owner does not match."},
        {"unreadable process id", [](auto& t) { t.nodes[1].pid.reset(); },
         "The native element process ID could not be read."},
        {"a dialog subrole",
         [](auto& t) { t.nodes[1].attributes["AXSubrole"] = chromeValue(Value::string("AXDialog")); },
         "The standard-window role, subrole, or bounds no longer matches."},
        {"no subrole", [](auto& t) { t.nodes[1].attributes["AXSubrole"] = chromeError(code::noValue); },
         "The standard-window role, subrole, or bounds no longer matches."},
        {"moved by a fraction", [](auto& t) { t.setFrame(1, kChromeWindowFrame.offsetBy(0.5, 0)); },
         "The standard-window role, subrole, or bounds no longer matches."},
        {"a malformed position",
         [](auto& t) {
             // The value is a box, but it holds a size and not a point. That gives the malformed
             // cause, not the unavailable one.
             t.nodes[1].attributes["AXPosition"] = chromeValue(Value::box(platform::ValueBox::size({1, 1})));
         },
         "The native frame contains malformed position or size values."},
        {"an unreadable size",
         [](auto& t) { t.nodes[1].attributes["AXSize"] = chromeError(code::cannotComplete); },
         "Native frame is unavailable (AX position error 0, size error -25204)."},
        {"minimized",
         [](auto& t) { t.nodes[1].attributes["AXMinimized"] = chromeValue(Value::boolean(true)); },
         "The expected non-minimized, non-fullscreen, non-modal state is unavailable: AXMinimized."},
        {"no full-screen attribute",
         [](auto& t) { t.nodes[1].attributes["AXFullScreen"] = chromeError(code::attributeUnsupported); },
         "The expected non-minimized, non-fullscreen, non-modal state is unavailable: AXFullScreen."},
        {"modal as the number 1",
         [](auto& t) { t.nodes[1].attributes["AXModal"] = chromeValue(Value::integer(1)); },
         "The expected non-minimized, non-fullscreen, non-modal state is unavailable: AXModal."},
        {"modal as text",
         [](auto& t) { t.nodes[1].attributes["AXModal"] = chromeValue(Value::string("false")); },
         "The expected non-minimized, non-fullscreen, non-modal state is unavailable: AXModal."},
        {"no attribute names", [](auto& t) { t.namesReadable = false; },
         "Window attribute names could not be read."},
        {"no close button",
         [](auto& t) { t.nodes[1].attributes["AXCloseButton"] = chromeError(code::noValue); },
         "Expected element attribute is unavailable: AXCloseButton (AX error -25212)."},
        {"one button twice",
         [](auto& t) { t.nodes[1].attributes["AXZoomButton"] = chromeValue(Value::element(t.ref(3))); },
         "The standard window controls are not distinct native buttons."},
        {"a button that is an image",
         [](auto& t) { t.nodes[2].attributes["AXRole"] = chromeValue(Value::string("AXImage")); },
         "The standard window controls are not distinct native buttons."},
        {"a titled window without a title element",
         [](auto& t) { t.nodes[1].attributes["AXTitleUIElement"] = chromeError(code::noValue); },
         "A nonempty window title has no native title geometry."},
        {"a listed proxy that answers unsupported",
         [](auto& t) {
             t.nodes[1].attributes["AXProxy"] = chromeError(code::attributeUnsupported);
             // names() drops the attribute once it answers unsupported, so it is put back to
             // create the contradiction.
             t.extraNames = {"AXProxy"};
         },
         "Optional window element is unavailable: AXProxy (AX error -25205)."},
        {"a toolbar button that is text",
         [](auto& t) { t.nodes[1].attributes["AXToolbarButton"] = chromeValue(Value::string("toolbar")); },
         "Optional window element is unavailable: AXToolbarButton (AX error 0)."},
        {"an attached sheet",
         [](auto& t) {
             // Which element the list holds does not matter, since any entry refuses the window.
             t.nodes[1].attributes["AXSheets"] = chromeValue(Value::array({Value::element(t.ref(6))}));
         },
         "The attached-sheet list is unavailable or not empty."},
        {"a sheet list that cannot be read",
         [](auto& t) { t.nodes[1].attributes["AXSheets"] = chromeError(code::cannotComplete); },
         "The attached-sheet list is unavailable or not empty."},
        {"a sheet in the tree",
         [](auto& t) { t.nodes[6].attributes["AXRole"] = chromeValue(Value::string("AXSheet")); },
         "The hierarchy contains a sheet, dialog, or another window."},
        {"another window in the tree",
         [](auto& t) { t.nodes[6].attributes["AXRole"] = chromeValue(Value::string("AXWindow")); },
         "The hierarchy contains a sheet, dialog, or another window."},
        {"an element without a role",
         [](auto& t) { t.nodes[6].attributes["AXRole"] = chromeError(code::noValue); },
         "Expected string attribute is unavailable: AXRole (AX error -25212)."},
        {"a content element of another window", [](auto& t) { t.nodes[6].windowID = 102; },
         "The native element process or window owner does not match."},
        {"a descendant of a button outside it",
         [](auto& t) {
             // Starts at x 106 while the close button spans 107 to 119, so it sticks out by one on
             // the left.
             t.node(7, "AXImage", Rect(106, 106, 10, 10));
             t.nodes[2].children = {7};
         },
         "A control changed geometry or a descendant escaped its exclusion."},
        {"a button moved after it was first read",
         [](auto& t) {
             // Shared because the hook outlives this lambda and must keep its counter between
             // calls.
             auto reads = std::make_shared<int>(0);
             t.onAttribute = [&t, reads](const ElementRef& element, const std::string& name) {
                 // The first size read records the button's frame, and the second comes from the
                 // walk. Changing the height from 14 to 15 just before the second answer simulates
                 // a change between the two.
                 if (element.nodeID() == 2 && name == "AXSize" && ++*reads == 2)
                     t.setFrame(2, Rect(107, 106, 12, 15));
             };
         },
         "A control changed geometry or a descendant escaped its exclusion."},
        {"an unreadable child count",
         [](auto& t) {
             // Already hits the first count, that of the window itself.
             t.countOverride = [](std::uint64_t, std::int64_t) -> std::optional<std::int64_t> {
                 return std::nullopt;
             };
         },
         "The native child count could not be read."},
        {"a negative child count",
         [](auto& t) {
             t.countOverride = [](std::uint64_t, std::int64_t) -> std::optional<std::int64_t> { return -1; };
         },
         "The native child count is outside its bound."},
        {"a child count beyond 256",
         [](auto& t) {
             // One above the limit and for the text area alone, so the window's own children are
             // read normally first.
             t.countOverride = [](std::uint64_t id, std::int64_t count) -> std::optional<std::int64_t> {
                 return id == 6 ? 257 : count;
             };
         },
         "The native child count is outside its bound."},
        {"a child count that grows",
         [](auto& t) {
             auto reads = std::make_shared<int>(0);
             t.countOverride = [reads](std::uint64_t id, std::int64_t count) -> std::optional<std::int64_t> {
                 // The window's first count is 5 and the fetched array has 5 entries, so that
                 // check passes. The recount says 6, and that is what refuses.
                 return id == 1 && ++*reads == 2 ? count + 1 : count;
             };
         },
         "The native child count changed."},
        {"a short child array", [](auto& t) { t.childShortfall = 1; },
         "The complete native child array could not be read."},
        {"a zero-height element anywhere", [](auto& t) { t.setFrame(6, Rect(110, 380, 380, 0)); },
         "The retained blank chrome point is no longer admitted by current geometry."},
        {"a hit on the title", [](auto& t) { t.hitNode = 5; },
         "The blank chrome hit did not resolve to the retained window."},
        {"a hit on nothing", [](auto& t) { t.hitNode.reset(); },
         "The blank chrome hit did not resolve to the retained window."},
        {"a time-out that cannot be set", [](auto& t) { t.timeoutsAccepted = false; },
         "The bounded Accessibility messaging timeout could not be established."},
    };
    for (const auto& c : cases) {
        // A new tree for each case keeps one change from leaking into the next.
        ScriptedChromeTree tree;
        c.change(tree);
        EXPECT_EQ(chromeRefusalCause(tree), c.cause) << c.name;
        // Whatever failed, no time-out stays set.
        std::map<std::uint64_t, float> last;
        // Later entries overwrite earlier ones, so the map ends with the last time-out set on each
        // node.
        for (const auto& timeout : tree.timeouts)
            last[timeout.node] = timeout.seconds;
        for (const auto& [node, seconds] : last)
            EXPECT_EQ(seconds, 0.0f) << c.name << " node " << node;
    }
}

TEST(BackgroundWindowChromeReader, AbsentOptionalElementsPassAsLongAsNothingIsHidden) {
    struct Case {
        std::string name;
        std::function<void(ScriptedChromeTree&)> change;
    };
    const std::vector<Case> cases = {
        {"an untitled window without a title element",
         [](auto& t) {
             // The title element is still a child of the window here and remains an obstacle; just
             // the attribute is gone.
             t.nodes[1].attributes["AXTitleUIElement"] = chromeError(code::noValue);
             t.nodes[1].attributes["AXTitle"] = chromeValue(Value::string(""));
         }},
        {"an unlisted unsupported proxy",
         [](auto& t) { t.nodes[1].attributes["AXProxy"] = chromeError(code::attributeUnsupported); }},
        {"no sheet attribute",
         [](auto& t) { t.nodes[1].attributes["AXSheets"] = chromeError(code::attributeUnsupported); }},
        {"modal as the number 0",
         [](auto& t) { t.nodes[1].attributes["AXModal"] = chromeValue(Value::integer(0)); }},
        {"a button's descendant in another window of the process, inside the button",
         [](auto& t) {
             // Spans 108 to 118 by 107 to 117, inside the close button's 107 to 119 by 106 to 120.
             // Being below a button also lets it carry another window ID.
             t.node(7, "AXImage", Rect(108, 107, 10, 10));
             t.nodes[7].windowID = 555;
             t.nodes[2].children = {7};
         }},
    };
    for (const auto& c : cases) {
        ScriptedChromeTree tree;
        c.change(tree);
        // No cause means that the read succeeded.
        EXPECT_EQ(chromeRefusalCause(tree), std::nullopt) << c.name;
    }
    // A title element that stands for a titled window counts as an obstacle.
    ScriptedChromeTree untitled;
    untitled.nodes[1].attributes["AXTitleUIElement"] = chromeError(code::noValue);
    untitled.nodes[1].attributes["AXTitle"] = chromeValue(Value::string(""));
    // Node 5 is left out, so nothing marks the title area any more. The blank run now reaches from
    // 163 to 496, and its middle is 659 / 2 = 329.5.
    untitled.nodes[1].children = {2, 3, 4, 6};
    EXPECT_EQ(untitled.read().point, (platform::Point{329.5, 113}));
}

TEST(BackgroundWindowChromeReader, TheTreeIsBoundedByNodesAndByEdges) {
    // 250 leaves under the text area and ten under a group: 267 distinct nodes, 271 queued.
    ScriptedChromeTree wide;
    // A second parent for leaves. No element exceeds 256 children and the 271 entries stay below
    // 512, so the node bound is the one that applies.
    wide.node(7, "AXGroup", Rect(110, 300, 10, 10));
    wide.nodes[1].children.push_back(7);
    for (std::uint64_t id = 100; id < 350; ++id) {
        // The leaves share one frame but have different IDs, and nodes are told apart by element.
        wide.node(id, "AXStaticText", Rect(120, 200, 10, 10));
        wide.nodes[6].children.push_back(id);
    }
    for (std::uint64_t id = 400; id < 410; ++id) {
        wide.node(id, "AXStaticText", Rect(120, 300, 10, 10));
        wide.nodes[7].children.push_back(id);
    }
    EXPECT_EQ(chromeRefusalCause(wide), "The native hierarchy exceeds its node bound.");

    // Three elements of 250, 250 and 10 children queue 521 nodes before 256 were visited.
    ScriptedChromeTree deep;
    // Nodes 7 and 8 join the text area as parents of the same leaves.
    for (const std::uint64_t group : {7, 8}) {
        deep.node(group, "AXGroup", Rect(110, 300, 10, 10));
        deep.nodes[1].children.push_back(group);
    }
    for (std::uint64_t id = 100; id < 350; ++id)
        deep.nodes[6].children.push_back(id);
    // The same 250 leaves again. Repeated children would not be visited twice, but they do take up
    // room in the queue.
    for (std::uint64_t id = 100; id < 350; ++id)
        deep.nodes[7].children.push_back(id);
    // After node 7 the queue holds 5 roots, 7 children of the window and 500 leaves: exactly 512,
    // which is still allowed. These ten push it over while just a handful of nodes have been
    // visited.
    for (std::uint64_t id = 100; id < 110; ++id)
        deep.nodes[8].children.push_back(id);
    // Created after being listed as children, which works because the lists hold IDs and the read
    // starts later.
    for (std::uint64_t id = 100; id < 350; ++id)
        deep.node(id, "AXStaticText", Rect(120, 200, 10, 10));
    EXPECT_EQ(chromeRefusalCause(deep), "The native hierarchy exceeds its edge bound.");
}

TEST(BackgroundWindowChromeReader, ARetainedAdmissionMustStillNameTheSameWindowAndAnAdmittedPoint) {
    ScriptedChromeTree tree;
    const auto admission = tree.read();
    // The window was recreated: same id, another element.
    ScriptedChromeTree recreated;
    // Node 99 is not in the tree. The search by ID still finds node 1, which is not the retained
    // element.
    const BackgroundWindowChromeAdmission stale{RetainedFocusElement{ElementRef::node(kChromePid, 99, 1)},
                                                admission.point};
    EXPECT_EQ(chromeRefusalCause(recreated, stale), "There is no unique matching retained native window.");
    // The title grew over the retained point.
    ScriptedChromeTree retitled;
    // The title now spans 250 to 450 and covers x 425. The read refuses instead of choosing a new
    // point.
    retitled.setFrame(5, Rect(250, 106, 200, 16));
    EXPECT_EQ(chromeRefusalCause(retitled, admission),
              "The retained blank chrome point is no longer admitted by current geometry.");
}

TEST(BackgroundWindowChromeReader, ACancelledTaskGetsTheCancellationErrorUnchanged) {
    ScriptedChromeTree tree;
    // Holds the task back until it has been cancelled, so that the read starts out cancelled on
    // every run.
    platform::Latch cancelled(1);
    auto task = platform::Task<BackgroundWindowChromeAdmission>::detached([&] {
        cancelled.wait();
        return tree.read();
    });
    task.cancel();
    cancelled.countDown();
    // The error must arrive as it is and not wrapped in the reader's refusal.
    EXPECT_THROW(task.value(), platform::CancellationError);
    // The first cancellation check precedes every accessibility message, so no attribute was
    // requested.
    EXPECT_TRUE(tree.log.empty());
}

// TextEditor.json's "document" window: its title element present, no proxy (-25212), no
// toolbar button (-25205). The scene gives it no "AXFullScreen"; the tests that need a plain
// window give it one that reads false.
class BackgroundWindowChromeOnTheSimulatedDesktop : public ::testing::Test {
protected:
    // The flag decides whether the attribute exists, not what it says: with true, the window gets
    // a full-screen state that reads false.
    void load(bool fullScreenAttribute) {
        auto scene = platform::sim::Scene::load(platform::testing::sceneFile("TextEditor.json"));
        if (fullScreenAttribute)
            scene.apps.at(0).spec.windows.at(0).fullScreen = false;
        pid = scene.apply(desktop).at(0);
        document = *desktop.windowID(pid, "document");
        // Done after the scene is in place. The reader's default Access works on whichever
        // backends are installed at that moment.
        backends.emplace(desktop.backends());
    }
    UIAutomationTarget::ExactWindow target() const {
        // Takes the window's identity as it is now. A test that moves the window has to keep an
        // earlier target, or it would pin the new position.
        const auto identity = SystemIdentityResolver::windowMutationIdentity(document);
        EXPECT_TRUE(identity && identity->capturedBounds);
        return UIAutomationTarget::ExactWindow(*identity, *identity->capturedBounds, std::nullopt);
    }
    // Uses the read without an Access argument, so the default functions and the real budget clock
    // are covered too. Nothing is returned on success.
    std::optional<std::string> cause() const {
        try {
            Reader::read(target(), std::nullopt);
        } catch (const tovik::DesktopActionFailure& failure) {
            return failure.causeDescription();
        }
        return std::nullopt;
    }

    platform::sim::Desktop desktop;
    // Declared after desktop and therefore destroyed before it, so the installed backends do not
    // outlive the desktop they came from.
    std::optional<platform::ScopedBackends> backends;
    std::int32_t pid = 0;
    std::uint32_t document = 0;
};

TEST_F(BackgroundWindowChromeOnTheSimulatedDesktop,
       ThePresentAbsentAndUnsupportedChromeOfAPlainWindowAdmitsAPoint) {
    // The expected point follows from the frames: halfway between the title's end at 470 and the
    // window's right edge at 740 is 605, and halfway between 86 and 102 is 94.
    load(true);
    const auto admission = Reader::read(target(), std::nullopt);
    EXPECT_EQ(admission.window.element, *desktop.windowElement(document));
    // The window sits at (100, 80), 640 wide; its buttons span 86…102 and its title 370…470.
    EXPECT_EQ(admission.point, (platform::Point{605, 94}));
    // Passing the admission back in proves the same point again on the unchanged desktop.
    EXPECT_EQ(Reader::read(target(), admission), admission);
}

TEST_F(BackgroundWindowChromeOnTheSimulatedDesktop, AWindowWithoutAFullScreenAttributeRefuses) {
    // Without the attribute the window might be in full screen, so the reader does not take a
    // missing answer as false.
    load(false);
    EXPECT_EQ(cause(),
              "The expected non-minimized, non-fullscreen, non-modal state is unavailable: AXFullScreen.");
}

// The cause the reader gives for TextEditor's document with one chrome attribute answering as
// `state`.
std::optional<std::string> textEditorChromeCause(const std::string& attribute,
                                                 platform::sim::Desktop::ChromeState state) {
    // Builds its own scene and desktop, so the altered attribute does not reach other cases.
    auto scene = platform::sim::Scene::load(platform::testing::sceneFile("TextEditor.json"));
    auto& document = scene.apps.at(0).spec.windows.at(0);
    // Needed for every case, because otherwise the missing full-screen state would refuse before
    // the attribute under test is reached.
    document.fullScreen = false;
    document.chromeAttributes[attribute] = state;
    platform::sim::Desktop desktop;
    const std::int32_t pid = scene.apply(desktop).at(0);
    const std::uint32_t window = *desktop.windowID(pid, "document");
    // Installed before the read and released before desktop, since it is declared later.
    const platform::ScopedBackends installed(desktop.backends());
    const auto identity = SystemIdentityResolver::windowMutationIdentity(window);
    EXPECT_TRUE(identity && identity->capturedBounds) << attribute;
    try {
        Reader::read(UIAutomationTarget::ExactWindow(*identity, *identity->capturedBounds, std::nullopt),
                     std::nullopt);
    } catch (const tovik::DesktopActionFailure& failure) {
        return failure.causeDescription();
    }
    return std::nullopt;
}

TEST(BackgroundWindowChromeOnTextEditor, EachChromeStateThatHidesGeometryRefusesAndTheOthersPass) {
    using State = platform::sim::Desktop::ChromeState;
    struct Case {
        std::string attribute;
        State state;
        std::optional<std::string> cause;
    };
    // For the title, absent and unsupported lead to the same cause because the window has a title.
    // A required button refuses in both states too, but its cause shows the error code.
    const std::vector<Case> cases = {
        {"AXTitleUIElement", State::present, std::nullopt},
        {"AXTitleUIElement", State::absent, "A nonempty window title has no native title geometry."},
        {"AXTitleUIElement", State::unsupported, "A nonempty window title has no native title geometry."},
        {"AXProxy", State::absent, std::nullopt},
        {"AXProxy", State::unsupported, std::nullopt},
        {"AXProxy", State::present, std::nullopt},
        {"AXToolbarButton", State::present, std::nullopt},
        {"AXCloseButton", State::absent,
         "Expected element attribute is unavailable: AXCloseButton (AX error -25212)."},
        {"AXZoomButton", State::unsupported,
         "Expected element attribute is unavailable: AXZoomButton (AX error -25205)."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textEditorChromeCause(c.attribute, c.state), c.cause)
            << c.attribute << " " << static_cast<int>(c.state);
}

TEST_F(BackgroundWindowChromeOnTheSimulatedDesktop, AMovedWindowOrAnAttachedSheetRefusesARetainedAdmission) {
    load(true);
    // Taken once, before any move, so the later reads compare the window with its original place.
    const auto pinned = target();
    const auto admission = Reader::read(pinned, std::nullopt);
    const auto window = *desktop.windowElement(document);
    // Goes through the accessibility backend, as a move by another program would. The lambda
    // returns nothing, which ASSERT_EQ requires.
    const auto moveTo = [&](platform::Point origin) {
        ASSERT_EQ(platform::ax::backend()->setAttributeValue(window, "AXPosition",
                                                             Value::box(platform::ValueBox::point(origin))),
                  0);
    };
    // Repeats the read with the same pinned target and admission, so differences in the result
    // come from the desktop.
    const auto retainedCause = [&]() -> std::optional<std::string> {
        try {
            Reader::read(pinned, admission);
        } catch (const tovik::DesktopActionFailure& failure) {
            return failure.causeDescription();
        }
        return std::nullopt;
    };
    // One unit is enough. The window-server check runs first, so its cause appears and not the one
    // about role and bounds.
    moveTo({101, 80});
    EXPECT_EQ(retainedCause(), "WindowServer identity, bounds, or visibility could not be confirmed.");
    // Back in place, the old admission holds again: an earlier refusal leaves no trace.
    moveTo({100, 80});
    EXPECT_EQ(retainedCause(), std::nullopt);

    platform::sim::Desktop::WindowSpec sheet;
    sheet.name = "saveSheet";
    sheet.chrome = false;
    // Starts at y 108, below the title-bar elements that end at 102, so the sheet does not cover
    // the retained point at y 94.
    sheet.frame = Rect(120, 108, 400, 120);
    desktop.openSheet(document, sheet);
    // The sheet list is read before the tree is walked, so the refusal names the list and not the
    // hierarchy.
    EXPECT_EQ(retainedCause(), "The attached-sheet list is unavailable or not empty.");
}

} // namespace
} // namespace tovik::automation

/*
 * Checks how the simulated desktop answers questions about displays, Spaces and window levels, and
 * how windows come and go as Spaces change. The first fixture sets up three displays in code and
 * mainly reads facts. The second loads a scene file, changes Spaces through their backend and
 * looks at the outcome from other sides: the window list, the hit test and the drawn text. In
 * each, the backends come from one desktop, so a write through one shows in the others. The tests
 * take no result from writes to Spaces and judge them by reading memberships back.
 */
#include <gtest/gtest.h>

#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Platform/Desktop/SpacesBackend.hpp"
#include "Platform/Desktop/ValueBox.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Sim/SimDisplays.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"

namespace platform::sim {
namespace {

using testing::editorApp;
using testing::ManualMainQueue;
using Configuration = SimDisplays::Configuration;
using Shape = Desktop::SpaceEntryShape;

// A built-in main display, a 2560 x 1440 display to its right and a third display mirroring
// that one, whose mode cannot be read.
std::vector<Configuration> threeDisplays() {
    // The order matters to the tests: they replace entry 2, keep entry 0 alone and expect screens
    // in this order. Display 2 starts where display 1 ends, at x 1440, so the two touch without
    // overlapping.
    return {
        {.id = 1, .bounds = Rect(0, 0, 1440, 900), .backingScaleFactor = 2, .builtIn = true},
        {.id = 2, .bounds = Rect(1440, 0, 2560, 1440)},
        {.id = 3, .bounds = Rect(1440, 0, 2560, 1440), .modeReadable = false, .mirrors = 2},
    };
}

class SimSpaces : public ::testing::Test {
protected:
    void SetUp() override {
        desktop.setPostToMain(queue.poster());
        desktop.displays()->configure(threeDisplays());
        editor = desktop.launch(editorApp());
        document = *desktop.windowID(editor, "document");
        right = desktop.openWindow(editor, {.name = "right", .frame = Rect(2000, 100, 400, 300), .layer = 3});
        // Mostly on the second display.
        straddling = desktop.openWindow(editor, {.name = "straddling", .frame = Rect(1240, 100, 600, 300)});
        nowhere = desktop.openWindow(editor, {.name = "nowhere", .frame = Rect(-5000, -5000, 100, 100)});
        spaces = desktop.backends().spaces;
        connection = spaces->defaultConnection();
    }

    // The Space ids in entries of any of the shapes.
    static std::vector<std::int64_t> ids(const std::optional<Value>& entries, const char* key) {
        std::vector<std::int64_t> out;
        for (const auto& entry : *entries->arrayValue()) {
            // A null key means that the entries are plain integers; otherwise each is a dictionary
            // with the id under key. Key and the desktop's entry shape must match, or there is no
            // id to dereference.
            out.push_back(key == nullptr ? *entry.int64Value() : *entry.find(key)->int64Value());
        }
        return out;
    }
    std::optional<Value> forWindow(std::uint32_t window) const {
        return spaces->copySpacesForWindows(connection, cgs::kCGSAllSpacesMask, Value::array({Value::integer(window)}));
    }

    ManualMainQueue queue;
    Desktop desktop;
    std::int32_t editor = 0;
    std::uint32_t document = 0;
    std::uint32_t right = 0;
    std::uint32_t straddling = 0;
    std::uint32_t nowhere = 0;
    std::shared_ptr<cgs::Backend> spaces;
    std::uint32_t connection = 0;
};

TEST_F(SimSpaces, DisplayFacts) {
    const auto displays = desktop.displays();
    EXPECT_TRUE(displays->isBuiltin(1));
    EXPECT_FALSE(displays->isBuiltin(2));
    // Modes count pixels: 1440 x 900 points at a scale of 2 give 2880 x 1800. Display 2 names no
    // scale and keeps its size.
    EXPECT_EQ(displays->copyDisplayMode(1), (cg::DisplayServices::DisplayMode{2880, 1800}));
    EXPECT_EQ(displays->copyDisplayMode(2), (cg::DisplayServices::DisplayMode{2560, 1440}));
    EXPECT_EQ(displays->copyDisplayMode(3), std::nullopt);
    EXPECT_EQ(displays->mirrorsDisplay(3), 2U);
    // 0 is the answer for "no display", here and from displayForIdentifier for an unknown
    // identifier.
    EXPECT_EQ(displays->mirrorsDisplay(2), 0U);
    EXPECT_EQ(displays->activeDisplays().size(), 3U);
    // A mirror shows its source's screen and adds none.
    const auto screens = displays->screens();
    ASSERT_EQ(screens.size(), 2U);
    EXPECT_EQ(screens[1].displayID, 2U);
    for (std::uint32_t id : {1U, 2U, 3U}) {
        EXPECT_EQ(displays->displayForIdentifier(*displays->displayIdentifier(id)), id);
    }
    EXPECT_EQ(displays->displayIdentifier(9), std::nullopt);
    EXPECT_EQ(displays->displayForIdentifier("no such display"), 0U);
    EXPECT_FALSE(displays->isBuiltin(9));
}

// Each case swaps the third display for one that breaks a rule and compares the message word for
// word. The last two lie at y 900, just below display 1, and overlap nothing, so only the mirror
// rule can reject them.
TEST_F(SimSpaces, OnlyAMirrorOnItsSourcesBoundsMayOverlap) {
    struct Case {
        const char* name;
        Configuration third;
        const char* message;
    };
    const Case cases[] = {
        {"other bounds", {.id = 3, .bounds = Rect(1500, 0, 100, 100), .mirrors = 2}, "display 3: overlaps display 2"},
        {"itself", {.id = 3, .bounds = Rect(0, 900, 100, 100), .mirrors = 3},
         "display 3: mirrors display 3, which is no display it can show"},
        {"no display", {.id = 3, .bounds = Rect(0, 900, 100, 100), .mirrors = 7},
         "display 3: mirrors display 7, which is no display it can show"},
    };
    for (const auto& c : cases) {
        auto configuration = threeDisplays();
        configuration[2] = c.third;
        try {
            SimDisplays displays(configuration);
            ADD_FAILURE() << c.name;
        } catch (const SimDisplays::ConfigurationError& error) {
            EXPECT_EQ(error.errorDescription(), c.message) << c.name;
        }
    }
    auto chained = threeDisplays();
    // Its bounds equal those of display 3, so they aren't the cause: display 3 is itself a mirror,
    // and a mirror can't be the source of another.
    chained.push_back({.id = 4, .bounds = Rect(1440, 0, 2560, 1440), .mirrors = 3});
    EXPECT_THROW(SimDisplays{chained}, SimDisplays::ConfigurationError);
}

TEST_F(SimSpaces, OneUserSpacePerDisplayInEachEntryShape) {
    ASSERT_NE(connection, 0U);
    // Read while entries still have their first shape, plain numbers. These ids are the yardstick
    // for the rest of the test: all[0] belongs to display 1, all[1] to display 2.
    const auto all = ids(spaces->copySpaces(connection, cgs::kCGSAllSpacesMask), nullptr);
    ASSERT_EQ(all.size(), 2U); // the mirror has none of its own
    const std::uint64_t main = static_cast<std::uint64_t>(all[0]);
    const std::uint64_t second = static_cast<std::uint64_t>(all[1]);
    EXPECT_EQ(spaces->getActiveSpace(connection), main);

    struct Case {
        Shape shape;
        const char* key;
    };
    // Shape::id comes last and stays set after the loop; the reads with the key "id" at the end of
    // the test depend on that.
    const Case cases[] = {{Shape::number, nullptr}, {Shape::managedSpaceID, "ManagedSpaceID"}, {Shape::id64, "id64"}, {Shape::id, "id"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key == nullptr ? "number" : c.key);
        desktop.setSpaceEntryShape(c.shape);
        EXPECT_EQ(ids(spaces->copySpaces(connection, cgs::kCGSAllSpacesMask), c.key), all);
        EXPECT_EQ(ids(forWindow(document), c.key), (std::vector<std::int64_t>{all[0]}));
        EXPECT_EQ(ids(forWindow(right), c.key), (std::vector<std::int64_t>{all[1]}));
        // The window runs from x 1240 to 1840: 200 points lie on display 1 and 400 on display 2,
        // so the larger part decides.
        EXPECT_EQ(ids(forWindow(straddling), c.key), (std::vector<std::int64_t>{all[1]}));
        EXPECT_EQ(ids(forWindow(nowhere), c.key), (std::vector<std::int64_t>{all[0]}));
    }
    // An unknown window gives an empty array, not an absent value; the latter is what a missing
    // connection gives.
    EXPECT_EQ(forWindow(9999)->arrayValue()->size(), 0U);

    // Each Space's own facts.
    EXPECT_EQ(spaces->spaceGetType(connection, second), cgs::kCGSSpaceUser);
    EXPECT_TRUE(spaces->spaceCopyName(connection, second).has_value());
    EXPECT_NE(spaces->spaceCopyName(connection, main), spaces->spaceCopyName(connection, second));
    EXPECT_EQ(spaces->spaceCopyOwners(connection, second)->arrayValue()->size(), 0U);
    EXPECT_EQ(spaces->spaceCopyName(connection, 4242), std::nullopt);

    // Per display: the identifier leads back to the display.
    const auto managed = spaces->copyManagedDisplaySpaces(connection);
    ASSERT_EQ(managed->arrayValue()->size(), 2U);
    const auto& entry = (*managed->arrayValue())[1];
    EXPECT_EQ(desktop.displays()->displayForIdentifier(*entry.find("Display Identifier")->stringValue()), 2U);
    const auto& listed = (*entry.find("Spaces")->arrayValue())[0];
    // The per-display listing has ManagedSpaceID although the entry shape is Shape::id by now, so
    // this key doesn't follow setSpaceEntryShape.
    EXPECT_EQ(listed.find("ManagedSpaceID")->int64Value(), all[1]);
    EXPECT_EQ(listed.find("type")->int64Value(), 0);

    // Ids stay with their display for the life of the desktop.
    desktop.displays()->configure({threeDisplays()[0]});
    // Configuring without display 2 takes its Space off the list. Bringing the display back must
    // bring back the same id, not a new one.
    EXPECT_EQ(ids(spaces->copySpaces(connection, cgs::kCGSAllSpacesMask), "id"), (std::vector<std::int64_t>{all[0]}));
    desktop.displays()->configure(threeDisplays());
    EXPECT_EQ(ids(spaces->copySpaces(connection, cgs::kCGSAllSpacesMask), "id"), all);
}

// The level read through the Spaces backend is the layer given when the window was opened, 3 for
// right. An unknown window gives an error instead of a level.
TEST_F(SimSpaces, WindowLevelsAreLayers) {
    EXPECT_EQ(spaces->getWindowLevel(connection, right).level, 3);
    EXPECT_EQ(spaces->getWindowLevel(connection, document).level, 0);
    EXPECT_EQ(spaces->getWindowLevel(connection, 9999).error, cgs::kCGErrorIllegalArgument);
    EXPECT_EQ(desktop.backends().windowList->windowLevelForKey(cg::kCGNormalWindowLevelKey), 0);
}

TEST_F(SimSpaces, WithoutAConnectionOrASpaceList) {
    // Takes away the plain list alone: a window's memberships and the per-display listing still
    // answer.
    desktop.setSpaceListAvailable(false);
    EXPECT_EQ(spaces->copySpaces(connection, cgs::kCGSAllSpacesMask), std::nullopt);
    EXPECT_EQ(forWindow(document)->arrayValue()->size(), 1U);
    EXPECT_EQ(spaces->copyManagedDisplaySpaces(connection)->arrayValue()->size(), 2U);

    desktop.setSpacesConnectionAvailable(false);
    EXPECT_EQ(spaces->defaultConnection(), 0U);
    EXPECT_EQ(spaces->getActiveSpace(0), 0U);
    EXPECT_EQ(spaces->copySpacesForWindows(0, cgs::kCGSAllSpacesMask, Value::array({Value::integer(document)})),
              std::nullopt);
    EXPECT_EQ(spaces->getWindowLevel(0, document).level, std::nullopt);
    // connection was obtained in SetUp, before the loss. It isn't 0, yet it fails as well: an id
    // handed out earlier is no use while the connection is gone.
    EXPECT_EQ(spaces->getWindowLevel(connection, document).error, cgs::kCGErrorFailure);
}

// How a window with a text element shows: listed on screen, hit at its text and drawn with it
// on its display.
struct SpaceShown {
    bool listed = false;
    bool hit = false;
    bool drawn = false;
    // Lets a test compare all three at once with kOnScreen or kOffScreen, so a window that is
    // listed but can't be hit fails too.
    friend bool operator==(const SpaceShown&, const SpaceShown&) = default;
};
constexpr SpaceShown kOnScreen{true, true, true};
constexpr SpaceShown kOffScreen{false, false, false};

// Spaces.json: display 1 has "Desk 1" (11, current) and "Desk 2" (12), display 2 has "Side"
// (21). Writer's "letter" is on the current Space by default, "sketch" on 12, "palette" on
// both and "aside" on display 2.
class SpaceMoves : public ::testing::Test {
protected:
    void SetUp() override {
        desktop.setPostToMain(queue.poster());
        writer = Scene::load(testing::sceneFile("Spaces.json")).apply(desktop).at(0);
        const auto backends = desktop.backends();
        spaces = backends.spaces;
        windowList = backends.windowList;
        ax = backends.ax;
        connection = spaces->defaultConnection();
        letter = *desktop.windowID(writer, "letter");
        sketch = *desktop.windowID(writer, "sketch");
        palette = *desktop.windowID(writer, "palette");
        aside = *desktop.windowID(writer, "aside");
    }

    static Value numbers(std::initializer_list<std::uint64_t> ids) {
        Value::Array out;
        for (std::uint64_t id : ids) out.push_back(Value::unsignedInteger(id));
        return Value::array(std::move(out));
    }
    std::vector<std::uint64_t> spacesOf(std::uint32_t window) const {
        std::vector<std::uint64_t> out;
        const auto entries = spaces->copySpacesForWindows(connection, cgs::kCGSAllSpacesMask, numbers({window}));
        // Reads entries as plain numbers, so this and allSpaces work only while the entry shape is
        // left as it starts.
        for (const auto& entry : *entries->arrayValue()) out.push_back(*entry.uint64Value());
        return out;
    }
    std::vector<std::uint64_t> allSpaces() const {
        std::vector<std::uint64_t> out;
        const auto entries = spaces->copySpaces(connection, cgs::kCGSAllSpacesMask);
        for (const auto& entry : *entries->arrayValue()) out.push_back(*entry.uint64Value());
        return out;
    }
    // Gives no result, so a write that is ignored looks the same as one that lands until spacesOf
    // is read.
    void add(std::uint32_t window, std::uint64_t space) { spaces->addWindowsToSpaces(connection, numbers({window}), numbers({space})); }
    void remove(std::uint32_t window, std::uint64_t space) {
        spaces->removeWindowsFromSpaces(connection, numbers({window}), numbers({space}));
    }
    void switchTo(std::uint64_t space) {
        // The main display's identifier is fixed here, so this can change the current Space of
        // display 1 only. That is why switchTo(21) has no effect: 21 belongs to display 2.
        spaces->managedDisplaySetCurrentSpace(connection, cgs::kCGSPackagesMainDisplayIdentifier, space);
    }

    using Shown = SpaceShown;
    // Asks three separate sources about one window. The element is the node expected under the
    // test point, the text is the run it draws, and display must be the one the window is on, or
    // drawn stays false. Tests that pass an empty text read listed alone.
    Shown shown(std::uint32_t window, const std::string& element, const std::string& text, std::uint32_t display = 1) const {
        Shown out;
        const auto rows = windowList->copyWindowInfo(cg::kCGWindowListOptionOnScreenOnly, 0);
        for (const auto& row : *rows->arrayValue()) {
            if (row.find(cg::kCGWindowNumber)->int64Value() == static_cast<std::int64_t>(window)) out.listed = true;
        }
        const Rect frame = *desktop.windowFrame(window);
        // The point 30 in and 50 down must fall on the element named. Letter and sketch are both
        // expected on screen after switchTo(12), so the scene must keep them from covering each
        // other at these points.
        const auto hit = ax->copyElementAtPosition(ax::ElementRef::systemWide(), static_cast<float>(frame.origin.x + 30),
                                                   static_cast<float>(frame.origin.y + 50));
        const auto expected = desktop.element(writer, element);
        out.hit = expected.has_value() && hit.value == *expected;
        const auto raster = desktop.displayRaster(display);
        for (const auto& run : raster->textLayer()) {
            if (run.text == text) out.drawn = true;
        }
        return out;
    }
    Shown letterShown() const { return shown(letter, "body", "Dear reader"); }
    Shown sketchShown() const { return shown(sketch, "doodle", "Doodle"); }

    ManualMainQueue queue;
    Desktop desktop;
    std::int32_t writer = 0;
    std::shared_ptr<cgs::Backend> spaces;
    std::shared_ptr<cg::WindowListBackend> windowList;
    std::shared_ptr<ax::Backend> ax;
    std::uint32_t connection = 0;
    std::uint32_t letter = 0;
    std::uint32_t sketch = 0;
    std::uint32_t palette = 0;
    std::uint32_t aside = 0;
};

TEST_F(SpaceMoves, TheScenesSpacesAndMemberships) {
    EXPECT_EQ(allSpaces(), (std::vector<std::uint64_t>{11, 12, 21}));
    EXPECT_EQ(spaces->getActiveSpace(connection), 11U);
    EXPECT_EQ(spaces->spaceCopyName(connection, 12), "Desk 2");
    const auto managed = (*spaces->copyManagedDisplaySpaces(connection)->arrayValue())[0];
    EXPECT_EQ(managed.find("Current Space")->find("ManagedSpaceID")->uint64Value(), 11U);
    EXPECT_EQ(managed.find("Spaces")->arrayValue()->size(), 2U);
    EXPECT_EQ(spacesOf(letter), (std::vector<std::uint64_t>{11}));
    EXPECT_EQ(spacesOf(sketch), (std::vector<std::uint64_t>{12}));
    EXPECT_EQ(spacesOf(palette), (std::vector<std::uint64_t>{11, 12}));
    EXPECT_EQ(spacesOf(aside), (std::vector<std::uint64_t>{21}));
    EXPECT_EQ(letterShown(), kOnScreen);
    // Only on an inactive Space: listed as a hidden window is, never hit or drawn.
    EXPECT_EQ(sketchShown(), kOffScreen);
    const auto row = (*windowList->copyWindowInfo(cg::kCGWindowListOptionIncludingWindow, sketch)->arrayValue())[0];
    // The row is there when the window is asked for by number, but without this key: being off
    // screen is told by its absence, not by a false value.
    EXPECT_EQ(row.find(cg::kCGWindowIsOnscreen), nullptr);
}

TEST_F(SpaceMoves, AWindowMovedToTheSecondSpaceLeavesTheScreenWhenTheFirstIsCurrent) {
    // Added before removed, so the window is on some Space at each step and the state between, on
    // both, can be checked.
    add(letter, 12);
    EXPECT_EQ(spacesOf(letter), (std::vector<std::uint64_t>{11, 12}));
    EXPECT_EQ(letterShown(), kOnScreen);
    remove(letter, 11);
    EXPECT_EQ(spacesOf(letter), (std::vector<std::uint64_t>{12}));
    EXPECT_EQ(desktop.windowSpaces(letter), (std::vector<std::uint64_t>{12}));
    EXPECT_EQ(letterShown(), kOffScreen);

    switchTo(12);
    EXPECT_EQ(spaces->getActiveSpace(connection), 12U);
    EXPECT_EQ(letterShown(), kOnScreen);
    EXPECT_EQ(sketchShown(), kOnScreen);
    switchTo(11);
    EXPECT_EQ(spaces->getActiveSpace(connection), 11U);
    EXPECT_EQ(letterShown(), kOffScreen);
    EXPECT_EQ(sketchShown(), kOffScreen);
    // A window on both, and the other display's Space, stay on screen throughout.
    EXPECT_EQ(shown(palette, "palette", "Palette").listed, true);
    EXPECT_EQ(shown(aside, "aside", "Aside", 2).listed, true);

    // Unknown Spaces and windows change nothing; a Space of another display is no current one.
    add(letter, 99);
    add(9999, 11);
    remove(sketch, 11);
    switchTo(21);
    switchTo(99);
    EXPECT_EQ(spacesOf(letter), (std::vector<std::uint64_t>{12}));
    EXPECT_EQ(spacesOf(sketch), (std::vector<std::uint64_t>{12}));
    EXPECT_EQ(spaces->getActiveSpace(connection), 11U);
    // Without a connection nothing is written.
    desktop.setSpacesConnectionAvailable(false);
    add(letter, 11);
    desktop.setSpacesConnectionAvailable(true);
    EXPECT_EQ(spacesOf(letter), (std::vector<std::uint64_t>{12}));
}

TEST_F(SpaceMoves, WindowsOpenOnTheCurrentSpaceSheetsGoWithTheirWindowAndMovesFollowTheDisplay) {
    switchTo(12);
    const auto late = desktop.openWindow(writer, {.name = "late", .frame = Rect(300, 300, 200, 100)});
    const auto sheet = desktop.openSheet(sketch, {.name = "confirm", .frame = Rect(0, 0, 200, 100)});
    EXPECT_EQ(spacesOf(late), (std::vector<std::uint64_t>{12}));
    EXPECT_EQ(spacesOf(sheet), (std::vector<std::uint64_t>{12}));
    add(sheet, 11); // moves the window it belongs to
    EXPECT_EQ(spacesOf(sketch), (std::vector<std::uint64_t>{11, 12}));
    remove(sketch, 12);
    switchTo(11);
    EXPECT_EQ(spacesOf(sheet), (std::vector<std::uint64_t>{11}));
    EXPECT_EQ(spacesOf(late), (std::vector<std::uint64_t>{12}));
    EXPECT_EQ(shown(sheet, "confirm", "").listed, true);
    EXPECT_EQ(shown(late, "late", "").listed, false);

    // Taken to the other display, a window joins that display's current Space.
    const auto window = *desktop.windowElement(late);
    // late is on 12 while 11 is current, so an off-screen window can be moved as well. It leaves
    // 12 for 21, and is listed at once because 21 is the current Space of display 2.
    ASSERT_EQ(ax->setAttributeValue(window, "AXPosition", Value::box(ValueBox::point({1600, 200}))), ax::error::success);
    EXPECT_EQ(spacesOf(late), (std::vector<std::uint64_t>{21}));
    EXPECT_EQ(shown(late, "late", "", 2).listed, true);
}

TEST_F(SpaceMoves, WritesWithoutEffectAndASpaceRemovedAtAChosenCall) {
    desktop.setSpaceFaults({.addHasNoEffect = true, .removeHasNoEffect = true});
    // Both writes would change something if they landed: letter isn't on 12, and palette is on 11.
    add(letter, 12);
    remove(palette, 11);
    EXPECT_EQ(spacesOf(letter), (std::vector<std::uint64_t>{11}));
    EXPECT_EQ(spacesOf(palette), (std::vector<std::uint64_t>{11, 12}));

    // Removed right after the second read of the list: the read that saw it still lists it,
    // its windows fall back to the display's first Space and the display's current Space with
    // it.
    switchTo(12);
    // 12 was made current first, so that its removal has to move the display as well as the
    // windows. These faults replace the ones set before: the add further down lands again.
    desktop.setSpaceFaults({.removal = Desktop::SpaceRemoval{12, Desktop::SpaceOperation::copySpaces, 2}});
    EXPECT_EQ(allSpaces(), (std::vector<std::uint64_t>{11, 12, 21}));
    EXPECT_EQ(allSpaces(), (std::vector<std::uint64_t>{11, 12, 21}));
    EXPECT_EQ(allSpaces(), (std::vector<std::uint64_t>{11, 21}));
    EXPECT_EQ(spaces->getActiveSpace(connection), 11U);
    // sketch was on 12 alone and moves to 11, while palette was on both and just loses 12. With 11
    // current again, sketch shows.
    EXPECT_EQ(spacesOf(sketch), (std::vector<std::uint64_t>{11}));
    EXPECT_EQ(spacesOf(palette), (std::vector<std::uint64_t>{11}));
    EXPECT_EQ(sketchShown(), kOnScreen);
    EXPECT_EQ(spaces->spaceGetType(connection, 12), -1);
    EXPECT_EQ(spaces->spaceCopyName(connection, 12), std::nullopt);

    // At an add: the add lands, then its Space goes; a display keeps its last Space.
    desktop.setSpaceFaults({.removal = Desktop::SpaceRemoval{21, Desktop::SpaceOperation::add, 1}});
    // 21 is the only Space of display 2, so the removal asked for leaves it in place, and letter
    // ends up on Spaces of two displays.
    add(letter, 21);
    EXPECT_EQ(spacesOf(letter), (std::vector<std::uint64_t>{11, 21}));
    EXPECT_EQ(allSpaces(), (std::vector<std::uint64_t>{11, 21}));
}

TEST_F(SpaceMoves, ScenesAndTheDesktopSetSpacesAlike) {
    // Replaces the list of display 1 as a whole: 11 stays, 12 is left out and so removed, 13 is
    // new and becomes current. Display 2 keeps 21.
    desktop.setSpaces(1, {{11, "Desk 1"}, {13, "Desk 3"}}, 13);
    // Space 12 went: its windows fell back to the first Space, which is not current.
    EXPECT_EQ(allSpaces(), (std::vector<std::uint64_t>{11, 13, 21}));
    EXPECT_EQ(spacesOf(sketch), (std::vector<std::uint64_t>{11}));
    EXPECT_EQ(spacesOf(palette), (std::vector<std::uint64_t>{11}));
    EXPECT_EQ(letterShown(), kOffScreen);
    EXPECT_EQ(spaces->spaceCopyName(connection, 13), "Desk 3");
    desktop.setWindowSpaces(letter, {13});
    EXPECT_EQ(letterShown(), kOnScreen);

    const auto scene = Scene::parse(R"({"spaces": {"faults": {"addHasNoEffect": true,
        "removal": {"space": 11, "operation": "setCurrent", "call": 2}}}})");
    ASSERT_TRUE(scene.spaceFaults.has_value());
    // The scene holds faults and nothing else, so applying it leaves Spaces and windows as the
    // lines above set them.
    scene.apply(desktop);
    add(sketch, 13);
    EXPECT_EQ(spacesOf(sketch), (std::vector<std::uint64_t>{11}));
    // The first of the two counted switches. The second, back to 13, lands and then takes 11 away,
    // so sketch falls back to 13, now the first Space of display 1. The add above had no effect,
    // so only the fallback explains that membership.
    switchTo(11);
    switchTo(13);
    EXPECT_EQ(allSpaces(), (std::vector<std::uint64_t>{13, 21}));
    EXPECT_EQ(spacesOf(sketch), (std::vector<std::uint64_t>{13}));
}

} // namespace
} // namespace platform::sim

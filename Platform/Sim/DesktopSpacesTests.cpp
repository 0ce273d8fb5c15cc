#include <gtest/gtest.h>

#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Platform/Desktop/SpacesBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/SimDisplays.hpp"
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
    EXPECT_EQ(displays->copyDisplayMode(1), (cg::DisplayServices::DisplayMode{2880, 1800}));
    EXPECT_EQ(displays->copyDisplayMode(2), (cg::DisplayServices::DisplayMode{2560, 1440}));
    EXPECT_EQ(displays->copyDisplayMode(3), std::nullopt);
    EXPECT_EQ(displays->mirrorsDisplay(3), 2U);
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
    chained.push_back({.id = 4, .bounds = Rect(1440, 0, 2560, 1440), .mirrors = 3});
    EXPECT_THROW(SimDisplays{chained}, SimDisplays::ConfigurationError);
}

TEST_F(SimSpaces, OneUserSpacePerDisplayInEachEntryShape) {
    ASSERT_NE(connection, 0U);
    const auto all = ids(spaces->copySpaces(connection, cgs::kCGSAllSpacesMask), nullptr);
    ASSERT_EQ(all.size(), 2U); // the mirror has none of its own
    const std::uint64_t main = static_cast<std::uint64_t>(all[0]);
    const std::uint64_t second = static_cast<std::uint64_t>(all[1]);
    EXPECT_EQ(spaces->getActiveSpace(connection), main);

    struct Case {
        Shape shape;
        const char* key;
    };
    const Case cases[] = {{Shape::number, nullptr}, {Shape::managedSpaceID, "ManagedSpaceID"}, {Shape::id64, "id64"}, {Shape::id, "id"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key == nullptr ? "number" : c.key);
        desktop.setSpaceEntryShape(c.shape);
        EXPECT_EQ(ids(spaces->copySpaces(connection, cgs::kCGSAllSpacesMask), c.key), all);
        EXPECT_EQ(ids(forWindow(document), c.key), (std::vector<std::int64_t>{all[0]}));
        EXPECT_EQ(ids(forWindow(right), c.key), (std::vector<std::int64_t>{all[1]}));
        EXPECT_EQ(ids(forWindow(straddling), c.key), (std::vector<std::int64_t>{all[1]}));
        EXPECT_EQ(ids(forWindow(nowhere), c.key), (std::vector<std::int64_t>{all[0]}));
    }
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
    EXPECT_EQ(listed.find("ManagedSpaceID")->int64Value(), all[1]);
    EXPECT_EQ(listed.find("type")->int64Value(), 0);

    // Ids stay with their display for the life of the desktop.
    desktop.displays()->configure({threeDisplays()[0]});
    EXPECT_EQ(ids(spaces->copySpaces(connection, cgs::kCGSAllSpacesMask), "id"), (std::vector<std::int64_t>{all[0]}));
    desktop.displays()->configure(threeDisplays());
    EXPECT_EQ(ids(spaces->copySpaces(connection, cgs::kCGSAllSpacesMask), "id"), all);
}

TEST_F(SimSpaces, WindowLevelsAreLayers) {
    EXPECT_EQ(spaces->getWindowLevel(connection, right).level, 3);
    EXPECT_EQ(spaces->getWindowLevel(connection, document).level, 0);
    EXPECT_EQ(spaces->getWindowLevel(connection, 9999).error, cgs::kCGErrorIllegalArgument);
    EXPECT_EQ(desktop.backends().windowList->windowLevelForKey(cg::kCGNormalWindowLevelKey), 0);
}

TEST_F(SimSpaces, WithoutAConnectionOrASpaceList) {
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
    EXPECT_EQ(spaces->getWindowLevel(connection, document).error, cgs::kCGErrorFailure);
}

} // namespace
} // namespace platform::sim

/*
 * Runs GameBridgeDetectionService against real files: a manifest is written under a temporary root
 * with a fixed modification time, read back, decoded, scaled into a window and sorted into element
 * groups. The fixture's tests vary name, age, size bound and contents, and look at whether a
 * manifest comes back. The plain tests decode JSON in memory or go through tryDetect, which is
 * given no clock, so their files are dated far ahead to stay fresh. The environment is passed in
 * as a map, except where the process's own is meant.
 */
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/GameBridgeDetectionService.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Core/UUID.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/GameBridgeTesting.hpp"

namespace tovik::automation {
namespace {

using platform::Date;
using platform::Rect;
using Environment = GameBridgeDetectionService::Environment;

// A view, so the braced maps and the ScopedEnv calls below wrap it in std::string to get an owning
// key.
constexpr std::string_view boundKey = GameBridgeDetectionService::maxManifestBytesEnvironmentKey;

// A manifest written at a whole second, read at chosen ages.
class GameBridgeDetectionServiceTest : public ::testing::Test {
protected:
    // Moves the clock and leaves the file alone: the manifest is read as of `written` + `age`, so
    // a negative age makes the file look written in the future. The default environment is an
    // empty map, not the process's, so a bound set on the machine cannot change a result.
    std::optional<GameManifest> readAt(double age, const Environment& environment = {}) const {
        return GameBridgeDetectionService::readManifest(
            "Quillmar", root.path(), written.addingTimeInterval(age),
            GameBridgeDetectionService::maxManifestAge, environment);
    }

    // Replaces whatever manifest is there and sets its date back to `written`, so a loop can call
    // it once per case and keep the same ages.
    std::string write(const std::string& contents) const {
        return testing::writeGameManifest(root.path(), contents, written);
    }

    platform::testing::TempDir root;
    // Has to be a whole second: writeGameManifest stores zero nanoseconds, so a fraction would be
    // cut off and the exact 5 s case would be read as slightly older.
    const Date written = Date::fromSecondsSince1970(1'700'000'000);
};

// Two spellings are accepted and case matters otherwise. The last check runs with a readable
// manifest on disk at age 0, so the name alone causes the refusal.
TEST_F(GameBridgeDetectionServiceTest, OnlyTheKnownGamesAreRecognisedByTheirExactName) {
    EXPECT_TRUE(GameBridgeDetectionService::isGameBridgeApp("quillmar"));
    EXPECT_TRUE(GameBridgeDetectionService::isGameBridgeApp("Quillmar"));
    EXPECT_FALSE(GameBridgeDetectionService::isGameBridgeApp("QUILLMAR"));
    EXPECT_FALSE(GameBridgeDetectionService::isGameBridgeApp("Quillmar Beta"));
    EXPECT_FALSE(GameBridgeDetectionService::isGameBridgeApp(std::nullopt));
    write(testing::gameManifestJson());
    EXPECT_TRUE(readAt(1).has_value());
    EXPECT_EQ(GameBridgeDetectionService::readManifest("QUILLMAR", root.path(), written, 5, {}),
              std::nullopt);
}

// Freshness and the size bound decide together whether a manifest is read at all.
TEST_F(GameBridgeDetectionServiceTest, FreshnessAndTheSizeBoundDecideWhetherTheManifestIsRead) {
    const std::string contents = testing::gameManifestJson();
    write(contents);
    // The exact size and one byte less pin the bound as inclusive: a file of n bytes is read under
    // a bound of n and refused under n - 1.
    const std::string size = std::to_string(contents.size());
    const std::string belowSize = std::to_string(contents.size() - 1);
    struct Case {
        const char* what;
        double age;
        std::optional<std::string> bound;
        bool read;
    };
    // The age limit is inclusive as well, and a date ahead of the clock counts as fresh. An empty
    // bound acts like an absent one, but a malformed one such as "lots" refuses the manifest
    // instead of falling back to the default. A number too large for 64 bits is refused too, not
    // taken as unlimited.
    const std::vector<Case> cases = {
        {"written 5 s ago", 5.0, std::nullopt, true},
        {"written 5.1 s ago", 5.1, std::nullopt, false},
        {"written in the future", -60, std::nullopt, true},
        {"empty bound", 1, "", true},
        {"bound of the file's size", 1, size, true},
        {"signed bound", 1, "+" + size, true},
        {"bound 0", 1, "0", false},
        {"negative bound", 1, "-1", false},
        {"bound with a blank", 1, " 5", false},
        {"bound in words", 1, "lots", false},
        {"bound beyond 64 bits", 1, "99999999999999999999", false},
        {"bound below the file's size", 1, belowSize, false},
    };
    for (const Case& c : cases) {
        // A new map for each case keeps an earlier bound from carrying over; with no bound the key
        // is left out altogether, which is a different input from an empty value.
        Environment environment;
        if (c.bound)
            environment.emplace(boundKey, *c.bound);
        EXPECT_EQ(readAt(c.age, environment).has_value(), c.read) << c.what;
    }
}

TEST_F(GameBridgeDetectionServiceTest, AnAbsentOrEmptyBoundIsEightMebibytesAndAValidOneOverridesIt) {
    for (const std::optional<std::string>& value :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        Environment environment;
        if (value)
            environment.emplace(boundKey, *value);
        // Both forms must give 8,388,608 bytes.
        EXPECT_EQ(GameBridgeDetectionService::maximumManifestBytes(environment), 8 * 1024 * 1024);
    }
    // Padding after the object keeps the JSON valid while the file outgrows the default bound.
    const std::string padded = testing::gameManifestJson() + std::string(8 * 1024 * 1024, ' ');
    // The file is 8,388,608 bytes plus the length of the JSON, so it exceeds the default by just
    // that length. Passing its full size as the bound lets the same file in, which shows that the
    // setting can raise the limit as well as lower it.
    write(padded);
    EXPECT_EQ(readAt(1), std::nullopt);
    EXPECT_EQ(readAt(1, {{std::string(boundKey), ""}}), std::nullopt);
    EXPECT_TRUE(readAt(1, {{std::string(boundKey), std::to_string(padded.size())}}).has_value());

    // The forms without an environment read the process's.
    platform::testing::ScopedEnv scope;
    // Cleared first, because a value inherited from the shell that started the tests would
    // otherwise decide the next check.
    scope.unset(std::string(boundKey));
    EXPECT_EQ(GameBridgeDetectionService::readManifest("Quillmar", root.path(), written, 5), std::nullopt);
    scope.set(std::string(boundKey), std::to_string(padded.size()));
    EXPECT_TRUE(GameBridgeDetectionService::readManifest("Quillmar", root.path(), written, 5).has_value());
}

TEST_F(GameBridgeDetectionServiceTest, ManifestsThatCannotBeReadOrScaledFaithfullyAreRefused) {
    // 2^53 + 1 = 9007199254740993 is the first positive integer a double cannot hold; converted
    // for scaling it would become 9007199254740992 and shift the element unnoticed.
    const std::string huge = std::to_string((std::int64_t{1} << 53) + 1);
    struct Case {
        const char* what;
        std::string contents;
        bool read;
    };
    // One bad element refuses the whole manifest, even though the valid "start" button follows it.
    // The width -9223372036854775808 fits std::int64_t and is exact as a double, so it is refused
    // for its magnitude, not for rounding; it is also the one value whose negation overflows.
    // Exactly 2^53 is still accepted.
    const std::vector<Case> cases = {
        {"framebuffer width 0",
         R"({"version": 1, "app": "q", "gameState": "s", "framebuffer": {"width": 0, "height": 4}, "elements": []})",
         false},
        {"framebuffer height -1",
         R"({"version": 1, "app": "q", "gameState": "s", "framebuffer": {"width": 4, "height": -1}, "elements": []})",
         false},
        {"coordinate beyond 2^53",
         testing::gameManifestJson(R"({"id": "a", "type": "slot", "bounds": {"x": )" + huge +
                                   R"(, "y": 0, "w": 1, "h": 1}},)"),
         false},
        {"negative width beyond 2^53",
         testing::gameManifestJson(
             R"({"id": "a", "type": "slot", "bounds": {"x": 0, "y": 0, "w": -9223372036854775808, "h": 1}},)"),
         false},
        {"coordinate of exactly 2^53",
         testing::gameManifestJson(
             R"({"id": "a", "type": "slot", "bounds": {"x": 9007199254740992, "y": 0, "w": 1, "h": 1}},)"),
         true},
        {"element without an id",
         testing::gameManifestJson(R"({"type": "slot", "bounds": {"x": 0, "y": 0, "w": 1, "h": 1}},)"),
         false},
        {"element without a type",
         testing::gameManifestJson(R"({"id": "a", "bounds": {"x": 0, "y": 0, "w": 1, "h": 1}},)"), false},
        {"element without bounds", testing::gameManifestJson(R"({"id": "a", "type": "slot"},)"), false},
        {"not JSON", "{", false},
        {"without a game state",
         R"({"version": 1, "app": "q", "framebuffer": {"width": 4, "height": 4}, "elements": []})", false},
    };
    for (const Case& c : cases) {
        // Date, clock and bound are the same for each case, so only the contents decide the
        // outcome.
        write(c.contents);
        EXPECT_EQ(readAt(1).has_value(), c.read) << c.what;
    }
}

TEST_F(GameBridgeDetectionServiceTest, AMissingFileADirectoryOrAPipeMeansNoManifestAtOnce) {
    // Nothing has been written yet, so even the .quillmar directory is absent.
    EXPECT_EQ(readAt(1), std::nullopt);
    ::mkdir(root.path(".quillmar").c_str(), 0700);
    // A directory under the manifest's name carries the real current date, which is later than the
    // clock readAt passes, so its age is no reason for the refusal below.
    ASSERT_EQ(::mkdir(root.path(".quillmar/accessibility.json").c_str(), 0700), 0);
    EXPECT_EQ(readAt(0), std::nullopt);
    // The name has to be free again, since mkfifo fails on an existing path.
    ASSERT_EQ(::rmdir(root.path(".quillmar/accessibility.json").c_str()), 0);
    // No writer ever opens the pipe: a blocking open would never return.
    ASSERT_EQ(::mkfifo(root.path(".quillmar/accessibility.json").c_str(), 0600), 0);
    // A clock at 1970 and a limit of 1e12 seconds rule out staleness, so the pipe cannot be turned
    // away by its age before its kind matters.
    EXPECT_EQ(GameBridgeDetectionService::readManifest("Quillmar", root.path(), Date::fromSecondsSince1970(0),
                                                       1e12, {}),
              std::nullopt);
}

TEST(GameBridgeDetectionServiceElementTest, ElementsAreScaledFromTheFramebufferIntoTheWindow) {
    const GameManifest manifest = platform::json::decode<GameManifest>(
        testing::gameManifestJson(
            R"({"id": "t", "type": "text", "value": "Hi", "enabled": false, "bounds": {"x": 0, "y": 0, "w": -8, "h": 4}},)"),
        platform::json::CoderOptions::plain());
    // No file is involved: detectElements works on a decoded manifest. Its result keeps the
    // manifest's order, so the added text is placed[0] and the helper's button placed[1]; the
    // text's negative width does not drop it.
    const std::vector<GameBridgeDetectedElement> placed =
        GameBridgeDetectionService::detectElements(manifest, Rect(100, 200, 1280, 800));
    ASSERT_EQ(placed.size(), 2u);
    // The scale is 1280 / 640 = 2 across and 800 / 400 = 2 down. With the window's origin added, x
    // = 100 + 10 * 2 = 120 and y = 200 + 20 * 2 = 240, and the size 30 x 40 becomes 60 x 80.
    EXPECT_EQ(placed[1].bounds, Rect(120, 240, 60, 80));
    EXPECT_EQ(placed[1].framebufferBounds, Rect(10, 20, 30, 40));
    EXPECT_EQ(placed[1].type, "button");
    EXPECT_EQ(placed[1].label, "Start");
    // The button has no "enabled" key, and absence reads as enabled; the text below says false
    // outright.
    EXPECT_TRUE(placed[1].enabled);
    EXPECT_EQ(placed[1].gameState, "title");
    EXPECT_EQ(placed[0].type, "staticText");
    EXPECT_FALSE(placed[0].enabled);
    EXPECT_EQ(placed[0].label, std::nullopt);
    EXPECT_EQ(placed[0].value, "Hi");
    // Without window bounds the elements stay in framebuffer pixels.
    EXPECT_EQ(GameBridgeDetectionService::detectElements(manifest, std::nullopt)[1].bounds,
              Rect(10, 20, 30, 40));
}

TEST(GameBridgeDetectionServiceElementTest, ManifestTypesMapToDetectedTypesAndGroups) {
    std::string elements;
    // Each element takes its type as its id, so the group lists further down read directly as the
    // types that landed there. "Button" checks that types are matched by case, and "lever" stands
    // for a type the service does not know.
    for (const char* type : {"button", "movement", "dialogChoice", "slot", "portrait", "championMirror",
                             "text", "region", "Button", "lever"})
        elements += R"({"id": ")" + std::string(type) + R"(", "type": ")" + type +
                    R"(", "bounds": {"x": 1, "y": 2, "w": 3, "h": 4}},)";
    platform::testing::TempDir root;
    // This date lies in 2096, so the manifest counts as written in the future and stays fresh
    // whenever the test runs.
    testing::writeGameManifest(root.path(), testing::gameManifestJson(elements),
                               Date::fromSecondsSince1970(4'000'000'000));
    WindowContext context;
    context.applicationName = "quillmar";
    const auto result = GameBridgeDetectionService::tryDetect(context, "S", root.path(), {});
    ASSERT_TRUE(result.has_value());
    const auto ids = [](const std::vector<DetectedElement>& group) {
        std::vector<std::string> names;
        for (const DetectedElement& element : group)
            names.push_back(element.id);
        return names;
    };
    // "start" comes last because the helper appends its button after the added elements; order
    // within a group follows the manifest.
    EXPECT_EQ(ids(result->elements.buttons),
              (std::vector<std::string>{"button", "movement", "dialogChoice", "start"}));
    EXPECT_EQ(ids(result->elements.images), (std::vector<std::string>{"slot", "portrait", "championMirror"}));
    EXPECT_EQ(ids(result->elements.groups), (std::vector<std::string>{"region"}));
    EXPECT_EQ(ids(result->elements.other), (std::vector<std::string>{"text", "Button", "lever"}));
    EXPECT_TRUE(result->elements.textFields.empty());
    // The group and the type are separate results: text has a type of its own but still lands in
    // `other`, next to the unrecognised names.
    EXPECT_EQ(result->elements.other[0].type, ElementType::staticText);
    EXPECT_EQ(result->elements.other[1].type, ElementType::other);
    // Ten listed types plus the helper's button; the groups above add up to the same, 4 + 3 + 1 +
    // 3.
    EXPECT_EQ(result->metadata.elementCount, 11);
}

TEST(GameBridgeDetectionServiceResultTest, AFreshManifestBecomesAGameBridgeResultInTheWindow) {
    platform::testing::TempDir root;
    testing::writeGameManifest(
        root.path(),
        testing::gameManifestJson(
            R"({"id": "neg", "type": "slot", "bounds": {"x": -5, "y": 7, "w": -30, "h": -2}},)"),
        Date::fromSecondsSince1970(4'000'000'000));
    WindowContext context;
    context.applicationName = "Quillmar";
    context.windowBounds = Rect(100, 200, 1280, 800);

    const auto result = GameBridgeDetectionService::tryDetect(context, std::nullopt, root.path(), {});
    ASSERT_TRUE(result.has_value());
    // With no snapshot id passed in, the service makes one: a UUID in upper case. An id that is
    // passed in is kept as it is, as the "S" check further down shows.
    EXPECT_TRUE(platform::UUID::make(result->snapshotId).has_value()) << result->snapshotId;
    EXPECT_EQ(result->snapshotId, platform::text::uppercased(result->snapshotId));
    EXPECT_EQ(result->screenshotPath, "");
    // Compared as a whole, so the context has to come through unchanged; the 2 counts "neg" and
    // "start".
    EXPECT_EQ(result->metadata, DetectionMetadata(0.001, 2, "gameBridge", {}, context, false));
    ASSERT_EQ(result->elements.buttons.size(), 1u);
    const DetectedElement& start = result->elements.buttons[0];
    EXPECT_EQ(start.id, "start");
    EXPECT_EQ(start.type, ElementType::button);
    EXPECT_EQ(start.label, "Start");
    EXPECT_EQ(start.bounds, Rect(120, 240, 60, 80));
    EXPECT_TRUE(start.isEnabled);
    // A manifest has no key for selection, so the state stays unknown instead of false.
    EXPECT_EQ(start.isSelected, std::nullopt);
    // The bounds above are in window coordinates, while these attributes keep the framebuffer
    // pixels as whole numbers in text, "10" and not "10.0". The map is compared in full, so an
    // additional attribute fails here.
    EXPECT_EQ(start.attributes, (std::map<std::string, std::string>{{"source", "gameBridge"},
                                                                    {"gameState", "title"},
                                                                    {"fbX", "10"},
                                                                    {"fbY", "20"},
                                                                    {"fbW", "30"},
                                                                    {"fbH", "40"}}));
    ASSERT_EQ(result->elements.images.size(), 1u);
    const auto& slot = result->elements.images[0].attributes;
    // The origin is kept as written and the sizes lose their sign: x -5 with w -30 gives "-5" and
    // "30", not the left edge -35.
    EXPECT_EQ(slot.at("fbX"), "-5");
    EXPECT_EQ(slot.at("fbW"), "30");
    EXPECT_EQ(slot.at("fbH"), "2");

    EXPECT_EQ(GameBridgeDetectionService::tryDetect(context, "S", root.path(), {})->snapshotId, "S");
    // Not a game, or no context: nothing, whatever is on disk.
    context.applicationName = "TextEditor";
    EXPECT_EQ(GameBridgeDetectionService::tryDetect(context, "S", root.path(), {}), std::nullopt);
    EXPECT_EQ(GameBridgeDetectionService::tryDetect(std::nullopt, "S", root.path(), {}), std::nullopt);
    // A context that exists but has no application name is treated like no context.
    WindowContext unnamed;
    EXPECT_EQ(GameBridgeDetectionService::tryDetect(unnamed, "S", root.path(), {}), std::nullopt);
}

TEST(GameBridgeDetectionServiceResultTest, TheManifestTypesCodeWithTheKeysTheyDecode) {
    const GameManifest manifest = platform::json::decode<GameManifest>(
        testing::gameManifestJson(
            R"({"id": "t", "type": "text", "enabled": true, "value": "v", "bounds": {"x": 1, "y": 2, "w": 3, "h": 4}},)"),
        platform::json::CoderOptions::plain());
    // A written true and an absent key have to stay distinct after decoding, or encoding would add
    // a key the game never sent.
    EXPECT_EQ(manifest.elements[0].enabled, true);
    EXPECT_EQ(manifest.elements[1].enabled, std::nullopt);
    const std::string encoded = platform::json::encode(manifest, platform::json::CoderOptions::plain());
    EXPECT_EQ(platform::json::decode<GameManifest>(encoded, platform::json::CoderOptions::plain()), manifest);
    // The round trip alone would still pass if a key were renamed in both encode and decode; the
    // literal text pins the names, and the order width before height.
    EXPECT_NE(encoded.find(R"("framebuffer":{"width":640,"height":400})"), std::string::npos) << encoded;
}

} // namespace
} // namespace tovik::automation

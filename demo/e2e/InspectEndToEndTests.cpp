// The real client's inspect command against the real demo host: Notes' window of the demo scene
// observed in both modes, its screenshot's text read against the face the library draws it in,
// and a copy of the scene whose window will not hold still.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Fonts/FontconfigFace.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Sim/SimRenderer.hpp"
#include "Platform/Testing/TextRenderingTesting.hpp"
#include "demo/e2e/EndToEndTesting.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;
using platform::process::Termination;

// Kept as text because they are passed as command line arguments; the receipt check further down
// compares the same two ids as integers.
const std::string kNotesProcess = "4194305";
const std::string kNotesWindow = "101";

// A missing key yields a shared default Value instead of a null pointer, so lookups nest and the
// expectation that reads the result reports the miss. The reference points into `object`, so the
// document must outlive it: callers that loop over the result keep the document in a named
// variable first.
const Value& memberOf(const Value& object, std::string_view key) {
    static const Value none;
    const auto* member = object.find(key);
    return member != nullptr ? *member : none;
}

// A member that is absent and one that is not an array both come back as an empty array. A case
// that must tell a missing list from an empty one has to call `asArray()` itself, as the pixels
// case does for `ui_elements`.
const Value::Array& arrayOf(const Value& object, std::string_view key) {
    static const Value::Array none;
    const auto* array = memberOf(object, key).asArray();
    return array != nullptr ? *array : none;
}

// Lets a nested array be compared in one expectation as compact text, for example
// "[[120,90],[720,520]]"; the expected text must therefore have no spaces.
std::string jsonText(const Value& value) {
    return platform::json::encode(value, platform::json::CoderOptions::plain());
}

// A file that cannot be opened reads as an empty string, so an empty result does not tell a
// missing file from an empty one.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The length is the four characters of "ps1_" plus 32 digits. It is checked first, so `begin() +
// 4` is in range; uppercase hex digits are refused.
bool isSnapshotID(const std::string& text) {
    if (text.size() != 36 || !text.starts_with("ps1_"))
        return false;
    return std::all_of(text.begin() + 4, text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The case's host on a scene, already serving.
class InspectEndToEndTest : public EndToEndTest {
protected:
    // Called by each case rather than from SetUp, because one case has to write its own scene file
    // before the host starts. It returns void, as gtest's fatal assertions require.
    void startHost(const std::string& scene = ZEF_DEMO_SCENE) {
        host.emplace(scene, socket(), ZEF_CLIENT_IDENTIFIER);
        ASSERT_TRUE(host->awaitLine("ready")) << testing::PrintToString(host->lines()) << host->errors();
    }
    void TearDown() override {
        // The optional is still empty when a case fails before it starts its host, as the moving
        // window case can while it edits the scene. Otherwise the host's exit status is part of
        // what every case checks.
        if (host) {
            EXPECT_EQ(host->stop(), Termination::exited(0)) << host->errors();
        }
    }

    // The start identity `apps` prints for Notes.
    std::string notesStartIdentity() const {
        const auto run = client({"apps"});
        // A function that returns a value cannot use a fatal assertion, so failures here are
        // recorded and the function goes on; when Notes is not found the caller gets an empty
        // string.
        EXPECT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;
        const Value document = replyDocument(run);
        for (const auto& application : arrayOf(memberOf(document, "data"), "apps"))
            if (stringMember(application, "name") == "Notes")
                return stringMember(application, "process_start_identity_decimal");
        ADD_FAILURE() << "apps listed no Notes: " << run.output;
        return {};
    }

    // The screenshot at `path` is a PNG of the window at one pixel a point.
    static void expectWindowScreenshot(const std::string& path) {
        // Read before decoding so that a missing or empty file is reported with its path, apart
        // from bytes that do not decode.
        const std::string bytes = fileBytes(path);
        ASSERT_FALSE(bytes.empty()) << "no screenshot at " << path;
        const auto image = platform::graphics::decodePNG(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ASSERT_NE(image, nullptr);
        // The size of the window's frame in the scene. At the display's scale of two the window
        // covers 1440 by 1040 pixels, so an image that was not shrunk fails here.
        EXPECT_EQ(image->width(), 720);
        EXPECT_EQ(image->height(), 520);
    }

    std::optional<DemoHost> host;
};

TEST_F(InspectEndToEndTest, AccessibilityInspectionOfNotesPrintsItsElementsSnapshotAndReceipt) {
    startHost();
    // Taken from a separate `apps` run before the inspection, so the receipt is compared with an
    // independent answer about the same running process.
    const std::string startIdentity = notesStartIdentity();
    const std::string shot = directory.path("notes.png");
    const auto run = client({"inspect", kNotesProcess, kNotesWindow, shot});
    ASSERT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;
    const Value document = replyDocument(run);
    expectWindowScreenshot(shot);

    const Value& data = memberOf(document, "data");
    EXPECT_EQ(stringMember(data, "inspection_mode"), "accessibility") << run.output;
    EXPECT_TRUE(isSnapshotID(stringMember(data, "snapshot_id"))) << run.output;

    // Each flag stays set once one element matches, so neither the order of the elements nor
    // additional ones matter. Role and text must match on the same element.
    bool greeting = false;
    bool save = false;
    for (const auto& element : arrayOf(data, "ui_elements")) {
        const std::string role = stringMember(element, "role");
        greeting = greeting || (role == "textField" && stringMember(element, "value") == "Hello world");
        save = save || (role == "button" && stringMember(element, "label") == "Save");
    }
    EXPECT_TRUE(greeting) << run.output;
    EXPECT_TRUE(save) << run.output;

    const Value& context = memberOf(data, "coordinate_context");
    EXPECT_EQ(context.find("reference_id"), nullptr) << run.output;
    // Origin and size as the scene places the window on the display, in points; the delivered
    // image size below has to agree with the PNG checked above.
    EXPECT_EQ(jsonText(memberOf(context, "logical_bounds")), "[[120,90],[720,520]]") << run.output;
    EXPECT_EQ(jsonText(memberOf(context, "delivered_image_size")), "[720,520]") << run.output;

    const Value& receipt = memberOf(document, "target_receipt");
    EXPECT_EQ(memberOf(receipt, "pid"), Value(std::int64_t{4194305})) << run.output;
    EXPECT_EQ(memberOf(receipt, "window_id"), Value(std::int64_t{101})) << run.output;
    // Without this, a failed lookup would leave an empty identity, and the comparison that follows
    // would say nothing about the process.
    EXPECT_FALSE(startIdentity.empty());
    EXPECT_EQ(stringMember(receipt, "process_start_identity_decimal"), startIdentity) << run.output;
}

TEST_F(InspectEndToEndTest, PixelsInspectionOfNotesIsReadOnlyAndStillWritesTheScreenshot) {
    startHost();
    const std::string shot = directory.path("pixels.png");
    const auto run = client({"inspect", kNotesProcess, kNotesWindow, shot, "pixels"});
    ASSERT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;
    const Value document = replyDocument(run);
    expectWindowScreenshot(shot);

    const Value& data = memberOf(document, "data");
    EXPECT_EQ(stringMember(data, "inspection_mode"), "pixels") << run.output;
    EXPECT_EQ(stringMember(data, "note"),
              "Read-only pixels: no Accessibility elements or reusable action snapshot. "
              "Inspect with accessibility mode before acting.");
    EXPECT_EQ(memberOf(data, "element_count"), Value(std::int64_t{0})) << run.output;
    // `arrayOf` would also give an empty array for a missing member, so this first proves that the
    // reply does carry the list.
    ASSERT_NE(memberOf(data, "ui_elements").asArray(), nullptr) << run.output;
    EXPECT_TRUE(arrayOf(data, "ui_elements").empty()) << run.output;
    // The members must be absent, not merely null or empty, hence the pointer from `find` instead
    // of `memberOf`.
    EXPECT_EQ(data.find("snapshot_id"), nullptr) << run.output;
    EXPECT_EQ(data.find("detection_metadata"), nullptr) << run.output;
}

// Equal channels keep coloured pixels out, and the limit keeps the lighter bar out: (90, 90, 90)
// counts as ink, while (200, 200, 200) and (90, 90, 120) do not.
bool titleInk(platform::graphics::PixelColor pixel) {
    // The title's dark grey and its anti-aliased edges over the title bar's lighter grey.
    return pixel.red < 180 && pixel.red == pixel.green && pixel.green == pixel.blue;
}

// Exact equality, so a pixel blended with its surroundings does not count; the horizontal bounds
// expected below hold for the pure button colour only.
bool titleBarButton(platform::graphics::PixelColor pixel) {
    return pixel == platform::sim::palette::button;
}

TEST_F(InspectEndToEndTest, TheScreenshotShowsTheScenesTextInGlyphsWithTheTitleCentredClearOfTheButtons) {
    startHost();
    const std::string shot = directory.path("glyphs.png");
    const auto run = client({"inspect", kNotesProcess, kNotesWindow, shot, "pixels"});
    ASSERT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;
    expectWindowScreenshot(shot);
    const std::string bytes = fileBytes(shot);
    // Decoded again because `expectWindowScreenshot` only checks the file and hands no image back.
    const auto image = platform::graphics::decodePNG(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_NE(image, nullptr);
    const auto face = platform::fonts::dejaVuSansBold();
    namespace palette = platform::sim::palette;
    using platform::testing::textInkMismatch;

    // Each element's text where the scene puts the element (window points, one pixel each), in
    // the face at 13 points: the scene's display draws at twice that, and the capture shrinks it
    // to one pixel a point. A string of the same letters in another order does not match.
    struct Shown {
        const char* text;
        // Relative to the window's corner, like the image, so the window's own origin of (120, 90)
        // on the display is not added.
        platform::Rect element;
        platform::graphics::PixelColor ink;
        platform::graphics::PixelColor paper;
        // The counterexample for the same rectangle: it must miss by more than the limit that
        // `text` stays under, or the measure could pass on any string of similar ink.
        const char* other;
    };
    for (const Shown& shown :
         {Shown{"Save", {504, 40, 96, 28}, palette::buttonText, palette::button, "Esva"},
          Shown{"Share", {612, 40, 96, 28}, palette::buttonText, palette::button, "Shear"},
          Shown{"Hello world", {12, 40, 480, 28}, palette::text, palette::field, "Hello wordl"}}) {
        SCOPED_TRACE(shown.text);
        EXPECT_LT(textInkMismatch(*image, shown.element, *face, shown.text, 13, shown.ink, shown.paper, 2),
                  0.05);
        EXPECT_GT(textInkMismatch(*image, shown.element, *face, shown.other, 13, shown.ink, shown.paper, 2),
                  0.05);
    }

    // The title in the title bar: right of the three buttons at its left, centred on the window,
    // and in the face.
    const platform::Rect titleBar(0, 0, 720, 28);
    const platform::Rect buttons = platform::testing::inkBounds(*image, titleBar, titleBarButton);
    ASSERT_FALSE(buttons.isEmpty());
    EXPECT_EQ(buttons.minX(), 7);
    EXPECT_EQ(buttons.maxX(), 61);
    // Starts where the buttons end, from 61 to 720 and so 659 wide, which keeps their pixels out
    // of the comparison with the title's text.
    const platform::Rect room(buttons.maxX(), 0, 720 - buttons.maxX(), 28);
    // Searched over the whole bar and not just `room`, so a title that ran over the buttons would
    // show up as a left edge below 67, the least allowed next.
    const platform::Rect title = platform::testing::inkBounds(*image, titleBar, titleInk);
    ASSERT_FALSE(title.isEmpty());
    EXPECT_GE(title.minX(), buttons.maxX() + 6);
    // Half of the window's 720. A title centred in the space beside the buttons would sit near 61
    // + 659 / 2 = 390.5 and fail the tolerance of 2.
    EXPECT_NEAR(title.midX(), 360, 2);
    EXPECT_LT(textInkMismatch(*image, room, *face, "Untitled", 13, palette::text, palette::titleStrip, 2),
              0.05);
    EXPECT_GT(textInkMismatch(*image, room, *face, "Untilted", 13, palette::text, palette::titleStrip, 2),
              0.05);
}

TEST_F(InspectEndToEndTest, AWindowThatMovesDuringEveryCaptureFailsTheInspectionAndWritesNothing) {
    // The demo scene with Notes' window moving during each of its next two captures: the first
    // try's and the retry's.
    std::string scene = fileBytes(ZEF_DEMO_SCENE);
    // The trailing comma belongs to the searched text: the new member goes in right after it and
    // brings its own comma, so the scene stays valid JSON.
    const std::string frame = R"("frame": [[120, 90], [720, 520]],)";
    const auto at = scene.find(frame);
    ASSERT_NE(at, std::string::npos) << "the demo scene no longer places Notes' window as this case expects";
    scene.insert(at + frame.size(), R"( "movesDuringCaptures": {"by": [30, -10], "captures": 2},)");
    const std::string copy = directory.path("moving.json");
    // The temporary stream is closed at the end of this statement, so the whole scene is on disk
    // before the host is started on it.
    std::ofstream(copy, std::ios::binary) << scene;
    startHost(copy);

    const std::string shot = directory.path("moving.png");
    const auto run = client({"inspect", kNotesProcess, kNotesWindow, shot});
    EXPECT_EQ(run.termination, Termination::exited(1)) << run.output << run.errors;
    const Value document = replyDocument(run);
    EXPECT_EQ(memberOf(document, "success"), Value(false)) << run.output;
    // The host gives a read-only operation's plain failure its refused outcome; the client prints
    // the host's reply, so the agent reads the host's code and that a retry is safe.
    const Value& error = memberOf(document, "error");
    EXPECT_EQ(stringMember(error, "code"), "notFound") << run.output;
    EXPECT_EQ(stringMember(error, "message"),
              "Desktop observation target changed during capture: the captured application generation, exact "
              "window ID, owner receipt, or bounds no longer matched the resolved target. List the "
              "application's windows again (`windows`) and retry with the target it gives.")
        << run.output;
    const Value& outcome = memberOf(error, "actionOutcome");
    EXPECT_EQ(stringMember(outcome, "refusal_reason"), "target_unavailable") << run.output;
    EXPECT_EQ(memberOf(outcome, "retry_safe"), Value(true)) << run.output;
    // Together with `retry_safe`, this tells the caller that nothing was changed in the
    // application; the check after it wants no hint at all that the operation may have completed.
    EXPECT_EQ(memberOf(outcome, "mutation_dispatched"), Value(false)) << run.output;
    EXPECT_EQ(error.find("operationMayHaveCompleted"), nullptr) << run.output;
    EXPECT_FALSE(pathExists(shot));
}

// Every entry of `folder` (names, recursively) with the bytes of each file and the target of each
// link, so that a case can see that nothing in it was added, removed or changed.
std::map<std::string, std::string> folderContents(const std::string& folder) {
    // The map sorts by name, so two listings compare equal whatever order the directory is
    // iterated in.
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // Cuts the folder's own path off and leaves the slash: a file "shot.png" directly inside
        // is listed as "/shot.png". `folder` must be given without a trailing slash for that.
        const std::string name = entry.path().string().substr(folder.size());
        // Asked before `is_regular_file`, which follows links: a link to a file would otherwise be
        // listed with that file's bytes, and swapping the link for a copy would go unseen.
        if (entry.is_symlink())
            entries[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            entries[name] = fileBytes(entry.path().string());
        else
            entries[name] = "folder";
    }
    return entries;
}

TEST_F(InspectEndToEndTest, OneInspectWritesOneFileTheOneNamedAndTheReplySaysWhich) {
    startHost();
    // What a caller already keeps beside the file it names: a file of the format's name, and a
    // link to a file elsewhere.
    const std::string folder = directory.path("shots");
    const std::string victim = directory.path("victim.txt");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    std::ofstream(victim) << "IMPORTANT USER DATA";
    std::ofstream(folder + "/shot.png") << "PLANTED";
    std::filesystem::create_symlink(victim, folder + "/pixels.png");
    const auto planted = folderContents(folder);

    for (const std::string mode : {"accessibility", "pixels"}) {
        SCOPED_TRACE(mode);
        // The names have no extension on purpose for this check: a client that appended ".png"
        // would overwrite the planted "shot.png", or write through the link "pixels.png" into the
        // victim.
        const std::string named = folder + "/" + (mode == "pixels" ? "pixels" : "shot");
        const auto run = client({"inspect", kNotesProcess, kNotesWindow, named, mode});
        ASSERT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;
        EXPECT_EQ(stringMember(memberOf(replyDocument(run), "data"), "screenshot_path"), named) << run.output;
        expectWindowScreenshot(named);
    }
    auto expected = planted;
    // The new files' own bytes are used since their content was checked in the loop; what the
    // comparison proves is that just these two names were added and the planted entries are
    // unchanged.
    expected["/shot"] = fileBytes(folder + "/shot");
    expected["/pixels"] = fileBytes(folder + "/pixels");
    EXPECT_EQ(folderContents(folder), expected);
    // The listing holds only the link's target path, so a write through the link would show up
    // here and not there.
    EXPECT_EQ(fileBytes(victim), "IMPORTANT USER DATA");

    // A ".." takes back the folder before it: "x" is never made.
    const auto run = client({"inspect", kNotesProcess, kNotesWindow, folder + "/x/../dd.png"});
    ASSERT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;
    EXPECT_EQ(stringMember(memberOf(replyDocument(run), "data"), "screenshot_path"), folder + "/dd.png")
        << run.output;
    expectWindowScreenshot(folder + "/dd.png");
    EXPECT_FALSE(pathExists(folder + "/x"));
}

TEST_F(InspectEndToEndTest, AnInspectRefusedForItsOutputPathLeavesNoFile) {
    startHost();
    const std::string folder = directory.path("shots");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    std::ofstream(folder + "/kept.png") << "PLANTED";
    std::filesystem::create_directory_symlink(folder, directory.path("linked"));
    // Taken of the case's whole directory once the host is ready, so that a file made beside the
    // folder, or through the link, is seen too.
    const auto planted = folderContents(directory.path());

    struct Case {
        std::string path;
        std::string message;
    };
    // The message quotes the path exactly as it was given, unresolved. The example is passed
    // separately because a path that ends in a slash must not get a second one.
    const auto namesAFolder = [](const std::string& path, const std::string& example) {
        return "The output path \"" + path + "\" of inspect names a folder: give the screenshot's file, for example \"" +
               example + "\".";
    };
    // Begins with the closing quote: each case puts the opening words and its path in front of it.
    const std::string relative = "\" of inspect is not absolute: give the screenshot's file as a path that begins "
                                 "with \"/\" (not \"~\", a relative path or a file URL).";
    const Case cases[] = {
        {folder, namesAFolder(folder, folder + "/shot.png")},
        {folder + "/", namesAFolder(folder + "/", folder + "/shot.png")},
        {directory.path("linked"), namesAFolder(directory.path("linked"), directory.path("linked") + "/shot.png")},
        {folder + "/x/..", namesAFolder(folder + "/x/..", folder + "/x/../shot.png")},
        // With no folder "gone", read as written: the folder "shots".
        {directory.path("gone/../shots"),
         namesAFolder(directory.path("gone/../shots"), directory.path("gone/../shots") + "/shot.png")},
        {"~/shot.png", "The output path \"~/shot.png" + relative},
        {"file://" + folder + "/shot.png", "The output path \"file://" + folder + "/shot.png" + relative},
        {"shots/shot.png", "The output path \"shots/shot.png" + relative},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // No mode is given, which means accessibility, as the first case's reply shows.
        const auto run = client({"inspect", kNotesProcess, kNotesWindow, c.path});
        EXPECT_EQ(run.termination, Termination::exited(1)) << run.output << run.errors;
        EXPECT_EQ(stringMember(memberOf(replyDocument(run), "error"), "message"), c.message) << run.output;
    }
    // One comparison after the loop covers all eight refusals, as a file left by any of them would
    // still be there.
    EXPECT_EQ(folderContents(directory.path()), planted);
}

} // namespace
} // namespace zef::e2e

// The real demo host with one application that never answers: every command of the client about
// another application is answered all the same, and the host still stops as asked. The host keeps
// the real budgets of its reads, since a read of the hung application ends only by its budget.

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "demo/e2e/EndToEndTesting.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;
using platform::process::Termination;

// Notes answers; Viewer, which every listing meets, hangs in everything it is asked.
std::string hungBystanderScene() {
    // Only Notes and Calculator point into the source tree; Viewer's path is a fixed string in the
    // scene.
    const std::string bundles = std::string(ZEF_SOURCE_DIR) + "/demo/bundles/";
    // The raw string is cut wherever the bundle directory goes in. Each piece before a cut ends
    // with the quote that opens a JSON string and the piece after it closes that string, so the
    // directory followed by Notes.app" becomes one path value.
    return R"({
  "displays": [{"id": 1, "bounds": [[0, 0], [1440, 900]], "visibleBounds": [[0, 25], [1440, 875]],
                "backingScaleFactor": 2, "builtIn": true}],
  "permissions": {"accessibility": true, "screenRecording": true, "postEvents": true},
  "pasteboardAccessBehavior": 2,
  "pasteboards": {"Apple CFPasteboard general": [{"public.utf8-plain-text": "Hello beside a hung viewer"}]},
  "bundles": [{"path": ")" +
           bundles + R"(Notes.app", "bundleIdentifier": "com.example.Notes",
               "name": "Notes", "documentExtensions": ["txt"]},
              {"path": "/Applications/Viewer.app", "bundleIdentifier": "com.example.Viewer"},
              {"path": ")" +
           bundles + R"(Calculator.app", "bundleIdentifier": "com.example.Calculator",
               "name": "Calculator"}],
  "apps": [
    {"pid": 4194305, "bundleIdentifier": "com.example.Notes", "name": "Notes",
     "bundlePath": ")" +
           bundles + R"(Notes.app",
     "executablePath": ")" +
           bundles + R"(Notes.app/Contents/MacOS/Notes",
     "frontmost": true,
     "windows": [{"id": 101, "name": "untitled", "title": "Untitled", "frame": [[120, 90], [720, 520]],
                  "children": [
                    {"name": "greeting", "role": "AXTextField", "frame": [[12, 40], [480, 28]], "text": "Hello"},
                    {"name": "save", "role": "AXButton", "title": "Save", "frame": [[504, 40], [96, 28]],
                     "actions": {"AXPress": [{"setAttribute": {"target": "status", "attribute": "AXValue",
                                                               "value": "Saved"}}]}},
                    {"name": "status", "role": "AXStaticText", "frame": [[12, 76], [696, 20]], "value": ""}]}],
     "menuBar": {"name": "menuBar", "role": "AXMenuBar", "frame": [[0, 0], [1440, 25]],
                 "children": [{"name": "fileMenu", "role": "AXMenuBarItem", "title": "File",
                               "frame": [[70, 0], [40, 25]],
                               "menu": [{"name": "newItem", "role": "AXMenuItem", "title": "New",
                                         "frame": [[70, 25], [200, 20]]}]}]}},
    {"pid": 4194306, "bundleIdentifier": "com.example.Viewer", "name": "Viewer",
     "bundlePath": "/Applications/Viewer.app",
     "executablePath": "/Applications/Viewer.app/Contents/MacOS/Viewer",
     "faults": {"hung": true},
     "windows": [{"id": 201, "name": "slider", "title": "Slider", "frame": [[200, 160], [480, 300]]}]}
  ]
})";
}

// The encoding serves twice: it puts a target from one reply into the next request unchanged, and
// it prints a whole reply when a check fails.
std::string hungBystanderJson(const Value& value) {
    return platform::json::encode(value, platform::json::CoderOptions::plain());
}

// Each test gets a host of its own, started on a freshly written scene, so nothing one test moves,
// launches or opens is seen by the other.
class HungBystanderEndToEndTest : public EndToEndTest {
protected:
    void SetUp() override {
        const std::string scene = directory.path("hung-bystander.json");
        // The stream is a temporary, so the file is flushed and closed when this statement ends,
        // before the host is started with its path.
        std::ofstream(scene) << hungBystanderScene();
        host.emplace(scene, socket(), ZEF_CLIENT_IDENTIFIER, ZEF_DEMO_HOST, DemoHost::Reads::realClock);
        // A fatal failure here makes GoogleTest skip the test body, so no command is sent to a
        // host that never became ready.
        ASSERT_TRUE(host->awaitLine("ready")) << testing::PrintToString(host->lines()) << host->errors();
    }

    // Empty until SetUp has written the scene the host is started with. As a member of the derived
    // class it is destroyed before anything the base class holds.
    std::optional<DemoHost> host;
};

// The commands share one host and build on each other: the listing gives the target for the menus,
// the window list gives the target for the move, and the inspection gives the snapshot and element
// for the click. A step moved ahead of its source would have nothing to send.
TEST_F(HungBystanderEndToEndTest, EveryCommandForAnotherApplicationIsAnsweredAndTheHostStops) {
    // The listing names Notes in full, and the viewer as what it knows of it.
    const Value apps = answered({"apps"});
    Value notesTarget;
    for (const auto& application : documentArray(documentMember(apps, "data"), "apps"))
        if (stringMember(application, "name") == "Notes")
            notesTarget = documentMember(application, "target");
    // If Notes was not listed, the target is still the default value without a pid, and the test
    // ends here rather than sending that value in the menus request.
    ASSERT_NE(notesTarget.find("pid"), nullptr) << hungBystanderJson(apps);
    // The pid is looked for in the whole encoded reply, so this holds whether the viewer appears
    // as an entry or only in a warning.
    EXPECT_NE(hungBystanderJson(apps).find("4194306"), std::string::npos) << hungBystanderJson(apps);

    // A command about the hung application itself is answered as well: it did not answer.
    const auto hung = client({"windows", "4194306"});
    EXPECT_EQ(hung.termination, Termination::exited(1)) << hung.output << hung.errors;
    // The message is compared whole, so the 0.25s is part of the expectation: a different read
    // budget or number format changes this text here and in the test below.
    EXPECT_EQ(stringMember(documentMember(replyDocument(hung), "error"), "message"),
              "Operation timed out: Application PID 4194306 did not answer within 0.25s")
        << hung.output;

    const Value windows = answered({"windows", "4194305"});
    Value windowTarget;
    for (const auto& window : documentArray(documentMember(windows, "data"), "windows"))
        if (documentInteger(window, "window_id") == 101)
            windowTarget = documentMember(window, "target");
    // The move further down sends this target, so a list without window 101 ends the test here.
    ASSERT_NE(windowTarget.find("window_id"), nullptr) << hungBystanderJson(windows);

    const Value inspection = answered({"inspect", "4194305", "101", directory.path("notes.png")});
    const Value& observed = documentMember(inspection, "data");
    // The click needs the element's id, which is known only from this reply; it is found by the
    // label Save, the title the scene gives the button.
    std::string save;
    for (const auto& element : documentArray(observed, "ui_elements"))
        if (stringMember(element, "label") == "Save")
            save = stringMember(element, "id");
    ASSERT_FALSE(save.empty()) << hungBystanderJson(inspection);

    // The two ids are plain strings, so the quotes around them are written here. A target is
    // already encoded JSON and goes into the later requests without quotes.
    const Value click =
        answered({"action"}, R"({"op":"click","snapshot":")" + stringMember(observed, "snapshot_id") +
                                 R"(","element":")" + save + R"("})");
    // What counts here is that the click is answered; the expected outcome is unknown, unlike the
    // move and the launch, which must be completed.
    EXPECT_EQ(stringMember(documentMember(click, "data"), "outcome"), "unknown")
        << hungBystanderJson(click);

    const Value clipboard = answered({"clipboard"}, R"({"op":"clipboard-read"})");
    EXPECT_NE(hungBystanderJson(clipboard).find("Hello beside a hung viewer"), std::string::npos)
        << hungBystanderJson(clipboard);

    const Value menus = answered({"menus"}, R"({"target":)" + hungBystanderJson(notesTarget) + "}");
    // Only the data member is searched, for the title of the one menu the scene gives Notes.
    EXPECT_NE(hungBystanderJson(documentMember(menus, "data")).find("File"), std::string::npos)
        << hungBystanderJson(menus);

    // The scene puts window 101 at (120, 90), so (140, 110) is a real change of 20 in each
    // direction.
    const Value moved =
        answered({"management"}, R"({"op":"move","target":)" + hungBystanderJson(windowTarget) +
                                     R"(,"position":{"x":140,"y":110}})");
    EXPECT_EQ(stringMember(documentMember(moved, "data"), "outcome"), "completed")
        << hungBystanderJson(moved);

    // Calculator is among the scene's bundles but not among its running applications, so this
    // starts something that was not there before.
    const Value launched =
        answered({"launch"}, R"({"op":"launch","application":{"bundle_id":"com.example.Calculator"}})");
    EXPECT_EQ(stringMember(documentMember(launched, "data"), "outcome"), "completed")
        << hungBystanderJson(launched);

    // The file has to exist before the request names it. The request names no application; txt is
    // the extension the scene gives Notes.
    const std::string text = directory.path("notes.txt");
    std::ofstream(text) << "Shopping list\n";
    const Value opened = answered({"open"}, R"({"op":"open","item":{"path":")" + text + R"("}})");
    EXPECT_EQ(stringMember(documentMember(opened, "data"), "outcome"), "unknown")
        << hungBystanderJson(opened);

    // Stopping comes last because every command above needs the running host; the exit status then
    // shows that it ended normally despite the hung application.
    EXPECT_EQ(host->stop(), Termination::exited(0)) << host->errors();
}

// A command that needs the hung application to answer reaches the agent as the host's time-out:
// its code, and the outcome that says a retry is safe and nothing was dispatched. (Its pixels
// alone need no answer from it, so a pixels inspection is not among them.)
TEST_F(HungBystanderEndToEndTest, EveryCommandAboutTheHungApplicationReachesTheClientAsARetrySafeTimeOut) {
    // Only the inspection is given this path, and it must not exist after either command: a
    // timed-out inspection leaves no file behind.
    const std::string shot = directory.path("viewer.png");
    const std::vector<std::vector<std::string>> commands = {
        {"windows", "4194306"},
        {"inspect", "4194306", "201", shot},
    };
    for (const auto& arguments : commands) {
        // Both passes run the same checks, and a failed EXPECT does not end the loop, so each
        // message starts with the command it belongs to.
        const std::string command = testing::PrintToString(arguments);
        const auto run = client(arguments);
        EXPECT_EQ(run.termination, Termination::exited(1)) << command << ": " << run.output << run.errors;
        const Value document = replyDocument(run);
        const Value& error = documentMember(document, "error");
        EXPECT_EQ(stringMember(error, "code"), "timeout") << command << ": " << run.output;
        EXPECT_EQ(stringMember(error, "message"),
                  "Operation timed out: Application PID 4194306 did not answer within 0.25s")
            << command << ": " << run.output;
        const Value& outcome = documentMember(error, "actionOutcome");
        EXPECT_EQ(documentMember(outcome, "retry_safe"), Value(true)) << command << ": " << run.output;
        EXPECT_EQ(documentMember(outcome, "mutation_dispatched"), Value(false)) << command << ": " << run.output;
        // The member must be absent altogether; present with the value false, it would still fail.
        EXPECT_EQ(error.find("operationMayHaveCompleted"), nullptr) << command << ": " << run.output;
        EXPECT_FALSE(pathExists(shot)) << command << ": a screenshot was written";
    }

    // Its menus are not read: the listing leaves it out for not answering, and says so, which a
    // refresh of the listing would not change.
    const auto menus = client({"menus"}, R"({"target":{"pid":4194306,"process_start_identity_decimal":"1"}})");
    EXPECT_EQ(menus.termination, Termination::exited(1)) << menus.output << menus.errors;
    const std::string message = stringMember(documentMember(replyDocument(menus), "error"), "message");
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // message begins with this text. The reason inside the parentheses is left open: only the
    // words before and after it are fixed.
    EXPECT_EQ(message.rfind("Application PID 4194306 is not answering the host, which left it out of the application "
                            "listing (",
                            0),
              0u)
        << message;
    EXPECT_TRUE(message.ends_with("), so its menus were not read. Nothing was sent: try again once it answers."))
        << message;
    EXPECT_EQ(host->stop(), Termination::exited(0)) << host->errors();
}

} // namespace
} // namespace zef::e2e

// The real client against the real demo host, for a clipboard write while another program writes
// the clipboard at each step of the host's write and its read-back: the write is told done only
// when its text was seen there, never refused once the clipboard changed, and a write that says it
// changed nothing left the clipboard without its text.

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "demo/e2e/SceneHostTesting.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;

std::string clipboardRivalScene(const std::string& operation, int call) {
    return R"({
      "displays": [{"id": 1, "bounds": [[0, 0], [1440, 900]], "visibleBounds": [[0, 25], [1440, 875]],
                    "backingScaleFactor": 2, "builtIn": true}],
      "permissions": {"accessibility": true, "screenRecording": true, "postEvents": true},
      "pasteboardAccessBehavior": 2,
      "pasteboards": {"Apple CFPasteboard general": {
        "items": [{"public.utf8-plain-text": "before"}],
        "externalWriter": {"operation": ")" + operation + R"(", "call": )" + std::to_string(call) +
           R"(, "text": "rival"}}},
      "apps": [{"pid": 4194305, "bundleIdentifier": "com.example.Notes", "name": "Notes", "frontmost": true,
                "windows": [{"id": 101, "name": "untitled", "title": "Untitled", "frame": [[120, 90], [720, 520]]}]}]
    })";
}

class ClipboardRivalWriterEndToEndTest : public SceneHostEndToEndTest {};

TEST_F(ClipboardRivalWriterEndToEndTest, AWriteBesideAnotherWriterSaysWhatTheClipboardHeld) {
    bool overtaken = false;
    for (const std::string operation : {"declare", "set", "changeCount"}) {
        for (int call = 1; call <= 3; ++call) {
            SCOPED_TRACE(operation + " call " + std::to_string(call));
            const std::string scene = directory.path("scene.json");
            std::ofstream(scene) << clipboardRivalScene(operation, call);
            start(scene);
            const auto written = run("clipboard", {}, R"({"op":"clipboard-write","text":"mine"})");
            const bool changed = documentMember(written.data(), "clipboard_changed") == Value(true);
            EXPECT_NE(written.word(), "refused") << written.output;
            EXPECT_TRUE(changed) << written.output;
            if (written.word() == "completed") {
                EXPECT_EQ(written.state(), "confirmed_change") << written.output;
            } else {
                overtaken = true;
                EXPECT_EQ(written.word(), "unknown") << written.output;
                EXPECT_EQ(stringMember(written.native(), "retry_safety"), "unsafe") << written.output;
            }
            EXPECT_EQ(host->stop(), platform::process::Termination::exited(0)) << host->errors();
            host.reset();
        }
    }
    EXPECT_TRUE(overtaken) << "no rival write ever came between the write and its read-back";
}

} // namespace
} // namespace zef::e2e

// The real client against the real host, on requests the host or the client cannot serve for a
// cause that is no internal of theirs: a clipboard that does not list what it holds, an
// application the desktop does not have, a pid no application can have. Each reply says what is
// wrong in words a user acts on, and names what helps.

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "demo/e2e/SceneHostTesting.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;

class UserWordsEndToEndTest : public SceneHostEndToEndTest {
protected:
    void startWithPasteboard(const std::string& pasteboard) {
        const std::string scene = directory.path("scene.json");
        std::ofstream(scene) << R"({
          "displays": [{"id": 1, "bounds": [[0, 0], [1440, 900]], "visibleBounds": [[0, 25], [1440, 875]],
                        "backingScaleFactor": 2, "builtIn": true}],
          "permissions": {"accessibility": true, "screenRecording": true, "postEvents": true},
          "pasteboardAccessBehavior": 2,
          "pasteboards": {"Apple CFPasteboard general": )" +
                                    pasteboard + R"(},
          "apps": [{"pid": 4194305, "bundleIdentifier": "com.example.Notes", "name": "Notes", "frontmost": true,
                    "windows": [{"id": 101, "name": "untitled", "title": "Untitled", "frame": [[120, 90], [720, 520]]}]}]
        })";
        start(scene);
    }
};

// A clipboard that names types but gives no items (another program writing it) is read again
// later; nothing about it asks the caller to correct the request.
TEST_F(UserWordsEndToEndTest, AClipboardThatDoesNotListItsItemsIsToBeReadAgainNotCorrected) {
    startWithPasteboard(R"({"items": [{"public.utf8-plain-text": "held"}], "itemsAnswer": "empty"})");
    for (const std::string format : {"text", "image", "files"}) {
        SCOPED_TRACE(format);
        const auto read = client({"clipboard"}, R"({"op":"clipboard-read","format":")" + format + R"("})");
        EXPECT_EQ(read.termination, platform::process::Termination::exited(1)) << read.output << read.errors;
        const Value reply = replyDocument(read);
        const Value& error = documentMember(reply, "error");
        EXPECT_EQ(stringMember(error, "code"), "notFound") << read.output;
        EXPECT_EQ(stringMember(error, "message"),
                  "The clipboard did not list the items it holds (another program may be writing it), so nothing "
                  "was read; read the clipboard again.")
            << read.output;
        const Value& outcome = documentMember(error, "actionOutcome");
        EXPECT_EQ(stringMember(outcome, "escalation"), "refresh_target") << read.output;
        EXPECT_EQ(stringMember(outcome, "retry_safety"), "safe") << read.output;
    }
}

// A launch of an application the desktop does not have names the ways to name one, never an
// option the client lacks.
TEST_F(UserWordsEndToEndTest, ALaunchOfAnApplicationTheDesktopLacksSaysHowToNameOne) {
    startWithPasteboard(R"({"items": []})");
    const SceneHostAnswer launched =
        run("launch", {}, R"({"op":"launch","application":{"bundle_id":"com.example.Nowhere"}})");
    EXPECT_EQ(launched.word(), "refused") << launched.output;
    EXPECT_EQ(launched.dispatch(), "none") << launched.output;
    EXPECT_EQ(stringMember(launched.native(), "refusal_reason"), "target_unavailable") << launched.output;
    const Value& error = documentMember(launched.data(), "error");
    EXPECT_EQ(stringMember(error, "message"), "Application 'com.example.Nowhere' not found") << launched.output;
    EXPECT_EQ(stringMember(error, "hint"),
              "Name an installed application exactly, by its bundle identifier or the path of its bundle; apps lists "
              "the running applications with theirs.")
        << launched.output;
    EXPECT_EQ(launched.output.find("launch options"), std::string::npos) << launched.output;
}

// A management target whose pid no application can have, or whose start identity apps never
// prints, is refused by the client naming the member and what it must be.
TEST_F(UserWordsEndToEndTest, AManagementTargetOutOfRangeNamesTheMemberAndWhatItMustBe) {
    startWithPasteboard(R"({"items": []})");
    const std::string listAgain = "List the running applications again (`apps`) and retry with the target it gives.";
    struct Case {
        std::string target;
        std::string message;
    };
    const Case cases[] = {
        {R"({"pid":0,"process_start_identity_decimal":"7"})",
         "The pid 0 names no application: a pid is a whole number from 1 to 2147483647, as apps prints it. " +
             listAgain},
        {R"({"pid":-4,"process_start_identity_decimal":"7"})",
         "The pid -4 names no application: a pid is a whole number from 1 to 2147483647, as apps prints it. " +
             listAgain},
        {R"({"pid":4194305,"process_start_identity_decimal":"0"})",
         "The process_start_identity_decimal \"0\" is not one apps prints: decimal digits from 1 to "
         "18446744073709551615, without a sign, a space or a leading zero. " +
             listAgain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const SceneHostAnswer answer = run("management", {}, R"({"op":"activate","target":)" + c.target + "}");
        EXPECT_EQ(answer.word(), "refused") << answer.output;
        EXPECT_EQ(stringMember(documentMember(answer.data(), "error"), "message"), c.message) << answer.output;
        EXPECT_EQ(answer.output.find("desktop inventory"), std::string::npos) << answer.output;
    }
}

} // namespace
} // namespace zef::e2e

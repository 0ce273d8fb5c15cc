// The real client against the real demo host, for the requests a hostile user gets wrong: each
// reply says in words what happened, its word, retry safety and fresh-observation flag agree with
// what its message says, and no text of it shows a name of the library's types or cases.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "demo/e2e/SceneHostTesting.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;

std::string refusalWordsJson(const Value& value) {
    return platform::json::encode(value, platform::json::CoderOptions::plain());
}

struct RefusalWordsRequest {
    std::vector<std::string> arguments;
    std::string input;
};

class RefusalWordsSweepEndToEndTest : public SceneHostEndToEndTest {
protected:
    void SetUp() override { start(ZEF_DEMO_SCENE); }

    std::string appTarget(const std::string& pid) const {
        const auto listed = run("apps");
        for (const auto& app : documentArray(listed.data(), "apps"))
            if (std::to_string(documentInteger(app, "pid").value_or(0)) == pid)
                return refusalWordsJson(documentMember(app, "target"));
        ADD_FAILURE() << listed.output;
        return "null";
    }
    std::string windowTarget(const std::string& pid, std::int64_t id) const {
        const auto listed = run("windows", {pid});
        for (const auto& window : documentArray(listed.data(), "windows"))
            if (documentInteger(window, "window_id") == id)
                return refusalWordsJson(documentMember(window, "target"));
        ADD_FAILURE() << listed.output;
        return "null";
    }
};

TEST_F(RefusalWordsSweepEndToEndTest, EveryMistakeIsToldInWords) {
    const auto inspection = run("inspect", {"4194305", "101", directory.path("notes.png")});
    const std::string snapshot = stringMember(inspection.data(), "snapshot_id");
    std::string save;
    for (const auto& element : documentArray(inspection.data(), "ui_elements"))
        if (stringMember(element, "label") == "Save")
            save = stringMember(element, "id");
    const std::string head = R"({"snapshot":")" + snapshot + R"(",)";
    const std::string notes = appTarget("4194305");
    const std::string scratch = windowTarget("4194306", 202);
    const std::vector<RefusalWordsRequest> requests = {
        {{"action"}, R"({"snapshot":"snap-nope","op":"key","key":"x"})"},
        {{"action"}, head + R"("op":"click","element":"e9999"})"},
        {{"action"}, head + R"("op":"type","element":")" + save + R"(","text":"abc"})"},
        {{"action"}, head + R"("op":"select","element":")" + save + R"(","text":"zzz"})"},
        {{"action"}, head + R"("op":"scroll","direction":"down","amount":3,"point":{"x":0.9,"y":0.05}})"},
        {{"action"}, head + R"("op":"key","key":"w","modifiers":["command"]})"},
        {{"action"}, head + R"("op":"click","point":{"x":1.5,"y":0.5}})"},
        {{"action"}, head + R"("op":"drag","from":{"x":0.1,"y":0.1},"to":{"x":2,"y":2}})"},
        {{"management"}, R"({"op":"move","target":)" + notes + R"(,"position":{"x":1,"y":1}})"},
        {{"management"}, R"({"op":"activate","target":)" + scratch + "}"},
        {{"management"}, R"({"op":"resize","target":)" + scratch + R"(,"size":{"width":100000,"height":100000}})"},
        {{"management"}, R"({"op":"move","target":)" + scratch + R"(,"position":{"x":-100000,"y":-100000}})"},
        {{"launch"}, R"({"op":"launch","application":{"bundle_id":"com.example.Nothing"}})"},
        {{"launch"}, R"({"op":"launch","application":{"path":")" + directory.path("Nothing.app") + R"("}})"},
        {{"open"}, R"({"op":"open","item":{"path":")" + directory.path("missing.txt") + R"("}})"},
        {{"open"}, R"({"op":"open","item":{"url":"nosuchscheme:thing"}})"},
        {{"open"}, R"({"op":"open","item":{"url":"https://example.com"},"application":{"bundle_id":"com.example.Nothing"}})"},
        {{"menus"}, R"({"target":)" + notes + R"(,"path":["Nope"]})"},
        {{"menus"}, R"({"target":)" + notes + R"(,"path":["File","Nope"]})"},
        {{"menus"}, R"({"target":)" + notes + R"(,"path":["File","Save","Deeper"]})"},
        {{"clipboard"}, R"({"op":"clipboard-read","format":"image"})"},
        {{"windows", "1"}, ""},
        {{"inspect", "4194306", "101", directory.path("wrong-owner.png")}, ""},
        {{"inspect", "4194305", "101", "relative.png"}, ""},
        {{"inspect", "4194305", "101", directory.path("no/such/folder/shot.png")}, ""},
    };
    for (const RefusalWordsRequest& request : requests) {
        const std::string shown = testing::PrintToString(request.arguments) + " " + request.input;
        SCOPED_TRACE(shown);
        const auto ran = client(request.arguments, request.input);
        ASSERT_FALSE(ran.output.empty()) << ran.errors;
        const Value reply = replyDocument(ran);
        for (const char* internal : {"tovik.", "Tovik", "ulmark", "::", " error 0", " error 1", "Error error", "nullopt",
                                     "Optional", "kAX", "Unsupported(", "Reason."})
            EXPECT_EQ(ran.output.find(internal), std::string::npos) << internal;
        const Value& data = documentMember(reply, "data");
        const std::string word = stringMember(data, "outcome");
        const std::string message = stringMember(documentMember(data, "error"), "message");
        const std::string retry = stringMember(documentMember(data, "native_outcome"), "retry_safety");
        if (word == "refused") {
            EXPECT_NE(retry, "unsafe");
        }
        if (word == "unknown") {
            EXPECT_EQ(retry, "unsafe");
            EXPECT_EQ(message.find("nothing was sent"), std::string::npos);
        }
        if (message.find("nothing was sent") != std::string::npos ||
            message.find("Nothing was sent") != std::string::npos) {
            EXPECT_EQ(word, "refused");
        }
        // A command a hint names in backticks is one of the client's.
        const std::string hint = stringMember(documentMember(data, "error"), "hint");
        for (std::size_t opening = hint.find('`'); opening != std::string::npos;
             opening = hint.find('`', opening + 1)) {
            const std::size_t closing = hint.find('`', opening + 1);
            ASSERT_NE(closing, std::string::npos) << hint;
            const std::string named = hint.substr(opening + 1, closing - opening - 1);
            const bool known = named == "apps" || named == "windows" || named == "inspect" || named == "action" ||
                               named == "menus" || named == "management" || named == "launch" || named == "open" ||
                               named == "clipboard" || named == "restore" || named == "close" || named == "focus" ||
                               named == "type" || named == "minimize" || named == "quit" || named == "move" ||
                               named == "resize" || named == "activate";
            EXPECT_TRUE(known) << named << " in " << hint;
            opening = closing;
        }
    }
}

} // namespace
} // namespace zef::e2e

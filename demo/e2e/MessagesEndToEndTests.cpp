// What the real client and host tell a user who made a mistake or met a host that cannot serve:
// each message names what the user has (the socket, the member, the rule, the file) and what to
// do, in the words of the client's own commands, and says whether anything may have changed.

#include <signal.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/ScopeExit.hpp"
#include "demo/e2e/EndToEndTesting.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;
using platform::process::Termination;

const std::string kMessageStdin = " request read from standard input ";

class MessagesEndToEndTest : public EndToEndTest {
protected:
    void startHost() {
        host = std::make_unique<DemoHost>(ZEF_DEMO_SCENE, socket(), ZEF_CLIENT_IDENTIFIER);
        ASSERT_TRUE(host->awaitLine("ready")) << testing::PrintToString(host->lines()) << host->errors();
    }
    void TearDown() override {
        if (host) {
            EXPECT_EQ(host->stop(), Termination::exited(0)) << host->errors();
        }
    }

    std::unique_ptr<DemoHost> host;
};

// The snapshot a change was made on cannot drive another: the refusal sends the agent to the
// inspect that makes a new one, once, with one full stop.
TEST_F(MessagesEndToEndTest, ASnapshotThatDroveAChangeIsRefusedNamingTheInspectThatMakesANewOne) {
    startHost();
    const Value inspected = answered({"inspect", "4194305", "101", directory.path("notes.png")});
    const Value& data = documentMember(inspected, "data");
    const std::string snapshot = stringMember(data, "snapshot_id");
    std::string save;
    for (const auto& element : documentArray(data, "ui_elements"))
        if (save.empty() && stringMember(element, "label") == "Save")
            save = stringMember(element, "id");
    ASSERT_FALSE(save.empty()) << stringMember(data, "snapshot_id");
    const std::string click =
        R"({"op":"click","snapshot":")" + snapshot + R"(","element":")" + save + R"("})";
    const Value first = answered({"action"}, click);
    ASSERT_EQ(stringMember(documentMember(first, "data"), "outcome"), "unknown");

    const Value again = answered({"action"}, click);
    const Value& reply = documentMember(again, "data");
    EXPECT_EQ(stringMember(reply, "outcome"), "refused");
    const Value& error = documentMember(reply, "error");
    EXPECT_EQ(
        stringMember(error, "message"),
        "Snapshot is stale: Snapshot '" + snapshot +
            "' already drove a mutation whose result requires a fresh observation. Inspect the window again "
            "with desktop_inspect for a fresh snapshot.");
}

// Refusals of the request itself: each names the member or the rule the request broke and, for a
// size, the request's own; a snapshot ID of any other form is refused by the client before the
// host is asked anything.
TEST_F(MessagesEndToEndTest, ARefusedRequestIsToldTheRuleItBrokeAndTheValuesItMayTake) {
    startHost();
    struct Case {
        std::vector<std::string> arguments;
        std::string input;
        int status;          // the client's exit status
        std::string outcome; // the reply's outcome word, for a refusal in a reply
        std::string message;
    };
    const std::string seventyThousand(70000, 'a');
    const std::string largeMenus =
        R"({"target":{"pid":4194305,"process_start_identity_decimal":"1"})" + std::string(4096, ' ') + "}";
    const Case cases[] = {
        {{"clipboard"},
         R"({"op":"clipboard-write"})",
         0,
         "refused",
         R"(A clipboard-write needs "text" (at most 8192 UTF-16 code units), or "format":"image" with "image" )"
         R"((the image file's bytes as Base64).)"},
        {{"clipboard"},
         R"({"op":"clipboard-write","text":")" + seventyThousand + R"("})",
         0,
         "refused",
         "Clipboard text must contain at most 8192 UTF-16 code units; this text has 70000."},
        {{"menus"},
         largeMenus,
         1,
         "",
         "The menus request exceeds 4 KiB (4096 bytes): it holds one application target from desktop_apps "
         "and "
         "at most a title path."},
        {{"clipboard"},
         R"({"op":"clipboard-read","format":"pdf"})",
         1,
         "",
         "The clipboard" + kMessageStdin +
             R"(holds a value it cannot take at "format": it must be one of "text", "image" or "files".)"},
        {{"action"},
         R"({"op":"tap","snapshot":"ps1_0123456789abcdef0123456789abcdef"})",
         1,
         "",
         "The action" + kMessageStdin +
             R"(holds a value it cannot take at "op": it must be one of "click", "type", "key", "insert", )"
             R"("select", "scroll" or "drag".)"},
        {{"action"},
         R"({"op":"click","snapshot":"ps1","point":{"x":"left","y":0.5}})",
         1,
         "",
         "The action" + kMessageStdin +
             R"(has a value of the wrong kind at "point.x": it must be a number at least 0 and less than 1 (a )"
             R"(fraction of the screenshot's width).)"},
        {{"action"},
         "",
         1,
         "",
         "The action" + kMessageStdin + "is empty: give the request as one JSON object."},
        {{"action"},
         R"({"op":"click","snapshot":"snap-1","element":"e1"})",
         0,
         "refused",
         R"(The request's snapshot "snap-1" is no snapshot ID. Use a snapshot ID returned by desktop_inspect )"
         R"((its snapshot_id: ps1_ and 32 lowercase hexadecimal digits).)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 80));
        const auto run = client(c.arguments, c.input);
        ASSERT_EQ(run.termination, Termination::exited(c.status)) << run.output << run.errors;
        const Value document = replyDocument(run);
        if (c.status == 1) {
            const Value& error = documentMember(document, "error");
            EXPECT_EQ(stringMember(error, "code"), "DESKTOP_ERROR") << run.output;
            EXPECT_EQ(stringMember(error, "message"), c.message) << run.output;
            continue;
        }
        const Value& data = documentMember(document, "data");
        EXPECT_EQ(stringMember(data, "outcome"), c.outcome) << run.output;
        EXPECT_EQ(stringMember(documentMember(data, "error"), "message"), c.message) << run.output;
    }
}

// A host that takes connections and never answers them (here one that is stopped): the client
// names its socket, its silence and that nothing of the command was sent, for a read and for a
// change alike, and the host serves again once it runs. The handshake's own time of 5 s passes in
// real time; nothing the stopped host does can answer sooner or later.
TEST_F(MessagesEndToEndTest, AHostThatNeverAnswersIsNamedByItsSocketAndNothingWasSent) {
    startHost();
    const std::int32_t pid = host->processIdentifier();
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    const platform::ScopeExit resume([pid] { (void)::kill(pid, SIGCONT); });
    const std::string move =
        R"({"op":"move","target":{"pid":4194306,"process_start_identity_decimal":"1","window_id":201,)"
        R"("bounds":{"x":0,"y":0,"width":10,"height":10},"is_minimized":false},"position":{"x":5,"y":5}})";
    struct Case {
        std::vector<std::string> arguments;
        std::string input;
        std::shared_ptr<platform::process::Child> child;
    };
    std::vector<Case> cases = {{{"apps"}, "", nullptr}, {{"management"}, move, nullptr}};
    // Both wait for the same silence at once.
    for (Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin(), socket());
        c.child = endToEndRunner().launch(
            platform::process::LaunchRequest{ZEF_DESKTOP_CLIENT, std::move(arguments), true, true, true});
        if (!c.input.empty())
            c.child->writeStandardInput(platform::bytesOf(c.input));
        c.child->closeStandardInput();
    }
    for (const Case& c : cases) {
        const std::string& command = c.arguments.front();
        SCOPED_TRACE(command);
        ProgramRun run;
        run.termination = c.child->waitUntilExit(endToEndGuard());
        run.output = platform::stringOf(c.child->standardOutput());
        run.errors = platform::stringOf(c.child->standardError());
        ASSERT_EQ(run.termination, Termination::exited(1)) << run.output << run.errors;
        const Value document = replyDocument(run);
        const Value& error = documentMember(document, "error");
        EXPECT_EQ(stringMember(error, "code"), "timeout") << run.output;
        EXPECT_EQ(stringMember(error, "message"),
                  "Bridge host at " + socket() + " did not answer the handshake within 5 s")
            << run.output;
        EXPECT_EQ(
            stringMember(error, "details"),
            "The host at " + socket() +
                " gave no answer (poll: ETIMEDOUT): it is stuck, or too busy to "
                "answer. Nothing of the " +
                command +
                " command was sent, so nothing changed; running it again is safe once the host answers (a "
                "host that stays silent has to be restarted).")
            << run.output;
        EXPECT_EQ(error.find("operationMayHaveCompleted"), nullptr) << run.output;
    }
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    EXPECT_EQ(documentMember(answered({"apps"}), "success"), Value(true));
}

// A scene the host cannot use ends its start with the loader's account: the file by its path, and
// for text that is no JSON where it broke.
TEST_F(MessagesEndToEndTest, ASceneThatCannotBeUsedIsNamedByItsPathAndWhereItBroke) {
    const std::string missing = directory.path("missing.json");
    const std::string broken = directory.path("broken.json");
    std::ofstream(broken) << "{\"apps\": [\n  {\"name\": \"Notes\",\n";
    const std::string foreign = directory.path("foreign.json");
    std::ofstream(foreign) << R"({"apps": [{"name": "Notes", "colour": "blue"}]})";
    const std::pair<std::string, std::string> cases[] = {
        {missing, "The scene " + missing + " cannot be read: No such file or directory (ENOENT)."},
        {broken,
         "The scene " + broken +
             " is not valid JSON: parse error at line 3, column 1: syntax error while parsing object key - "
             "unexpected end of input; expected string literal."},
        {foreign, "The scene " + foreign + R"( cannot be used at "apps[0].colour": Unknown key "colour".)"},
    };
    for (const auto& [scene, account] : cases) {
        SCOPED_TRACE(scene);
        DemoHost refused(scene, socket(), ZEF_CLIENT_IDENTIFIER);
        EXPECT_EQ(refused.awaitExit(), Termination::exited(1)) << refused.errors();
        const auto lines = refused.lines();
        ASSERT_FALSE(lines.empty()) << refused.errors();
        EXPECT_EQ(lines.back(), account) << testing::PrintToString(lines);
        EXPECT_FALSE(pathExists(socket()));
    }
}

} // namespace
} // namespace zef::e2e

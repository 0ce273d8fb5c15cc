// The real client against the real demo host, for an application that quits and starts again in
// the middle of a change, at each read of the change's way: whatever went out, the reply's word,
// its dispatch state, its retry safety and its message say the same thing.

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "demo/e2e/RelaunchingFormScene.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;

struct RelaunchMidRequestRow {
    std::string kind;
    std::string element;
    std::string attribute;
};

class RelaunchMidRequestEndToEndTest : public SceneHostEndToEndTest {
protected:
    // The process start identity Form runs with now.
    std::string formGeneration() const {
        const auto listed = run("apps");
        for (const auto& app : documentArray(listed.data(), "apps"))
            if (documentInteger(app, "pid") == 4194305)
                return stringMember(documentMember(app, "target"), "process_start_identity_decimal");
        return {};
    }
    std::string formTarget() const {
        const auto listed = run("windows", {"4194305"});
        for (const auto& window : documentArray(listed.data(), "windows"))
            if (documentInteger(window, "window_id") == 101)
                return platform::json::encode(documentMember(window, "target"), platform::json::CoderOptions::plain());
        return {};
    }
    // The change of `kind`, or nothing when its target could not be had (the relaunch came during
    // the inspection or the listing).
    std::optional<SceneHostAnswer> change(const std::string& kind) {
        if (kind == "move" || kind == "minimize") {
            const std::string target = formTarget();
            if (target.empty())
                return std::nullopt;
            const std::string extra = kind == "move" ? R"(,"position":{"x":300,"y":260})" : "";
            return run("management", {}, R"({"op":")" + kind + R"(","target":)" + target + extra + "}");
        }
        const auto inspected =
            client({"inspect", "4194305", "101", directory.path("form-" + std::to_string(++shots) + ".png")});
        if (inspected.termination != platform::process::Termination::exited(0))
            return std::nullopt;
        const Value inspection = documentMember(replyDocument(inspected), "data");
        std::string field;
        for (const auto& element : documentArray(inspection, "ui_elements"))
            if (stringMember(element, "label") == "Name")
                field = stringMember(element, "id");
        const std::string head = R"({"snapshot":")" + stringMember(inspection, "snapshot_id") + R"(",)";
        if (kind == "key")
            return run("action", {}, head + R"("op":"key","key":"x"})");
        if (kind == "select-all key")
            return run("action", {}, head + R"("op":"key","key":"a","modifiers":["command"]})");
        if (kind == "type")
            return run("action", {}, head + R"("op":"type","element":")" + field + R"(","text":"abc"})");
        return run("action", {}, head + R"("op":"select","element":")" + field + R"(","text":"world"})");
    }

    int shots = 0;
};

// Each kind of change with the relaunch after each of its first reads of the attribute its way
// reads: refused exactly when nothing went out (safe to retry), unknown and unsafe with no words
// that say nothing went out once something may have, completed only when its effect was seen.
TEST_F(RelaunchMidRequestEndToEndTest, TheWordsOfAChangeInterruptedByARelaunchAgree) {
    const std::vector<RelaunchMidRequestRow> rows = {
        {"key", "field", "AXRole"},
        {"select-all key", "field", "AXSelectedTextRange"},
        {"type", "field", "AXValue"},
        {"select", "field", "AXSelectedTextRange"},
        {"move", "form", "AXPosition"},
        {"minimize", "form", "AXMinimized"},
    };
    for (const RelaunchMidRequestRow& row : rows) {
        bool interrupted = false;
        for (int read = 1; read <= 4; ++read) {
            SCOPED_TRACE(row.kind + ", relaunch after read " + std::to_string(read) + " of " + row.attribute);
            const std::string scene = directory.path("scene.json");
            std::ofstream(scene) << relaunchingFormScene(row.element, row.attribute, read);
            start(scene);
            const std::string generation = formGeneration();
            const auto answer = change(row.kind);
            if (answer && formGeneration() != generation) {
                interrupted = true;
                const std::string retry = stringMember(answer->native(), "retry_safety");
                const std::string message = stringMember(documentMember(answer->data(), "error"), "message");
                const bool nothingSent = answer->dispatch() == "none";
                EXPECT_EQ(answer->word() == "refused", nothingSent && answer->state() != "confirmed_no_change")
                    << answer->output;
                if (answer->word() == "refused") {
                    EXPECT_EQ(retry, "safe") << answer->output;
                }
                if (answer->word() == "unknown") {
                    EXPECT_EQ(retry, "unsafe") << answer->output;
                    for (const char* denial : {"nothing was sent", "Snapshot is stale", "not executed", "not dispatched"})
                        EXPECT_EQ(message.find(denial), std::string::npos) << answer->output;
                }
                if (answer->word() == "completed") {
                    EXPECT_TRUE(answer->state() == "confirmed_change" || answer->state() == "confirmed_no_change")
                        << answer->output;
                }
                for (const char* internal : {"tovik.", "Tovik", "::", " error 0", "Error error"})
                    EXPECT_EQ(answer->output.find(internal), std::string::npos) << internal << ": " << answer->output;
            }
            EXPECT_EQ(host->stop(), platform::process::Termination::exited(0)) << host->errors();
            host.reset();
        }
        EXPECT_TRUE(interrupted) << row.kind << ": no relaunch ever came in the middle of it";
    }
}

} // namespace
} // namespace zef::e2e

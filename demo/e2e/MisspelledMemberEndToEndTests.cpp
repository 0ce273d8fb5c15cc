// A request with a misspelled member, as a new user writes it, against the real host: refused
// naming the member before anything is sent, so the desktop shows nothing of the change, where the
// request without the member would have done something else than was asked (typed "s" where Save
// was pressed, pressed with the left button where the right was asked, read the text where files
// were asked).

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "demo/e2e/SceneHostTesting.hpp"

namespace zef::e2e {
namespace {

using platform::json::Value;
using platform::process::Termination;

class MisspelledMemberEndToEndTest : public SceneHostEndToEndTest {
protected:
    void SetUp() override { start(ZEF_DEMO_SCENE); }

    // The reply of a run that must exit 0.
    Value answeredWith(std::vector<std::string> arguments, const std::string& input = {}) const {
        const std::string command = arguments.front();
        arguments.erase(arguments.begin());
        return run(command, std::move(arguments), input).reply;
    }
    // The message of a run that must fail (exit 1) before anything is asked of the host.
    std::string failedWith(const std::string& command, const std::string& input) const {
        const auto run = client({command}, input);
        EXPECT_EQ(run.termination, Termination::exited(1)) << run.output << run.errors;
        const Value reply = replyDocument(run);
        EXPECT_EQ(documentMember(reply, "success"), Value(false)) << run.output;
        return stringMember(documentMember(reply, "error"), "message");
    }

    // Notes' window as an inspection shows it now: its snapshot and its elements.
    Value inspectNotes() {
        return answeredWith(
            {"inspect", "4194305", "101", directory.path("notes-" + std::to_string(++shots) + ".png")});
    }
    static const Value* misspelledElement(const Value& inspection, const std::string& text) {
        for (const auto& element : documentArray(documentMember(inspection, "data"), "ui_elements"))
            if (stringMember(element, "label") == text || stringMember(element, "value") == text)
                return &element;
        return nullptr;
    }
    // The names of the applications `apps` lists now.
    std::vector<std::string> listedApplications() const {
        std::vector<std::string> names;
        const Value listing = answeredWith({"apps"});
        for (const auto& app : documentArray(documentMember(listing, "data"), "apps"))
            names.push_back(stringMember(app, "name"));
        return names;
    }
    // Viewer's Scratch window as `windows` lists it now.
    Value scratch() const {
        const Value listing = answeredWith({"windows", "4194306"});
        for (const auto& window : documentArray(documentMember(listing, "data"), "windows"))
            if (documentInteger(window, "window_id") == 202)
                return window;
        return Value();
    }

    int shots = 0;
};

TEST_F(MisspelledMemberEndToEndTest, EachIsRefusedNamingItAndTheDesktopShowsNothingOfTheChange) {
    const Value before = inspectNotes();
    const std::string snapshot = stringMember(documentMember(before, "data"), "snapshot_id");
    const Value* save = misspelledElement(before, "Save");
    ASSERT_NE(save, nullptr) << platform::json::encode(before, platform::json::CoderOptions::plain());
    ASSERT_NE(misspelledElement(before, "Hello world"), nullptr);
    const std::string saveID = stringMember(*save, "id");
    const Value scratchBefore = scratch();
    ASSERT_NE(scratchBefore.find("target"), nullptr);
    const std::string scratchTarget = platform::json::encode(documentMember(scratchBefore, "target"),
                                                             platform::json::CoderOptions::plain());

    EXPECT_EQ(
        failedWith("action",
                   R"({"op":"key","snapshot":")" + snapshot + R"(","key":"s","modifers":["command"]})"),
        "The action request read from standard input holds a member it cannot take at \"modifers\": a key "
        "action takes \"op\", \"snapshot\", \"key\" and \"modifiers\".");
    EXPECT_EQ(failedWith("action", R"({"op":"click","snapshot":")" + snapshot + R"(","element":")" + saveID +
                                       R"(","knd":"right"})"),
              "The action request read from standard input holds a member it cannot take at \"knd\": a click "
              "action takes \"op\", \"snapshot\", \"element\", \"point\" and \"kind\".");
    EXPECT_EQ(failedWith("clipboard", R"({"op":"clipboard-read","fromat":"files"})"),
              "The clipboard request read from standard input holds a member it cannot take at \"fromat\": a "
              "clipboard-read takes \"op\" and \"format\".");
    EXPECT_EQ(
        failedWith("management",
                   R"({"op":"move","target":)" + scratchTarget + R"(,"positon":{"x":200,"y":150}})"),
        "The management request read from standard input holds a member it cannot take at \"positon\": a "
        "move request takes \"op\", \"target\" and \"position\".");
    // launch refuses it in its reply, as every request of another shape.
    const Value launched = answeredWith(
        {"launch"},
        R"({"op":"launch","application":{"bundle_id":"com.example.Calculator"},"activates":false})");
    const Value& data = documentMember(launched, "data");
    EXPECT_EQ(stringMember(data, "outcome"), "refused");
    EXPECT_EQ(stringMember(documentMember(data, "error"), "message"),
              "The launch request read from standard input holds a member it cannot take at \"activates\": a "
              "launch request takes \"op\" and \"application\".");

    // Nothing was typed, nothing pressed, nothing moved, nothing started.
    const Value after = inspectNotes();
    EXPECT_NE(misspelledElement(after, "Hello world"), nullptr);
    EXPECT_EQ(misspelledElement(after, "Hello worlds"), nullptr);
    EXPECT_EQ(misspelledElement(after, "Saved"), nullptr);
    EXPECT_EQ(documentMember(scratch(), "bounds"), documentMember(scratchBefore, "bounds"));
    const std::vector<std::string> applications = listedApplications();
    EXPECT_EQ(std::find(applications.begin(), applications.end(), "Calculator"), applications.end())
        << testing::PrintToString(applications);

    // The same request spelled right does what it asks, on the same snapshot: the press is sent
    // (a press nothing confirms is told unknown), and Notes shows it.
    const Value pressed = answeredWith({"action"}, R"({"op":"click","snapshot":")" + snapshot +
                                                       R"(","element":")" + saveID + R"("})");
    const Value& pressOutcome = documentMember(documentMember(pressed, "data"), "native_outcome");
    EXPECT_EQ(stringMember(pressOutcome, "dispatch_state"), "dispatched")
        << platform::json::encode(pressed, platform::json::CoderOptions::plain());
    EXPECT_NE(misspelledElement(inspectNotes(), "Saved"), nullptr);
}

} // namespace
} // namespace zef::e2e

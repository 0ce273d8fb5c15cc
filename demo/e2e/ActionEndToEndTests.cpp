// The real client's action command against the real demo host: each case starts its own host,
// inspects the window it acts in, acts on that snapshot and inspects again to see the effect.

#include <cstdint>
#include <functional>
#include <optional>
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

// The ids are text because they go to the client as command-line arguments. The receipt checks
// below compare the same process and window as the integers 4194305 and 101, so both forms must
// change together.
const std::string kActionNotesProcess = "4194305";
const std::string kActionNotesWindow = "101";
const std::string kActionViewerProcess = "4194306";
const std::string kActionViewerWindow = "201";

// Values are compared as encoded text, so a mismatch prints readable JSON. An expected literal
// must therefore list its members in the order the encoder writes them.
std::string actionJson(const Value& value) {
    return platform::json::encode(value, platform::json::CoderOptions::plain());
}

// One `inspect` in accessibility mode: its reply and the snapshot it made.
struct ActionInspection {
    // The accessors below hand out references and pointers into this value, so an inspection has
    // to outlive every element taken from it.
    Value document;
    std::string output;

    const Value& data() const { return documentMember(document, "data"); }
    std::string snapshot() const { return stringMember(data(), "snapshot_id"); }
    const Value::Array& elements() const { return documentArray(data(), "ui_elements"); }

    // The first element the predicate accepts, or none.
    const Value* element(const std::function<bool(const Value&)>& accepts) const {
        // The elements are tried in the order the reply lists them, so when several match, the
        // earliest one wins.
        for (const auto& candidate : elements())
            if (accepts(candidate))
                return &candidate;
        return nullptr;
    }
    // The first element showing `text` as its label or its value.
    const Value* labelled(const std::string& text) const {
        // Both comparisons take the whole string: looking for "Save" does not find an element that
        // reads "Saved". The click test relies on that to tell the two states apart.
        return element([&](const Value& e) {
            return stringMember(e, "label") == text || stringMember(e, "value") == text;
        });
    }
    // A null element gives an empty id, so a lookup can be passed straight in and the test asserts
    // once on the id before building a request from it.
    std::string idOf(const Value* e) const { return e != nullptr ? stringMember(*e, "id") : std::string(); }
};

// One `action` run that ended with exit status 0 and printed one reply.
struct ActionAnswer {
    Value reply;
    std::string output;

    const Value& data() const { return documentMember(reply, "data"); }
    std::string outcome() const { return stringMember(data(), "outcome"); }
    const Value& requiresFreshObservation() const {
        return documentMember(data(), "requires_fresh_observation");
    }
    // Only the presence of the member counts here; what it holds is left to the tests that care.
    bool hasNativeOutcome() const { return data().find("native_outcome") != nullptr; }
};

// The reply's outcome word, its fresh-observation flag and, when `native` is given, whether the
// host's outcome is carried.
void expectActionOutcome(const ActionAnswer& answer, const std::string& outcome, bool fresh,
                         std::optional<bool> native = std::nullopt) {
    EXPECT_EQ(answer.outcome(), outcome) << answer.output;
    EXPECT_EQ(answer.requiresFreshObservation(), Value(fresh)) << answer.output;
    // The optional has three states: none skips the check, true demands the host's outcome, and
    // false demands that it is absent, as for a refused action.
    if (native) {
        EXPECT_EQ(answer.hasNativeOutcome(), *native) << answer.output;
    }
}

class ActionEndToEndTest : public EndToEndTest {
protected:
    void SetUp() override {
        host.emplace(ZEF_DEMO_SCENE, socket(), ZEF_CLIENT_IDENTIFIER);
        // No client may run before the host prints this line. A fatal failure here makes
        // GoogleTest skip the test body, but TearDown still runs.
        ASSERT_TRUE(host->awaitLine("ready")) << testing::PrintToString(host->lines()) << host->errors();
    }
    void TearDown() override {
        // The host is absent only when its construction in SetUp did not complete. Otherwise every
        // test also checks that its host ends with status 0 after what was done to it.
        if (host) {
            EXPECT_EQ(host->stop(), Termination::exited(0)) << host->errors();
        }
    }

    ActionInspection inspect(const std::string& process, const std::string& window) {
        // The counter is raised before use, so the inspections of one test write shot-1.png,
        // shot-2.png and so on, and none writes over an earlier picture.
        const auto run =
            client({"inspect", process, window, directory.path("shot-" + std::to_string(++shots) + ".png")});
        // These checks are EXPECT and not ASSERT because a fatal assertion returns without a
        // value, which a function returning an inspection cannot do. The caller goes on after a
        // failure here.
        EXPECT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;
        ActionInspection inspection{replyDocument(run), run.output};
        // Every request built from an inspection quotes this id, so a missing one is reported
        // here, before it shows up as a confusing refusal.
        EXPECT_FALSE(inspection.snapshot().empty()) << run.output;
        return inspection;
    }
    ActionInspection inspectNotes() { return inspect(kActionNotesProcess, kActionNotesWindow); }

    // One `action` run with `request` on its standard input, answered with exit status 0.
    ActionAnswer act(const std::string& request) const {
        const auto run = client({"action"}, request);
        EXPECT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;
        // A run that printed nothing yields a default Value, so empty text is never handed to the
        // parser; the raw output is kept beside the reply for failure messages.
        return ActionAnswer{run.output.empty() ? Value() : replyDocument(run), run.output};
    }

    // The start identity `apps` prints for the application named `name`.
    std::string startIdentityOf(const std::string& name) const {
        const auto run = client({"apps"});
        EXPECT_EQ(run.termination, Termination::exited(0)) << run.output << run.errors;
        // The reply needs a name of its own: the loop walks references into it, which would dangle
        // if it were a temporary inside the loop header.
        const Value document = replyDocument(run);
        for (const auto& application : documentArray(documentMember(document, "data"), "apps"))
            if (stringMember(application, "name") == name)
                return stringMember(application, "process_start_identity_decimal");
        // An application that is not listed fails the test at this point, and the empty string
        // returned keeps the caller running.
        ADD_FAILURE() << "apps listed no " << name << ": " << run.output;
        return {};
    }

    // Optional so that SetUp can start it and assert on its readiness. As a member of the derived
    // class it is destroyed before anything the base fixture owns.
    std::optional<DemoHost> host;
    int shots = 0;
};

TEST_F(ActionEndToEndTest, AClickOnSaveByElementIdPressesItOnceAndItsSnapshotCannotDriveASecond) {
    const std::string startIdentity = startIdentityOf("Notes");
    const auto before = inspectNotes();
    const std::string save = before.idOf(before.labelled("Save"));
    ASSERT_FALSE(save.empty()) << before.output;
    // "Saved" must be absent at first, or finding it after the click would prove nothing.
    ASSERT_EQ(before.labelled("Saved"), nullptr) << before.output;
    // The ids are pasted into the JSON as they are, without escaping. The finished request is kept
    // because the second attempt has to send exactly the same one.
    const std::string request =
        R"({"op":"click","snapshot":")" + before.snapshot() + R"(","element":")" + save + R"("})";

    // Pressed, but nothing proves the press did what it does: its effect is not known done.
    const auto run = act(request);
    expectActionOutcome(run, "unknown", true, true);
    // The receipt stands beside "data" at the top of the reply, not inside it.
    const Value& receipt = documentMember(run.reply, "target_receipt");
    EXPECT_EQ(documentInteger(receipt, "pid"), 4194305) << run.output;
    EXPECT_EQ(documentInteger(receipt, "window_id"), 101) << run.output;
    // Checked on its own because two empty strings would satisfy the comparison that follows.
    EXPECT_FALSE(startIdentity.empty());
    EXPECT_EQ(stringMember(receipt, "process_start_identity_decimal"), startIdentity) << run.output;

    const auto after = inspectNotes();
    EXPECT_NE(after.labelled("Saved"), nullptr) << after.output;

    // The snapshot already drove a mutation: the host refuses a second one on it, and nothing is
    // pressed again.
    const auto again = act(request);
    // The refusal carries no native outcome but still asks for a fresh observation, unlike the
    // refusal over modifiers further down, which expects that flag to be false.
    expectActionOutcome(again, "refused", true, false);
    const Value& error = documentMember(again.data(), "error");
    EXPECT_EQ(stringMember(error, "code"), "invalidRequest") << again.output;
    EXPECT_NE(stringMember(error, "message").find("already drove a mutation"), std::string::npos)
        << again.output;
    const auto last = inspectNotes();
    EXPECT_NE(last.labelled("Saved"), nullptr) << last.output;
    // The whole element lists are compared, not just the label, so any other change a second press
    // made to them would show too. This relies on two inspections of an unchanged window listing
    // equal elements.
    EXPECT_EQ(actionJson(Value(last.elements())), actionJson(Value(after.elements())))
        << "the refused click changed the window";
}

// Role and value must both match, and the value exactly. The same call thus finds the field before
// an edit and gives null for the old reading once the edit has taken effect.
const Value* actionGreetingField(const ActionInspection& inspection, const std::string& reading) {
    return inspection.element([&](const Value& e) {
        return stringMember(e, "role") == "textField" && stringMember(e, "value") == reading;
    });
}

TEST_F(ActionEndToEndTest, SelectingAWordOfTheGreetingReportsTheMatchedAndSelectedRanges) {
    const auto inspection = inspectNotes();
    const std::string greeting = inspection.idOf(actionGreetingField(inspection, "Hello world"));
    ASSERT_FALSE(greeting.empty()) << inspection.output;

    const auto run = act(R"({"op":"select","snapshot":")" + inspection.snapshot() + R"(","element":")" +
                         greeting + R"(","text":"world","selection":"text"})");
    EXPECT_EQ(run.outcome(), "completed") << run.output;
    const Value& selection = documentMember(run.data(), "selection");
    // In "Hello world" the word "world" follows five letters and a space, so counting from zero it
    // starts at 6 and is 5 long. The selected range must equal the matched one.
    EXPECT_EQ(actionJson(documentMember(selection, "matchedRange")), R"({"location":6,"length":5})")
        << run.output;
    EXPECT_EQ(actionJson(documentMember(selection, "selectedRange")), R"({"location":6,"length":5})")
        << run.output;
    EXPECT_EQ(stringMember(selection, "selectionType"), "text") << run.output;
}

TEST_F(ActionEndToEndTest, TypingIntoTheGreetingReplacesItsValueWithAConfirmedChange) {
    const auto inspection = inspectNotes();
    const std::string greeting = inspection.idOf(actionGreetingField(inspection, "Hello world"));
    ASSERT_FALSE(greeting.empty()) << inspection.output;

    const auto run = act(R"({"op":"type","snapshot":")" + inspection.snapshot() + R"(","element":")" +
                         greeting + R"(","text":"Bye"})");
    EXPECT_EQ(run.outcome(), "completed") << run.output;
    EXPECT_EQ(stringMember(documentMember(run.data(), "native_outcome"), "state"), "confirmed_change")
        << run.output;

    const auto after = inspectNotes();
    EXPECT_NE(actionGreetingField(after, "Bye"), nullptr) << after.output;
    // The field's value is replaced, not added to: the old reading has to be gone as well as the
    // new one present.
    EXPECT_EQ(actionGreetingField(after, "Hello world"), nullptr) << after.output;
}

TEST_F(ActionEndToEndTest, CommandAGoesToTheFocusedFieldOfTheInspectedWindow) {
    const auto inspection = inspectNotes();
    // The request names no element, only the snapshot and the key with its modifier.
    const auto run = act(R"({"op":"key","snapshot":")" + inspection.snapshot() +
                         R"(","key":"a","modifiers":["command"]})");
    EXPECT_EQ(run.outcome(), "unknown") << run.output;
}

// The label of the topmost row lying wholly inside the rows' scroll area. The inspection lists
// every row with its bounds, scrolled out of view or not, so visibility is read from the bounds.
std::string actionFirstVisibleRow(const ActionInspection& inspection) {
    const Value* area = inspection.labelled("Rows");
    if (area == nullptr)
        return {};
    // A missing bound reads as -1, so the lambda always returns a number and the comparisons below
    // need no separate case for it.
    const auto edge = [](const Value& element, std::string_view key) {
        return documentInteger(documentMember(element, "bounds"), key).value_or(-1);
    };
    const std::int64_t top = edge(*area, "y");
    const std::int64_t bottom = top + edge(*area, "height");
    std::string first;
    std::int64_t firstTop = 0;
    for (const auto& element : inspection.elements()) {
        const std::string label = stringMember(element, "label");
        const std::int64_t y = edge(element, "y");
        // The space in "Row " keeps the area itself, labelled "Rows", out of the result. With an
        // area from 100 to 160, a row at 120 of height 24 ends at 144 and counts, while one at 150
        // ends at 174 and is skipped. A row that just touches an edge still counts.
        if (!label.starts_with("Row ") || y < top || y + edge(element, "height") > bottom)
            continue;
        // The empty label marks that no row was taken yet, since the starting 0 in firstTop is no
        // real position. After that the smallest y wins, whatever order the elements are listed
        // in.
        if (first.empty() || y < firstTop) {
            first = label;
            firstTop = y;
        }
    }
    return first;
}

TEST_F(ActionEndToEndTest, ScrollingTheRowsDownBringsLaterRowsIntoView) {
    const auto inspection = inspectNotes();
    ASSERT_EQ(actionFirstVisibleRow(inspection), "Row 1") << inspection.output;
    const std::string rows = inspection.idOf(inspection.labelled("Rows"));
    ASSERT_FALSE(rows.empty()) << inspection.output;

    const auto run = act(R"({"op":"scroll","snapshot":")" + inspection.snapshot() + R"(","element":")" +
                         rows + R"(","direction":"down","amount":3})");
    EXPECT_EQ(run.outcome(), "completed") << run.output;

    const auto after = inspectNotes();
    const std::string first = actionFirstVisibleRow(after);
    // Without this check an empty result, meaning no row was found at all, would pass the
    // comparison with "Row 1" below.
    EXPECT_FALSE(first.empty()) << after.output;
    EXPECT_NE(first, "Row 1") << after.output;
}

TEST_F(ActionEndToEndTest, DraggingAlongTheSliderTrackInTheBackgroundMovesItsLevel) {
    const auto level = [](const ActionInspection& inspection) {
        const Value* slider =
            inspection.element([](const Value& e) { return stringMember(e, "role") == "slider"; });
        if (slider == nullptr)
            return std::string("no slider");
        // A number read as text or as a number: the reading is what counts.
        const Value& value = documentMember(*slider, "value");
        if (const auto* text = value.asString())
            return *text;
        double number = 0;
        // The fraction is dropped before printing, so a level of 50.0 becomes "50" and matches the
        // same reading given as text.
        if (value.numberAsReal(number))
            return std::to_string(static_cast<std::int64_t>(number));
        // Any other kind of value comes back as its JSON, so the failed comparison shows what was
        // there.
        return actionJson(value);
    };
    const auto inspection = inspect(kActionViewerProcess, kActionViewerWindow);
    ASSERT_EQ(level(inspection), "50") << inspection.output;

    const auto run =
        act(R"({"op":"drag","snapshot":")" + inspection.snapshot() +
            R"(","from":{"x":0.25,"y":0.44},"to":{"x":0.75,"y":0.44},"button":"left","duration_ms":300})");
    // The drag went out; only the next inspection shows what it did.
    EXPECT_EQ(run.outcome(), "unknown") << run.output;

    const auto after = inspect(kActionViewerProcess, kActionViewerWindow);
    EXPECT_EQ(level(after), "80") << after.output;
}

TEST_F(ActionEndToEndTest, AClickWithModifiersIsRefusedBeforeAnythingIsSent) {
    const auto inspection = inspectNotes();
    const std::string save = inspection.idOf(inspection.labelled("Save"));
    ASSERT_FALSE(save.empty()) << inspection.output;

    // The list of modifiers is empty on purpose: the member's presence alone brings the refusal,
    // not what it contains.
    const auto run = act(R"({"op":"click","snapshot":")" + inspection.snapshot() + R"(","element":")" + save +
                         R"(","modifiers":[]})");
    expectActionOutcome(run, "refused", false, false);
    EXPECT_EQ(actionJson(documentMember(run.data(), "error")),
              R"({"code":"DESKTOP_ACTION_FAILED","message":"Only key presses accept modifiers."})")
        << run.output;
    EXPECT_EQ(run.reply.find("target_receipt"), nullptr) << run.output;
    // The inspection is a temporary, so the pointer may only be compared with null within this
    // statement and not kept.
    EXPECT_EQ(inspectNotes().labelled("Saved"), nullptr);
}

TEST_F(ActionEndToEndTest, ARequestOverSixtyFourKiBIsRejectedWhole) {
    // 64 KiB is 65536 bytes, so this input is one byte over. The client is run directly because
    // act() expects exit status 0, and this run must end with 1.
    const auto run = client({"action"}, std::string(65537, ' '));
    EXPECT_EQ(run.termination, Termination::exited(1)) << run.output << run.errors;
    // The full output is compared, including the newline that ends the reply.
    EXPECT_EQ(
        run.output,
        R"({"success":false,"error":{"code":"DESKTOP_ERROR","message":"The desktop action request exceeds 64 KiB."}})"
        "\n");
}

TEST_F(ActionEndToEndTest, InsertingTextPastesItAtTheGreetingsCaretAndGivesTheClipboardBack) {
    const auto inspection = inspectNotes();
    ASSERT_NE(actionGreetingField(inspection, "Hello world"), nullptr) << inspection.output;

    // No element is named, so the text goes to the caret. It starts with a space, which makes
    // "Hello world" read "Hello world again" when it lands at the end.
    const auto run = act(R"({"op":"insert","snapshot":")" + inspection.snapshot() + R"(","text":" again"})");
    expectActionOutcome(run, "completed", true, true);
    EXPECT_EQ(stringMember(run.data(), "consumption"), "observed") << run.output;
    EXPECT_EQ(documentMember(run.data(), "clipboard_changed"), Value(true)) << run.output;
    EXPECT_EQ(stringMember(run.data(), "clipboard_cleanup"), "restored") << run.output;
    EXPECT_EQ(stringMember(run.data(), "clipboard_ownership"), "released") << run.output;
    const Value& receipt = documentMember(run.reply, "target_receipt");
    EXPECT_EQ(documentInteger(receipt, "pid"), 4194305) << run.output;
    EXPECT_EQ(documentInteger(receipt, "window_id"), 101) << run.output;

    EXPECT_NE(actionGreetingField(inspectNotes(), "Hello world again"), nullptr) << "the text was not pasted";
    // A separate client run reads the clipboard after the insert has finished, so this checks what
    // is really left there and not just the "restored" the insert reported. The text must not be
    // the pasted " again".
    const auto read = client({"clipboard"}, R"({"op":"clipboard-read"})");
    EXPECT_EQ(read.termination, Termination::exited(0)) << read.output << read.errors;
    const Value readReply = replyDocument(read);
    EXPECT_EQ(stringMember(documentMember(readReply, "data"), "text"), "Hello from the demo desktop")
        << read.output;
}

} // namespace
} // namespace zef::e2e

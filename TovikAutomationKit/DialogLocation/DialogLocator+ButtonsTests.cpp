// Which button of a dialog a typed text means: equality before any containment, the one holder
// of the text, and once no title matches the identifiers, the default button and the one
// plausible confirming button; never a button whose words say the opposite or discard.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "TovikAutomationKit/Dialogs/DialogService.hpp"

namespace tovik::automation {
namespace dialog_service_buttons_tests {
namespace {

using platform::Rect;
using platform::Value;
using platform::sim::Desktop;

Desktop::NodeSpec choiceButton(std::string name, std::optional<std::string> title, double x,
                               std::map<std::string, Value> attributes = {}) {
    return Desktop::NodeSpec{.name = std::move(name),
                             .role = "AXButton",
                             .title = std::move(title),
                             .frame = Rect(x, 300, 60, 24),
                             .attributes = std::move(attributes)};
}

Desktop::AppSpec buttonChoiceApp() {
    Desktop::WindowSpec panel{
        .name = "panel", .title = "Export", .frame = Rect(0, 0, 800, 400), .subrole = "AXDialog"};
    panel.chrome = false;
    panel.children = {
        choiceButton("okid", "Proceed", 10, {{"AXIdentifier", Value::string("OKButton")}}),
        choiceButton("cancelid", "Abbrechen", 20, {{"AXIdentifier", Value::string("CancelButton")}}),
        choiceButton("stopid", "Stop", 25, {{"AXIdentifier", Value::string("CancelButton")}}),
        choiceButton("default", "Keep", 30, {{"AXDefault", Value::boolean(true)}}),
        choiceButton("disabled default", "Hold", 600,
                     {{"AXDefault", Value::boolean(true)}, {"AXEnabled", Value::boolean(false)}}),
        choiceButton("cancel", "Cancel", 700),
        choiceButton("annuler", "Annuler", 720),
        choiceButton("disabled", "Later", 650, {{"AXEnabled", Value::boolean(false)}}),
        choiceButton("left", "Alpha", 50),
        choiceButton("right", "Beta", 200),
        choiceButton("twin", "Gamma", 200),
        choiceButton("untitled", std::nullopt, 100),
        choiceButton("unplaced", "Delta", 500),
        choiceButton("dont save", "Don't Save", 150),
        choiceButton("save", "Save", 250, {{"AXIdentifier", Value::string("OKButton")}}),
        choiceButton("empty title", "", 350),
        choiceButton("more", "More\u2026", 400),
        choiceButton("save ellipsis", "Save\u2026", 450),
        choiceButton("save as", "Save As\u2026", 460),
        choiceButton("save all", "Save All", 470),
        choiceButton("dont replace", "Don\u2019t Replace", 480),
        choiceButton("replace ellipsis", "Replace...", 490),
        choiceButton("save as copy", "Save As Copy\u2026", 495),
        choiceButton("nicht sichern", "Nicht sichern", 496),
        choiceButton("saved searches", "Saved Searches", 497),
        choiceButton("ellipsis", "\u2026", 498),
        choiceButton("discard default", "Discard Changes", 800,
                     {{"AXDefault", Value::boolean(true)}, {"AXIdentifier", Value::string("OKButton")}}),
        choiceButton("ok sichern", "Sichern", 15, {{"AXIdentifier", Value::string("OKButton")}}),
        choiceButton("default sichern", "Sichern", 35, {{"AXDefault", Value::boolean(true)}}),
        choiceButton("default export", "Exportieren", 36, {{"AXDefault", Value::boolean(true)}}),
        choiceButton("sichern", "Sichern", 60),
        choiceButton("speichern right", "Speichern", 210),
        choiceButton("speichern twin", "Speichern", 210),
        choiceButton("exportieren", "Exportieren", 220),
        choiceButton("unplaced sichern", "Sichern", 510),
        choiceButton("delete default", "Delete", 810, {{"AXDefault", Value::boolean(true)}}),
        choiceButton("discard", "Discard", 900),
        choiceButton("delete", "Delete", 910),
    };
    return Desktop::AppSpec{.bundleIdentifier = "com.example.choice", .name = "Choice", .windows = {panel}};
}

class DialogButtonFallbacks : public ::testing::Test {
protected:
    // The buttons offered, by name, the text asked for, whether the default action may stand
    // in, and the button chosen.
    struct ChoiceCase {
        std::vector<std::string> buttons;
        std::string request;
        bool fallback;
        std::optional<std::string> expected;
    };

    void SetUp() override {
        app = desktop.launch(buttonChoiceApp());
        for (const char* unplaced : {"unplaced", "unplaced sichern"})
            desktop.setAttributeFault(
                *desktop.element(app, unplaced), "AXPosition",
                platform::sim::AttributeFault::error(platform::ax::error::cannotComplete));
    }
    std::optional<std::string> chosen(const std::vector<std::string>& names, const std::string& request,
                                      bool fallback) const {
        return platform::MainActor::run([&]() -> std::optional<std::string> {
            std::vector<ulmark::Element> buttons;
            for (const auto& name : names)
                buttons.emplace_back(*desktop.element(app, name));
            const auto button = DialogLocator::resolveButton(buttons, request, fallback);
            if (!button)
                return std::nullopt;
            for (std::size_t i = 0; i < buttons.size(); ++i)
                if (buttons[i] == *button)
                    return names[i];
            return std::string("<another element>");
        });
    }

    Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    std::int32_t app = 0;
};

TEST_F(DialogButtonFallbacks, IdentifiersDefaultsAndTheRightmostConfirmingButtonDecideWhenNoTitleMatches) {
    const std::vector<ChoiceCase> cases = {
        // "default" takes the confirming identifier even without the fallback.
        {{"cancelid", "okid"}, "default", false, "okid"},
        {{"cancelid", "left"}, "default", false, std::nullopt},
        // A save-like request takes it too, where its title reads as a save; one that merely
        // holds "save" names no save.
        {{"left", "ok sichern"}, " Save\u2026", false, "ok sichern"},
        {{"left", "ok sichern"}, "Save As", false, "ok sichern"},
        {{"left", "okid"}, "Don't save changes", false, std::nullopt},
        {{"left", "okid"}, "Unsaved", false, std::nullopt},
        {{"left", "default"}, "Autosave", true, std::nullopt},
        {{"left", "default export"}, "Export PDF", true, "default export"},
        // Cancel-like words take the cancelling identifier.
        {{"left", "cancelid"}, "Cancel", false, "cancelid"},
        {{"left", "cancelid"}, "close", false, "cancelid"},
        {{"left", "cancelid"}, "Dismiss", false, "cancelid"},
        {{"left", "cancelid"}, "Cancel", true, "cancelid"},
        // With the fallback: the enabled default button ...
        {{"disabled default", "left", "default sichern"}, "Save", true, "default sichern"},
        // ... else the one enabled button that does not cancel ...
        {{"cancel", "disabled", "sichern"}, "Save", true, "sichern"},
        {{"cancel", "disabled"}, "Save", true, std::nullopt},
        // A cancel in another language, or one marked as the dialog's Cancel, is none either.
        {{"annuler", "disabled"}, "Save", true, std::nullopt},
        {{"stopid", "disabled"}, "Save", true, std::nullopt},
        {{"annuler", "exportieren"}, "Export", true, "exportieren"},
        {{"untitled"}, "default", true, "untitled"},
        {{"cancel", "untitled"}, "Save", true, "untitled"},
        // ... else the rightmost of several, the earlier on a tie, only among placed buttons, and
        // only among those whose titles read as the act asked.
        {{"sichern", "speichern right", "cancel"}, "Save", true, "speichern right"},
        {{"speichern right", "speichern twin"}, "Save", true, "speichern right"},
        {{"unplaced sichern", "sichern"}, "Save", true, "sichern"},
        {{"left", "sichern", "right"}, "Save", true, "sichern"},
        // Without the fallback, or for a request that is neither default nor save-like, nothing.
        {{"left", "right"}, "Save", false, std::nullopt},
        {{"left", "right"}, "OK", true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request + (c.fallback ? " with fallback" : ""));
        EXPECT_EQ(chosen(c.buttons, c.request, c.fallback), c.expected);
    }
    // The cancelling identifier on a title that does not read as cancel is no Cancel: a
    // cancel-like request that only it would answer is refused, naming the title.
    for (const char* request : {"Cancel", "close", "Dismiss"}) {
        for (const bool fallback : {false, true}) {
            SCOPED_TRACE(std::string(request) + (fallback ? " with fallback" : ""));
            try {
                chosen({"left", "stopid"}, request, fallback);
                ADD_FAILURE() << "a button was chosen";
            } catch (const DesktopActionFailure& failure) {
                EXPECT_EQ(failure.message(),
                          "The dialog button marked as its Cancel is titled 'Stop', which does "
                          "not read as cancel; nothing was pressed.");
                EXPECT_EQ(failure.outcome().state(), DesktopActionOutcome::State::refused);
            }
        }
    }
    // The confirming identifier, the default button and the one confirming button stand in for
    // a save or an export only as titles that read as it: one that says otherwise is refused,
    // naming it.
    struct Refusal {
        std::vector<std::string> buttons;
        std::string request;
        bool fallback;
        std::string how;
        std::string title;
    };
    const std::string ok = "the button marked as the dialog's OK button";
    const std::string byDefault = "the dialog's default button";
    const std::string confirming = "the dialog's confirming button";
    for (const auto& [buttons, request, fallback, how, title] : std::vector<Refusal>{
             {{"left", "okid"}, " Save\u2026", false, ok, "Proceed"},
             {{"left", "okid"}, "Save As", false, ok, "Proceed"},
             {{"left", "okid"}, "Export", true, ok, "Proceed"},
             {{"left", "default"}, "Export PDF", true, byDefault, "Keep"},
             {{"disabled default", "left", "default"}, "Save", true, byDefault, "Keep"},
             {{"left", "default sichern"}, "Export", true, byDefault, "Sichern"},
             {{"cancel", "disabled", "left"}, "Save", true, confirming, "Alpha"},
             {{"left", "right", "cancel"}, "Export", true, confirming, "Beta"},
             {{"dont save", "discard default", "left"}, "Export", true, ok, "Discard Changes"}}) {
        SCOPED_TRACE(request + (fallback ? " with fallback" : ""));
        try {
            chosen(buttons, request, fallback);
            ADD_FAILURE() << "a button was chosen";
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.message(), "No dialog button is titled '" +
                                             platform::text::trimmingWhitespacesAndNewlines(request) + "'; " +
                                             how + " is titled '" + title +
                                             "', which does not read as it; nothing was pressed.");
            EXPECT_EQ(failure.hint(), "Press the button by its own title if that is what is meant.");
            EXPECT_EQ(failure.outcome().state(), DesktopActionOutcome::State::refused);
        }
    }
    // Named, or answered by a title of its own, the button is no stand-in.
    EXPECT_EQ(chosen({"left", "stopid"}, "Stop", false), "stopid");
    EXPECT_EQ(chosen({"stopid", "cancel"}, "Cancel", false), "cancel");
}

TEST_F(DialogButtonFallbacks, ABlankRequestNamesNoButtonAndEllipsesAloneOnlyTheirOwnText) {
    // "Don't Save" holds a space and comes first, an empty title equals the empty text, the
    // confirming identifier and the default button stand ready for the fallback: none is taken.
    const std::vector<std::string> alert = {"dont save", "empty title", "cancel", "default", "save"};
    for (const char* blank : {"", " ", "\t", "\u00A0", " \n "}) {
        for (const bool fallback : {false, true}) {
            SCOPED_TRACE(std::string("'") + blank + "'" + (fallback ? " with fallback" : ""));
            EXPECT_EQ(chosen(alert, blank, fallback), std::nullopt);
        }
    }
    struct Case {
        std::vector<std::string> buttons;
        std::string request;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        // Ellipses normalise to nothing, which the empty title equals and every title holds.
        {{"empty title", "dont save"}, "...", std::nullopt},
        {{"empty title", "dont save"}, "\u2026", std::nullopt},
        // Their own text finds only a title of that very text, never one that merely holds it.
        {{"empty title", "dont save", "more"}, "\u2026", std::nullopt},
        {{"empty title", "dont save", "more", "ellipsis"}, "\u2026", "ellipsis"},
        {{"empty title", "dont save", "more", "ellipsis"}, " \u2026 ", "ellipsis"},
        // Ellipses around a blank normalise to that blank, which "Don't Save" holds.
        {{"empty title", "untitled", "dont save"}, "\u2026 \u2026", std::nullopt},
        {{"empty title", "untitled", "dont save"}, "...\u00A0...", std::nullopt},
        {{"empty title", "untitled", "dont save"}, " \u2026\u2026 ", std::nullopt},
        // A space inside a request still counts.
        {{"left", "save as copy"}, "Save As Copy", "save as copy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(chosen(c.buttons, c.request, true), c.expected);
    }
}

TEST_F(DialogButtonFallbacks, EqualityOutranksAnyContainmentAndNoTextReachesAButtonThatMayMeanItsOpposite) {
    // The buttons of an unsaved-changes alert, in every order: "Save" is the one titled Save with
    // an ellipsis, never "Don't Save", which holds the text and may come first. A title that only
    // holds the text counts when it is the one such button and begins with the text, and never
    // when it throws the user's work away; nothing of that kind stands in for the default button
    // either. Asked for by its name, it is the button.
    const std::vector<ChoiceCase> cases = {
        {{"dont save", "save as", "save ellipsis"}, "Save", false, "save ellipsis"},
        {{"save as", "dont save", "save ellipsis"}, "Save", true, "save ellipsis"},
        {{"save ellipsis", "save as", "dont save"}, "save", false, "save ellipsis"},
        {{"dont save", "cancel", "save ellipsis"}, " SAVE\u2026 ", false, "save ellipsis"},
        {{"dont replace", "replace ellipsis"}, "Replace", false, "replace ellipsis"},
        {{"dont replace"}, "Replace", false, std::nullopt},
        {{"dont replace"}, "Replace", true, std::nullopt},
        // A holder counts only as the one title that begins with the text and says no more: two
        // do not, nor does a title in which a word before the text may say its opposite, in
        // whatever language, one which runs the text into a word of its own, or one whose name
        // runs on past it.
        {{"dont save", "save as"}, "Save", false, std::nullopt},
        {{"save as", "save all"}, "Save", false, std::nullopt},
        {{"dont save", "left"}, "n't S", false, std::nullopt},
        {{"nicht sichern", "cancel"}, "sichern", false, std::nullopt},
        {{"nicht sichern", "cancel"}, "Sichern", true, std::nullopt},
        {{"saved searches", "cancel"}, "Save", false, std::nullopt},
        {{"save as copy", "left"}, "save as", false, std::nullopt},
        // Nothing that throws work away is a stand-in: not as the one holder, not as the
        // confirming identifier or the default button, not as the one button left.
        {{"dont save", "cancel"}, "Save", true, std::nullopt},
        {{"discard default", "cancel"}, "Changes", false, std::nullopt},
        // Named, it is the one pressed.
        {{"save", "dont save"}, "Don't Save", false, "dont save"},
        {{"save", "discard default"}, "discard changes", false, "discard default"},
        {{"dont replace", "replace ellipsis"}, "Don\u2019t Replace", false, "dont replace"},
    };
    for (const auto& c : cases) {
        std::string order;
        for (const auto& name : c.buttons)
            order += "[" + name + "]";
        SCOPED_TRACE("'" + c.request + "' in " + order + (c.fallback ? " with fallback" : ""));
        EXPECT_EQ(chosen(c.buttons, c.request, c.fallback), c.expected);
    }
}

TEST_F(DialogButtonFallbacks, DefaultPressesTheDialogsDefaultButtonOrIsRefusedNamingWhy) {
    // The default button, and only it: the OK mark, else the default mark, else the one
    // confirming button of a dialog that marks none.
    const std::vector<ChoiceCase> pressed = {
        {{"cancelid", "okid", "default", "right"}, "default", true, "okid"},
        {{"cancelid", "okid"}, "default", false, "okid"},
        {{"left", "default", "right"}, "default", true, "default"},
        {{"cancel", "disabled", "sichern"}, "default", true, "sichern"},
        {{"untitled"}, "default", true, "untitled"},
        // Without the default mark allowed, only the OK mark answers.
        {{"left", "default"}, "default", false, std::nullopt},
    };
    for (const auto& c : pressed) {
        SCOPED_TRACE(c.buttons.front() + (c.fallback ? " with fallback" : ""));
        EXPECT_EQ(chosen(c.buttons, c.request, c.fallback), c.expected);
    }
    struct Refusal {
        std::vector<std::string> buttons;
        bool fallback;
        std::string why;
    };
    for (const auto& [buttons, fallback, why] : std::vector<Refusal>{
             // The OK mark skipped for what its title says: neither the default mark nor the
             // rightmost button takes its place.
             {{"discard default", "default", "right", "cancel"},
              true,
              "the button marked as the dialog's OK button is titled 'Discard Changes', which throws work away"},
             {{"discard default", "left"},
              false,
              "the button marked as the dialog's OK button is titled 'Discard Changes', which throws work away"},
             {{"delete default", "left", "right"}, true,
              "the dialog's default button is titled 'Delete', which throws work away"},
             {{"disabled default", "left"}, true, "the dialog's default button 'Hold' is not enabled"},
             // No default mark: several buttons, the rightmost discarding or not, are no default.
             {{"left", "right", "cancel"}, true,
              "the dialog marks no button as its default, and any of 'Alpha', 'Beta' could be it"},
             {{"left", "discard"}, true,
              "the dialog marks no button as its default, and any of 'Alpha', 'Discard' could be it"},
             {{"cancel", "right", "delete"}, true,
              "the dialog marks no button as its default, and any of 'Beta', 'Delete' could be it"},
             {{"dont save", "cancel"}, true,
              "the dialog's one confirming button is titled 'Don't Save', which throws work away"},
             {{"cancel", "cancelid"}, true,
              "the dialog marks no button as its default and has no button that confirms it"}}) {
        SCOPED_TRACE(why);
        try {
            chosen(buttons, "default", fallback);
            ADD_FAILURE() << "a button was chosen";
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.message(), "No dialog button was pressed for 'default': " + why + ".");
            EXPECT_EQ(failure.hint(), "Press the button by its own title if that is what is meant.");
            EXPECT_EQ(failure.outcome().state(), DesktopActionOutcome::State::refused);
        }
    }
}

} // namespace
} // namespace dialog_service_buttons_tests
} // namespace tovik::automation

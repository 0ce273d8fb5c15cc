// A button's mark never stands in for a save its title says otherwise of: on Notes' sheet of the
// demo desktop, "Save" asked of [Cancel, X] with X marked as the dialog's OK button presses X only
// when X's title reads as a save.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TovikAutomationKit/Dialogs/DialogSheetTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace dialog_stand_in_button_tests {
namespace {

using Outcome = DesktopActionOutcome;

class DialogStandInButtons : public testing::NotesSheetOnTheDemoDesktop {
protected:
    // Notes' sheet: [Cancel, X], X titled `title` and marked "OKButton"; a press writes the
    // button's name.
    void openSheet(const std::optional<std::string>& title) {
        NotesSheetOnTheDemoDesktop::openSheet(
            {testing::recordingSheetButton("cancel", "Cancel", 10, "cancel", "CancelButton"),
             testing::recordingSheetButton("x", title, 100, "x", "OKButton")});
    }
};

TEST_F(DialogStandInButtons, AButtonMarkedOKStandsInForASaveOnlyWhenItsTitleReadsAsOneOrItHasNone) {
    // Titled otherwise, it is refused naming its title, and nothing is pressed.
    for (const char* title : {"Erase", "Move to Trash", "L\u00f6schen", "Don't Save", "Proceed"}) {
        SCOPED_TRACE(title);
        openSheet(std::string(title));
        try {
            (void)service->clickButton("Save", std::nullopt, std::nullopt);
            ADD_FAILURE() << "a button was pressed";
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.message(),
                      std::string("No dialog button is titled 'Save'; the button marked as the "
                                  "dialog's OK button is titled '") +
                          title + "', which does not read as it; nothing was pressed.");
            EXPECT_EQ(failure.outcome().state(), Outcome::State::refused);
        }
        EXPECT_EQ(presses(), 0);
        EXPECT_EQ(pressed(), "nothing");
        closeSheet();
    }
    // Titled as the save asked, in a language the library reads, or untitled, it is pressed.
    struct Case {
        std::optional<std::string> title;
        std::string asked;
    };
    for (const auto& [title, asked] : std::vector<Case>{{"Save", "Save"},
                                                        {"Sichern", "Save"},
                                                        {"Sichern", "Save As"},
                                                        {"Enregistrer\u2026", "Save"},
                                                        {std::nullopt, "Save"},
                                                        {"Exportieren", "Export PDF"}}) {
        SCOPED_TRACE(title.value_or("(untitled)") + " for " + asked);
        openSheet(title);
        const DialogActionResult result = service->clickButton(asked, std::nullopt, std::nullopt);
        EXPECT_EQ(presses(), 1);
        EXPECT_EQ(pressed(), "x");
        EXPECT_EQ(result.details.at("button_identifier"), "OKButton");
        closeSheet();
    }
}

} // namespace
} // namespace dialog_stand_in_button_tests
} // namespace tovik::automation

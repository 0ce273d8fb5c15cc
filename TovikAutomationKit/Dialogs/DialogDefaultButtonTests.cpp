// A click of a dialog's "default" presses the button the dialog marks as its default, or nothing:
// on Notes' sheet of the demo desktop, an OK mark on a button that throws work away is refused,
// naming it, and no other button (the default mark, the rightmost) is pressed in its place.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TovikAutomationKit/Dialogs/DialogSheetTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace dialog_default_button_tests {
namespace {

using platform::sim::Desktop;

class DialogDefaultButton : public testing::NotesSheetOnTheDemoDesktop {
protected:
    // [Cancel, X marked "OKButton" and titled `marked`, Keep marked AXDefault, Later rightmost].
    void openSheet(const std::string& marked) {
        Desktop::NodeSpec keep = testing::recordingSheetButton("keep", "Keep", 190, "keep");
        keep.attributes.emplace("AXDefault", platform::Value::boolean(true));
        NotesSheetOnTheDemoDesktop::openSheet({testing::recordingSheetButton("cancel", "Cancel", 10, "cancel",
                                                                             "CancelButton"),
                                               testing::recordingSheetButton("x", marked, 100, "x", "OKButton"),
                                               std::move(keep),
                                               testing::recordingSheetButton("later", "Later", 280, "later")});
    }
};

TEST_F(DialogDefaultButton, AnOKMarkThatThrowsWorkAwayIsRefusedAndNoOtherButtonIsPressed) {
    for (const std::string title : {"Delete", "Discard Changes", "Move to Trash"}) {
        SCOPED_TRACE(title);
        openSheet(title);
        try {
            (void)service->clickButton("default", std::nullopt, std::nullopt);
            ADD_FAILURE() << "a button was pressed";
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.message(),
                      "No dialog button was pressed for 'default': the button marked as the dialog's OK button is "
                      "titled '" + title + "', which throws work away.");
            EXPECT_EQ(failure.outcome().state(), DesktopActionOutcome::State::refused);
        }
        EXPECT_EQ(presses(), 0);
        EXPECT_EQ(pressed(), "nothing");
        closeSheet();
    }
    // Titled as a confirmation, the OK mark is the default.
    openSheet("OK");
    const DialogActionResult result = service->clickButton("default", std::nullopt, std::nullopt);
    EXPECT_EQ(presses(), 1);
    EXPECT_EQ(pressed(), "x");
    EXPECT_EQ(result.details.at("button_identifier"), "OKButton");
}

} // namespace
} // namespace dialog_default_button_tests
} // namespace tovik::automation

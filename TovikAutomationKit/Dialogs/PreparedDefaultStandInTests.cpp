// A prepared press of a dialog's "default" takes the button the application marks as its OK
// button only when that button's title does not throw the work away: "Erase" or "Löschen" so
// marked is pressed by its own title alone, and the default is refused naming it.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/DialogActionPreparationRequest.hpp"
#include "TovikAutomationKit/Dialogs/DialogSheetTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace prepared_default_stand_in_tests {
namespace {

using platform::sim::Desktop;

// Notes, whose window shows a sheet of [Cancel, a button titled `marked` and marked "OKButton"];
// a press of either writes its title into the window's "pressed" text and closes the sheet.
class PreparedDefaultStandIn : public testing::LanedDialogApplications {
protected:
    void SetUp() override {
        LanedDialogApplications::SetUp();
        pid = desktop.launch(Desktop::AppSpec{
            .bundleIdentifier = "com.example.notes", .name = "Notes", .windows = {recordingWindow("Notes", 0)}});
    }

    void openSheet(const std::string& marked) {
        openSheetOn(pid, {testing::recordingSheetButton("keep", "Cancel", 10, "Cancel", std::nullopt, true),
                          testing::recordingSheetButton("ok", marked, 100, marked, "OKButton", true)});
    }

    std::string pressed() const { return pressedIn(pid); }

    PreparedDialogActionReceipt prepareDefault() {
        return dialogs->prepareDialogAction(DialogActionPreparationRequest(
            DialogTargetSelector("Notes"), DialogPreparedActionKind::clickButton, "default"));
    }

    std::int32_t pid = 0;
};

TEST_F(PreparedDefaultStandIn, AMarkedButtonThatThrowsWorkAwayIsRefusedNamingItsTitle) {
    for (const std::string title : {"Erase", "Löschen", "Move to Trash"}) {
        SCOPED_TRACE(title);
        openSheet(title);
        const std::string before = pressed();
        try {
            (void)prepareDefault();
            ADD_FAILURE() << "the default was prepared";
        } catch (const DesktopActionFailure& failure) {
            EXPECT_EQ(failure.outcome().state(), DesktopActionOutcome::State::refused);
            EXPECT_EQ(failure.message(),
                      "No dialog button is titled 'default'; the button marked as the dialog's OK button is "
                      "titled '" + title + "', which does not read as it; nothing was pressed.");
            EXPECT_EQ(failure.hint(), "Press the button by its own title if that is what is meant.");
        }
        EXPECT_EQ(pressed(), before);
        // By its own title it is pressed.
        (void)dialogs->performPreparedDialogAction(dialogs->prepareDialogAction(DialogActionPreparationRequest(
            DialogTargetSelector("Notes"), DialogPreparedActionKind::clickButton, title)));
        EXPECT_EQ(pressed(), title);
    }
}

TEST_F(PreparedDefaultStandIn, AMarkedButtonTitledAsAConfirmationIsTheDefault) {
    for (const std::string title : {"OK", "Save"}) {
        SCOPED_TRACE(title);
        openSheet(title);
        (void)dialogs->performPreparedDialogAction(prepareDefault());
        EXPECT_EQ(pressed(), title);
    }
}

} // namespace
} // namespace prepared_default_stand_in_tests
} // namespace tovik::automation

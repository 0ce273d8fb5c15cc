// Which running application a dialog hint names, and the window-server fallback that finds a
// dialog window the focused application's tree does not show.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceRunningApplication.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/Dialogs/DialogService.hpp"
#include "TovikAutomationKit/Dialogs/DialogServiceTesting.hpp"
#include "TovikAutomationKit/DialogLocation/DialogSignedDecimal.hpp"

namespace tovik::automation {
namespace dialog_service_classification_tests {
namespace {

using platform::Rect;
using platform::sim::Desktop;

Desktop::WindowSpec plainWindow(std::string name, std::string title, Rect frame) {
    Desktop::WindowSpec window{.name = std::move(name), .title = std::move(title), .frame = frame};
    window.chrome = false;
    return window;
}

Desktop::AppSpec namedApp(std::string name, std::string bundle,
                          std::vector<Desktop::WindowSpec> windows = {}) {
    return Desktop::AppSpec{
        .bundleIdentifier = std::move(bundle), .name = std::move(name), .windows = std::move(windows)};
}

class DialogHintAndWindowList : public ::testing::Test {
protected:
    void SetUp() override { service = testing::makeTestDialogService(coordinator); }

    // The pid of the running application `hint` names, or 0.
    static std::int32_t named(const std::string& hint) {
        const auto application =
            platform::MainActor::run([&] { return DialogLocator::runningApplication(hint); });
        return application ? application->processIdentifier() : 0;
    }
    // The title of the window found, read here, off the main actor.
    std::optional<std::string> windowListDialogTitle(const std::optional<std::string>& title,
                                                     std::optional<std::int32_t> owner = std::nullopt) const {
        const auto found = platform::MainActor::run([&] {
            return testing::DialogServiceInternals::findDialogUsingCGWindowList(
                testing::dialogLocator(*service), title, owner);
        });
        if (!found)
            return std::nullopt;
        return found->title().value_or("<untitled>");
    }

    Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir temp;
    DesktopOperationLaneCoordinator coordinator{temp.path(".tovik")};
    std::shared_ptr<DialogService> service;
};

TEST_F(DialogHintAndWindowList, AnExactPidHintNamesOnlyThatProcessAndEverythingElseMatchesNamesInOrder) {
    desktop.launch(namedApp("Mailbox", "com.example.mailbox"));
    const std::int32_t mail = desktop.launch(namedApp("Mail", "com.example.mail"));
    const std::int32_t spaced = desktop.launch(namedApp("PID: 12", "com.example.spaced"));
    const std::int32_t zero = desktop.launch(namedApp("PID:0", "com.example.zero"));
    const std::int32_t negative = desktop.launch(namedApp("PID:-4", "com.example.negative"));
    const std::int32_t letters = desktop.launch(namedApp("PID:abc", "com.example.letters"));
    const std::int32_t gone = desktop.launch(namedApp("Gone", "com.example.gone"));
    desktop.quit(gone);

    // An equal name or bundle identifier wins over an earlier one that holds the hint; one that
    // only holds it counts as the one that begins with it as whole words, never as letters inside
    // a word or words after others.
    EXPECT_EQ(named("mail"), mail);
    EXPECT_EQ(named("MAIL"), mail);
    EXPECT_EQ(named("com.example.mail"), mail);
    EXPECT_EQ(named("example.mail"), 0);
    EXPECT_EQ(named("mailb"), 0);
    EXPECT_EQ(named("box"), 0);
    // The exact process, with or without a sign; a process that is gone is no other application.
    EXPECT_EQ(named("PID:" + std::to_string(mail)), mail);
    EXPECT_EQ(named("PID:+" + std::to_string(mail)), mail);
    EXPECT_EQ(named("PID:" + std::to_string(gone)), 0);
    // Not an exact process: the whole hint is matched as a name.
    EXPECT_EQ(named("PID: 12"), spaced);
    EXPECT_EQ(named("PID:0"), zero);
    EXPECT_EQ(named("PID:-4"), negative);
    EXPECT_EQ(named("PID:abc"), letters);
    // "pid:" in another case is a name too.
    EXPECT_EQ(named("pid:" + std::to_string(mail)), 0);
    EXPECT_EQ(named("nothing like it"), 0);
    // A hint empty after trimming names nothing, though "PID: 12" holds a space and every name
    // holds the empty text; a space inside a hint still counts.
    for (const char* blank : {"", " ", "  \n\t"})
        EXPECT_EQ(named(blank), 0) << "'" << blank << "'";
    EXPECT_EQ(named("pid: 12"), spaced);
}

TEST_F(DialogHintAndWindowList, AHintNeverNamesAnApplicationWhoseNameMerelyHoldsIt) {
    // "Sticky Notes" runs first: a hint of "Notes" is Notes, and with Notes gone no application,
    // so the dialog of neither is answered at a guess. Two that begin with the hint are none, and
    // so is one whose name runs on past it ("Sticky" is not "Sticky Notes").
    const std::int32_t sticky = desktop.launch(namedApp("Sticky Notes", "com.example.stickies"));
    const std::int32_t notes = desktop.launch(namedApp("Notes", "com.example.notes"));
    const std::int32_t helper = desktop.launch(namedApp("Notes Helper", "com.example.notes.helper"));
    const std::int32_t sync = desktop.launch(namedApp("Notes Sync", "com.example.notes.sync"));
    EXPECT_EQ(named("Notes"), notes);
    EXPECT_EQ(named("Sticky"), 0);
    EXPECT_EQ(named("sticky notes"), sticky);
    desktop.quit(notes);
    EXPECT_EQ(named("Notes"), 0);
    EXPECT_EQ(named("com.example.notes"), 0);
    EXPECT_EQ(named("Notes Helper"), helper);
    EXPECT_EQ(named("com.example.notes.helper"), helper);
    // The helper alone begins with "Notes" and with Notes' own bundle identifier, and is neither.
    desktop.quit(sync);
    EXPECT_EQ(named("Notes"), 0);
    EXPECT_EQ(named("com.example.notes"), 0);
}

TEST_F(DialogHintAndWindowList, TheWindowListNamesTheWindowAndTheOwnersTreeGivesItsElement) {
    const std::int32_t writer = desktop.launch(namedApp("Writer", "com.example.writer",
                            {plainWindow("draft", "Draft", Rect(0, 0, 300, 200)),
                             plainWindow("save", "Save", Rect(320, 0, 300, 200)),
                             plainWindow("blank", "", Rect(640, 0, 300, 200))}));
    // Without a title only names holding a hint count: the window named Save is returned although
    // nothing in its tree says dialog, while a window named Draft or a nameless one never is.
    EXPECT_EQ(windowListDialogTitle(std::nullopt), "Save");
    // Windows are taken front to back: the newer application's come first.
    const std::int32_t exporter = desktop.launch(namedApp("Exporter", "com.example.exporter",
                            {plainWindow("other", "Other", Rect(0, 300, 300, 200)),
                             plainWindow("options", "Export Options", Rect(320, 300, 300, 200))}));
    EXPECT_EQ(windowListDialogTitle(std::nullopt), "Export Options");
    // With a title, the window of that very name; one whose name only holds it in any case, only
    // as the named owner's one such window whose title is it in another case or begins with it and
    // only states more, and for no title without an owner: another application's document may
    // hold the same text, and so may another document of the owner ("Draft" in "RAF", "Export
    // Options" for "export").
    EXPECT_EQ(windowListDialogTitle("Draft"), "Draft");
    EXPECT_EQ(windowListDialogTitle("Export Options"), "Export Options");
    std::vector<std::string> partial;
    EXPECT_EQ(platform::MainActor::run([&] {
                  return testing::DialogServiceInternals::findDialogUsingCGWindowList(
                      testing::dialogLocator(*service), std::string("draft"), std::nullopt, &partial);
              }),
              std::nullopt);
    EXPECT_EQ(partial, std::vector<std::string>{"\"Draft\" (Writer)"});
    EXPECT_EQ(windowListDialogTitle("draft", writer), "Draft");
    EXPECT_EQ(windowListDialogTitle("RAF", writer), std::nullopt);
    EXPECT_EQ(windowListDialogTitle("export"), std::nullopt);
    EXPECT_EQ(windowListDialogTitle("export", exporter), std::nullopt);
    EXPECT_EQ(windowListDialogTitle("export options", exporter), "Export Options");
    EXPECT_EQ(windowListDialogTitle("Missing"), std::nullopt);

    desktop.setWindowListAvailable(false);
    EXPECT_EQ(windowListDialogTitle(std::nullopt), std::nullopt);
}

TEST_F(DialogHintAndWindowList, AnOwnerLimitsTheWindowListToItsOwnWindows) {
    const std::int32_t writer = desktop.launch(namedApp(
        "Writer", "com.example.writer", {plainWindow("save", "Save (Draft)", Rect(0, 0, 300, 200))}));
    const std::int32_t exporter = desktop.launch(namedApp(
        "Exporter", "com.example.exporter", {plainWindow("save", "Save (Export)", Rect(0, 300, 300, 200))}));
    // The newer application's matching window comes first in the list and would stand in front
    // of the named owner's.
    // Two windows hold the text: neither is named without an owner.
    EXPECT_EQ(windowListDialogTitle("save"), std::nullopt);
    EXPECT_EQ(windowListDialogTitle("Save (Draft)"), "Save (Draft)");
    EXPECT_EQ(windowListDialogTitle("save", writer), "Save (Draft)");
    EXPECT_EQ(windowListDialogTitle(std::nullopt, writer), "Save (Draft)");
    EXPECT_EQ(windowListDialogTitle("save", exporter), "Save (Export)");
    EXPECT_EQ(windowListDialogTitle("export", writer), std::nullopt);
    // An owner that is not running has no windows to give.
    EXPECT_EQ(windowListDialogTitle("save", writer + exporter + 1000), std::nullopt);

    desktop.setWindowListAvailable(false);
    EXPECT_EQ(windowListDialogTitle(std::nullopt), std::nullopt);
}

TEST_F(DialogHintAndWindowList, ABlankTitleNamesNoWindowOfTheListAndNoElementAsADialog) {
    Desktop::WindowSpec unknown = plainWindow("unknown", "Keep Both", Rect(0, 300, 300, 200));
    unknown.subrole = "AXUnknown";
    unknown.children = {
        {.name = "cancel", .role = "AXButton", .title = "Cancel", .frame = Rect(10, 10, 80, 24)}};
    const std::int32_t writer =
        desktop.launch(namedApp("Writer", "com.example.writer",
                                {plainWindow("options", "Export Options", Rect(0, 0, 300, 200)), unknown,
                                 plainWindow("blank", "", Rect(320, 0, 300, 200))}));
    Desktop::WindowSpec sheet{.name = "sheet", .title = "", .frame = Rect(20, 20, 200, 100)};
    sheet.chrome = false;
    desktop.openSheet(*desktop.windowID(writer, "options"), sheet);
    const auto isDialog = [&](const std::string& name, const std::optional<std::string>& title) {
        return platform::MainActor::run([&] {
            return testing::dialogLocator(*service).isDialogElement(
                ulmark::Element(*desktop.element(writer, name)), title);
        });
    };
    for (const std::string blank : {"", " ", "\t", "\u00A0", " \n "}) {
        SCOPED_TRACE("'" + blank + "'");
        EXPECT_EQ(windowListDialogTitle(blank), std::nullopt);
        // An untitled sheet's title equals the empty text; a window of unknown kind with a Cancel
        // button passes under its own title.
        EXPECT_FALSE(isDialog("sheet", blank));
        EXPECT_FALSE(isDialog("unknown", blank));
    }
    EXPECT_EQ(windowListDialogTitle(std::string("export options"), writer), "Export Options");
    EXPECT_TRUE(isDialog("sheet", std::nullopt));
    EXPECT_TRUE(isDialog("unknown", std::string("Keep Both")));
    EXPECT_FALSE(isDialog("unknown", std::string("Anything")));
}

TEST(DialogSignedDecimalText, OneOptionalSignThenOnlyDigitsWithinTheType) {
    using Limits = std::numeric_limits<std::int32_t>;
    struct Case {
        std::string text;
        std::optional<std::int32_t> value;
    };
    for (const auto& [text, value] : std::vector<Case>{
             {"5", 5},
             {"+5", 5},
             {"-5", -5},
             {"007", 7},
             {"2147483647", Limits::max()},
             {"-2147483648", Limits::min()},
             // A sign after the sign is no number, in either order.
             {"+-5", std::nullopt},
             {"-+5", std::nullopt},
             {"++5", std::nullopt},
             {"--5", std::nullopt},
             {"+", std::nullopt},
             {"-", std::nullopt},
             {"", std::nullopt},
             {" 5", std::nullopt},
             {"5 ", std::nullopt},
             {"1.0", std::nullopt},
             {"2147483648", std::nullopt},
             {"+2147483648", std::nullopt},
         }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(dialogSignedDecimal<std::int32_t>(text), value);
    }
}

} // namespace
} // namespace dialog_service_classification_tests
} // namespace tovik::automation

/*
 * Checks the dialog rules on hand-built evidence records, then the reading of that evidence on a
 * simulated desktop. The observation rule is covered by a table of cases, the search rules by
 * single records with different hints, expected titles and locales. Detected elements are tested
 * through their attribute maps alone, without a desktop.
 */
#include <gtest/gtest.h>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "Platform/Testing/ScopedLocale.hpp"
#include "TovikAutomationKit/AccessibilityReading/DialogElementClassifier.hpp"

namespace tovik::automation {
namespace {

namespace classifier = DialogElementClassifier;

// Everything but the modal flag is fixed to values that meet the SwiftUI exception of
// isObservationDialog, so the flag alone decides the result.
DialogElementEvidence appWindow(std::optional<bool> modal) {
    return {"AXWindow", "AXDialog", "standard window", "SwiftUI.WindowGroup-AppWindow-1", "Settings", modal};
}

TEST(DialogElementClassifierTest, ObservationDialogsFollowTheirRulesInOrder) {
    struct Case {
        const char* name;
        DialogElementEvidence evidence;
        bool dialog;
    };
    // The order of the rules shows in the Save As case: its record is the non-modal app window,
    // which is refused under the title "Settings", yet the new title makes it a dialog. The sheet
    // role and alert subrole cases expect false here, although hasIntrinsicDialogRole accepts both
    // below.
    const Case cases[] = {
        {"non-modal SwiftUI app window", appWindow(false), false},
        {"modal SwiftUI app window", appWindow(true), true},
        {"SwiftUI app window without a modal flag", appWindow(std::nullopt), true},
        {"title Save As comes first", [] { auto e = appWindow(false); e.title = "Save As…"; return e; }(), true},
        {"exact title Open", {"AXWindow", "", "", "", "Open", std::nullopt}, true},
        {"lower-case title", {"AXWindow", "", "", "", "open", std::nullopt}, false},
        {"bare sheet role", {"AXSheet", "", "", "", "", std::nullopt}, false},
        {"alert subrole", {"AXWindow", "AXAlert", "", "", "", std::nullopt}, false},
        {"system dialog subrole", {"AXWindow", "AXSystemDialog", "", "", "", std::nullopt}, true},
        {"save panel inside an identifier", {"AXWindow", "", "", "com.x.NSSavePanel.1", "", std::nullopt}, true},
        {"panel name in another case", {"AXWindow", "", "", "nssavepanel", "", std::nullopt}, false},
    };
    // The case name is added to a failure, since the line number would be the same for each entry.
    for (const Case& c : cases) {
        EXPECT_EQ(classifier::isObservationDialog(c.evidence), c.dialog) << c.name;
    }
    EXPECT_TRUE(classifier::hasIntrinsicDialogRole("AXSheet", ""));
    EXPECT_TRUE(classifier::hasIntrinsicDialogRole("AXWindow", "AXAlert"));
    EXPECT_FALSE(classifier::hasIntrinsicDialogRole("axsheet", "AXStandardWindow"));
}

TEST(DialogElementClassifierTest, SearchesWithTitleHintsAcceptTitlesAndRoleDescriptions) {
    // Hint matching depends on the locale, so it is pinned for the whole test rather than taken
    // from the machine.
    const platform::testing::ScopedLocale english("en_US");
    const DialogElementEvidence lowerOpen{"AXWindow", "", "", "", "open file", std::nullopt};
    // "Save" does not occur in "open file" but "OPEN" does once case is ignored, so the second
    // hint carries the match. The next check drops that hint and the match goes with it.
    EXPECT_TRUE(classifier::isDialog(lowerOpen, std::nullopt, {"Save", "OPEN"}));
    EXPECT_FALSE(classifier::isDialog(lowerOpen, std::nullopt, {"Save"}));
    EXPECT_TRUE(classifier::isFileDialog(lowerOpen, {"Open"}));

    const DialogElementEvidence described{"AXWindow", "", "Modal DiAlOg", "", "Preferences", std::nullopt};
    // With no hints and no intrinsic role, the role description is the one sign left. isFileDialog
    // does not look at it and refuses the same record.
    EXPECT_TRUE(classifier::isDialog(described, std::nullopt, {}));
    EXPECT_FALSE(classifier::isFileDialog(described, {}));

    // An expected title that differs refuses even an intrinsic dialog.
    const DialogElementEvidence alert{"AXWindow", "AXDialog", "", "", "Warning", std::nullopt};
    EXPECT_FALSE(classifier::isDialog(alert, std::string("Warning!"), {}));
    EXPECT_TRUE(classifier::isDialog(alert, std::string("Warning"), {}));

    // The hints match under the user's locale's case rules.
    const DialogElementEvidence turkish{"AXWindow", "", "", "", "DOSYA İÇE AKTAR", std::nullopt};
    {
        // Turkish rules pair the capital İ with the small i, so "İÇE" matches "içe". The inner
        // block ends this locale before the last check, which runs under en_US again and finds no
        // match.
        const platform::testing::ScopedLocale pinned("tr_TR");
        EXPECT_TRUE(classifier::isFileDialog(turkish, {"içe"}));
    }
    EXPECT_FALSE(classifier::isFileDialog(turkish, {"içe"}));

    // The title is empty and no hints are given, so both rules must accept the record on its
    // identifier alone.
    const DialogElementEvidence panel{"AXWindow", "", "", "x.NSOpenPanel", "", std::nullopt};
    EXPECT_TRUE(classifier::isFileDialog(panel, {}));
    EXPECT_TRUE(classifier::isDialog(panel, std::nullopt, {}));
}

TEST(DialogElementClassifierTest, DetectedElementsAreDialogsByTheirRoleEntries) {
    DetectedElement plain;
    // The dialog name sits under "title" to show that the value counts only under the "role" and
    // "subrole" keys.
    plain.attributes = {{"title", "AXSheet"}};
    DetectedElement sheet;
    sheet.attributes = {{"role", "AXSheet"}};
    DetectedElement alert;
    alert.attributes = {{"role", "AXWindow"}, {"subrole", "AXAlert"}};
    EXPECT_FALSE(classifier::containsDialog({plain, DetectedElement{}}));
    EXPECT_TRUE(classifier::containsDialog({plain, sheet}));
    EXPECT_TRUE(classifier::containsDialog({alert}));
    EXPECT_FALSE(classifier::containsDialog({}));
}

using DialogEvidenceTest = platform::testing::EditorDesktopTest;

TEST_F(DialogEvidenceTest, DialogEvidenceIsReadFromTheElement) {
    // The simulated backends have to be in place before the element is read, and they stay so
    // until the test ends.
    platform::ScopedBackends scoped(desktop.backends());
    desktop.setAttribute(window(), "AXIdentifier", platform::Value::string("doc-1"));
    desktop.setAttribute(window(), "AXModal", platform::Value::boolean(false));
    // Read here, off the main actor, as the dialog lanes read it.
    const auto read = classifier::evidence(ulmark::Element(window()));
    EXPECT_EQ(read.role, "AXWindow");
    EXPECT_EQ(read.title, "Untitled");
    EXPECT_EQ(read.identifier, "doc-1");
    EXPECT_EQ(read.isModal, false);

    // The field supplies neither value. The missing title becomes an empty string, but the modal
    // flag stays absent instead of turning into false, a difference isObservationDialog relies on.
    const auto field = classifier::evidence(ulmark::Element(el("field")));
    EXPECT_EQ(field.title, "");
    EXPECT_EQ(field.isModal, std::nullopt);
}

} // namespace
} // namespace tovik::automation

#include <gtest/gtest.h>

#include <string>

#include "Platform/Core/Geometry.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopSelectedLeafEvidence+Identities.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopSessionLockState.hpp"

namespace tovik::automation {
namespace {

using Evidence = DesktopSelectedLeafEvidence;

const ApplicationProcessIdentity kDock{301, 1700000000000001};
const WindowMutationIdentity kWindow{88, 301, 1700000000000001, platform::Rect(0, 0, 100, 40), false};

Evidence leaf(const ApplicationProcessIdentity& process, const std::optional<WindowMutationIdentity>& window,
              std::string title = "Clock") {
    return makeSelectedLeafEvidence(Evidence::Kind::dockItem, "clock", Evidence::MatchKind::exact, process, window, 2,
                                    std::move(title), std::nullopt, "AXDockItem", std::nullopt,
                                    platform::Rect(10, 20, 30, 40), Evidence::digestCandidateSet({"Finder", "Clock"}), 2,
                                    1, false);
}

TEST(SelectedLeafEvidenceIdentitiesTest, TheReceiptIsMadeFromTheProcessAndWindowIdentities) {
    const Evidence withoutWindow = leaf(kDock, std::nullopt);
    EXPECT_EQ(withoutWindow.selectedTargetReceipt(),
              (DesktopActionTargetReceipt{301, 1700000000000001, std::nullopt}));
    EXPECT_EQ(selectedProcessIdentity(withoutWindow), kDock);

    const Evidence withWindow = leaf(kDock, kWindow);
    EXPECT_EQ(withWindow.selectedTargetReceipt(), (DesktopActionTargetReceipt{301, 1700000000000001, 88}));
    EXPECT_EQ(selectedProcessIdentity(withWindow), kDock);

    const Evidence direct(Evidence::Kind::dockItem, "clock", Evidence::MatchKind::exact,
                          DesktopActionTargetReceipt{301, 1700000000000001, 88}, 2, "Clock", std::nullopt,
                          "AXDockItem", std::nullopt, platform::Rect(10, 20, 30, 40),
                          Evidence::digestCandidateSet({"Finder", "Clock"}), 2, 1, false);
    EXPECT_EQ(withWindow, direct) << "the same value as the evidence's own constructor gives";
}

TEST(SelectedLeafEvidenceIdentitiesTest, FailsExactlyWhenTheEvidenceWould) {
    struct Case {
        const char* name;
        ApplicationProcessIdentity process;
        std::optional<WindowMutationIdentity> window;
        std::string title;
    };
    const Case cases[] = {
        {"process id 0", {0, 1}, std::nullopt, "Clock"},
        {"start identity 0", {301, 0}, std::nullopt, "Clock"},
        {"window id 0", kDock, WindowMutationIdentity{0, 301, 1700000000000001, std::nullopt, std::nullopt}, "Clock"},
        {"blank title", kDock, std::nullopt, " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(leaf(c.process, c.window, c.title), DesktopSelectedLeafEvidenceError);
    }
}

TEST(SelectedLeafEvidenceIdentitiesTest, SelectsComparesWindowAndOwnerGenerationOnly) {
    const Evidence withoutWindow = leaf(kDock, std::nullopt);
    const Evidence withWindow = leaf(kDock, kWindow);
    WindowMutationIdentity moved = kWindow;
    moved.capturedBounds = platform::Rect(5, 5, 1, 1);
    moved.isMinimized = true;
    struct Case {
        const char* name;
        const Evidence& evidence;
        std::optional<WindowMutationIdentity> window;
        bool selected;
    };
    const Case cases[] = {
        {"no window on either side", withoutWindow, std::nullopt, true},
        {"a leaf without window against a window", withoutWindow, kWindow, false},
        {"a leaf with a window against none", withWindow, std::nullopt, false},
        {"the same window", withWindow, kWindow, true},
        {"moved and minimised", withWindow, moved, true},
        {"another window", withWindow, WindowMutationIdentity{89, 301, 1700000000000001, std::nullopt, std::nullopt},
         false},
        {"another owner", withWindow, WindowMutationIdentity{88, 302, 1700000000000001, std::nullopt, std::nullopt},
         false},
        {"another generation", withWindow, WindowMutationIdentity{88, 301, 1700000000000002, std::nullopt, std::nullopt},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(selects(c.evidence, c.window), c.selected);
    }
}

TEST(DesktopSessionLockStateTest, OnlyABooleanEntryAnswers) {
    using platform::Value;
    const auto session = [](Value locked) {
        return Value::dictionary({{Value::string("CGSSessionOnConsoleKey"), Value::boolean(true)},
                                  {Value::string("CGSSessionScreenIsLocked"), std::move(locked)}});
    };
    EXPECT_EQ(DesktopSessionLockState::screenIsLocked(session(Value::boolean(true))), std::optional<bool>(true));
    EXPECT_EQ(DesktopSessionLockState::screenIsLocked(session(Value::boolean(false))), std::optional<bool>(false));
    EXPECT_EQ(DesktopSessionLockState::screenIsLocked(session(Value::string("true"))), std::nullopt);
    EXPECT_EQ(DesktopSessionLockState::screenIsLocked(session(Value::integer(1))), std::nullopt);
    EXPECT_EQ(DesktopSessionLockState::screenIsLocked(
                  Value::dictionary({{Value::string("CGSSessionOnConsoleKey"), Value::boolean(true)}})),
              std::nullopt);
    EXPECT_EQ(DesktopSessionLockState::screenIsLocked(std::nullopt), std::nullopt);
    EXPECT_EQ(DesktopSessionLockState::screenIsLocked(Value::boolean(true)), std::nullopt) << "not a dictionary";
}

} // namespace
} // namespace tovik::automation

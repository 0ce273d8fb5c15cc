#include <gtest/gtest.h>

#include <optional>

#include "TovikAutomationKit/AutomationVocabulary/DesktopActionTargetReceipt+Identity.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/TargetTesting.hpp"

namespace tovik::automation {
namespace {

using namespace testing;

TEST(DesktopActionTargetReceiptIdentityTest, EachRecordGivesItsGenerationAndWindow) {
    const DesktopActionTargetReceipt window{kPid, kStart, kWindowID};
    const DesktopActionTargetReceipt process{kPid, kStart, std::nullopt};
    EXPECT_EQ(actionTargetReceipt(ApplicationProcessIdentity{kPid, kStart}), process);
    EXPECT_EQ(actionTargetReceipt(windowIdentity()), window);
    EXPECT_EQ(actionTargetReceipt(exactWindow(focusedField())), window);
    EXPECT_EQ(actionTargetReceipt(windowTarget()), window);
    EXPECT_EQ(actionTargetReceipt(processTarget()), process);
}

TEST(DesktopActionTargetReceiptIdentityTest, ValidReceiptOnlyForANameableWindow) {
    struct Row {
        std::int64_t windowID;
        std::int32_t owner;
        std::uint64_t start;
        bool valid;
    };
    const Row rows[] = {
        {1, 1, 1, true},
        {4294967295, kPid, kStart, true},
        {0, kPid, kStart, false},
        {4294967296, kPid, kStart, false},
        {-1, kPid, kStart, false},
        {kWindowID, 0, kStart, false},
        {kWindowID, -5, kStart, false},
        {kWindowID, kPid, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.windowID);
        const WindowMutationIdentity identity{row.windowID, row.owner, row.start, std::nullopt, std::nullopt};
        const std::optional<DesktopActionTargetReceipt> expected =
            row.valid ? std::optional(DesktopActionTargetReceipt{row.owner, row.start, row.windowID})
                      : std::nullopt;
        EXPECT_EQ(validActionTargetReceipt(identity), expected);
    }
}

} // namespace
} // namespace tovik::automation

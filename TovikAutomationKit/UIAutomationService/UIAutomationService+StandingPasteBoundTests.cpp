#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "TovikAutomationKit/UIAutomationService/UIAutomationService+LiteralInsertTesting.hpp"

namespace tovik::automation {
namespace facade_literal_insert_tests {
namespace {

// A paste a killed host left standing ends at one bound, 60 s from its key as its record keeps it,
// however often a host starts again meanwhile; a record whose key's instant lies ahead of the clock
// (counted before the machine started again) or at the clock's end ends at the first look, and so
// does a reservation whose key never went. At the end the payload stays on the clipboard (the key
// may be pending), and every clipboard write goes on.
TEST_F(LiteralInsertTest, APasteLeftStandingEndsAtOneBoundHoweverOftenTheHostStartsAgain) {
    constexpr std::int64_t kFarPast = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t kFarAhead = std::numeric_limits<std::int64_t>::max();
    struct Row {
        std::string name;
        // The key's instant, from the clock at the first look, or as written.
        std::optional<std::chrono::nanoseconds> keyWent;
        std::optional<std::int64_t> keyWentAt;
        std::chrono::seconds endsAt;
        // A reservation whose key never went, without the payload's terms: no host writes one.
        bool reservedWithoutTerms = false;
    };
    const std::vector<Row> rows{
        {"its key gone at the first look", 0s, std::nullopt, 60s},
        {"its key gone 30 s before the first look", -30s, std::nullopt, 30s},
        {"its key's instant an hour ahead of the clock", 1h, std::nullopt, 0s},
        {"its key's instant at the clock's end", std::nullopt, kFarAhead, 0s},
        {"its key's instant at the clock's start", std::nullopt, kFarPast, 0s},
        {"a reservation whose key never went, without the payload's terms", std::nullopt, std::nullopt, 0s,
         true},
    };
    const std::vector<std::chrono::seconds> restarts{0s, 29s, 30s, 59s, 60s};
    const std::optional<std::uint64_t> start =
        testing::ClipboardPasteGateTesting::processStartIdentity(notes);
    ASSERT_TRUE(start.has_value());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        desktop.setClipboard("an older host's payload");
        const auto firstLook = pasteTiming.polls->now();
        ClipboardPasteRecord record;
        record.id = platform::UUID::random();
        record.pid = notes;
        record.processStartIdentity = *start;
        record.windowID = kInsertUntitled;
        if (row.reservedWithoutTerms)
            record.stage = std::string(ClipboardPasteRecord::reservedStage);
        else
            record.pasteboardChangeCount = changeCount();
        record.keyWentAt = row.keyWentAt;
        if (row.keyWent)
            record.keyWentAt = (firstLook + *row.keyWent).time_since_epoch().count();
        writeContents(lockFile(), ClipboardPasteRecordFile::frame(1, record));
        auto now = firstLook;
        for (const std::chrono::seconds at : restarts) {
            SCOPED_TRACE("a host starting " + std::to_string(at.count()) + " s after the first look");
            // The host before it killed: nothing of it in memory, its watch gone.
            testing::ClipboardPasteGateTesting::forgetPendingPaste();
            pasteTiming.polls->advance(firstLook + at - now);
            now = firstLook + at;
            ClipboardPasteTransactionGate::resumeAbandonedPaste();
            if (at < row.endsAt) {
                EXPECT_EQ(nextWrite(), unresolved());
                EXPECT_EQ(clipboardText(), "an older host's payload");
                continue;
            }
            std::optional<std::string> before;
            EXPECT_EQ(nextWrite(&before), "admitted");
            EXPECT_EQ(before, "an older host's payload") << "the key may be pending: the payload stays";
            EXPECT_EQ(recordInLockFile(), "");
            break;
        }
        EXPECT_EQ(recordInLockFile(), "") << "ended by the bound";
        testing::ClipboardPasteGateTesting::forgetPendingPaste();
    }
}

} // namespace
} // namespace facade_literal_insert_tests
} // namespace tovik::automation

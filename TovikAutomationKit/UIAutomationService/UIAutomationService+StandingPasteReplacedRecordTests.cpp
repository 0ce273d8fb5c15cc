#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"

#include <gtest/gtest.h>

#include "TovikAutomationKit/UIAutomationService/UIAutomationService+LiteralInsertTesting.hpp"

namespace tovik::automation {
namespace facade_literal_insert_tests {
namespace {

// A standing paste whose record somebody replaced, in the lock file, with a record of another paste
// that settles at once. Its evidence is gone from the file, not its key from the receiver's queue:
// the host that sent it keeps it standing from memory (every clipboard write refused, the payload
// on the clipboard) until its own proof or its bound, and the user's clipboard then comes back or
// goes aside, never lost; after a kill, the next host cannot tell the paste any more, yet the copy
// of the user's clipboard beside the lock, which no record names now, goes aside, never with the
// replacing record.
TEST_F(LiteralInsertTest, APasteWhoseRecordIsReplacedStandsToItsOwnEndAndTheUsersClipboardIsNeverLost) {
    const std::optional<std::uint64_t> start = testing::ClipboardPasteGateTesting::processStartIdentity(notes);
    ASSERT_TRUE(start.has_value());
    struct Replacement {
        std::string name;
        std::function<ClipboardPasteRecord()> record;
    };
    const auto base = [&] {
        ClipboardPasteRecord record;
        record.id = platform::UUID::random();
        record.pid = notes;
        record.processStartIdentity = *start;
        record.windowID = kInsertScratch;
        return record;
    };
    const std::vector<Replacement> replacements{
        {"a reservation whose key never went",
         [&] {
             ClipboardPasteRecord record = base();
             record.stage = std::string(ClipboardPasteRecord::reservedStage);
             return record;
         }},
        {"the kept clipboard of another paste",
         [&] {
             ClipboardPasteRecord record = base();
             record.stage = std::string(ClipboardPasteRecord::keptStage);
             record.priorClipboardKept = true;
             record.priorChangeCount = changeCount() - 7;
             return record;
         }},
        {"a paste to a receiver that has ended",
         [&] {
             ClipboardPasteRecord record = base();
             record.processStartIdentity = *start + 1;
             record.pasteboardChangeCount = changeCount();
             return record;
         }},
    };
    const auto replaceTheRecord = [&](const Replacement& replacement) {
        writeContents(lockFile(), ClipboardPasteRecordFile::frame(1, replacement.record()));
    };
    enum class Road : std::uint8_t { pastItsBound, handled, nextHost };
    const std::vector<std::pair<Road, std::string>> roads{
        {Road::pastItsBound, "the host's own paste, past its bound"},
        {Road::handled, "the host's own paste, then handled"},
        {Road::nextHost, "the next host after a kill"}};
    for (const auto& [road, roadName] : roads) {
        for (const Replacement& replacement : replacements) {
            SCOPED_TRACE(roadName + ", replaced by " + replacement.name);
            std::string clipboardAtTheEnd = " again";
            std::size_t setAside = 1;
            std::string greetingAtTheEnd = "Hello world";
            if (road == Road::handled) {
                setGreeting("Hello world", 11);
                pollElapsed = {};
                holdPastes();
                EXPECT_EQ(insert(" again").clipboard_ownership, "reserved");
                replaceTheRecord(replacement);
                EXPECT_EQ(nextWrite(), unresolved()) << "its key may still be pending";
                EXPECT_EQ(clipboardText(), " again");
                landHeldPaste();
                testing::ClipboardPasteGateTesting::settlePendingPaste();
                releaseLaterWork();
                clipboardAtTheEnd = kInsertPrior;
                setAside = 0;
                greetingAtTheEnd = "Hello world again";
            } else {
                pasteNever();
                insertUnverified();
                if (road == Road::pastItsBound) {
                    replaceTheRecord(replacement);
                    EXPECT_EQ(nextWrite(), unresolved()) << "its key may still be pending";
                    EXPECT_EQ(clipboardText(), " again");
                    watchLooksPastTheBound();
                } else {
                    KilledHost killed = killedNow();
                    killed.record = ClipboardPasteRecordFile::frame(1, replacement.record());
                    nextHostAfter(killed);
                }
            }
            std::optional<std::string> before;
            EXPECT_EQ(nextWrite(&before), "admitted");
            EXPECT_EQ(before, clipboardAtTheEnd);
            EXPECT_EQ(greetingText(), greetingAtTheEnd) << "pasted once at most";
            EXPECT_EQ(contentsOf(priorFile()), std::nullopt);
            const std::vector<std::string> aside = setAsideClipboards();
            EXPECT_EQ(aside.size(), setAside) << "the user's clipboard, set aside where it does not come back";
            for (const std::string& copy : aside)
                EXPECT_TRUE(holdsTheUsersClipboard(copy));
            startTheNextCase();
        }
    }
}

} // namespace
} // namespace facade_literal_insert_tests
} // namespace tovik::automation

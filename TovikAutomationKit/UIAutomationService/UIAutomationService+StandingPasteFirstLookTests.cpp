#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <limits>

#include "TovikAutomationKit/Clipboard/ClipboardPasteFirstLook.hpp"
#include "TovikAutomationKit/UIAutomationService/UIAutomationService+LiteralInsertTesting.hpp"

namespace tovik::automation {
namespace facade_literal_insert_tests {
namespace {

// The lock file's fixture, with the file beside the lock that keeps when a paste whose record does
// not say when its key went was first looked at.
class StandingPasteFirstLookTest : public LiteralInsertTest {
protected:
    std::string firstLookFile() const {
        return runtime.path() + "/clipboard-paste-transaction-" + *desktop.pasteboards()->privateScope() +
               ".first-look";
    }
    // The record the lock file holds, read back.
    ClipboardPasteRecord standingRecord() const {
        const ClipboardPasteRecordFile::Contents contents =
            ClipboardPasteRecordFile::read(contentsOf(lockFile()).value_or(""));
        EXPECT_TRUE(contents.record.has_value());
        return contents.record.value_or(ClipboardPasteRecord{});
    }
    // The lock file holding `record` alone, as a host before this one wrote it.
    void writeRecord(const ClipboardPasteRecord& record) const {
        writeContents(lockFile(), ClipboardPasteRecordFile::frame(1, record));
    }
    // A host starting `at` after the first look, the one before it killed (nothing of it in
    // memory, its watch gone), whose clipboard write then comes: its answer.
    std::string hostStartingAt(std::chrono::seconds at, std::optional<std::string>* before = nullptr) {
        testing::ClipboardPasteGateTesting::forgetPendingPaste();
        pasteTiming.polls->advance(firstLook + at - now);
        now = firstLook + at;
        ClipboardPasteTransactionGate::resumeAbandonedPaste();
        return nextWrite(before);
    }
    std::int64_t firstLookAt() const { return firstLook.time_since_epoch().count(); }

    platform::DeadlineClock::Instant firstLook = pasteTiming.polls->now();
    platform::DeadlineClock::Instant now = firstLook;
};

// An insert whose key may be pending, its host killed, and its record then as an older host writes
// one: without the key's instant. Hosts starting every 30 s all end it 60 s after the first look,
// which the first look keeps beside the lock (without touching the record): the payload stays on
// the clipboard, the user's clipboard goes aside, and nothing of the paste is left beside the lock.
TEST_F(StandingPasteFirstLookTest, ARecordWithoutItsKeysInstantEndsSixtySecondsAfterItsFirstLookWhoeverLooks) {
    pasteNever();
    insertUnverified();
    ClipboardPasteRecord record = standingRecord();
    ASSERT_TRUE(record.keyWentAt.has_value());
    record.keyWentAt.reset();
    writeRecord(record);
    firstLook = pasteTiming.polls->now();
    now = firstLook;
    const std::string written = contentsOf(lockFile()).value_or("");
    for (const std::chrono::seconds at : {0s, 30s, 59s}) {
        SCOPED_TRACE("a host starting " + std::to_string(at.count()) + " s after the first look");
        EXPECT_EQ(hostStartingAt(at), unresolved());
        EXPECT_EQ(clipboardText(), " again") << "the key may be pending: the payload stays";
        EXPECT_EQ(contentsOf(lockFile()), written) << "a record another host wrote stays as written";
        EXPECT_EQ(ClipboardPasteFirstLook::parse(contentsOf(firstLookFile()).value_or("")),
                  (ClipboardPasteFirstLook{record.id, firstLookAt()}));
    }
    std::optional<std::string> before;
    EXPECT_EQ(hostStartingAt(60s, &before), "admitted");
    EXPECT_EQ(before, " again") << "ended without putting the user's clipboard back under a pending key";
    EXPECT_EQ(recordInLockFile(), "");
    EXPECT_EQ(contentsOf(firstLookFile()), std::nullopt);
    EXPECT_EQ(contentsOf(priorFile()), std::nullopt);
    const std::vector<std::string> aside = setAsideClipboards();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(holdsTheUsersClipboard(aside.front()));
}

// What the first look beside the lock may hold when a host first finds a record without its key's
// instant, and when the paste then ends: one of the record's is counted from as written, one ahead
// of the clock or at either end of it ends the paste at once, and so does one that cannot be read
// (damaged, cut short, larger than any, a link); another record's (a host killed after that
// paste's record went, before its first look did) and a first look whose write a kill cut short
// (its hidden temporary) leave this look the first, and the temporary goes.
TEST_F(StandingPasteFirstLookTest, AFirstLookForgedDamagedOrLeftByAKillEndsThePasteAtOneBound) {
    const std::optional<std::uint64_t> start = testing::ClipboardPasteGateTesting::processStartIdentity(notes);
    ASSERT_TRUE(start.has_value());
    const platform::UUID id = platform::UUID::random();
    const auto lookOf = [&](const platform::UUID& of, std::int64_t instant) {
        return ClipboardPasteFirstLook{of, instant}.bytes();
    };
    const std::string hiddenTemporary = runtime.path() + "/." + ClipboardPasteFirstLook::fileName(lockFile()) +
                                        ".0123456789abcdef";
    struct Row {
        std::string name;
        std::function<void()> leave;
        std::chrono::seconds endsAt;
    };
    const std::vector<Row> rows{
        {"none", [] {}, 60s},
        {"the record's, 30 s before the first look",
         [&] { writeContents(firstLookFile(), lookOf(id, firstLookAt() - 30'000'000'000)); }, 30s},
        {"the record's, an hour ahead of the clock",
         [&] { writeContents(firstLookFile(), lookOf(id, firstLookAt() + 3'600'000'000'000)); }, 0s},
        {"the record's, at the clock's end",
         [&] { writeContents(firstLookFile(), lookOf(id, std::numeric_limits<std::int64_t>::max())); }, 0s},
        {"the record's, at the clock's start",
         [&] { writeContents(firstLookFile(), lookOf(id, std::numeric_limits<std::int64_t>::min())); }, 0s},
        {"another record's, an hour old",
         [&] { writeContents(firstLookFile(), lookOf(platform::UUID::random(), firstLookAt() - 3'600'000'000'000)); },
         60s},
        {"the record's, cut short", [&] {
             const std::string whole = lookOf(id, firstLookAt() - 30'000'000'000);
             writeContents(firstLookFile(), whole.substr(0, whole.size() - 1));
         }, 0s},
        {"not JSON", [&] { writeContents(firstLookFile(), "first looked at noon\n"); }, 0s},
        {"larger than any first look",
         [&] { writeContents(firstLookFile(), std::string(300, ' ') + lookOf(id, firstLookAt())); }, 0s},
        {"a link to the record's", [&] {
             writeContents(firstLookFile() + ".elsewhere", lookOf(id, firstLookAt()));
             ASSERT_EQ(::symlink((firstLookFile() + ".elsewhere").c_str(), firstLookFile().c_str()), 0);
         }, 0s},
        {"a write of it cut short by a kill",
         [&] { writeContents(hiddenTemporary, lookOf(id, firstLookAt() - 30'000'000'000)); }, 60s},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        desktop.setClipboard("an older host's payload");
        ClipboardPasteRecord record;
        record.id = id;
        record.pid = notes;
        record.processStartIdentity = *start;
        record.windowID = kInsertUntitled;
        record.pasteboardChangeCount = changeCount();
        writeRecord(record);
        firstLook = pasteTiming.polls->now();
        now = firstLook;
        row.leave();
        for (const std::chrono::seconds at : {0s, 29s, 30s, 59s, 60s}) {
            SCOPED_TRACE("a host starting " + std::to_string(at.count()) + " s after the first look");
            std::optional<std::string> before;
            const std::string answer = hostStartingAt(at, &before);
            EXPECT_EQ(contentsOf(hiddenTemporary), std::nullopt) << "gone with the first host's start";
            if (at < row.endsAt) {
                EXPECT_EQ(answer, unresolved());
                EXPECT_EQ(clipboardText(), "an older host's payload");
                continue;
            }
            EXPECT_EQ(answer, "admitted");
            EXPECT_EQ(before, "an older host's payload") << "the key may be pending: the payload stays";
            break;
        }
        EXPECT_EQ(recordInLockFile(), "") << "ended by the bound";
        testing::ClipboardPasteGateTesting::forgetPendingPaste();
        (void)std::remove(firstLookFile().c_str());
        (void)std::remove((firstLookFile() + ".elsewhere").c_str());
    }
}

// A disk that takes no file larger than `bytes` while it lives: the paste lock's record fits, a
// copy of a large clipboard does not.
class FirstLookDiskFull {
public:
    explicit FirstLookDiskFull(rlim_t bytes) : previousHandler_(std::signal(SIGXFSZ, SIG_IGN)) {
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &previous_), 0);
        const rlimit limited{bytes, previous_.rlim_max};
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    ~FirstLookDiskFull() {
        (void)::setrlimit(RLIMIT_FSIZE, &previous_);
        (void)std::signal(SIGXFSZ, previousHandler_);
    }
    FirstLookDiskFull(const FirstLookDiskFull&) = delete;
    FirstLookDiskFull& operator=(const FirstLookDiskFull&) = delete;

private:
    rlimit previous_{};
    void (*previousHandler_)(int);
};

// The host's own paste past its bound with the files beside the lock taken by somebody (the lock
// file and the copy deleted, the lock file emptied and the copy deleted, the copy alone deleted,
// the copy deleted and the record replaced by another's), and the same paste let go by a newer
// copy of the user's or left at the host's stop with nothing of it on disk: every ending sets the
// user's clipboard aside from the copy the host holds, never dropping the last one there is. On a
// disk that takes no copy meanwhile, the host holds it in memory and the next look, once the disk
// takes it, sets it aside; only the host's own end could lose it then.
TEST_F(StandingPasteFirstLookTest, NoEndingOfTheHostsOwnPasteDropsTheLastCopyOfTheUsersClipboard) {
    const std::string usersClipboard(12'000, 'u');
    struct Row {
        std::string name;
        std::function<void()> takeTheFiles;
        std::function<void()> end;
        std::string clipboard;
        bool atTheStop = false;
    };
    const auto pastTheBound = [&] { watchLooksPastTheBound(); };
    const std::vector<Row> rows{
        {"the lock file and both files beside it deleted, past the bound",
         [&] {
             (void)std::remove(lockFile().c_str());
             (void)std::remove(priorFile().c_str());
             (void)std::remove(firstLookFile().c_str());
         },
         pastTheBound, " again"},
        {"the lock file emptied and the copy deleted, past the bound",
         [&] {
             writeContents(lockFile(), "");
             (void)std::remove(priorFile().c_str());
         },
         pastTheBound, " again"},
        {"the copy deleted, past the bound", [&] { (void)std::remove(priorFile().c_str()); }, pastTheBound,
         " again"},
        {"the copy deleted and the record replaced by another's, past the bound",
         [&] {
             (void)std::remove(priorFile().c_str());
             ClipboardPasteRecord other = standingRecord();
             other.id = platform::UUID::random();
             other.windowID = kInsertScratch;
             other.stage = std::string(ClipboardPasteRecord::reservedStage);
             writeRecord(other);
         },
         pastTheBound, " again"},
        {"the lock file and the copy deleted, then a copy of the user's",
         [&] {
             (void)std::remove(lockFile().c_str());
             (void)std::remove(priorFile().c_str());
         },
         [&] {
             desktop.setClipboard("copied by the user");
             testing::ClipboardPasteGateTesting::settlePendingPaste();
         },
         "copied by the user"},
        {"the lock file and the copy deleted, then the host's stop",
         [&] {
             (void)std::remove(lockFile().c_str());
             (void)std::remove(priorFile().c_str());
         },
         [] { ClipboardPasteTransactionGate::relinquishPendingPaste(); }, " again", true},
    };
    pasteNever();
    for (const bool diskFull : {false, true}) {
        for (const Row& row : rows) {
            if (diskFull && row.atTheStop)
                continue;
            SCOPED_TRACE(row.name + (diskFull ? ", on a disk that takes no copy until the next look" : ""));
            desktop.setClipboard(usersClipboard);
            insertUnverified();
            ASSERT_TRUE(contentsOf(priorFile()).has_value());
            row.takeTheFiles();
            if (diskFull) {
                const FirstLookDiskFull full(8192);
                row.end();
                EXPECT_EQ(setAsideClipboards().size(), 0u) << "the disk took no copy";
            } else {
                row.end();
            }
            EXPECT_EQ(clipboardText(), row.clipboard);
            EXPECT_EQ(nextWrite(), "admitted") << "nothing of the paste stands any more";
            const std::vector<std::string> aside = setAsideClipboards();
            EXPECT_EQ(aside.size(), 1u) << "the last copy of the user's clipboard set aside";
            EXPECT_TRUE(!aside.empty() &&
                        aside.front().find(platform::base64Encode(platform::bytesOf(usersClipboard))) !=
                            std::string::npos);
            startTheNextCase();
        }
    }
}

} // namespace
} // namespace facade_literal_insert_tests
} // namespace tovik::automation

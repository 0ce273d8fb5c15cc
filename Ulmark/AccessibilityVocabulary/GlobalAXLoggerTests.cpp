/*
 * Drives a logger through its public calls and compares what it keeps, what its store records and
 * what it writes. Each test gets a fresh fixture with its own store, fixed clock and list of
 * written lines, so the shared logger is never involved. Some tests make several loggers over the
 * one store, and these clear the entries after each round. Reading entries through the logger
 * drains first, while reading them from the store does not go through the logger.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Testing/ScopedEnv.hpp"
#include "Ulmark/AccessibilityVocabulary/GlobalAXLogger.hpp"

namespace ulmark {
namespace {

// Spelled out in full here, so that a changed banner in the logger fails the tests.
const std::string kBanner =
    "{\"ulmk_log_stream_type\":\"json_objects\",\"status\":\"AXGlobalLogger initialized with JSON output to stderr.\"}\n";

// A logger over a store of its own, writing "standard error" into `written`.
class LoggerFixture : public ::testing::Test {
protected:
    // The logger reads the variable only in its constructor, so the scoped environment need not
    // outlast this call. Without a flag the variable is removed, which keeps a value from the
    // surrounding shell out of the test. The writer captures the fixture, so the logger must not
    // outlive it.
    std::unique_ptr<GlobalAXLogger> makeLogger(std::optional<std::string> jsonFlag = std::nullopt) {
        platform::testing::ScopedEnv env;
        if (jsonFlag) {
            env.set("ULMK_JSON_LOG_ENABLED", *jsonFlag);
        } else {
            env.unset("ULMK_JSON_LOG_ENABLED");
        }
        return std::make_unique<GlobalAXLogger>(
            store, [this](std::string_view text) { written.emplace_back(text); }, clock);
    }

    // Lists the logger's own entries in order, summaries included, after a drain.
    std::vector<std::string> keptMessages(GlobalAXLogger& logger) {
        std::vector<std::string> messages;
        for (const AXLogEntry& entry : logger.getEntries()) messages.push_back(entry.message);
        return messages;
    }

    // Every entry gets the same location, so only level and text differ between them.
    static void logAll(GlobalAXLogger& logger, const std::vector<std::pair<AXLogLevel, std::string>>& messages) {
        for (const auto& [level, message] : messages) logger.log(AXLogEntry(level, message, "File.swift", "f()", 1));
    }

    // Held by reference in every logger a test makes, so records stay here when a logger is
    // destroyed.
    AXLogStore store;
    std::vector<std::string> written;
    // Shared with the loggers, so a test can move the time after making one.
    std::shared_ptr<platform::FixedWallClock> clock =
        std::make_shared<platform::FixedWallClock>(platform::Date::fromReferenceDateSeconds(100));
};

using GlobalAXLoggerTest = LoggerFixture;

TEST_F(GlobalAXLoggerTest, KeepsNothingWhileLoggingIsOff) {
    auto logger = makeLogger();
    EXPECT_FALSE(logger->isLoggingEnabled());
    EXPECT_EQ(logger->detailLevel(), AXLogDetailLevel::normal);
    // Switched on by the setter, which writes no banner, so the list of written lines must stay
    // empty.
    logger->setJSONLoggingEnabled(true);
    // Critical passes at every detail level, so only the main switch can hold this entry back.
    logAll(*logger, {{AXLogLevel::critical, "lost"}});
    EXPECT_TRUE(logger->getEntries().empty());
    EXPECT_TRUE(logger->getLogsAsStrings(AXLogOutputFormat::text).empty());
    EXPECT_TRUE(written.empty());
    // The request was still drained: switching logging on later does not revive it.
    logger->setLoggingEnabled(true);
    EXPECT_TRUE(logger->getEntries().empty());
}

TEST_F(GlobalAXLoggerTest, LoggingSwitchedOffAndOnAgainKeepsWhatCameWhileOnOnly) {
    // JSON output starts in the constructor, so the banner comes first although logging is still
    // off.
    auto logger = makeLogger("true");
    logger->setLoggingEnabled(true);
    logAll(*logger, {{AXLogLevel::error, "first"}});
    logger->setLoggingEnabled(false);
    logAll(*logger, {{AXLogLevel::error, "while off"}});
    logger->setLoggingEnabled(true);
    logAll(*logger, {{AXLogLevel::error, "second"}});
    EXPECT_EQ(keptMessages(*logger), (std::vector<std::string>{"first", "second"}));
    // The banner, then one JSON line per kept entry.
    ASSERT_EQ(written.size(), 3U);
    EXPECT_EQ(written[0], kBanner);
    EXPECT_NE(written[1].find("\"first\""), std::string::npos) << written[1];
    EXPECT_NE(written[2].find("\"second\""), std::string::npos) << written[2];
}

// Each message is the name of its level, so the expected lists read as the levels let through, and
// no two neighbours are equal and get folded.
TEST_F(GlobalAXLoggerTest, TheDetailLevelDecidesWhichLevelsAreKept) {
    struct Case {
        AXLogDetailLevel detail;
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases = {
        {AXLogDetailLevel::minimal, {"error", "critical"}},
        {AXLogDetailLevel::normal, {"info", "warning", "error", "critical"}},
        {AXLogDetailLevel::verbose, {"debug", "info", "warning", "error", "critical"}},
    };
    for (const Case& c : cases) {
        auto logger = makeLogger();
        logger->setLoggingEnabled(true);
        logger->setDetailLevel(c.detail);
        for (const AXLogLevel level : platform::allCases<AXLogLevel>()) {
            logAll(*logger, {{level, std::string(platform::rawValue(level))}});
        }
        EXPECT_EQ(keptMessages(*logger), c.kept) << platform::rawValue(c.detail);
        logger->clearEntries();
    }
}

// "e" followed by a combining acute accent: one user-perceived character of two scalars.
std::string characters(std::int64_t count) {
    std::string text;
    for (std::int64_t i = 0; i < count; ++i) text += "e\u0301";
    return text;
}

TEST_F(GlobalAXLoggerTest, LongMessagesAreCutAtThreeHundredCharacters) {
    auto logger = makeLogger();
    logger->setLoggingEnabled(true);
    // Each character is two code points and three bytes, so 300 of them make 900 bytes. A limit
    // counted in bytes or code points would cut the first message too.
    logAll(*logger, {{AXLogLevel::info, characters(300)}, {AXLogLevel::info, characters(301)}});
    EXPECT_EQ(keptMessages(*logger), (std::vector<std::string>{characters(300), characters(300) + "\u2026 (301 chars)"}));
}

TEST_F(GlobalAXLoggerTest, LongMessagesWithTheSameStartAndLengthAreRepeats) {
    auto logger = makeLogger();
    logger->setLoggingEnabled(true);
    const std::string start = characters(300);
    // The six texts differ only in their last ten letters, beyond the 300 that are kept. All are
    // 310 characters long, so they share one key: the first is kept and the other five are counted
    // as repeats.
    for (int i = 0; i < 6; ++i) logAll(*logger, {{AXLogLevel::info, start + std::string(10, static_cast<char>('a' + i))}});
    logAll(*logger, {{AXLogLevel::info, "next"}});
    EXPECT_EQ(keptMessages(*logger), (std::vector<std::string>{
                                         start + "\u2026 (310 chars)",
                                         "\u27F3 Previous message repeated 5 more times",
                                         "\u27F3 Previous message repeated 5 times in total",
                                         "next",
                                     }));
}

TEST_F(GlobalAXLoggerTest, RunsOfOneMessageAreFoldedIntoSummaries) {
    struct Case {
        int repeats;  // copies of "same" before "other"
        std::vector<std::string> kept;
    };
    const std::string fiveMore = "\u27F3 Previous message repeated 5 more times";
    // The first copy is kept and not counted, so the count is one less than the copies. Five
    // copies give 4 and no summary at all. Six give 5, which brings both the running summary and
    // the total. Ten give 9, with one running summary at 5. Eleven give 10, with running summaries
    // at 5 and 10.
    const std::vector<Case> cases = {
        {1, {"same", "other"}},
        {5, {"same", "other"}},
        {6, {"same", fiveMore, "\u27F3 Previous message repeated 5 times in total", "other"}},
        {10, {"same", fiveMore, "\u27F3 Previous message repeated 9 times in total", "other"}},
        {11, {"same", fiveMore, fiveMore, "\u27F3 Previous message repeated 10 times in total", "other"}},
    };
    for (const Case& c : cases) {
        auto logger = makeLogger();
        logger->setLoggingEnabled(true);
        for (int i = 0; i < c.repeats; ++i) logAll(*logger, {{AXLogLevel::warning, "same"}});
        // A different message is what ends the run and brings out the total, ahead of the message
        // itself.
        logAll(*logger, {{AXLogLevel::warning, "other"}});
        EXPECT_EQ(keptMessages(*logger), c.kept) << c.repeats;
        logger->clearEntries();
    }
}

TEST_F(GlobalAXLoggerTest, SummariesTakeTheirSourcesLocationAndLevel) {
    auto logger = makeLogger();
    logger->setLoggingEnabled(true);
    // The lines run from 10 to 15, so the line number in a summary shows which copy it was built
    // from.
    for (int i = 0; i < 6; ++i) logger->log(AXLogEntry(AXLogLevel::error, "same", "/a/Element.swift", "read()", 10 + i));
    logAll(*logger, {{AXLogLevel::error, "other"}});
    const std::vector<AXLogEntry> entries = logger->getEntries();
    // The first copy, the running summary, the total and the closing message.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[1].line, 15);  // the repeat that completed the five
    EXPECT_EQ(entries[2].line, 15);  // the last repeat seen
    for (const AXLogEntry& summary : {entries[1], entries[2]}) {
        EXPECT_EQ(summary.level, AXLogLevel::error);
        // An entry keeps only the last part of the path it is given.
        EXPECT_EQ(summary.file, "Element.swift");
        EXPECT_EQ(summary.function, "read()");
        // A summary is built without details.
        EXPECT_EQ(summary.details, std::nullopt);
    }
}

TEST_F(GlobalAXLoggerTest, RepeatsAreJudgedByTextAndLevelOverKeptEntriesOnly) {
    auto logger = makeLogger();
    logger->setLoggingEnabled(true);
    // The same text at another level is no repeat; a filtered debug entry between repeats
    // does not break the run.
    logAll(*logger, {{AXLogLevel::info, "m"}, {AXLogLevel::error, "m"}});
    // The error "m" above starts the run and these five repeat it, bringing the count to 5. The
    // debug entries are dropped in process at the normal level, so they never reach the comparison
    // with the last key. Nothing ends the run, so no total is expected.
    for (int i = 0; i < 5; ++i) logAll(*logger, {{AXLogLevel::error, "m"}, {AXLogLevel::debug, "filtered"}});
    EXPECT_EQ(keptMessages(*logger),
              (std::vector<std::string>{"m", "m", "\u27F3 Previous message repeated 5 more times"}));
}

TEST_F(GlobalAXLoggerTest, AClearEndsTheRunWithoutASummary) {
    auto logger = makeLogger();
    logger->setLoggingEnabled(true);
    // Seven copies leave a count of 6, enough for a total if another message came next.
    for (int i = 0; i < 7; ++i) logAll(*logger, {{AXLogLevel::info, "same"}});
    logger->clearEntries();
    EXPECT_TRUE(logger->getEntries().empty());
    EXPECT_TRUE(store.getEntries().empty());
    // The text equals the last one before the clear but is kept as new, and a single copy adds no
    // summary before "other".
    logAll(*logger, {{AXLogLevel::info, "same"}, {AXLogLevel::info, "other"}});
    EXPECT_EQ(keptMessages(*logger), (std::vector<std::string>{"same", "other"}));
}

TEST_F(GlobalAXLoggerTest, RequestsAreProcessedInTheOrderTheyWereQueuedAndStampedWhenDrained) {
    auto logger = makeLogger();
    logger->setLoggingEnabled(true);
    // Put straight into the store, the message waits there until a call on the logger drains it.
    store.enqueue(AXLogStore::Request::message(
        AXLogStore::Message{AXLogLevel::info, "queued first", std::nullopt, "/src/Queue.swift", "q()", 3}));
    // Moved after queueing and before draining, so a stamp of 250 and not 100 proves when the time
    // is taken.
    clock->set(platform::Date::fromReferenceDateSeconds(250));
    // Joins the queue behind the waiting message, and its drain handles both.
    logAll(*logger, {{AXLogLevel::info, "logged second"}});
    const std::vector<AXLogEntry> entries = store.getEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].message, "queued first");
    EXPECT_EQ(entries[0].file, "Queue.swift");
    EXPECT_EQ(entries[0].line, 3);
    EXPECT_EQ(entries[0].timestamp, platform::Date::fromReferenceDateSeconds(250));
    EXPECT_EQ(entries[1].message, "logged second");
}

TEST_F(GlobalAXLoggerTest, KeepsTheTextAndJsonLineOfEveryEntry) {
    auto logger = makeLogger();
    logger->setLoggingEnabled(true);
    // A fixed id and time make both output lines predictable to the last character. The time is
    // half a second after the start of 2001 in UTC, the reference date.
    const AXLogEntry entry(*platform::UUID::make("0F8FAD5B-D9CB-469F-A165-70867728950E"),
                           platform::Date::fromReferenceDateSeconds(0.5), AXLogLevel::warning, "a/b", "/x/F.swift",
                           "f()", 9, AXLogEntry::Details{{"k", AnyCodable("v")}});
    logger->log(entry);
    EXPECT_EQ(logger->getLogsAsStrings(AXLogOutputFormat::text),
              (std::vector<std::string>{"[2001-01-01T00:00:00.500Z] [WARNING] [F.swift:9] [f()] - a/b Details: [k: v]"}));
    // In JSON the time is the plain number of seconds, and the slash in the message is written
    // with a backslash, which reads back as the same slash.
    EXPECT_EQ(logger->getLogsAsStrings(AXLogOutputFormat::json),
              (std::vector<std::string>{R"json({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","timestamp":0.5,"level":"warning","message":"a\/b","file":"F.swift","function":"f()","line":9,"details":{"k":"v"}})json"}));
}

TEST_F(GlobalAXLoggerTest, AnEntryThatCannotBeWrittenIsKeptWithTheErrorLine) {
    auto logger = makeLogger();
    logger->setLoggingEnabled(true);
    // NaN has no form in JSON, so encoding this entry fails and the line becomes the error object.
    logger->log(AXLogEntry(AXLogLevel::error, "bad detail", std::nullopt, std::nullopt, std::nullopt,
                           AXLogEntry::Details{{"x", AnyCodable(std::numeric_limits<double>::quiet_NaN())}}));
    EXPECT_EQ(logger->getLogsAsStrings(AXLogOutputFormat::json),
              (std::vector<std::string>{"{\"error\":\"Failed to serialize log entry to JSON: The data couldn\u2019t be "
                                        "written because it isn\u2019t in the correct format.\"}"}));
    // The two lists differ here: the logger keeps the entry as it came, while the store's copy is
    // read back from the line or, as the error object is no entry, replaced by the entry without
    // its details.
    const std::vector<AXLogEntry> raw = logger->getEntries();
    const std::vector<AXLogEntry> stored = store.getEntries();
    ASSERT_EQ(raw.size(), 1u);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(raw[0].details.has_value());
    EXPECT_FALSE(stored[0].details.has_value());
    EXPECT_EQ(stored[0].message, "bad detail");
    EXPECT_EQ(logger->getLogsAsStrings(AXLogOutputFormat::text).size(), 1u);
}

TEST_F(GlobalAXLoggerTest, JsonOutputIsSwitchedOnOnlyByTheWordTrue) {
    struct Case {
        std::optional<std::string> flag;
        bool on;
    };
    const std::vector<Case> cases = {
        {"true", true}, {"TRUE", true}, {"TrUe", true}, {"1", false},
        {"yes", false}, {" true", false}, {"", false}, {std::nullopt, false},
    };
    for (const Case& c : cases) {
        // Lines from the previous round's logger would otherwise be compared with this round's.
        written.clear();
        auto logger = makeLogger(c.flag);
        EXPECT_EQ(logger->isJSONLoggingEnabled(), c.on) << c.flag.value_or("(unset)");
        const std::vector<std::string> banner = c.on ? std::vector<std::string>{kBanner} : std::vector<std::string>{};
        EXPECT_EQ(written, banner);
        logger->setLoggingEnabled(true);
        // Only the first entry passes the normal detail level, so one line is expected.
        logAll(*logger, {{AXLogLevel::info, "line"}, {AXLogLevel::debug, "dropped"}});
        const std::vector<std::string> lines = logger->getLogsAsStrings(AXLogOutputFormat::json);
        ASSERT_EQ(lines.size(), 1u);
        // The writer gets the same text the store holds, plus a line break.
        const std::vector<std::string> output =
            c.on ? std::vector<std::string>{kBanner, lines[0] + "\n"} : std::vector<std::string>{};
        EXPECT_EQ(written, output);
        // The lines are read from the shared store, so without this the next round would find two.
        logger->clearEntries();
    }
}

TEST_F(GlobalAXLoggerTest, ALogCallFromInsideADrainIsHandledByThatDrain) {
    platform::testing::ScopedEnv env;
    env.unset("ULMK_JSON_LOG_ENABLED");
    // The writer needs the logger before it exists, so it goes through this pointer, which is set
    // before anything is written. The variable is unset above, so the constructor writes no banner
    // through the null pointer.
    GlobalAXLogger* self = nullptr;
    int nested = 0;
    GlobalAXLogger logger(store, [&](std::string_view) {
        // Only the first write logs again. This call happens inside append, while the drain is
        // running, so it just queues the entry and returns.
        if (nested++ == 0) self->log(AXLogEntry(AXLogLevel::info, "written while draining"));
    });
    self = &logger;
    logger.setLoggingEnabled(true);
    // The setter writes no banner, so the first write is the line of the entry logged next.
    logger.setJSONLoggingEnabled(true);
    logger.log(AXLogEntry(AXLogLevel::info, "first"));
    std::vector<std::string> messages;
    // The store is asked directly, because getEntries on the logger would start another drain and
    // hide a request that had been left waiting.
    for (const AXLogEntry& entry : store.getEntries()) messages.push_back(entry.message);
    EXPECT_EQ(messages, (std::vector<std::string>{"first", "written while draining"}));
}

} // namespace
} // namespace ulmark

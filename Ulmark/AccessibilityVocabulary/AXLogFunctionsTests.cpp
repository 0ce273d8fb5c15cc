/*
 * Drives the log functions against the process-wide logger and store, following messages from the
 * calling thread through the main queue's drain to the readers. Each test logs, waits for the main
 * queue and then reads what was kept. Holding the main domain lets a test look at the state before
 * the drain. The logger outlives every test, so the fixture sets and resets it around each one.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/MainQueue.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogFunctions.hpp"
#include "Ulmark/AccessibilityVocabulary/GlobalAXLogger.hpp"

namespace ulmark {
namespace {

// Returns once every job sent to the main queue before this call has run.
void waitForMainQueue() {
    // Must not be called while holding the main domain: the marker job could not run and the wait
    // would not end.
    auto marker = platform::OneShot<bool>::make();
    platform::MainQueue::shared().async([marker] { marker->deliver(true); });
    marker->wait();
}

class AXLogFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        GlobalAXLogger::shared().setLoggingEnabled(true);
        GlobalAXLogger::shared().setDetailLevel(AXLogDetailLevel::verbose);
        GlobalAXLogger::shared().clearEntries();
    }
    void TearDown() override {
        GlobalAXLogger::shared().clearEntries();
        GlobalAXLogger::shared().setLoggingEnabled(false);
        GlobalAXLogger::shared().setDetailLevel(AXLogDetailLevel::normal);
    }
};

TEST_F(AXLogFunctionsTest, EachFunctionQueuesItsLevelWithTheCallersLocation) {
    // The five calls must stay on consecutive lines directly below this one, since entry i is
    // expected at firstLine + i. Even a comment between them breaks the test.
    const std::int64_t firstLine = __LINE__ + 1;
    axDebugLog("d");
    axInfoLog("i");
    axWarningLog("w");
    axErrorLog("e", AXLogEntry::Details{{"code", AnyCodable(-25212)}});
    axFatalLog("f");
    waitForMainQueue();
    const std::vector<AXLogEntry> entries = axGetLogEntries();
    ASSERT_EQ(entries.size(), 5u);
    const std::vector<AXLogLevel> levels = {AXLogLevel::debug, AXLogLevel::info, AXLogLevel::warning, AXLogLevel::error,
                                            AXLogLevel::critical};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].level, levels[i]);
        EXPECT_EQ(entries[i].file, "AXLogFunctionsTests.cpp");
        // GoogleTest puts the body of a test in a member function of this name, which is what the
        // compiler fills in for the caller.
        EXPECT_EQ(entries[i].function, "TestBody");
        EXPECT_EQ(entries[i].line, firstLine + static_cast<std::int64_t>(i));
    }
    EXPECT_EQ(entries[3].details, (AXLogEntry::Details{{"code", AnyCodable(-25212)}}));
}

TEST_F(AXLogFunctionsTest, MessagesFromManyThreadsAreDrainedByOneMainQueueJob) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 50;
    std::vector<std::string> expected;
    // Holding the main domain keeps the scheduled drain from running, so every message waits
    // in the store behind the one drain that the first of them arranged.
    platform::MainActor::run([&] {
        // Lets the threads start logging together, so that their calls really compete for the
        // queue.
        platform::Latch start(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&start, t] {
                start.countDown();
                start.wait();
                for (int i = 0; i < kPerThread; ++i) axInfoLog("thread " + std::to_string(t) + " message " + std::to_string(i));
            });
        }
        // Joining before the main domain is released guarantees that all 400 messages are queued
        // before the drain can run.
        for (std::thread& thread : threads) thread.join();
        EXPECT_TRUE(axGetLogEntries().empty());
        EXPECT_FALSE(GlobalAXLogger::sharedStore().enqueue(AXLogStore::Request::message(
            AXLogStore::Message{AXLogLevel::info, "queued behind the scheduled drain", std::nullopt, "f", "g", 1})));
    });
    waitForMainQueue();

    const std::vector<AXLogEntry> entries = axGetLogEntries();
    // 8 threads with 50 messages each, plus the one queued directly: 401.
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(kThreads * kPerThread + 1));
    std::set<std::string> messages;
    for (const AXLogEntry& entry : entries) messages.insert(entry.message);
    // A set drops duplicates, so equal sizes mean that no message was kept twice.
    EXPECT_EQ(messages.size(), entries.size());
    EXPECT_TRUE(messages.contains("queued behind the scheduled drain"));
    EXPECT_TRUE(messages.contains("thread 7 message 49"));
    // The drain emptied the queue, so the next request must arrange a drain of its own.
    EXPECT_TRUE(GlobalAXLogger::sharedStore().enqueue(AXLogStore::Request::clear()));
    // The direct enqueue above sent no drain to the main queue, so the test runs one itself.
    // Otherwise the store would go on reporting a drain as arranged, and later log calls would
    // send none.
    GlobalAXLogger::shared().drainPending();
    EXPECT_TRUE(axGetLogEntries().empty());
}

TEST_F(AXLogFunctionsTest, ReadersSeeOnlyWhatADrainHasKept) {
    platform::MainActor::run([&] {
        axErrorLog("not yet drained");
        EXPECT_TRUE(axGetLogEntries().empty());
        EXPECT_TRUE(axGetLogsAsStrings(AXLogOutputFormat::text).empty());
    });
    waitForMainQueue();
    ASSERT_EQ(axGetLogEntries().size(), 1u);
    EXPECT_EQ(axGetLogsAsStrings(AXLogOutputFormat::json).size(), 1u);
    // Clearing is queued like a message, so it takes effect only after the wait.
    axClearLogs();
    waitForMainQueue();
    EXPECT_TRUE(axGetLogEntries().empty());
}

} // namespace
} // namespace ulmark

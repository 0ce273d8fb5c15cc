/*
 * Tests the store alone, with no logger or main queue: the test itself plays the drain by calling
 * takePending. Enqueue results are checked for the rule that one caller between two takes is asked
 * for a drain. Records are handed in ready-made and read back in both forms.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Ulmark/AccessibilityVocabulary/AXLogStore.hpp"

namespace ulmark {
namespace {

AXLogStore::Request messageRequest(std::string text) {
    return AXLogStore::Request::message(AXLogStore::Message{AXLogLevel::info, std::move(text), std::nullopt, "f", "g", 1});
}

// Gives an empty string for a request that is not a message, so a wrong kind fails the comparison
// instead of dereferencing null.
std::string messageText(const AXLogStore::Request& request) {
    const auto* message = request.as<AXLogStore::Request::Message>();
    return message != nullptr ? message->message.message : std::string();
}

TEST(AXLogStore, OnlyTheFirstRequestAfterADrainAsksForOne) {
    AXLogStore store;
    EXPECT_TRUE(store.enqueue(messageRequest("a")));
    EXPECT_FALSE(store.enqueue(AXLogStore::Request::clear()));
    EXPECT_FALSE(store.enqueue(messageRequest("b")));
    const std::vector<AXLogStore::Request> taken = store.takePending();
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(messageText(taken[0]), "a");
    EXPECT_TRUE(taken[1].is<AXLogStore::Request::Clear>());
    EXPECT_EQ(messageText(taken[2]), "b");
    // Taking from an empty queue is allowed and also leaves no drain arranged.
    EXPECT_TRUE(store.takePending().empty());
    // A request arriving after the drain's last take gets a drain of its own.
    EXPECT_TRUE(store.enqueue(messageRequest("c")));
    EXPECT_FALSE(store.enqueue(messageRequest("d")));
}

TEST(AXLogStore, RequestsFromManyThreadsAskForExactlyOneDrainAndKeepEachThreadsOrder) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 200;
    AXLogStore store;
    std::atomic<int> askedForDrain{0};
    platform::Latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.countDown();
            start.wait();
            for (int i = 0; i < kPerThread; ++i) {
                if (store.enqueue(messageRequest(std::to_string(t) + ":" + std::to_string(i)))) ++askedForDrain;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(askedForDrain.load(), 1);

    const std::vector<AXLogStore::Request> taken = store.takePending();
    ASSERT_EQ(taken.size(), static_cast<std::size_t>(kThreads * kPerThread));
    // Holds the index expected next from each thread. The text "3:17" means thread 3, index 17,
    // and is accepted only right after "3:16" among that thread's requests; how different threads
    // interleave is left open.
    std::vector<int> next(kThreads, 0);
    for (const AXLogStore::Request& request : taken) {
        const std::string text = messageText(request);
        const int thread = std::stoi(text.substr(0, text.find(':')));
        const int index = std::stoi(text.substr(text.find(':') + 1));
        EXPECT_EQ(index, next[static_cast<std::size_t>(thread)]++) << text;
    }
    // The take above reset the flag, so a single request asks for a drain again.
    EXPECT_TRUE(store.enqueue(messageRequest("after")));
}

TEST(AXLogStore, RecordsAreReadInBothFormsInTheSameOrder) {
    AXLogStore store;
    EXPECT_TRUE(store.getLogsAsStrings(AXLogOutputFormat::text).empty());
    EXPECT_TRUE(store.getLogsAsStrings(AXLogOutputFormat::json).empty());
    const AXLogEntry first(AXLogLevel::info, "first");
    const AXLogEntry second(AXLogLevel::error, "second");
    // The store keeps the lines as given and formats nothing, so placeholder strings are enough to
    // show which form is read.
    store.append({first, "text 1", "json 1"});
    store.append({second, "text 2", "json 2"});
    // Entries are equal by identifier and each of these got its own, so this comparison also
    // checks the order.
    EXPECT_EQ(store.getEntries(), (std::vector<AXLogEntry>{first, second}));
    EXPECT_EQ(store.getLogsAsStrings(AXLogOutputFormat::text), (std::vector<std::string>{"text 1", "text 2"}));
    EXPECT_EQ(store.getLogsAsStrings(AXLogOutputFormat::json), (std::vector<std::string>{"json 1", "json 2"}));
    store.clearRecords();
    EXPECT_TRUE(store.getEntries().empty());
}

} // namespace
} // namespace ulmark

#include "TovikBridge/BridgeSocketIO/TovikBridgeBlockingIO.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"

namespace tovik::bridge {
namespace {

TEST(TovikBridgeBlockingIO, ReturnsTheValueFromAnotherThreadAndPassesErrorsThroughUnchanged) {
    const auto caller = std::this_thread::get_id();
    const auto ranOn = TovikBridgeBlockingIO::run([] { return std::this_thread::get_id(); });
    EXPECT_NE(ranOn, caller);

    try {
        TovikBridgeBlockingIO::run([]() -> int { throw platform::PosixError(ECONNRESET, "read"); });
        FAIL() << "expected the work's error";
    } catch (const platform::PosixError& error) {
        EXPECT_EQ(error.errorNumber(), ECONNRESET);
        EXPECT_EQ(error.operation(), "read");
    }
}

TEST(TovikBridgeBlockingIO, ACustomSubmitFunctionThatRunsTheJobAtOnceCompletes) {
    std::int64_t submitted = 0;
    const TovikBridgeBlockingIO::Enqueue synchronous = [&submitted](TovikBridgeBlockingIO::Job job) {
        ++submitted;
        job();
    };
    const auto caller = std::this_thread::get_id();
    EXPECT_EQ(TovikBridgeBlockingIO::run(synchronous, [] { return std::this_thread::get_id(); }), caller);
    EXPECT_NO_THROW(TovikBridgeBlockingIO::run(synchronous, [] {}));
    EXPECT_EQ(submitted, 2);
}

TEST(TovikBridgeBlockingIO, CancellingTheAwaitingTaskStillWaitsForTheWork) {
    auto started = std::make_shared<platform::Latch>(1);
    auto release = std::make_shared<platform::Latch>(1);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    const auto awaiting = platform::Task<std::string>::detached([started, release, finished] {
        return TovikBridgeBlockingIO::run([started, release, finished] {
            started->countDown();
            release->wait();
            finished->store(true);
            return std::string("reply");
        });
    });
    ASSERT_TRUE(started->wait());
    awaiting.cancel();
    EXPECT_FALSE(awaiting.isFinished());
    release->countDown();
    EXPECT_EQ(awaiting.value(), "reply");
    EXPECT_TRUE(finished->load());
}

// Every connection may block its job until its deadline; the jobs must not queue behind each
// other. Each job waits until all of them have started, which only holds when all run at once.
TEST(TovikBridgeBlockingIO, ManyBlockedJobsRunAtTheSameTime) {
    constexpr std::int64_t connections = 40;
    auto allStarted = std::make_shared<platform::Latch>(connections);
    std::vector<platform::Task<bool>> callers;
    for (std::int64_t index = 0; index < connections; ++index) {
        callers.push_back(platform::Task<bool>::detached([allStarted] {
            return TovikBridgeBlockingIO::run([allStarted] {
                allStarted->countDown();
                return allStarted->wait();
            });
        }));
    }
    for (const auto& caller : callers) EXPECT_TRUE(caller.value());
}

} // namespace
} // namespace tovik::bridge

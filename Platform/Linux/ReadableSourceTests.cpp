#include "Platform/Linux/ReadableSource.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <thread>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/DetachedThreadTesting.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"

namespace platform::linux_ {
namespace {

Deadline readableSourceGuard() { return Deadline::afterSeconds(30); }

// A source watching one end of a fresh socket pair; the test keeps the other end, which reads
// the end of the stream once the source has closed its own.
struct WatchedPair {
    fs::UniqueFd peer;
    std::unique_ptr<ReadableSource> source;
    std::shared_ptr<std::atomic<int>> cancellations = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<OneShot<std::thread::id>> cancelledOn = OneShot<std::thread::id>::make();

    explicit WatchedPair(std::function<void()> onReadable) {
        int ends[2] = {-1, -1};
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        peer = fs::UniqueFd(ends[1]);
        source = std::make_unique<ReadableSource>(fs::UniqueFd(ends[0]), std::move(onReadable),
                                                  [cancellations = cancellations, cancelledOn = cancelledOn] {
                                                      ++*cancellations;
                                                      cancelledOn->deliver(std::this_thread::get_id());
                                                  });
    }

    void makeReadable() const {
        const char byte = 1;
        EXPECT_EQ(::write(peer.get(), &byte, 1), 1);
    }

    // Whether the source's end is closed: the peer then reads the end of the stream, or a reset
    // when the source's end still held unread input; an open end has nothing to read yet.
    bool sourceEndClosed() const {
        char byte = 0;
        const auto read = ::recv(peer.get(), &byte, 1, MSG_DONTWAIT);
        return read == 0 || (read < 0 && errno == ECONNRESET);
    }
};

// However the source is let go of (by its owner elsewhere, from its own callback, or on a newer
// thread that has the ended watching thread's ID), its watch ends: its descriptor is closed and
// `onCancelled` runs once, on the watching thread.
TEST(ReadableSource, EndsItsWatchOnceWhereverItIsReleased) {
    // Released by its owner on another thread: the release waits for the watch to end.
    {
        WatchedPair pair([] {});
        pair.source->resume();
        pair.source.reset();
        EXPECT_TRUE(pair.cancelledOn->isDelivered());
        EXPECT_NE(*pair.cancelledOn->wait(readableSourceGuard()), std::this_thread::get_id());
        EXPECT_EQ(pair.cancellations->load(), 1);
        EXPECT_TRUE(pair.sourceEndClosed());
    }
    // Released from its own report, on the watching thread, which cannot wait for itself.
    {
        auto resumed = std::make_shared<Latch>(1);
        auto released = std::make_shared<Latch>(1);
        std::unique_ptr<ReadableSource>* held = nullptr;
        WatchedPair pair([&held, resumed, released] {
            // Past this, this thread's release of the source follows the test's last use of it.
            resumed->wait();
            held->reset();
            released->countDown();
        });
        held = &pair.source;
        pair.source->resume();
        resumed->countDown();
        pair.makeReadable();
        ASSERT_TRUE(released->wait(readableSourceGuard()));
        ASSERT_TRUE(pair.cancelledOn->wait(readableSourceGuard()).has_value());
        EXPECT_EQ(pair.cancellations->load(), 1);
        EXPECT_TRUE(pair.sourceEndClosed());
    }
    // Cancelled, its watch ended, and released on a newer thread under the watching thread's ID:
    // the release joins the ended thread rather than taking itself for it.
    {
        WatchedPair pair([] {});
        pair.source->cancel();
        const auto watchingThread = pair.cancelledOn->wait(readableSourceGuard());
        ASSERT_TRUE(watchingThread.has_value());
        bool released = false;
        ASSERT_TRUE(platform::testing::runOnAThreadGivenTheID(*watchingThread, [&] {
            pair.source.reset();
            released = true;
        })) << "no later thread was given the watching thread's ID";
        EXPECT_TRUE(released);
        EXPECT_EQ(pair.cancellations->load(), 1);
        EXPECT_TRUE(pair.sourceEndClosed());
    }
}

} // namespace
} // namespace platform::linux_

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Concurrency/ThreadStartFailure.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStore.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStoreTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopOperationDeadline.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using Store = DesktopMutationWatermarkStore;

const platform::Deadline kPassedRequestDeadline =
    platform::Deadline::at(platform::ContinuousClock::time_point{});
const WindowMutationIdentity kDeadlineWindow{7, 812, 77, std::nullopt, std::nullopt};

// The operations of the store that wait for its lock before they write anything.
struct BoundedWait {
    const char* name;
    std::function<void(Store&)> call;
};

std::vector<BoundedWait> boundedWaits() {
    const platform::Date at = platform::Date::fromReferenceDateSeconds(200);
    return {
        {"advance", [at](Store& s) { (void)s.advance(at, DesktopOperationScope::global()); }},
        {"scoped advance",
         [at](Store& s) { (void)s.advance(at, DesktopOperationScope::window(kDeadlineWindow)); }},
        {"begin", [at](Store& s) { (void)s.beginMutation(at, DesktopOperationScope::global()); }},
        {"cancellable begin",
         [at](Store& s) {
             (void)s.beginMutationCancellable(at, DesktopOperationScope::global(),
                                              Store::defaultExclusiveWaitNanoseconds);
         }},
    };
}

class WatermarkLockDeadlineTest : public ::testing::Test {
protected:
    platform::testing::TempDir temp;
    Store store{temp.path(".tovik")};

    // Nothing of the store's state was written: no watermark, no ledger, no pending record.
    void expectNothingWritten() {
        EXPECT_FALSE(platform::fs::itemExists(store.watermarkURL()));
        EXPECT_FALSE(platform::fs::itemExists(store.scopedLedgerURL()));
        expectNothingPending();
    }
    void expectNothingPending() {
        if (platform::fs::itemExists(store.pendingDirectoryURL())) {
            EXPECT_TRUE(
                platform::fs::listDirectory(platform::fs::openDirectory(store.pendingDirectoryURL()).get(),
                                            store.pendingDirectoryURL())
                    .empty());
        }
    }
};

// Another process of the user took the store's lock and stopped. A task that runs for a request
// whose deadline has passed stops waiting for the lock, with the store's time-out and nothing
// written, whichever of the two deadlines (the request's or the one the task bound for the wait
// itself) is the earlier; and a task whose deadline is far off stops waiting once it is cancelled.
TEST_F(WatermarkLockDeadlineTest, EveryWaitBeforeAWriteEndsByTheRequestsDeadlineOrItsCancellation) {
    (void)platform::fs::createDirectories(store.directoryURL(), 0700);
    StoppedLockHoldingChild holder(store.lockURL());
    ASSERT_TRUE(holder.holds());

    struct Binding {
        const char* name;
        std::optional<platform::Deadline> request;
        Store::ExclusiveWaitDeadline own;
    };
    const Binding bindings[] = {
        {"the request's deadline passed", kPassedRequestDeadline, {}},
        {"the request's deadline passed, the task's own is far off", kPassedRequestDeadline,
         [] { return platform::Deadline::never(); }},
        {"the task's own deadline passed, the request's is far off", platform::Deadline::afterSeconds(3600),
         [] { return kPassedRequestDeadline; }},
    };
    for (const BoundedWait& wait : boundedWaits()) {
        for (const Binding& binding : bindings) {
            SCOPED_TRACE(std::string(wait.name) + ", " + binding.name);
            const std::exception_ptr failure = holder.failureOf([&] {
                desktopOperationDeadline().withValue(binding.request, [&] {
                    Store::advanceWaitDeadline().withValue(binding.own, [&] { wait.call(store); });
                });
            });
            const auto* timeout = platform::errorAs<TovikError>(failure);
            ASSERT_NE(timeout, nullptr) << platform::localizedDescriptionOf(failure);
            EXPECT_EQ(
                timeout->localizedDescription(),
                "Operation timed out: Timed out waiting for the exclusive desktop mutation watermark lock");
        }
        SCOPED_TRACE(std::string(wait.name) + ", cancelled");
        const std::exception_ptr cancelled = holder.failureOf([&] {
            desktopOperationDeadline().withValue(platform::Deadline::afterSeconds(3600), [&] {
                auto waiting = platform::Task<void>::start([&] { wait.call(store); });
                waiting.cancel();
                waiting.value();
            });
        });
        EXPECT_NE(platform::errorAs<platform::CancellationError>(cancelled), nullptr)
            << platform::localizedDescriptionOf(cancelled);
    }
    holder.kill();
    expectNothingWritten();
}

// A free lock is taken at the first attempt, even by a request whose deadline has passed or that
// was given up: a completion or cancellation is then written by the call itself.
TEST_F(WatermarkLockDeadlineTest, AFreeLockIsTakenWhateverTheRequestsDeadline) {
    desktopOperationDeadline().withValue(kPassedRequestDeadline, [&] {
        EXPECT_EQ(
            store.advance(platform::Date::fromReferenceDateSeconds(300), DesktopOperationScope::global()),
            platform::Date::fromReferenceDateSeconds(300));
        const auto begun = store.beginMutation(platform::Date::fromReferenceDateSeconds(301),
                                               DesktopOperationScope::global());
        store.cancelMutation(begun);
        expectNothingPending();
        const auto completed = store.beginMutation(platform::Date::fromReferenceDateSeconds(302),
                                                   DesktopOperationScope::global());
        EXPECT_TRUE(store.completeMutation(completed, platform::Date::fromReferenceDateSeconds(303)).recorded);
        expectNothingPending();
    });
    for (const bool completes : {true, false}) {
        SCOPED_TRACE(completes ? "a completion given up" : "a cancellation given up");
        const auto begun = store.beginMutation(platform::Date::fromReferenceDateSeconds(304),
                                               DesktopOperationScope::global());
        const auto cancelled = platform::OneShot<bool>::make();
        auto givenUp = platform::Task<bool>::start([&] {
            (void)cancelled->wait();
            EXPECT_TRUE(platform::isCancelled());
            if (!completes) {
                store.cancelMutation(begun);
                return true;
            }
            return store.completeMutation(begun, platform::Date::fromReferenceDateSeconds(305)).recorded;
        });
        givenUp.cancel();
        cancelled->deliver(true);
        EXPECT_TRUE(givenUp.value());
        expectNothingPending();
    }
    EXPECT_EQ(store.effectiveWatermark(), platform::Date::fromReferenceDateSeconds(305));
}

// A store over a temporary directory whose lock waits count on a watched clock of the test's and
// whose resolver reports its end, with the wall clock held at 1000 s.
struct WatchedStore {
    static platform::Date at(double seconds) { return platform::Date::fromReferenceDateSeconds(seconds); }

    platform::testing::TempDir temp;
    std::shared_ptr<WatchedLockWaitClock> clock = std::make_shared<WatchedLockWaitClock>();
    DeferredResolutionWatch resolution;
    Store store{temp.path(".tovik"), [this] {
                    Store::Environment environment = Store::defaultEnvironment();
                    environment.wallClock = std::make_shared<platform::FixedWallClock>(at(1000));
                    environment.lockWaitClock = clock;
                    resolution.watch(environment);
                    return environment;
                }()};

    std::int64_t pendingRecordCount() const {
        if (!platform::fs::itemExists(store.pendingDirectoryURL()))
            return 0;
        return static_cast<std::int64_t>(
            platform::fs::listDirectory(platform::fs::openDirectory(store.pendingDirectoryURL()).get(),
                                        store.pendingDirectoryURL())
                .size());
    }
};

// A begun mutation is dispatched, and another process of the user takes the lock and stops before
// the mutation is completed or cancelled. The call waits for the lock while the request may still
// be answered; once the request's deadline has passed, or the request is given up, it returns,
// and the resolver writes what it left once the holder is gone. Meanwhile the record stays pending,
// so the scope counts as mutating. A holder that ends while the call still waits lets the call
// write it itself, and no resolver runs.
TEST(DeferredResolution, AResolutionThatCannotHaveTheLockInTimeIsWrittenByTheResolverOnceTheLockIsFree) {
    using W = WatchedStore;
    enum class Ending { holderEnds, requestDeadlinePasses, requestGivenUp };
    struct Case {
        const char* name;
        bool completes;
        Ending ending;
    };
    for (const Case& c : {
             Case{"a completion whose holder ends first", true, Ending::holderEnds},
             Case{"a completion past the request's deadline", true, Ending::requestDeadlinePasses},
             Case{"a completion of a request given up", true, Ending::requestGivenUp},
             Case{"a cancellation whose holder ends first", false, Ending::holderEnds},
             Case{"a cancellation past the request's deadline", false, Ending::requestDeadlinePasses},
             Case{"a cancellation of a request given up", false, Ending::requestGivenUp},
         }) {
        SCOPED_TRACE(c.name);
        WatchedStore w;
        const DesktopOperationScope scope = DesktopOperationScope::window(kDeadlineWindow);
        const auto mutation = w.store.beginMutation(W::at(400), scope);
        StoppedLockHoldingChild holder(w.store.lockURL());
        ASSERT_TRUE(holder.holds());

        std::optional<Store::MutationCompletion> completion;
        const std::exception_ptr failure = holder.failureOf([&] {
            desktopOperationDeadline().withValue(w.clock->deadlineAfter(std::chrono::seconds(25)), [&] {
                auto resolving = platform::Task<std::optional<Store::MutationCompletion>>::start(
                    [&]() -> std::optional<Store::MutationCompletion> {
                        if (c.completes)
                            return w.store.completeMutation(mutation, W::at(500));
                        w.store.cancelMutation(mutation);
                        return std::nullopt;
                    });
                w.clock->advance(std::chrono::seconds(25) - std::chrono::nanoseconds(1));
                EXPECT_TRUE(w.clock->waitForLooks(2)) << "still waiting at the last instant before the deadline";
                switch (c.ending) {
                case Ending::holderEnds:
                    holder.kill();
                    break;
                case Ending::requestDeadlinePasses:
                    w.clock->advance(std::chrono::nanoseconds(1));
                    break;
                case Ending::requestGivenUp:
                    resolving.cancel();
                    break;
                }
                completion = resolving.value();
            });
        });
        ASSERT_EQ(failure, nullptr) << platform::localizedDescriptionOf(failure);
        const bool deferred = c.ending != Ending::holderEnds;
        if (c.completes) {
            ASSERT_TRUE(completion.has_value());
            EXPECT_EQ(completion->recorded, !deferred);
            EXPECT_EQ(completion->cutoff, W::at(500));
            if (deferred) {
                EXPECT_FALSE(completion->allowsObservationPreservation);
                EXPECT_EQ(completion->preservationFence,
                          (Store::PreservationFence{mutation.target, mutation.relevantGenerationAtStart}));
            }
        }
        if (deferred) {
            EXPECT_FALSE(w.resolution.hasEnded()) << "the resolver waits for the stopped holder";
            EXPECT_EQ(w.pendingRecordCount(), 1) << "the record stays pending";
            EXPECT_EQ(w.store.effectiveWatermark(scope), W::at(1000)) << "the scope counts as mutating";
            holder.kill();
            ASSERT_TRUE(w.resolution.waitForEnd());
        }
        EXPECT_EQ(w.pendingRecordCount(), 0) << "the record is resolved";
        EXPECT_EQ(w.store.effectiveWatermark(scope), c.completes ? std::optional(W::at(500)) : std::nullopt);
        if (!deferred) {
            EXPECT_FALSE(w.resolution.hasEnded()) << "no resolver ran";
        }
    }
}

// A completion left to the resolver is completed through the time it was given, its generation
// counted when it is written: the begin's fence, which it answered with, is never current again.
TEST(DeferredResolution, AResolvedCompletionMovesTheScopePastTheBeginsFence) {
    WatchedStore w;
    auto& store = w.store;
    const auto at = &WatchedStore::at;
    const auto mutation = store.beginMutation(at(400), DesktopOperationScope::window(kDeadlineWindow));
    StoppedLockHoldingChild holder(store.lockURL());
    ASSERT_TRUE(holder.holds());
    std::optional<Store::MutationCompletion> completion;
    const std::exception_ptr failure = holder.failureOf([&] {
        desktopOperationDeadline().withValue(kPassedRequestDeadline,
                                             [&] { completion = store.completeMutation(mutation, at(600)); });
    });
    ASSERT_EQ(failure, nullptr) << platform::localizedDescriptionOf(failure);
    ASSERT_TRUE(completion.has_value());
    EXPECT_FALSE(completion->recorded);
    holder.kill();
    ASSERT_TRUE(w.resolution.waitForEnd());
    EXPECT_FALSE(store.isPreservationFenceCurrent(completion->preservationFence));
    EXPECT_EQ(store.effectiveWatermark(), at(600));
    EXPECT_EQ(w.pendingRecordCount(), 0);
}

// The cancellable begin's own wait counts on the same clock as the request's deadline, so with the
// request's deadline later than that wait, the wait ends the begin, at its own instant and no
// earlier, writing nothing.
TEST(DeferredResolution, TheCancellableBeginsOwnWaitEndsItBeforeALaterRequestDeadline) {
    WatchedStore w;
    auto& store = w.store;
    auto& clock = w.clock;
    const auto at = &WatchedStore::at;
    (void)platform::fs::createDirectories(store.directoryURL(), 0700);
    StoppedLockHoldingChild holder(store.lockURL());
    ASSERT_TRUE(holder.holds());
    const std::exception_ptr failure = holder.failureOf([&] {
        desktopOperationDeadline().withValue(clock->deadlineAfter(std::chrono::seconds(25)), [&] {
            auto beginning = platform::Task<void>::start([&] {
                (void)store.beginMutationCancellable(at(400), DesktopOperationScope::global(),
                                                     Store::defaultExclusiveWaitNanoseconds);
            });
            EXPECT_TRUE(clock->waitForLooks(2));
            clock->advance(std::chrono::seconds(15) - std::chrono::nanoseconds(1));
            EXPECT_TRUE(clock->waitForLooks(2)) << "still waiting just before its own wait is over";
            clock->advance(std::chrono::nanoseconds(1));
            beginning.value();
        });
    });
    const auto* timeout = platform::errorAs<TovikError>(failure);
    ASSERT_NE(timeout, nullptr) << platform::localizedDescriptionOf(failure);
    EXPECT_EQ(timeout->localizedDescription(),
              "Operation timed out: Timed out waiting for the exclusive desktop mutation watermark lock");
    holder.kill();
    EXPECT_EQ(w.pendingRecordCount(), 0);
    EXPECT_EQ(store.effectiveWatermark(), std::nullopt);
}

// A resolver that cannot be started leaves the completion to the store itself: the call answers
// that it is not recorded, the record stays pending (the scope counting as mutating) while the
// holder keeps the lock, and the store's next operation that has the lock writes it.
TEST(DeferredResolution, AResolverThatCannotStartLeavesTheCompletionToTheStoresNextOperation) {
    WatchedStore w;
    const auto mutation = w.store.beginMutation(WatchedStore::at(400), DesktopOperationScope::global());
    std::optional<StoppedLockHoldingChild> holder(std::in_place, w.store.lockURL());
    ASSERT_TRUE(holder->holds());
    std::optional<Store::MutationCompletion> completion;
    const std::exception_ptr failure = holder->failureOf([&] {
        const platform::detail::ScopedThreadStartFailure noThreads;
        desktopOperationDeadline().withValue(kPassedRequestDeadline, [&] {
            completion = w.store.completeMutation(mutation, WatchedStore::at(500));
        });
    });
    ASSERT_EQ(failure, nullptr) << platform::localizedDescriptionOf(failure);
    ASSERT_TRUE(completion.has_value());
    EXPECT_FALSE(completion->recorded);
    EXPECT_EQ(w.pendingRecordCount(), 1);
    EXPECT_EQ(w.store.effectiveWatermark(), WatchedStore::at(1000)) << "the lock is still held: the record stands";
    // Killed and reaped: the lock is free.
    holder.reset();
    EXPECT_EQ(w.store.effectiveWatermark(), WatchedStore::at(500)) << "the look that has the lock writes it";
    EXPECT_EQ(w.pendingRecordCount(), 0);
    EXPECT_FALSE(w.resolution.hasEnded()) << "no resolver ran";
}

} // namespace
} // namespace tovik::automation

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStore.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStoreTesting.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationDeadline.hpp"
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

// A free lock is taken at the first attempt, even by a request whose deadline has passed.
TEST_F(WatermarkLockDeadlineTest, AFreeLockIsTakenWhateverTheRequestsDeadline) {
    desktopOperationDeadline().withValue(kPassedRequestDeadline, [&] {
        EXPECT_EQ(
            store.advance(platform::Date::fromReferenceDateSeconds(300), DesktopOperationScope::global()),
            platform::Date::fromReferenceDateSeconds(300));
        const auto begun = store.beginMutation(platform::Date::fromReferenceDateSeconds(301),
                                               DesktopOperationScope::global());
        store.cancelMutation(begun);
    });
}

} // namespace
} // namespace tovik::automation

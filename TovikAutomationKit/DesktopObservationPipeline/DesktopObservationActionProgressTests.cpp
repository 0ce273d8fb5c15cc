/*
 * Tests the progress slot on its own, through the task-bound context, and under concurrent use.
 * Results go in through `record` and are compared as whole receipts, so a field left over from an
 * earlier action shows up as a difference. The context test waits for each task it starts before
 * checking, which keeps its expectations free of timing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Concurrency/TaskGroup.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationActionProgress.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationActionProgressContext.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/ObservationActionTesting.hpp"

namespace tovik::automation {
namespace {

using namespace testing;
using Progress = DesktopObservationActionProgress;
using ProgressReceipt = DesktopObservationActionProgressReceipt;
using Result = UIAutomationActionResult<>;
namespace Context = DesktopObservationActionProgressContext;

TEST(DesktopObservationActionProgress, KeepsOnlyTheLatestActionWhole) {
    Progress progress;
    EXPECT_EQ(progress.latestReceipt(), std::nullopt);

    progress.record(Result({}, std::nullopt, windowTarget()));
    EXPECT_EQ(progress.latestReceipt(), std::nullopt) << "a result without outcome did nothing";

    progress.record(Result({}, unverified(), windowTarget(), Leaves{leaf()}));
    EXPECT_EQ(progress.latestReceipt(), (ProgressReceipt{unverified(), kWindowReceipt, Leaves{leaf()}}));

    // Another payload type and another process: had this result been recorded, the target would no
    // longer be `kWindowReceipt`.
    progress.record(UIAutomationActionResult<std::string>("payload", std::nullopt, processTarget(kPid + 1)));
    EXPECT_EQ(progress.latestReceipt(), (ProgressReceipt{unverified(), kWindowReceipt, Leaves{leaf()}}))
        << "an outcome-less result keeps the earlier receipt";

    // The earlier receipt held a leaf and this result has none. `record` builds a new receipt
    // instead of merging, so the evidence becomes empty.
    progress.record(Result({}, noChange(), processTarget()));
    EXPECT_EQ(progress.latestReceipt(), (ProgressReceipt{noChange(), kProcessReceipt, std::nullopt}))
        << "the evidence of the earlier action does not survive";

    // Without a target identity the new receipt has no target either; `kProcessReceipt` from the
    // step before must not linger.
    progress.record(Result({}, confirmedChange()));
    EXPECT_EQ(progress.latestReceipt(), (ProgressReceipt{confirmedChange(), std::nullopt, std::nullopt}));
}

// Follows the binding through its life: absent, bound for the length of `withValue`, then absent
// again while the progress object itself lives on.
TEST(DesktopObservationActionProgress, ContextReachesChildTasksOnly) {
    EXPECT_EQ(Context::current().get(), nullptr);
    Context::record(Result({}, confirmedChange(), windowTarget())); // nothing bound: dropped

    const auto progress = std::make_shared<Progress>();
    Context::current().withValue(progress, [&] {
        EXPECT_EQ(Context::current().get(), progress);
        // `value()` waits for the task to end, so the empty receipt checked next means a dropped
        // record and not one still on its way.
        platform::Task<void>::detached([] { Context::record(Result({}, mayHave(), processTarget(kPid + 1))); }).value();
        EXPECT_EQ(progress->latestReceipt(), std::nullopt) << "a detached task sees no binding";

        // Started inside the binding, this task inherits it, and its record is the one still found
        // after `withValue` returns.
        platform::Task<void>::start([] { Context::record(Result({}, unverified(), windowTarget())); }).value();
    });
    EXPECT_EQ(Context::current().get(), nullptr);
    EXPECT_EQ(progress->latestReceipt(), (ProgressReceipt{unverified(), kWindowReceipt, std::nullopt}));

    Context::record(Result({}, noChange(), processTarget()));
    EXPECT_EQ(progress->latestReceipt(), (ProgressReceipt{unverified(), kWindowReceipt, std::nullopt}))
        << "outside the binding nothing reaches the progress";
}

TEST(DesktopObservationActionProgress, ConcurrentRecordsAndReadsSeeWholeReceipts) {
    // Each writer's outcome and target belong together; a torn read would mix them.
    const std::vector<ProgressReceipt> written = {
        {unverified(Count::make(1)), kWindowReceipt, Leaves{leaf()}},
        {confirmedChange(Count::make(2)), kProcessReceipt, std::nullopt},
        {mayHave(Count::make(3)), Receipt{kPid + 1, kStart + 1, 9}, std::nullopt},
    };
    // Each result must turn into exactly the entry of `written` at its index. The third names
    // window 9 of process `kPid + 1` with start `kStart + 1`, which gives `Receipt{kPid + 1,
    // kStart + 1, 9}`.
    const std::vector<Result> results = {
        Result({}, written[0].outcome, windowTarget(), written[0].selectedLeafEvidence),
        Result({}, written[1].outcome, processTarget()),
        Result({}, written[2].outcome,
               DesktopTargetIdentity(UIAutomationTarget::ExactWindow(
                   WindowMutationIdentity{9, kPid + 1, kStart + 1, kWindowBounds, false}, kWindowBounds, std::nullopt))),
    };
    const auto progress = std::make_shared<Progress>();
    const auto isWritten = [written](const ProgressReceipt& receipt) {
        return std::find(written.begin(), written.end(), receipt) != written.end();
    };
    platform::TaskGroup<int> group;
    for (const auto& result : results) {
        group.add([progress, result] {
            for (int i = 0; i < 500; ++i)
                progress->record(result);
            return 0;
        });
    }
    group.add([progress, isWritten] {
        int torn = 0;
        for (int i = 0; i < 1500; ++i) {
            const auto receipt = progress->latestReceipt();
            // The reader may run before any writer has recorded, so an empty receipt is not
            // counted as torn.
            if (receipt && !isWritten(*receipt))
                ++torn;
        }
        return torn;
    });
    const auto counts = group.waitAll();
    // Writers return 0 and the reader returns its number of torn receipts, so all four values must
    // be 0.
    EXPECT_EQ(std::count(counts.begin(), counts.end(), 0), static_cast<std::ptrdiff_t>(counts.size()));
    const auto last = progress->latestReceipt();
    ASSERT_TRUE(last);
    // Which writer finishes last is not fixed, so any of the three receipts is accepted.
    EXPECT_TRUE(isWritten(*last));
}

} // namespace
} // namespace tovik::automation

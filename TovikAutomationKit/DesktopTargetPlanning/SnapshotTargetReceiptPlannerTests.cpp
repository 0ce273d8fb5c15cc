/*
 * Assembles snapshot target receipts from three sources, namely evidence given by the caller, a
 * stored snapshot and a detection result, and checks how they merge, conflict or fail. The first
 * two tests call the static assemble functions with hand-built sources. The third plans through an
 * in-memory store, and the last through lambdas that throw or cancel. The sources share the
 * process and window constants of the testing namespace, so they agree until a test changes one
 * value.
 */
#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/TargetTesting.hpp"
#include "TovikAutomationKit/SnapshotStore/InMemorySnapshotManager.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotError.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/SnapshotTargetReceiptPlanner.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace {

using namespace testing;
using Evidence = DesktopTargetIdentity::Evidence;
using Policy = SnapshotTargetReceiptPlanner::SourceFailurePolicy;

const std::string kId = "ps1_0123456789abcdef0123456789abcdef";
const std::string kOtherId = "ps1_ffffffffffffffffffffffffffffffff";

// Process id, window id, bounds and mutation identity all agree with windowTarget(), so this
// snapshot's evidence can stand for an exact window. Its application name differs from the ones
// the tests pass elsewhere, which lets an assertion on the name tell which source won.
UIAutomationSnapshot windowSnapshot() {
    UIAutomationSnapshot snapshot(1, std::nullopt, std::nullopt, std::nullopt, {}, platform::Date());
    snapshot.applicationProcessId = kPid;
    snapshot.windowID = static_cast<std::uint32_t>(kWindowID);
    snapshot.windowBounds = kWindowBounds;
    snapshot.windowMutationIdentity = windowIdentity();
    snapshot.applicationName = "Snapshot App";
    snapshot.applicationBundleId = "com.example.snapshot";
    return snapshot;
}

// A null context leaves the result without any process or window claim, so that just its id
// matters.
ElementDetectionResult resultWith(std::string id, std::optional<WindowContext> context) {
    return ElementDetectionResult{std::move(id), "", {},
                                  DetectionMetadata(0, 0, "m", {}, std::move(context), false)};
}

// The reference id serves as a tag: reading it back from a receipt shows which source supplied the
// coordinates.
CaptureCoordinateContext coordinates(std::string reference) {
    CaptureCoordinateContext context;
    context.referenceID = std::move(reference);
    return context;
}

TEST(SnapshotTargetReceiptPlannerTest, AssemblesEvidenceInOrderWithPrecedenceForNamesAndCoordinates) {
    auto snapshot = windowSnapshot();
    snapshot.captureCoordinateContext = coordinates("snapshot");
    WindowContext context;
    // The context sets no bundle identifier. Names are therefore resolved field by field: the
    // context's name wins, while the bundle identifier still comes from the snapshot.
    context.applicationName = "Context App";
    context.applicationProcessId = kPid;
    auto result = resultWith(kId, context);
    result.metadata.captureCoordinateContext = coordinates("detection");

    // Claims process 812 started at 777 and no window. That agrees with the owner in the
    // snapshot's window identity, so the merged receipt narrows to the window and no conflict
    // arises.
    const Evidence extra(kPid, ApplicationProcessIdentity{kPid, kStart}, std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt);
    const auto plan = SnapshotTargetReceiptPlanner::assemble(kId, snapshot, result, {extra}, false, std::nullopt,
                                                             std::nullopt, std::nullopt);
    ASSERT_EQ(plan.sourceEvidence.size(), 3u);
    // The order is fixed: caller evidence first, then the snapshot, then the detection result.
    EXPECT_EQ(plan.sourceEvidence[0], extra);
    EXPECT_EQ(plan.sourceEvidence[1].windowIdentity, windowIdentity());
    // Each entry keeps just what its own source claimed. The detection knows the pid alone, and
    // nothing is filled in from the other two; merging happens in the receipt.
    EXPECT_EQ(plan.sourceEvidence[2], Evidence(kPid, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                               std::nullopt));
    EXPECT_EQ(plan.receipt.identity(), windowTarget());
    EXPECT_EQ(plan.receipt.applicationName(), "Context App");
    EXPECT_EQ(plan.receipt.applicationBundleIdentifier(), "com.example.snapshot");
    EXPECT_EQ(plan.receipt.coordinateContext()->referenceID, "detection");
    EXPECT_TRUE(plan.hasProcessIdentifierEvidence());

    // Values given explicitly outrank both sources, which makes the full order for name and
    // coordinates: argument, detection, snapshot.
    const auto explicitPlan = SnapshotTargetReceiptPlanner::assemble(
        kId, snapshot, result, {}, false, "com.example.given", "Given", coordinates("given"));
    EXPECT_EQ(explicitPlan.receipt.applicationName(), "Given");
    EXPECT_EQ(explicitPlan.receipt.applicationBundleIdentifier(), "com.example.given");
    EXPECT_EQ(explicitPlan.receipt.coordinateContext()->referenceID, "given");
    EXPECT_EQ(SnapshotTargetReceiptPlanner::assemble(kId, snapshot, std::nullopt, {}, false, std::nullopt,
                                                     std::nullopt, std::nullopt)
                  .receipt.coordinateContext()
                  ->referenceID,
              "snapshot");

    // Whitespace around an id is accepted and kept as passed, not trimmed. Having no source at all
    // gives Missing evidence and no error.
    const auto spaced = SnapshotTargetReceiptPlanner::assemble("  " + kId + "\n", std::nullopt, std::nullopt, {},
                                                               false, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(spaced.receipt.snapshotID(), "  " + kId + "\n");
    EXPECT_TRUE(spaced.receipt.targetEvidence().is<SnapshotTargetReceipt::TargetEvidence::Missing>());
    EXPECT_FALSE(spaced.hasProcessIdentifierEvidence());
}

TEST(SnapshotTargetReceiptPlannerTest, MismatchBlankIdentifiersContradictionsAndInvalidation) {
    // The requested id is blank here too, yet the mismatch is what gets reported: the ids of the
    // sources are compared before the blank check.
    const auto mismatch = thrown<DesktopTargetIdentityError>([] {
        SnapshotTargetReceiptPlanner::assemble(" ", std::nullopt, resultWith(kOtherId, std::nullopt), {}, false,
                                               std::nullopt, std::nullopt, std::nullopt);
    });
    ASSERT_TRUE(mismatch);
    EXPECT_EQ(mismatch->localizedDescription(), "Snapshot receipt sources refer to a different snapshot identifier.");
    // With no source to compare against, an id of nothing but whitespace is refused as invalid.
    const auto blank = thrown<DesktopTargetIdentityError>([] {
        SnapshotTargetReceiptPlanner::assemble(" \n", std::nullopt, std::nullopt, {}, false, std::nullopt,
                                               std::nullopt, std::nullopt);
    });
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->kind(), DesktopTargetIdentityError::Kind::invalidSnapshotIdentifier);

    // Same process, but window 99 where the snapshot says 4711, so the two contradict each other
    // in the window alone.
    const Evidence otherWindow(kPid, std::nullopt, 99, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_THROW(SnapshotTargetReceiptPlanner::assemble(kId, windowSnapshot(), std::nullopt, {otherWindow}, false,
                                                        std::nullopt, std::nullopt, std::nullopt),
                 DesktopTargetIdentityError);
    // The flag after the evidence list marks the snapshot as invalidated. The same contradiction
    // then yields an Invalidated receipt where it threw before.
    EXPECT_TRUE(SnapshotTargetReceiptPlanner::assemble(kId, windowSnapshot(), std::nullopt, {otherWindow}, true,
                                                       std::nullopt, std::nullopt, std::nullopt)
                    .receipt.targetEvidence()
                    .is<SnapshotTargetReceipt::TargetEvidence::Invalidated>());
    // Process planning strips the window claims from the evidence, so 99 against 4711 no longer
    // conflicts. The start value 777 comes from the owner inside the snapshot's window identity,
    // as the other evidence has a bare pid.
    const auto processOnly = SnapshotTargetReceiptPlanner::assembleProcessIdentity(
        kId, windowSnapshot(), std::nullopt, {otherWindow}, false, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(processOnly.receipt.identity(), processTarget()) << "window claims do not count";
    EXPECT_FALSE(processOnly.sourceEvidence[1].windowID);
}

TEST(SnapshotTargetReceiptPlannerTest, PlansFromAStoreAndRefusesAnIncompleteWindowForMutation) {
    auto clock = std::make_shared<platform::FixedWallClock>(platform::Date::fromReferenceDateSeconds(1000));
    auto store = std::make_shared<InMemorySnapshotManager>(InMemorySnapshotManager::Options{600, 25, false, false},
                                                           nullptr, &SnapshotReference::generate, clock, "/nonexistent");
    const SnapshotTargetReceiptPlanner planner(store, Policy::propagate);
    // The store holds nothing under this id, which counts as absent evidence and not as a failure.
    const auto plan = planner.plan(kId);
    EXPECT_TRUE(plan.sourceEvidence.empty());
    EXPECT_TRUE(plan.receipt.targetEvidence().is<SnapshotTargetReceipt::TargetEvidence::Missing>());

    const auto id = store->createSnapshot();
    SnapshotScreenshotRequest request;
    request.snapshotId = id;
    request.screenshotPath = "/shots/raw.png";
    request.applicationProcessId = kPid;
    request.windowID = kWindowID;
    // The identity is built without captured bounds and the request sets none either. The window
    // is named but cannot become an exact target.
    request.windowMutationIdentity = windowIdentity(std::nullopt);
    store->storeScreenshot(request);
    const auto incomplete = thrown<DesktopTargetIdentityError>([&] { planner.plan(id); });
    ASSERT_TRUE(incomplete);
    EXPECT_EQ(incomplete->kind(), DesktopTargetIdentityError::Kind::incompleteExactWindow);
    // The process generation is complete without bounds, so this plan succeeds on the same
    // snapshot.
    EXPECT_EQ(planner.planProcessIdentity(id).receipt.identity(), processTarget());
    // Planning for a mutation turns the same gap into a refusal that a user can act on, with a
    // hint and a stale-snapshot code. An exception of another type would escape this catch and
    // fail the test.
    try {
        planner.planForMutation(id);
        ADD_FAILURE() << "planned";
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome().route(), DesktopActionOutcome::Route::local);
        EXPECT_EQ(failure.outcome().refusalReason(), DesktopActionOutcome::RefusalReason::targetUnavailable);
        EXPECT_EQ(failure.message(), "Snapshot target receipt is incomplete: exact-window identity and immutable "
                                     "captured bounds are required.");
        EXPECT_EQ(failure.hint(),
                  "Inspect the window again with desktop_inspect and retry with its new snapshot ID.");
        EXPECT_EQ(failure.causeDescription(), "Target receipt has incomplete exact-window identity or bounds evidence.");
        EXPECT_EQ(failure.standardErrorCode(), StandardErrorCode::snapshotStale);
    }
}

TEST(SnapshotTargetReceiptPlannerTest, SourceFailuresFollowThePolicyAndCancellationAlwaysWins) {
    const auto failing = [](const std::string&) -> std::optional<UIAutomationSnapshot> {
        throw platform::PosixError(EIO, "read", "/x");
    };
    // Pid and start are enough for a receipt even when the snapshot source gives nothing.
    const auto result = [](const std::string& id) -> std::optional<ElementDetectionResult> {
        WindowContext context;
        context.applicationProcessId = kPid;
        context.applicationProcessStartIdentity = kStart;
        return resultWith(id, context);
    };
    EXPECT_THROW(SnapshotTargetReceiptPlanner(failing, result, Policy::propagate).plan(kId), platform::PosixError);
    const auto omitted = SnapshotTargetReceiptPlanner(failing, result, Policy::omitUnavailableSources).plan(kId);
    ASSERT_EQ(omitted.sourceEvidence.size(), 1u) << "the other source still counts";

    const auto cancelling = [](const std::string&) -> std::optional<UIAutomationSnapshot> {
        throw platform::CancellationError();
    };
    EXPECT_THROW(SnapshotTargetReceiptPlanner(cancelling, result, Policy::omitUnavailableSources).plan(kId),
                 platform::CancellationError);

    // The task is cancelled while the first source loads: the second is never asked.
    platform::Latch started(1);
    // The optional exists before the task does, because the snapshot source has to cancel the very
    // task it runs in.
    auto handle = std::make_shared<std::optional<platform::Task<SnapshotTargetReceiptPlan>>>();
    bool detectionAsked = false;
    const SnapshotTargetReceiptPlanner planner(
        [&](const std::string&) -> std::optional<UIAutomationSnapshot> {
            // Waits until the test thread has stored the handle; dereferencing the optional
            // earlier would find it empty.
            started.wait();
            (*handle)->cancel();
            // This is an ordinary error that the policy would omit, so the planner has to notice
            // the cancelled task by itself.
            throw platform::PosixError(EIO, "read", "/x");
        },
        [&](const std::string& id) {
            detectionAsked = true;
            return result(id);
        },
        Policy::omitUnavailableSources);
    *handle = platform::Task<SnapshotTargetReceiptPlan>::detached([&] { return planner.plan(kId); });
    // Must follow the assignment of the handle, since it releases the source that uses it.
    started.countDown();
    // Waits for the task to end, which orders its writes before the check below and keeps the
    // captured locals alive while it runs.
    EXPECT_THROW((void)(*handle)->value(), platform::CancellationError);
    EXPECT_FALSE(detectionAsked);
}

} // namespace
} // namespace tovik::automation

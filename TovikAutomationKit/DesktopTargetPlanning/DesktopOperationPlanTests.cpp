#include <gtest/gtest.h>

#include "TovikAutomationKit/DesktopTargetPlanning/DesktopOperationPlan.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/TargetTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using Plan = DesktopOperationPlan;
using Selector = Plan::Selector;
using testing::thrown;

Plan::CaptureReceipt receiptFor(UIAutomationTarget target, std::optional<std::string> bundle = "com.example.App") {
    return Plan::CaptureReceipt("ps1_0", std::move(bundle), std::move(target), std::nullopt);
}

Plan plan(Selector selector, Plan::CaptureReceipt receipt, UIInputStrategy strategy = UIInputStrategy::actionFirst) {
    return Plan(UIInputVerb::click, std::move(selector), std::move(receipt), strategy, [] {}, std::nullopt, std::nullopt,
                Plan::SynthesisRoute([] { return DesktopActionOutcome::confirmedNoChange(DesktopActionOutcome::Route::local); }));
}

UIAutomationTarget pinnedProcess(std::int32_t pid = testing::kPid) {
    return UIAutomationTarget::process(
        UIAutomationTarget::Process(pid, ApplicationProcessIdentity{pid, testing::kStart}));
}

TEST(DesktopOperationPlanConstruction, SelectorsAreTrimmedOrRefused) {
    struct Case {
        Selector given;
        std::optional<Selector> expected;
        const char* message;
    };
    const Case cases[] = {
        {Selector::elementID("  elem_3\n"), Selector::elementID("elem_3"), nullptr},
        {Selector::elementReference("\tref "), Selector::elementReference("ref"), nullptr},
        {Selector::query(" Save "), Selector::query("Save"), nullptr},
        {Selector::coordinates({1.5, 2}), Selector::coordinates({1.5, 2}), nullptr},
        {Selector::focused(), Selector::focused(), nullptr},
        {Selector::elementID(" \n "), std::nullopt, "Element target is required"},
        {Selector::elementReference(""), std::nullopt, "Element target is required"},
        {Selector::query(" \n\t"), std::nullopt, "Element query is required"},
    };
    for (const auto& c : cases) {
        if (c.expected) {
            EXPECT_EQ(Plan::normalized(c.given), *c.expected);
        } else {
            // Refused as the request's own mistake, nothing sent.
            const auto refusal = thrown<DesktopActionFailure>([&] { Plan::normalized(c.given); });
            ASSERT_TRUE(refusal.has_value()) << c.message;
            EXPECT_EQ(refusal->outcome(), DesktopActionOutcome::refused(DesktopActionOutcome::Route::local,
                                                                       DesktopActionOutcome::RefusalReason::invalidRequest));
            EXPECT_EQ(refusal->message(), c.message);
        }
    }
}

TEST(DesktopOperationPlanConstruction, TheTargetDecidesIntentAndLanes) {
    const auto window = UIAutomationTarget::exactWindow(testing::exactWindow());
    struct Case {
        UIAutomationTarget target;
        Plan::DeliveryIntent intent;
        DesktopOperationScope scope;
    };
    const Case cases[] = {
        {pinnedProcess(), Plan::DeliveryIntent::background,
         DesktopOperationScope::process(ApplicationProcessIdentity{testing::kPid, testing::kStart})},
        {UIAutomationTarget::process(UIAutomationTarget::Process(testing::kPid, std::nullopt)),
         Plan::DeliveryIntent::background, DesktopOperationScope::global()},
        {window, Plan::DeliveryIntent::background,
         DesktopOperationScope::process(ApplicationProcessIdentity{testing::kPid, testing::kStart})},
        {UIAutomationTarget::foreground(), Plan::DeliveryIntent::foreground, DesktopOperationScope::global()},
    };
    for (const auto& c : cases) {
        const auto made = plan(Selector::focused(), receiptFor(c.target));
        EXPECT_EQ(made.deliveryIntent, c.intent);
        EXPECT_EQ(made.laneScope, c.scope);
    }
    // Coordinates need an exact window, unless the input goes to the foreground.
    EXPECT_EQ(thrown<TovikError>([&] { plan(Selector::coordinates({1, 2}), receiptFor(pinnedProcess())); }),
              TovikError::invalidInput("Background coordinates require an exact capture-time window receipt"));
    EXPECT_NO_THROW(plan(Selector::coordinates({1, 2}), receiptFor(window)));
    EXPECT_NO_THROW(plan(Selector::coordinates({1, 2}), receiptFor(UIAutomationTarget::foreground())));
}

TEST(DesktopOperationPlanConstruction, RoutingDefaultsToTheStrategyAndTheReceiptsBundle) {
    const auto made = plan(Selector::focused(), receiptFor(pinnedProcess()), UIInputStrategy::synthFirst);
    for (int call = 0; call < 2; ++call)
        EXPECT_EQ(made.routing(), (Plan::Routing{UIInputStrategy::synthFirst, "com.example.App"}));
}

TEST(DesktopOperationPlanConstruction, TheTargetIdentityIsPinnedOnlyForAGeneration) {
    EXPECT_EQ(plan(Selector::focused(), receiptFor(UIAutomationTarget::foreground())).targetIdentity(), std::nullopt);
    EXPECT_EQ(plan(Selector::focused(), receiptFor(pinnedProcess())).targetIdentity(), testing::processTarget());
    EXPECT_EQ(plan(Selector::focused(), receiptFor(UIAutomationTarget::exactWindow(testing::exactWindow()))).targetIdentity(),
              testing::windowTarget());
    EXPECT_EQ(thrown<DesktopTargetIdentityError>([&] {
                  plan(Selector::focused(), receiptFor(pinnedProcess(0))).targetIdentity();
              }),
              DesktopTargetIdentityError::invalidProcessIdentifier());
}

TEST(DesktopOperationPlanConstruction, ASnapshotReceiptBecomesACaptureReceipt) {
    const SnapshotTargetReceipt available("  ps1_1\n", {DesktopTargetIdentity::Evidence(testing::processTarget())}, false,
                                          "com.example.App", "App", std::nullopt);
    const Plan::CaptureReceipt receipt(available);
    EXPECT_EQ(receipt.snapshotID, "ps1_1");
    EXPECT_EQ(receipt.bundleIdentifier, "com.example.App");
    EXPECT_EQ(receipt.target, testing::processTarget().target());

    const SnapshotTargetReceipt missing("ps1_1", {}, false, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(thrown<DesktopTargetIdentityError>([&] { Plan::CaptureReceipt{missing}; }),
              DesktopTargetIdentityError::missingProcessGeneration());
    const SnapshotTargetReceipt invalidated("ps1_1", {}, true, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(thrown<DesktopTargetIdentityError>([&] { Plan::CaptureReceipt{invalidated}; }),
              DesktopTargetIdentityError::invalidatedSnapshotReceipt());
}

} // namespace
} // namespace tovik::automation

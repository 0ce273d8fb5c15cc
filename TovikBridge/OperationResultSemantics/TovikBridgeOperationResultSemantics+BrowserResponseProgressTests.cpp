#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TovikBridge/OperationResultSemantics/ReceiptSemanticsTesting.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics+BrowserResponseProgress.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::bridge {
namespace {

namespace ResultSemantics = TovikBridgeOperationResultSemantics;
using Mismatch = ResultSemantics::BrowserResponseProgressMismatch;
using Outcome = DesktopActionOutcome;
using Plan = TovikBridgeRequestPlan;

const Outcome::Delivery browserBackground{Outcome::Delivery::Mechanism::browserProtocol,
                                          Outcome::Delivery::Mode::background};
const Outcome::Delivery browserForeground{Outcome::Delivery::Mechanism::browserProtocol,
                                          Outcome::Delivery::Mode::foreground};

// Two calls of a tool no list names, so both count as mutating.
const TovikBridgeRequest& progressTwoMutatingCalls() {
    static const TovikBridgeRequest& request = testing::request(
        "browserExecute", R"({"toolName":"t","arguments":{},"calls":[{"toolName":"t","arguments":{}},)"
                          R"({"toolName":"t","arguments":{}}]})");
    return request;
}

const TovikBridgeRequest& progressReadOnlyCall() {
    static const TovikBridgeRequest& request =
        testing::request("browserExecute", R"({"toolName":"get_console_message","arguments":{}})");
    return request;
}

const TovikBridgeRequest& progressConnect() {
    static const TovikBridgeRequest& request = testing::request("browserConnect", R"({"channel":"stable"})");
    return request;
}

Outcome::Projection progressUnverified(std::int64_t units, Outcome::Delivery delivery = browserBackground) {
    return Outcome::dispatchedUnverified(Outcome::Route::bridge, delivery,
                                         Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                         Outcome::DispatchUnitCount::make(units))
        .projection();
}

DesktopActionFailure progressRefusal() {
    return DesktopActionFailure::preDispatchRefusal(Outcome::Route::bridge,
                                                    Outcome::RefusalReason::invalidRequest, "refused",
                                                    std::nullopt, std::nullopt, std::nullopt);
}

DesktopActionFailure progressUnknown(Outcome::Delivery delivery = browserBackground,
                                     std::optional<std::int64_t> units = std::nullopt) {
    return DesktopActionFailure::indeterminate(
        Outcome::Route::bridge, delivery, Outcome::IndeterminateEvidence::completionUnknown,
        units ? std::optional(Outcome::DispatchUnitCount::make(*units)) : std::nullopt, "unknown",
        std::nullopt, std::nullopt);
}

DesktopActionFailure progressPartial(std::int64_t units) {
    return DesktopActionFailure::partial(Outcome::Route::bridge, browserBackground,
                                         Outcome::DispatchUnitCount::make(units), "partial", std::nullopt,
                                         std::nullopt);
}

struct ProgressCase {
    const char* name;
    const TovikBridgeRequest& request;
    bool isError;
    std::optional<std::int64_t> completed;
    std::optional<std::int64_t> dispatched;
    std::optional<DesktopActionFailure> failure;
    // The projected outcome; the failure's own when empty.
    std::optional<Outcome::Projection> projection;
    std::optional<Mismatch> expected;
};

TEST(TovikBridgeBrowserResponseProgress, EachContradictionIsTheFirstThatHoldsAndConsistentEvidencePasses) {
    const auto two = [] { return std::cref(progressTwoMutatingCalls()); };
    const std::vector<ProgressCase> cases = {
        {"another request", progressConnect(), false, 2, 2, std::nullopt, progressUnverified(2),
         Mismatch::requestBinding},
        {"error without failure", two(), true, 2, 2, std::nullopt, progressUnverified(2),
         Mismatch::typedFailureMarker},
        {"failure without error", two(), false, 1, 2, progressPartial(2), std::nullopt,
         Mismatch::typedFailureMarker},
        {"completed without dispatched", two(), false, 1, std::nullopt, std::nullopt, progressUnverified(1),
         Mismatch::unknownProgress},
        {"dispatched without completed", two(), false, std::nullopt, 1, std::nullopt, progressUnverified(1),
         Mismatch::unknownProgress},
        {"more completed than dispatched", two(), false, 2, 1, std::nullopt, progressUnverified(1),
         Mismatch::progressAndOutcome},
        {"more dispatched than mutating", two(), false, 0, 3, std::nullopt, progressUnverified(3),
         Mismatch::progressAndOutcome},
        {"negative completed", two(), false, -1, 1, std::nullopt, progressUnverified(1),
         Mismatch::progressAndOutcome},
        {"zero progress without refusal", progressReadOnlyCall(), false, 0, 0, std::nullopt,
         progressUnverified(1), Mismatch::zeroProgressRefusal},
        {"zero progress refused", two(), true, 0, 0, progressRefusal(), std::nullopt, std::nullopt},
        {"zero progress under another outcome", two(), true, 0, 0, progressRefusal(), progressUnverified(1),
         Mismatch::zeroProgressRefusal},
        {"all calls delivered", two(), false, 2, 2, std::nullopt, progressUnverified(2), std::nullopt},
        {"projected count differs", two(), false, 2, 2, std::nullopt, progressUnverified(1),
         Mismatch::positiveProgress},
        {"not all calls completed", two(), false, 1, 2, std::nullopt, progressUnverified(2),
         Mismatch::successfulOutcome},
        {"success in the foreground", two(), false, 2, 2, std::nullopt,
         progressUnverified(2, browserForeground), Mismatch::successfulOutcome},
        {"unknown progress of an unknown completion", two(), true, std::nullopt, std::nullopt,
         progressUnknown(), std::nullopt, std::nullopt},
        {"unknown completion with a count", two(), true, std::nullopt, std::nullopt,
         progressUnknown(browserBackground, 1), std::nullopt, Mismatch::unknownProgress},
        {"unknown completion in the foreground", two(), true, std::nullopt, std::nullopt,
         progressUnknown(browserForeground), std::nullopt, Mismatch::unknownProgress},
        {"unknown progress without failure", two(), false, std::nullopt, std::nullopt, std::nullopt,
         progressUnverified(1), Mismatch::unknownProgress},
        {"partial failure as projected", two(), true, 1, 2, progressPartial(2), std::nullopt, std::nullopt},
        {"partial failure under another outcome", two(), true, 1, 2, progressPartial(2),
         progressUnverified(2), Mismatch::actionFailure},
    };
    for (const ProgressCase& row : cases) {
        TovikBridgeBrowserToolResponse response;
        response.isError = row.isError;
        response.completedCallCount = row.completed;
        response.dispatchedCallCount = row.dispatched;
        response.actionFailure = row.failure;
        const Outcome::Projection projection =
            row.projection ? *row.projection : row.failure->outcome().projection();
        const Plan plan = ResultSemantics::requestPlan(row.request, Plan::Vocabulary::current);
        EXPECT_EQ(ResultSemantics::browserResponseProgressMismatch(response, projection, plan), row.expected)
            << row.name;
    }
}

TEST(TovikBridgeBrowserResponseProgress, EachKindIsReportedUnderItsReceiptPhrase) {
    const std::vector<std::pair<Mismatch, std::string>> phrases = {
        {Mismatch::requestBinding, "browser response request binding"},
        {Mismatch::typedFailureMarker, "browser response typed failure marker"},
        {Mismatch::progressAndOutcome, "browser response progress and outcome"},
        {Mismatch::unknownProgress, "browser response unknown progress"},
        {Mismatch::zeroProgressRefusal, "browser response zero progress refusal"},
        {Mismatch::positiveProgress, "browser response positive progress"},
        {Mismatch::actionFailure, "browser response action failure"},
        {Mismatch::successfulOutcome, "successful browser response outcome"},
    };
    ASSERT_EQ(platform::allCases<Mismatch>().size(), phrases.size());
    for (std::size_t index = 0; index < phrases.size(); ++index) {
        EXPECT_EQ(platform::allCases<Mismatch>()[index], phrases[index].first);
        EXPECT_EQ(platform::rawValue(phrases[index].first), phrases[index].second);
    }
}

} // namespace
} // namespace tovik::bridge

/*
 * Tests the selected-leaf checks with receipts, requests and responses built by small helpers. The
 * helper defaults agree with one another, so a test passes a differing argument to provoke a
 * chosen mismatch. The cases cover accepted selections, the phrase reported for each kind of
 * disagreement, partially dispatched failures, previously resolved leaves and popover hints.
 */
#include <gtest/gtest.h>

#include "TovikAutomationKit/AccessibilityReading/DeterministicDesktopLeafSelector.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/OperationResultSemantics/ReceiptSemanticsTesting.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationReceiptSemantics.hpp"

namespace tovik::bridge {
namespace {

namespace Semantics = TovikBridgeOperationReceiptSemantics;
using Leaf = DesktopSelectedLeafEvidence;
using Outcome = DesktopActionOutcome;
using testing::expectError;
using testing::receiptOf;

// Shared by leaf and processTarget, so default evidence and the default target name the same
// process. The "other process" row breaks this with 901.
constexpr std::int32_t kPid = 900;
constexpr std::uint64_t kStart = 12;

// The defaults give an exact match with a single winner, which nameAndKindMatch demands. Passing
// winners as 2 also sets the tie flag, since that is derived from winners > 1. The selector is
// stored as given, so callers write it already normalized, as in "safari".
Leaf leaf(Leaf::Kind kind, std::string selector, Leaf::MatchKind match = Leaf::MatchKind::exact,
          std::int64_t index = 2, std::optional<std::int64_t> windowID = std::nullopt, std::int32_t pid = kPid,
          std::int64_t winners = 1) {
    return Leaf(kind, std::move(selector), match, DesktopActionTargetReceipt{pid, kStart, windowID}, index, "Safari",
                std::nullopt, "AXDockItem", std::nullopt, platform::Rect(400, 1000, 64, 64),
                Leaf::digestCandidateSet({"Finder", "Safari"}), 2, winners, winners > 1);
}

// Varies only the process identifier; the start identity stays at kStart, so a mismatch comes from
// the identifier alone.
TovikBridgeOperationTargetReceipt processTarget(std::int32_t pid = kPid) {
    return TovikBridgeOperationTargetReceipt::process(automation::ApplicationProcessIdentity{pid, kStart});
}

// The unit count decides how many expected leaves a failure must prove. The default mechanism is
// process-targeted, which the popover expectation does not accept, so that test passes
// windowTargetedEvents explicitly. The count is dereferenced unchecked, so units must be a value
// that make accepts.
Outcome::Projection dispatched(std::int64_t units, Outcome::Delivery::Mechanism mechanism =
                                                       Outcome::Delivery::Mechanism::processTargetedEvents) {
    return Outcome::dispatchedUnverified(Outcome::Route::bridge, {mechanism, Outcome::Delivery::Mode::background},
                                         Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                                         *Outcome::DispatchUnitCount::make(units))
        .projection();
}

// Puts the leaves inside the error envelope, separately from those in the receipt, so a test can
// make the two copies differ. The outcome here gets the failure past the no-dispatch branch; the
// unit count is still read from the receipt.
TovikBridgeResponse failureResponse(const Outcome::Projection& outcome, std::optional<std::vector<Leaf>> leaves) {
    const auto failure = DesktopActionFailure::make(outcome.outcome(), "Dock menu item not found", std::nullopt,
                                                    std::nullopt, std::nullopt, std::nullopt, std::move(leaves));
    return TovikBridgeResponse::error(TovikBridgeErrorEnvelope(TovikBridgeErrorCode::internalError, *failure));
}

// The operation is launchDockItem in every receipt, even for menu bar requests. That does not
// disturb these tests, because the leaf validator draws its expectations from the request and
// reads only evidence, outcome and target from the receipt.
TovikBridgeOperationReceiptPayload receipt(std::optional<std::vector<Leaf>> leaves,
                                           std::optional<TovikBridgeOperationTargetReceipt> target = processTarget(),
                                           std::optional<Outcome::Projection> outcome = std::nullopt) {
    return *receiptOf({TovikBridgeOperation::launchDockItem, std::move(target), std::nullopt, std::nullopt,
                       std::nullopt, std::move(leaves), std::move(outcome)});
}

// Stands for any success: the leaf validator asks of a response only whether it is an error and,
// if so, what that error holds.
const TovikBridgeResponse ok = TovikBridgeResponse::ok();

// One accepted pairing for several request kinds, including one that selects nothing.
TEST(TovikBridgeOperationReceiptSemanticsSelectedLeaf, RequestsCallForTheirSelections) {
    // The padded, capitalized name shows that the request side is normalized before it meets the
    // selector "safari".
    const auto dockLaunch = TovikBridgeRequest::launchDockItem({"  Safari "});
    EXPECT_NO_THROW(Semantics::validateSelectedLeafEvidence(receipt(std::vector{leaf(Leaf::Kind::dockItem, "safari")}),
                                                            dockLaunch, ok));
    // The index appears as selector text, as selected index and in the request's resolved leaf.
    // All three must be 3, because an index request also requires its resolved leaf to match.
    const auto byIndex = TovikBridgeRequest::clickMenuBarItemIndex(
        {3, leaf(Leaf::Kind::menuBarItem, "3", Leaf::MatchKind::index, 3)});
    EXPECT_NO_THROW(Semantics::validateSelectedLeafEvidence(
        receipt(std::vector{leaf(Leaf::Kind::menuBarItem, "3", Leaf::MatchKind::index, 3)}), byIndex, ok));
    // clickMenuExtra ignores the request's expected leaf.
    const auto extra = TovikBridgeRequest::clickMenuExtra({"Wi-Fi", leaf(Leaf::Kind::menuBarItem, "wi-fi")});
    EXPECT_NO_THROW(Semantics::validateSelectedLeafEvidence(receipt(std::vector{leaf(Leaf::Kind::menuBarItem, "wi-fi")}),
                                                            extra, ok));
    // hideDock has no leaf expectation, so absent evidence is the accepted state.
    EXPECT_NO_THROW(Semantics::validateSelectedLeafEvidence(receipt(std::nullopt), TovikBridgeRequest::hideDock(), ok));
}

// Each row must fail at one particular check, recognized by its phrase.
TEST(TovikBridgeOperationReceiptSemanticsSelectedLeaf, MismatchesNameTheirAspect) {
    const auto launch = TovikBridgeRequest::launchDockItem({"Safari"});
    const auto rightClick = TovikBridgeRequest::rightClickDockItem({"Safari", "New Window"});
    // Neither this request nor the index request below carries a resolved leaf, although both
    // kinds require one, so they cannot pass the binding check.
    const auto named = TovikBridgeRequest::clickMenuBarItemNamed({"Clock", std::nullopt});
    const auto byIndex = TovikBridgeRequest::clickMenuBarItemIndex({3, std::nullopt});
    const auto safari = leaf(Leaf::Kind::dockItem, "safari");
    // Built from a code and message without an action failure, so it takes the no-dispatch branch.
    const auto noDispatch = TovikBridgeResponse::error(
        TovikBridgeErrorEnvelope(TovikBridgeErrorCode::invalidRequest, "refused"));
    struct Case {
        std::string label;
        TovikBridgeOperationReceiptPayload receipt;
        const TovikBridgeRequest& request;
        TovikBridgeResponse response;
        std::string phrase;
    };
    // Rows follow the order of the validator's checks, and each must get past the earlier ones to
    // reach its own phrase. "Failure envelope differs" therefore gives its receipt one dispatched
    // unit: that satisfies the count check and cuts the two right-click expectations to one,
    // matching the single leaf. Only then is the exact leaf in the receipt compared with the
    // partial one in the envelope. The window row likewise matches on process and fails because
    // target window 44 meets a leaf without a window.
    const std::vector<Case> cases = {
        {"no dispatch", receipt(std::vector{safari}), launch, noDispatch, "no-dispatch failure selected-leaf evidence"},
        {"unexpected", receipt(std::vector{safari}), TovikBridgeRequest::hideDock(), ok,
         "unexpected selected-leaf evidence"},
        {"dispatched failure without receipt count", receipt(std::vector{safari}), rightClick,
         failureResponse(dispatched(1), std::vector{safari}), "failed selected-leaf dispatch count"},
        {"missing", receipt(std::nullopt), launch, ok, "selected-leaf evidence carriage"},
        {"too many", receipt(std::vector{safari, safari}), launch, ok, "selected-leaf evidence carriage"},
        {"failure envelope differs", receipt(std::vector{safari}, processTarget(), dispatched(1)), rightClick,
         failureResponse(dispatched(1), std::vector{leaf(Leaf::Kind::dockItem, "safari", Leaf::MatchKind::partial)}),
         "failure selected-leaf response carriage"},
        {"other selector", receipt(std::vector{leaf(Leaf::Kind::dockItem, "mail")}), launch, ok,
         "selected-leaf request binding"},
        {"other kind", receipt(std::vector{leaf(Leaf::Kind::menuBarItem, "safari")}), launch, ok,
         "selected-leaf request binding"},
        {"index match for a name", receipt(std::vector{leaf(Leaf::Kind::dockItem, "safari", Leaf::MatchKind::index)}),
         launch, ok, "selected-leaf request binding"},
        {"winning tie",
         receipt(std::vector{leaf(Leaf::Kind::dockItem, "safari", Leaf::MatchKind::exact, 2, std::nullopt, kPid, 2)}),
         launch, ok, "selected-leaf request binding"},
        {"named without resolved leaf", receipt(std::vector{leaf(Leaf::Kind::menuBarItem, "clock")}), named, ok,
         "selected-leaf request binding"},
        {"index selector of another index",
         receipt(std::vector{leaf(Leaf::Kind::menuBarItem, "3", Leaf::MatchKind::index, 4)}), byIndex, ok,
         "selected-leaf request binding"},
        {"no target", receipt(std::vector{safari}, std::nullopt,
                              Outcome::preDispatchRefusalProjection(Outcome::Route::bridge,
                                                                    Outcome::RefusalReason::targetUnavailable)),
         launch, ok, "selected-leaf target attribution"},
        {"global target", receipt(std::vector{safari}, TovikBridgeOperationTargetReceipt::global()), launch, ok,
         "selected-leaf target attribution"},
        {"other process", receipt(std::vector{safari}, processTarget(901)), launch, ok,
         "selected-leaf target identity"},
        {"window target, leaf names no window",
         receipt(std::vector{safari},
                 TovikBridgeOperationTargetReceipt::window({44, kPid, kStart, platform::Rect(0, 0, 10, 10), false})),
         launch, ok, "selected-leaf target identity"},
    };
    for (const auto& c : cases) {
        // The label identifies the row when the expected error does not appear.
        expectError([&] { Semantics::validateSelectedLeafEvidence(c.receipt, c.request, c.response); },
                    TovikBridgeOperationReceiptError::receiptMismatch(c.phrase), c.label);
    }
}

// A right-click with a menu item expects two leaves in order, and the dispatched count decides how
// many of them a failure has to show.
TEST(TovikBridgeOperationReceiptSemanticsSelectedLeaf, FailuresProveOnlyTheSelectionsTheyReached) {
    const auto rightClick = TovikBridgeRequest::rightClickDockItem({"Safari", "New Window"});
    const std::vector safari{leaf(Leaf::Kind::dockItem, "safari")};
    // One unit was dispatched, so the Dock item alone is enough and the menu item is not demanded.
    EXPECT_NO_THROW(Semantics::validateSelectedLeafEvidence(receipt(safari, processTarget(), dispatched(1)), rightClick,
                                                            failureResponse(dispatched(1), safari)));
    const std::vector both{safari.front(), leaf(Leaf::Kind::dockContextMenuItem, "new window")};
    // With two units the list keeps its full length, so both leaves are needed, Dock item first.
    EXPECT_NO_THROW(Semantics::validateSelectedLeafEvidence(receipt(both, processTarget(), dispatched(2)), rightClick,
                                                            failureResponse(dispatched(2), both)));
    // One unit shortens the list to one entry while the evidence holds two. The sizes are compared
    // before the envelope, so the phrase is about carriage even though both copies agree.
    expectError([&] {
        Semantics::validateSelectedLeafEvidence(receipt(both, processTarget(), dispatched(1)), rightClick,
                                                failureResponse(dispatched(1), both));
    }, TovikBridgeOperationReceiptError::receiptMismatch("selected-leaf evidence carriage"), "two leaves for one unit");
}

// A leaf resolved before the click must be the one the click reports, not merely one with the same
// name.
TEST(TovikBridgeOperationReceiptSemanticsSelectedLeaf, ResolvedLeavesMustBeHitAgain) {
    const auto expectedLeaf = leaf(Leaf::Kind::menuBarItem, "clock", Leaf::MatchKind::exact, 5, 31);
    const auto named = TovikBridgeRequest::clickMenuBarItemNamed({"Clock", expectedLeaf});
    // Window 31 equals the window in expectedLeaf; with another number the target check would
    // reject the accepted case.
    const auto window = TovikBridgeOperationTargetReceipt::window({31, kPid, kStart, platform::Rect(0, 0, 10, 10), false});
    EXPECT_NO_THROW(Semantics::validateSelectedLeafEvidence(receipt(std::vector{expectedLeaf}, window), named, ok));
    // Only the index differs, 6 instead of 5. A name expectation does not compare indexes in
    // nameAndKindMatch, so the rejection comes from the comparison with the resolved leaf.
    expectError([&] {
        Semantics::validateSelectedLeafEvidence(
            receipt(std::vector{leaf(Leaf::Kind::menuBarItem, "clock", Leaf::MatchKind::exact, 6, 31)}, window), named,
            ok);
    }, TovikBridgeOperationReceiptError::receiptMismatch("selected-leaf request binding"), "another leaf");
}

// Calls the expectation function directly, which lets the test tell an empty list from no
// expectation at all.
TEST(TovikBridgeOperationReceiptSemanticsSelectedLeaf, PopoverObservationsExpectTheFirstNonBlankHint) {
    using Target = automation::DesktopObservationTargetRequest;
    // auto copies the observation value, so it outlives the temporary request it is read from and
    // its target can be replaced below.
    auto request = TovikBridgeRequest::desktopObservation(automation::DesktopObservationRequest{
                                                              Target::frontmost(), {}, {}, {}, {}})
                       .as<TovikBridgeRequest::DesktopObservation>()
                       ->value;
    // Background window-targeted delivery is the combination that makes a popover observation
    // expect a leaf.
    const auto windowEvents = dispatched(1, Outcome::Delivery::Mechanism::windowTargetedEvents);
    // The candidates are tried as "  ", " " and " Wi-Fi ". The first two trim to nothing, so the
    // third is chosen and normalized to "wi-fi".
    request.target = Target::menubarPopover({" ", " Wi-Fi "}, automation::MenuBarPopoverOpenOptions{"  "});
    const auto expected = Semantics::desktopObservationSelectedLeafExpectation(request, windowEvents);
    ASSERT_TRUE(expected);
    // Stops the test here on a wrong size, since front() on an empty vector is undefined.
    ASSERT_EQ(expected->size(), 1u);
    EXPECT_EQ(expected->front().selector, "wi-fi");
    EXPECT_EQ(expected->front().kind, Leaf::Kind::menuBarItem);

    // Without a click hint and with blank hints only, the result is an empty list, not nullopt.
    request.target = Target::menubarPopover({" ", ""}, automation::MenuBarPopoverOpenOptions{});
    EXPECT_EQ(Semantics::desktopObservationSelectedLeafExpectation(request, windowEvents),
              std::vector<Semantics::ExpectedSelectedLeaf>{});
    // The target is unchanged, but process-targeted delivery returns nullopt before the hints are
    // looked at.
    EXPECT_FALSE(Semantics::desktopObservationSelectedLeafExpectation(request, dispatched(1)));
    // A usable hint does not matter when opening was not requested, since missing open options
    // already give nullopt.
    request.target = Target::menubarPopover({"Wi-Fi"}, std::nullopt);
    EXPECT_FALSE(Semantics::desktopObservationSelectedLeafExpectation(request, windowEvents));
}

} // namespace
} // namespace tovik::bridge

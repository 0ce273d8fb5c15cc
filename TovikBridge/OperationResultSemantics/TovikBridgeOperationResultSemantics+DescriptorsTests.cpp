/*
 * Checks the table that gives each bridge operation one descriptor holding its permissions, lane,
 * completion contract, response families and dispatch family. Two tests walk every operation the
 * platform enumerates, the first comparing descriptors with the lookup functions beside them and
 * the second comparing the columns of a row with one another. The other two look up named
 * operations and compare them with literal expected values. Nothing is dispatched and the tests
 * share no state, so they can run in any order.
 */
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Enum.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperation.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics.hpp"

namespace tovik::bridge {
namespace {

namespace semantics = TovikBridgeOperationResultSemantics;
using Op = TovikBridgeOperation;
using Permission = TovikBridgePermissionKind;
using semantics::operationDescriptor;
using Delivery = DesktopActionOutcome::Delivery;
using M = Delivery::Mechanism;
using Mode = Delivery::Mode;

// The loop gathers two tallies through the public lookups, and the checks after it compare them
// with fixed totals. A change that gives an operation its first permission, takes its last one
// away or moves it in or out of service ownership has to update these numbers too.
TEST(TovikBridgeOperationDescriptors, OneRowPerOperationAndTheLaneAndPermissionFacts) {
    std::size_t withPermission = 0;
    std::set<Op> serviceOwned;
    for (const Op operation : platform::allCases<Op>()) {
        // All operations run through the same assertions, so the raw value in the trace is what
        // tells a reader which operation failed.
        SCOPED_TRACE(platform::rawValue(operation));
        const semantics::OperationDescriptor& descriptor = operationDescriptor(operation);
        EXPECT_EQ(descriptor.operation, operation);
        // Comparing addresses, not contents, demands that the lookup hand back the very set stored
        // in the descriptor. A lookup that kept an equal set of its own would fail here.
        EXPECT_EQ(&requiredPermissions(operation), &descriptor.requiredPermissions);
        if (!descriptor.requiredPermissions.empty())
            ++withPermission;
        // No operation of the protocol needs scripting rights.
        EXPECT_FALSE(descriptor.requiredPermissions.contains(Permission::appleScript));
        // Ownership is collected through the predicate so that the set built here can be compared
        // below with the one the library publishes.
        if (nativeServiceOwnsDesktopOperationLane(operation))
            serviceOwned.insert(operation);
    }
    EXPECT_EQ(withPermission, 73U);
    EXPECT_EQ(serviceOwned.size(), 69U);
    // Set equality catches what the size check cannot: swapping one service-owned operation for
    // another leaves 69 members but changes the set.
    EXPECT_EQ(nativeDesktopOperationLaneOperations(), serviceOwned);
    // Two calls must yield the same object, so the function cannot build a fresh set for each
    // caller.
    EXPECT_EQ(&nativeDesktopOperationLaneOperations(), &nativeDesktopOperationLaneOperations());

    // The extra parentheses around the braced set are needed, because the preprocessor would
    // otherwise split the macro arguments at the comma between the two permissions.
    EXPECT_EQ(requiredPermissions(Op::literalInsert),
              (std::set{Permission::accessibility, Permission::postEvent}));
    EXPECT_EQ(requiredPermissions(Op::captureWindow), (std::set{Permission::screenRecording}));
    EXPECT_EQ(requiredPermissions(Op::targetedHotkey), (std::set{Permission::postEvent}));
    // An empty set is a valid answer, meaning that the operation requires no permission; such rows
    // are left out of the 73 counted above.
    EXPECT_TRUE(requiredPermissions(Op::clipboardTextWrite).empty());
    // A service that owns its lane may still take the read lane (the dialog readers), and a
    // bridge-owned reader may take none.
    EXPECT_TRUE(serviceOwned.contains(Op::dialogFindActive));
    EXPECT_EQ(operationDescriptor(Op::dialogFindActive).lane.readPolicy,
              semantics::ReadLanePolicy::globalExclusive);
    EXPECT_TRUE(serviceOwned.contains(Op::desktopObservation));
    EXPECT_FALSE(serviceOwned.contains(Op::captureWindow));
    // Creating and disconnecting the held-pointer owner fall on opposite sides of lane ownership,
    // although both belong to the same dispatch family in the last test. Ownership therefore
    // cannot be derived from the family.
    EXPECT_FALSE(serviceOwned.contains(Op::createExactWindowHeldPointerOwner));
    EXPECT_TRUE(serviceOwned.contains(Op::disconnectExactWindowHeldPointerOwner));
}

TEST(TovikBridgeOperationDescriptors, ColumnsAgreeWithOneAnother) {
    std::size_t pinnedWindowOperations = 0;
    for (const Op operation : platform::allCases<Op>()) {
        SCOPED_TRACE(platform::rawValue(operation));
        const semantics::OperationDescriptor& d = operationDescriptor(operation);
        // The window mutations are exactly the operations with a pinned window, a post-mutation
        // proof and the post-mutation binding.
        const bool pinned = d.pinnedWindow != semantics::PinnedWindowPolicy::unavailable;
        // Comparing two booleans checks both directions: a pinned row must have the proof, and an
        // unpinned row must not. For focusWindow the policy is legacyOptionalCurrentRequired, so
        // pinned is true and both this line and the next need their post-mutation value.
        EXPECT_EQ(pinned, d.windowResponseProof == semantics::WindowResponseProofPolicy::postMutationState);
        EXPECT_EQ(pinned, d.typedResponse == semantics::TypedResponseBinding::postMutationWindow);
        if (pinned)
            ++pinnedWindowOperations;
        // A read-only operation is attributed to nothing; a target left to the request goes
        // with a completion left to it.
        if (d.contract.completion.is<semantics::Completion::ReadOnly>()) {
            // This holds in one direction: a row whose target is notApplicable need not be
            // read-only, but the last condition below bars it from being DispatchedUnverified.
            EXPECT_EQ(d.contract.targetPolicy, semantics::TargetPolicy::notApplicable);
        }
        if (d.contract.targetPolicy == semantics::TargetPolicy::requestDependent) {
            EXPECT_TRUE(d.contract.completion.is<semantics::Completion::RequestDependent>());
        }
        if (d.contract.targetPolicy == semantics::TargetPolicy::notApplicable) {
            EXPECT_FALSE(d.contract.completion.is<semantics::Completion::DispatchedUnverified>());
        }
        // Some family admits a success response of every operation but the probe.
        EXPECT_EQ(d.responseFamilies.empty(), operation == Op::_appleScriptProbe);
    }
    // Without this total the equalities above would also pass if every row lost its pinning, since
    // false would equal false throughout.
    EXPECT_EQ(pinnedWindowOperations, 9U);

    const auto& probe = operationDescriptor(Op::_appleScriptProbe);
    EXPECT_EQ(probe.typedResponse, semantics::TypedResponseBinding::noSuccessResponse);
    EXPECT_EQ(probe.contract, (semantics::Contract{semantics::Completion::readOnly(),
                                                   semantics::TargetPolicy::notApplicable}));
}

TEST(TovikBridgeOperationDescriptors, RepresentativeRows) {
    using F = semantics::ResponseFamily;
    const auto& focus = operationDescriptor(Op::focusWindow);
    EXPECT_EQ(focus.requiredPermissions, (std::set{Permission::accessibility}));
    EXPECT_EQ(focus.lane, (semantics::LanePolicy{semantics::NativeLaneOwnership::service,
                                                 semantics::ReadLanePolicy::none}));
    EXPECT_EQ(focus.pinnedWindow, semantics::PinnedWindowPolicy::legacyOptionalCurrentRequired);
    EXPECT_EQ(focus.contract.completion,
              semantics::Completion::dispatchedUnverified(Delivery{M::composite, Mode::foreground}));
    EXPECT_EQ(focus.contract.targetPolicy, semantics::TargetPolicy::requestPinned);
    EXPECT_EQ(focus.responseFamilies, (std::set{F::ok, F::window}));
    EXPECT_EQ(focus.responseTargetEvidence, semantics::ResponseTargetEvidenceSource::window);
    // Both this policy and the one of focusWindow count as pinned in the previous test, which asks
    // just for a value other than unavailable. The exact variant is fixed here.
    EXPECT_EQ(operationDescriptor(Op::moveWindow).pinnedWindow, semantics::PinnedWindowPolicy::required);

    const auto& trace = operationDescriptor(Op::agentExecutionTrace);
    EXPECT_EQ(trace.contract.completion,
              semantics::Completion::externalProcessDispatch(Delivery{M::nativeFramework, Mode::background}));
    EXPECT_EQ(trace.contract.targetPolicy, semantics::TargetPolicy::responseResolved);
    EXPECT_EQ(trace.responseTargetEvidence, semantics::ResponseTargetEvidenceSource::agentProcess);

    EXPECT_TRUE(trace.contract.completion.isMutating());
    EXPECT_TRUE(focus.contract.completion.isMutating());
    EXPECT_FALSE(operationDescriptor(Op::listWindows).contract.completion.isMutating());
    // For a request-dependent completion the answer comes from the flag it was built with. That
    // makes click, built with true, mutating and captureArea, built with false, not mutating.
    EXPECT_TRUE(semantics::Completion::requestDependent(true).isMutating());
    EXPECT_FALSE(semantics::Completion::requestDependent(false).isMutating());
    EXPECT_EQ(operationDescriptor(Op::click).contract.completion,
              semantics::Completion::requestDependent(true));
    EXPECT_EQ(operationDescriptor(Op::captureArea).contract.completion,
              semantics::Completion::requestDependent(false));
    // The first test shows that the service does not own this operation's lane, yet it has a read
    // policy, so the two lane fields must be set separately.
    EXPECT_EQ(operationDescriptor(Op::captureWindow).lane.readPolicy,
              semantics::ReadLanePolicy::exactTargetOrGlobalExclusive);
    // The whole set is compared, so admitting a further family for one of these operations fails
    // as surely as dropping one.
    EXPECT_EQ(operationDescriptor(Op::invalidateImplicitLatestSnapshot).responseFamilies,
              (std::set{F::ok, F::snapshotID}));
    EXPECT_EQ(operationDescriptor(Op::daemonStop).responseFamilies, (std::set{F::bool_}));
    EXPECT_EQ(operationDescriptor(Op::cleanAllSnapshots).responseFamilies, (std::set{F::int_}));
    EXPECT_EQ(operationDescriptor(Op::disconnectExactWindowHeldPointerOwner).contract.targetPolicy,
              semantics::TargetPolicy::handlerResolvedOrGlobal);
}

// The handler family each operation is dispatched to, at the edges of the families: the
// operations served by a branch of their own beside a family (the exact-window drag among the
// held-pointer operations, the observation beside the captures, the clipboard, the browser, the
// agent's trace and the probe), and the first and last of each family.
TEST(TovikBridgeOperationDescriptors, EachOperationIsDispatchedToOneHandlerFamily) {
    using Family = semantics::DispatchFamily;
    // The rows are a sample: an operation absent from them, such as click, has its family
    // unchecked here.
    const std::vector<std::pair<Op, Family>> rows = {
        {Op::exactWindowDrag, Family::single},
        {Op::desktopObservation, Family::single},
        {Op::literalInsert, Family::single},
        {Op::clipboardImageWrite, Family::single},
        {Op::daemonStop, Family::single},
        {Op::browserExecute, Family::single},
        {Op::agentExecutionTrace, Family::single},
        {Op::_appleScriptProbe, Family::single},
        {Op::listWindows, Family::window},
        {Op::getFocusedWindow, Family::window},
        {Op::listApplications, Family::application},
        {Op::showAllApplications, Family::application},
        {Op::listMenus, Family::menu},
        {Op::clickMenuBarItemIndex, Family::menu},
        {Op::listDockItems, Family::dock},
        {Op::findDockItem, Family::dock},
        {Op::dialogFindActive, Family::dialog},
        {Op::exactDialogForceDismiss, Family::dialog},
        {Op::detectElements, Family::automation},
        {Op::waitForElement, Family::automation},
        {Op::targetedClick, Family::targetedInput},
        {Op::exactWindowTargetedClick, Family::targetedInput},
        {Op::exactWindowTargetedHotkey, Family::targetedInput},
        {Op::setValue, Family::elementAction},
        {Op::performAction, Family::elementAction},
        {Op::captureScreen, Family::capture},
        {Op::captureArea, Family::capture},
        {Op::createExactWindowHeldPointerOwner, Family::heldPointer},
        {Op::disconnectExactWindowHeldPointerOwner, Family::heldPointer},
        {Op::createSnapshot, Family::snapshot},
        {Op::cleanAllSnapshots, Family::snapshot},
    };
    for (const auto& [operation, family] : rows) {
        SCOPED_TRACE(platform::rawValue(operation));
        // The expectation is non-fatal, so one wrong row does not hide the results of those after
        // it.
        EXPECT_EQ(operationDescriptor(operation).dispatchFamily, family);
    }
}

} // namespace
} // namespace tovik::bridge

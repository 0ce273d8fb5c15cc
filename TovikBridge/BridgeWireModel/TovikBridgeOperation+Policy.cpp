#include "TovikBridge/BridgeWireModel/TovikBridgeOperation.hpp"

namespace tovik::bridge {

namespace {

using Op = TovikBridgeOperation;

struct Gate {
    Op operation;
    // The minor version of major 1 at which the operation appeared.
    std::int64_t minor;
};

// The gated operations; every other one exists from 1.0 on.
constexpr Gate kGates[] = {
    {Op::targetedHotkey, 1},
    {Op::requestPostEventPermission, 2},
    {Op::setValue, 3},
    {Op::performAction, 3},
    {Op::browserStatus, 4},
    {Op::browserConnect, 4},
    {Op::browserDisconnect, 4},
    {Op::browserExecute, 4},
    {Op::desktopObservation, 5},
    {Op::targetedClick, 6},
    {Op::inspectAccessibilityTree, 7},
    {Op::targetedTypeActions, 8},
    {Op::launchApplicationWithOptions, 9},
    {Op::relaunchApplicationWithOptions, 9},
    {Op::invalidateImplicitLatestSnapshot, 9},
    {Op::targetedScroll, 11},
    {Op::backgroundDialogClickButton, 11},
    {Op::getFocusedElement, 14},
    {Op::quitApplication, 16},
    {Op::exactWindowTargetedTypeActions, 17},
    {Op::exactWindowTargetedHotkey, 17},
    {Op::exactWindowTargetedClick, 17},
    {Op::moveWindow, 18},
    {Op::resizeWindow, 18},
    {Op::setWindowBounds, 18},
    {Op::closeWindow, 18},
    {Op::backgroundCloseWindow, 18},
    {Op::minimizeWindow, 18},
    {Op::restoreWindow, 18},
    {Op::maximizeWindow, 18},
    {Op::storeObservationSnapshot, 21},
    {Op::beginSnapshotMutation, 24},
    {Op::finishSnapshotMutation, 24},
    {Op::targetedDialogListElements, 25},
    {Op::prepareDialogAction, 25},
    {Op::exactDialogClickButton, 25},
    {Op::exactDialogDismiss, 25},
    {Op::exactDialogEnterText, 27},
    {Op::exactDialogForceDismiss, 28},
    {Op::createExactWindowHeldPointerOwner, 30},
    {Op::beginExactWindowHeldPointer, 30},
    {Op::releaseExactWindowHeldPointer, 30},
    {Op::revokeExactWindowHeldPointer, 30},
    {Op::disconnectExactWindowHeldPointerOwner, 30},
    {Op::agentExecutionTrace, 31},
    {Op::observeProcessGeneration, 32},
    {Op::certificationProducerAttestation, 32},
    {Op::exactWindowPixelFocusType, 33},
    {Op::foregroundModifierClick, 33},
    {Op::ownsSnapshot, 34},
    {Op::browserSessionBootstrap, 38},
    {Op::browserSessionControl, 38},
    {Op::exactWindowDrag, 39},
    {Op::selectText, 42},
};

std::int64_t minimumMinorVersion(Op operation) {
    for (const Gate& gate : kGates) {
        if (gate.operation == operation)
            return gate.minor;
    }
    return 0;
}

} // namespace

TovikBridgeProtocolVersion minimumProtocolVersion(TovikBridgeOperation operation) {
    return TovikBridgeProtocolVersion{1, minimumMinorVersion(operation)};
}

std::set<TovikBridgeOperation> compatible(const std::set<TovikBridgeOperation>& operations,
                                          const TovikBridgeProtocolVersion& version) {
    std::set<TovikBridgeOperation> result;
    for (const TovikBridgeOperation operation : operations) {
        const std::int64_t minimum = minimumMinorVersion(operation);
        bool supported = false;
        if (version.major >= 2) {
            supported = true;
        } else if (version.major == 1) {
            supported = version.minor >= minimum;
        } else {
            supported = minimum == 0;
        }
        if (supported)
            result.insert(operation);
    }
    return result;
}

const std::set<TovikBridgeOperation>& remoteDefaultAllowlist() {
    static const auto* allowlist = [] {
        auto* operations = new std::set<TovikBridgeOperation>();
        for (const TovikBridgeOperation operation : platform::allCases<TovikBridgeOperation>()) {
            if (operation != Op::unhideApplication && operation != Op::_appleScriptProbe)
                operations->insert(operation);
        }
        return operations;
    }();
    return *allowlist;
}

const std::set<TovikBridgeOperation>& embeddedDefaultAllowlist() {
    static const auto* allowlist = [] {
        auto* operations = new std::set<TovikBridgeOperation>(remoteDefaultAllowlist());
        for (const Op excluded :
             {Op::agentExecutionTrace, Op::requestPostEventPermission, Op::daemonStatus, Op::daemonStop,
              Op::browserStatus, Op::browserConnect, Op::browserDisconnect, Op::browserExecute,
              Op::browserSessionBootstrap, Op::browserSessionControl}) {
            operations->erase(excluded);
        }
        return operations;
    }();
    return *allowlist;
}

} // namespace tovik::bridge

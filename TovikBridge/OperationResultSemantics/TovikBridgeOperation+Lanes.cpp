#include "Platform/Core/Enum.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperation.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics.hpp"

namespace tovik::bridge {

namespace semantics = TovikBridgeOperationResultSemantics;

const std::set<TovikBridgePermissionKind>& requiredPermissions(TovikBridgeOperation operation) {
    return semantics::operationDescriptor(operation).requiredPermissions;
}

bool nativeServiceOwnsDesktopOperationLane(TovikBridgeOperation operation) {
    return semantics::operationDescriptor(operation).lane.nativeOwnership ==
           semantics::NativeLaneOwnership::service;
}

const std::set<TovikBridgeOperation>& nativeDesktopOperationLaneOperations() {
    static const auto* operations = [] {
        auto* owned = new std::set<TovikBridgeOperation>();
        for (const TovikBridgeOperation operation : platform::allCases<TovikBridgeOperation>()) {
            if (nativeServiceOwnsDesktopOperationLane(operation))
                owned->insert(operation);
        }
        return owned;
    }();
    return *operations;
}

} // namespace tovik::bridge

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "TovikAutomationKit/DesktopTargetPlanning/DesktopOperationExecutor.hpp"

namespace tovik::automation {

// What the automation facade hands a hot-key service factory of its caller's, so that the
// service it makes runs in the facade's lanes, empties the facade's caches after each chord and
// reads start identities as the facade does.
struct HotkeyServiceFactoryContext {
    std::shared_ptr<DesktopOperationExecutor> desktopOperationExecutor;
    std::function<void()> operationFinalizer;
    std::function<std::optional<std::uint64_t>(std::int32_t processIdentifier)> processStartIdentityProvider;
};

} // namespace tovik::automation

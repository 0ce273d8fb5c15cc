#include "Ulmark/AccessibilityElementCore/AXTimeoutConfiguration.hpp"

#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Ulmark/AccessibilityElementCore/AXTimeoutLog.hpp"

namespace ulmark {

void AXTimeoutConfiguration::setGlobalTimeout(float seconds) {
    const auto backend = platform::ax::backend();
    const std::int32_t code = backend->setMessagingTimeout(backend->createSystemWide(), seconds);
    if (code != 0) {
        axTimeoutLog().error("Failed to set global AX timeout: {}", code);
        return;
    }
    axTimeoutLog().info("Set global AX timeout to {:.2f} seconds", static_cast<double>(seconds));
}

} // namespace ulmark

#include "Ulmark/AccessibilityElementCore/AXTimeoutConfiguration.hpp"

#include <mutex>

#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Ulmark/AccessibilityElementCore/AXTimeoutLog.hpp"

namespace ulmark {

namespace {

struct GlobalTimeoutRecord {
    std::mutex mutex;
    float lastSet = 0;
};

GlobalTimeoutRecord& globalTimeoutRecord() {
    static auto* const record = new GlobalTimeoutRecord();
    return *record;
}

void applyGlobalTimeout(float seconds) {
    const auto backend = platform::ax::backend();
    const std::int32_t code = backend->setMessagingTimeout(backend->createSystemWide(), seconds);
    if (code != 0) {
        axTimeoutLog().error("Failed to set global AX timeout: {}", code);
        return;
    }
    globalTimeoutRecord().lastSet = seconds;
    axTimeoutLog().info("Set global AX timeout to {:.2f} seconds", static_cast<double>(seconds));
}

} // namespace

void AXTimeoutConfiguration::setGlobalTimeout(float seconds) {
    const std::lock_guard lock(globalTimeoutRecord().mutex);
    applyGlobalTimeout(seconds);
}

AXTimeoutConfiguration::Scope::Scope(float seconds) {
    const std::lock_guard lock(globalTimeoutRecord().mutex);
    previous_ = globalTimeoutRecord().lastSet;
    applyGlobalTimeout(seconds);
}

AXTimeoutConfiguration::Scope::~Scope() {
    const std::lock_guard lock(globalTimeoutRecord().mutex);
    applyGlobalTimeout(previous_);
}

} // namespace ulmark

#include "Ulmark/AccessibilityElementCore/AXTimeoutConfiguration.hpp"

#include <mutex>

#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Ulmark/AccessibilityElementCore/AXTimeoutLog.hpp"

namespace ulmark {

namespace {

// The recorded value and every change of it, so that a set and its record never part.
struct GlobalAXTimeoutRecord {
    std::mutex mutex;
    float seconds = 0;
};

GlobalAXTimeoutRecord& globalAXTimeoutRecord() {
    static auto* record = new GlobalAXTimeoutRecord();
    return *record;
}

// Sets and, when the platform took it, records under the record's lock; answers the value
// recorded before.
float exchangeGlobalTimeout(float seconds) {
    auto& record = globalAXTimeoutRecord();
    std::lock_guard lock(record.mutex);
    const float previous = record.seconds;
    const auto backend = platform::ax::backend();
    const std::int32_t code = backend->setMessagingTimeout(backend->createSystemWide(), seconds);
    if (code != 0) {
        axTimeoutLog().error("Failed to set global AX timeout: {}", code);
        return previous;
    }
    record.seconds = seconds;
    axTimeoutLog().info("Set global AX timeout to {:.2f} seconds", static_cast<double>(seconds));
    return previous;
}

} // namespace

void AXTimeoutConfiguration::setGlobalTimeout(float seconds) {
    (void)exchangeGlobalTimeout(seconds);
}

float AXTimeoutConfiguration::recordedGlobalTimeout() {
    auto& record = globalAXTimeoutRecord();
    std::lock_guard lock(record.mutex);
    return record.seconds;
}

AXTimeoutConfiguration::Scope::Scope(float seconds) : previous_(exchangeGlobalTimeout(seconds)) {}

AXTimeoutConfiguration::Scope::~Scope() {
    (void)exchangeGlobalTimeout(previous_);
}

} // namespace ulmark

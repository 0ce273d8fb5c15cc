#include "Platform/Core/LoggedError.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteGateState.hpp"

#include <exception>

#include "Platform/Core/Concurrency/StateWaitClock.hpp"
#include "Platform/Core/Error.hpp"

namespace tovik::automation::paste_gate {

const platform::log::Logger& logger() {
    static const auto* made = new platform::log::Logger("app.tovik.core", "ClipboardPasteTransactionGate");
    return *made;
}

namespace {

// Made at program start: they are used from catches, where a first use's allocation would throw.
[[maybe_unused]] const platform::log::Logger& pasteGateLoggerMadeAtStart = logger();
[[maybe_unused]] const platform::fs::PrivateLockWording& pasteGateWordingMadeAtStart =
    ClipboardPasteTransactionGate::lockWording();

} // namespace

void logFailure(const char* what) noexcept {
    logger().warning([what] {
        return platform::log::format("{}: {}", what, platform::loggedDescriptionOf(std::current_exception()));
    });
}

State& state() {
    static auto* made = new State{false, std::nullopt, nullptr,
                                  ClipboardPasteTransactionGate::PendingPasteTiming{
                                      platform::StateWaitClock::shared(), std::chrono::milliseconds(250)},
                                  {}, {}, std::nullopt, {}, {}};
    return *made;
}

const platform::TaskLocal<std::shared_ptr<LockFile>>& currentTransaction() {
    static const auto* transaction = new platform::TaskLocal<std::shared_ptr<LockFile>>();
    return *transaction;
}

} // namespace tovik::automation::paste_gate

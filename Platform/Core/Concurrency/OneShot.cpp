#include "Platform/Core/Concurrency/OneShot.hpp"

#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Core/LoggedError.hpp"

namespace platform::detail {

namespace {

const log::Logger& oneShotLogger() {
    static const auto* const logger = new log::Logger("app.tovik.platform", "OneShot");
    return *logger;
}

// Made at program start, so that a failure recorded without memory finds it made.
[[maybe_unused]] const log::Logger& oneShotLoggerMadeAtStart = oneShotLogger();

} // namespace

void recordHandedOnFailure(std::exception_ptr failure) noexcept {
    oneShotLogger().fault([&failure] {
        return log::format("A one-shot's continuation or late handler threw, which it must not; the delivery went on: {}",
                           log::Public{loggedDescriptionOf(failure)});
    });
}

} // namespace platform::detail

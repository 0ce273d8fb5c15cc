#pragma once

#include "Platform/Core/Log/Logger.hpp"

namespace ulmark {

// The unified log of the messaging time-out tools.
inline const platform::log::Logger& axTimeoutLog() {
    static const auto* logger = new platform::log::Logger("app.tovik.ulmark", "AXTimeout");
    return *logger;
}

} // namespace ulmark

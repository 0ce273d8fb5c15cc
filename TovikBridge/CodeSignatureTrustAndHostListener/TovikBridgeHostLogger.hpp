#pragma once

#include "Platform/Core/Log/Logger.hpp"

namespace tovik::bridge {

// The log of the host listener, shared by its lifecycle, accept loop and admission.
inline const platform::log::Logger& bridgeHostLogger() {
    static const auto* logger = new platform::log::Logger("app.tovik.bridge", "host");
    return *logger;
}

// Made at program start: the host logs from catches, destructors and thread bodies, where a first
// use's allocation would throw.
[[maybe_unused]] inline const platform::log::Logger& bridgeHostLoggerMadeAtStart = bridgeHostLogger();

} // namespace tovik::bridge

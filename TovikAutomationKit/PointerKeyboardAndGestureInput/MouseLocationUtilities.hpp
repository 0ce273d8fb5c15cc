#pragma once

#include <memory>

#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Desktop/WorkspaceRunningApplication.hpp"

namespace tovik::automation {

// The running application under the mouse pointer, for element searches that name no process.
namespace MouseLocationUtilities {

// The application at the pointer (falling back to the frontmost one), or nothing when there is
// none or it cannot even be named. Every answer of an application itself is a bounded read, so
// it may be called in the main domain, where a hung application never holds it, or outside
// every domain.
std::shared_ptr<platform::workspace::RunningApplication> findApplicationAtMouseLocation();

// The unified-log handle of this component, made on first use.
const platform::log::Logger& logger();

} // namespace MouseLocationUtilities

} // namespace tovik::automation

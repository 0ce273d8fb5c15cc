#pragma once

#include <memory>
#include <optional>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Desktop/WorkspaceRunningApplication.hpp"

namespace ulmark {

// The application that owns the front-most on-screen window under a point of the screen (window
// server coordinates: origin at the top left of the main display, y downwards). Found in the
// main domain (`platform::MainActor`) or outside every domain; what an application says of
// itself (its activation policy, visibility, bundle and name) is read off the main domain within
// a budget (`BoundedApplicationRead`), and an application that does not answer in time does not
// qualify and is named as unknown.
namespace AppLocator {

// An application qualifies when it is a regular application, not hidden and has a bundle
// identifier. Windows of every layer count. Without a point, the pointer's position is used.
std::shared_ptr<platform::workspace::RunningApplication> exactApp(std::optional<platform::Point> at = std::nullopt);

// As `exactApp`, falling back to the frontmost application (which may be absent).
std::shared_ptr<platform::workspace::RunningApplication> app(std::optional<platform::Point> at = std::nullopt);

// The unified-log handle of this component.
const platform::log::Logger& logger();

} // namespace AppLocator

} // namespace ulmark

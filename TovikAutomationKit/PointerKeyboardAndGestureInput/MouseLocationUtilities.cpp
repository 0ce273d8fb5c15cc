#include "TovikAutomationKit/PointerKeyboardAndGestureInput/MouseLocationUtilities.hpp"

#include <optional>
#include <string>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Ulmark/AccessibilityElementCore/AppLocator.hpp"
#include "Ulmark/AccessibilityElementCore/BoundedApplicationRead.hpp"

namespace tovik::automation::MouseLocationUtilities {

namespace {

// What the log calls an application: its name, else its bundle identifier. The application says
// both of itself, so in a domain they are one bounded read off it, never made on the calling
// thread, which may hold the main actor: one that does not answer in time has neither.
std::optional<std::string> label(const std::shared_ptr<platform::workspace::RunningApplication>& application) {
    return ulmark::BoundedApplicationRead::run(application->processIdentifier(),
                                               ulmark::BoundedApplicationRead::budget(),
                                               [application]() -> std::optional<std::string> {
                                                   if (auto name = application->localizedName()) return name;
                                                   return application->bundleIdentifier();
                                               })
        .value_or(std::nullopt);
}

} // namespace

const platform::log::Logger& logger() {
    static const auto* handle = new platform::log::Logger("app.tovik.core", "MouseLocation");
    return *handle;
}

std::shared_ptr<platform::workspace::RunningApplication> findApplicationAtMouseLocation() {
    if (auto application = ulmark::AppLocator::app()) {
        if (const auto name = label(application)) {
            logger().debug("Mouse is over app: {}", platform::log::Public{*name});
        }
        return application;
    }
    if (auto frontmost = platform::workspace::backend()->frontmostApplication()) {
        if (const auto name = label(frontmost)) {
            logger().debug("Using frontmost app as fallback: {}", platform::log::Public{*name});
            return frontmost;
        }
    }
    // Also for a frontmost application that cannot be named: the line says nothing is returned.
    logger().debug("MouseLocationUtilities found no app; returning nil");
    return nullptr;
}

} // namespace tovik::automation::MouseLocationUtilities

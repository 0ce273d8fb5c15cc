#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Geometry.hpp"
#include "Platform/Graphics/Image.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureService.hpp"

namespace tovik::automation {

// A desktop held in memory for a capture service built by `makeTestService`: its displays, the
// windows of its applications and the application reported as frontmost. Captures of it are
// solid-colour PNGs sized from this geometry; the image data carried here is never read.
struct ScreenCaptureService::TestFixtures {
    struct Display {
        std::string name;
        platform::Rect bounds;  // global screen points
        double scaleFactor = 1; // pixels per point
        platform::Size imageSize;
        platform::Bytes imageData;
    };

    struct Window {
        ServiceApplicationInfo application;
        std::string title;
        platform::Rect bounds; // global screen points
        platform::Bytes imageData;
    };

    // `displays` must not be empty. Without a frontmost application the first window's
    // application is frontmost. Each window's application is indexed under its lower-cased name,
    // its lower-cased bundle identifier and "pid:<n>", a later window replacing an earlier entry.
    TestFixtures(std::vector<Display> displays, const std::vector<Window>& windows,
                 std::optional<ServiceApplicationInfo> frontmostApplication);

    const std::vector<Display>& displays() const { return displays_; }
    const std::map<std::int32_t, std::vector<Window>>& windowsByPID() const { return windowsByPID_; }
    const std::map<std::string, ServiceApplicationInfo>& applicationsByIdentifier() const {
        return applicationsByIdentifier_;
    }
    const std::optional<ServiceApplicationInfo>& frontmostApplication() const {
        return frontmostApplication_;
    }

    // The display at `index`, the first without one; TovikError::invalidInput "displayIndex: Index
    // <i> is out of range. Available displays: 0-<n − 1>" outside the list.
    const Display& display(std::optional<std::int64_t> index) const;
    // The application's windows (by its process identifier) in list order.
    std::vector<Window> windows(const ServiceApplicationInfo& application) const;
    // The application indexed under the lower-cased identifier.
    std::optional<ServiceApplicationInfo> application(const std::string& identifier) const;

    // A PNG of `width` × `height` pixels of one colour; empty when it cannot be made (a side of 0).
    static platform::Bytes makeImage(std::int64_t width, std::int64_t height,
                                     platform::graphics::PixelColor color);

private:
    std::vector<Display> displays_;
    std::map<std::int32_t, std::vector<Window>> windowsByPID_;
    std::map<std::string, ServiceApplicationInfo> applicationsByIdentifier_;
    std::optional<ServiceApplicationInfo> frontmostApplication_;
};

template <typename Operation>
std::invoke_result_t<Operation&>
ScreenCaptureService::withIsolatedCaptureCoordination(const std::string& directory, Operation operation) {
    using T = std::invoke_result_t<Operation&>;
    std::optional<platform::detail::Stored<T>> value;
    runWithIsolatedCaptureCoordination(directory,
                                       [&] { value.emplace(platform::detail::invokeStored(operation)); });
    if constexpr (std::is_void_v<T>) {
        return;
    } else {
        return std::move(*value);
    }
}

} // namespace tovik::automation

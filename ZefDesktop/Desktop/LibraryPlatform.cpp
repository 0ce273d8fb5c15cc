#include "ZefDesktop/Desktop/LibraryPlatform.hpp"

#include "Platform/Core/Env/Environment.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Fonts/FontconfigFace.hpp"
#include "Platform/Sim/Scene.hpp"

namespace zef::desktop {

std::shared_ptr<LibraryPlatform> LibraryPlatform::make(const std::optional<std::string>& scenePath) {
    auto desktop = std::make_shared<platform::sim::Desktop>();
    desktop->setAccessibilityTrusted(false);
    desktop->setScreenRecordingAllowed(false);
    desktop->setPostEventAllowed(false);
    std::optional<std::string> sceneError;
    if (scenePath) {
        try {
            // Parsed whole before anything is applied, so a broken scene leaves the desktop empty.
            const platform::sim::Scene scene = platform::sim::Scene::load(*scenePath);
            scene.apply(*desktop);
        } catch (...) {
            sceneError = platform::localizedDescriptionOf(std::current_exception());
        }
    }
    return std::make_shared<LibraryPlatform>(std::move(desktop), std::move(sceneError));
}

const std::shared_ptr<LibraryPlatform>& LibraryPlatform::installed() {
    static auto* platform = [] {
        auto scenePath = platform::env::get(sceneVariable);
        if (scenePath && scenePath->empty())
            scenePath.reset();
        auto* made = new std::shared_ptr<LibraryPlatform>(make(scenePath));
        platform::installBackends((*made)->desktop().backends());
        // Annotated screenshots label their boxes in this face.
        platform::fonts::installFontconfigTextFaces();
        return made;
    }();
    return *platform;
}

} // namespace zef::desktop

#include "ZefDesktop/LibraryPlatformAndCallerCopies/LibraryPlatform.hpp"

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
    return std::make_shared<LibraryPlatform>(std::move(desktop), std::move(sceneError), scenePath);
}

bool LibraryPlatform::holdsDetachedReads(const LibraryPlatform& platform,
                                         const std::optional<std::string>& heldReads) {
    return platform.scenePath() && !platform.sceneError() && heldReads == "1";
}

platform::Backends LibraryPlatform::backendsToInstall(const LibraryPlatform& platform,
                                                      const std::optional<std::string>& heldReads) {
    platform::Backends backends = platform.desktop().backends();
    // The simulated desktop names its still clock for the budgets on its answers; a host that did
    // not ask for held reads counts them on the continuous clock, as on a real desktop.
    if (!holdsDetachedReads(platform, heldReads))
        backends.readBudgets = nullptr;
    return backends;
}

const std::shared_ptr<LibraryPlatform>& LibraryPlatform::installed() {
    static auto* platform = [] {
        auto scenePath = platform::env::get(sceneVariable);
        if (scenePath && scenePath->empty())
            scenePath.reset();
        auto* made = new std::shared_ptr<LibraryPlatform>(make(scenePath));
        // Before any service exists, so every read the host makes takes the clock they name.
        platform::installBackends(backendsToInstall(**made, platform::env::get(heldReadsVariable)));
        // Annotated screenshots label their boxes in this face.
        platform::fonts::installFontconfigTextFaces();
        return made;
    }();
    return *platform;
}

} // namespace zef::desktop

/*
 * Builds the simulated desktop the process runs on and installs its backends once. A desktop
 * starts empty with its permissions denied; a scene file, when one is named, is then applied over
 * it, and a failure to load is kept as a message instead of being thrown. The first call to
 * installed() reads the environment, builds the platform, installs its backends, then the
 * held-read defaults and the fonts; later calls return the same object.
 */
#include "ZefDesktop/Desktop/LibraryPlatform.hpp"

#include "Platform/Core/Env/Environment.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Fonts/FontconfigFace.hpp"
#include "Platform/Sim/Scene.hpp"
#include "TovikAutomationKit/ElementDetection/AXObservationWorkerPool.hpp"
#include "TovikAutomationKit/ElementDetection/DetachedReadDefaults.hpp"

namespace zef::desktop {

std::shared_ptr<LibraryPlatform> LibraryPlatform::make(const std::optional<std::string>& scenePath) {
    auto desktop = std::make_shared<platform::sim::Desktop>();
    // The grants are denied before the scene is applied, so a scene that names only one of them
    // leaves the other two false.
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
    // Only the exact text "1" counts: an unset variable compares unequal, and so do "0" and
    // "true".
    return platform.scenePath() && !platform.sceneError() && heldReads == "1";
}

const std::shared_ptr<LibraryPlatform>& LibraryPlatform::installed() {
    // The static's initializer runs once even when threads race here, and the heap object is never
    // deleted, so it stays usable while the process exits.
    static auto* platform = [] {
        auto scenePath = platform::env::get(sceneVariable);
        // An empty variable counts as unset, so no load is tried and no scene error is recorded.
        if (scenePath && scenePath->empty())
            scenePath.reset();
        auto* made = new std::shared_ptr<LibraryPlatform>(make(scenePath));
        platform::installBackends((*made)->desktop().backends());
        // Before any service exists, so every read the host makes takes the standing clock.
        if (holdsDetachedReads(**made, platform::env::get(heldReadsVariable)))
            tovik::automation::DetachedReadDefaults::exchange(
                {tovik::automation::DetachedReadDefaults::standing(),
                 &tovik::automation::AXObservationWorkerPool::shared()});
        // Annotated screenshots label their boxes in this face.
        platform::fonts::installFontconfigTextFaces();
        return made;
    }();
    return *platform;
}

} // namespace zef::desktop

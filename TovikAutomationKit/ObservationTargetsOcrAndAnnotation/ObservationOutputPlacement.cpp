/*
 * Finds the placement bound to the current task and moves its files from waiting to placed or
 * discarded. The held files and the released flag are touched only on the main actor, so hold,
 * place and release cannot interleave. After release, hold refuses every file, whereas after place
 * alone the object still accepts more.
 */
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationOutputPlacement.hpp"

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/ScopeExit.hpp"

namespace tovik::automation {

const platform::TaskLocal<std::shared_ptr<ObservationOutputPlacement>>& ObservationOutputPlacement::binding() {
    // Allocated once and never deleted, so code still running at process exit can use it.
    static const auto* const local = new platform::TaskLocal<std::shared_ptr<ObservationOutputPlacement>>();
    return *local;
}

std::shared_ptr<ObservationOutputPlacement> ObservationOutputPlacement::current() { return binding().get(); }

std::string ObservationOutputPlacement::currentLocation(const std::string& path) {
    const auto placement = current();
    if (!placement)
        return path;
    return platform::MainActor::run([&] {
        // With two files held for one path, the one held first is found.
        for (const auto& file : placement->held_)
            if (file->path() == path)
                return file->stagedPath();
        return path;
    });
}

void ObservationOutputPlacement::hold(std::unique_ptr<ObservationOutputFile> file) {
    platform::MainActor::run([&] {
        if (released_) {
            file->discard();
            throw platform::CancellationError();
        }
        held_.push_back(std::move(file));
    });
}

void ObservationOutputPlacement::place() {
    platform::MainActor::run([&] {
        // Taken out first: whatever happens below, nothing is placed twice.
        std::vector<std::unique_ptr<ObservationOutputFile>> files = std::move(held_);
        held_.clear();
        // Runs on success as well as on a throw, so discardAll also meets files that were already
        // placed.
        const platform::ScopeExit removeTheRest([&files]() noexcept { ObservationOutputFile::discardAll(files); });
        for (const auto& file : files)
            file->place();
    });
}

void ObservationOutputPlacement::release() noexcept {
    platform::MainActor::run([&]() noexcept {
        released_ = true;
        ObservationOutputFile::discardAll(held_);
        held_.clear();
    });
}

bool ObservationOutputPlacement::holdsFiles() const {
    return platform::MainActor::run([&] { return !held_.empty(); });
}

} // namespace tovik::automation

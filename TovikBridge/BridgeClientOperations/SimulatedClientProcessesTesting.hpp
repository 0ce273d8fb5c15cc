#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Sim/Desktop.hpp"

namespace tovik::bridge::testing {

// This process's seams with the process seam answering simulated pids from a desktop of their
// own, as a client program sees them: the generation of a launched process is found, none for
// one that quit.
struct SimulatedClientProcesses {
    platform::sim::Desktop desktop;
    std::optional<platform::ScopedBackends> installed;

    SimulatedClientProcesses() {
        desktop.setPostToMain([](std::function<void()>) {});
        platform::Backends seams = *platform::installedBackends();
        seams.process = desktop.backends().process;
        installed.emplace(std::move(seams));
    }
    std::int32_t launched() { return desktop.launch(platform::sim::Desktop::AppSpec{.name = std::string("Notes")}); }
    std::int32_t quit() {
        const std::int32_t pid = launched();
        desktop.quit(pid);
        return pid;
    }
    static std::optional<std::uint64_t> startOf(std::int32_t pid) { return platform::process::backend()->startIdentity(pid); }
};

} // namespace tovik::bridge::testing

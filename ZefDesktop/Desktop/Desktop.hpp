#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Task.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeRuntime.hpp"
#include "ZefDesktop/Desktop/LibraryState.hpp"

namespace zef::desktop {

class LibraryPlatform;

// Where a Desktop looks for the user's temporary directory: the shared base and the home (the
// user database's when empty), as platform::fs::userTemporaryDirectory takes them.
struct DesktopTemporaryDirectoryPlaces {
    std::string sharedBase = "/tmp";
    std::optional<std::string> home;
};

// The holder of the library's embedded runtime. Start and stop requests become tasks in the
// main domain, each waiting for the one queued before it, so the work runs strictly in call
// order; the last call wins. A stop ends within its host's drain time: a runtime whose requests
// outlived it is kept, with the service graph they run on, until they have released its socket
// and lease, and a start on that socket meanwhile fails at once. Used only in the main domain.
class Desktop {
public:
    using TemporaryDirectoryPlaces = DesktopTemporaryDirectoryPlaces;

    // The library's one holder, never destroyed: the host may exit right after "stopped".
    static Desktop& shared();

    // `platform`: what the hosts run on, the installed platform when empty.
    Desktop(tovik::bridge::TovikEmbeddedBridgeRuntime::HostMaker makeHost, LibraryState& state,
            std::shared_ptr<const LibraryPlatform> platform = nullptr, TemporaryDirectoryPlaces places = {});
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // Queue the work and return at once.
    void start(std::string socket, std::string client);
    void stop();

    // The last queued lifecycle task.
    const std::optional<platform::Task<void>>& tail() const { return tail_; }

    // The 30 operations the client program's commands use.
    static const std::set<tovik::bridge::TovikBridgeOperation>& allowedOperations();

    // Where a host on `platform` keeps its desktop lanes and its mutation ledger. On a simulated
    // scene: ".tovik" in the user's private temporary directory (the runtime directory when the
    // process has one of its own), since every host of a scene automates a desktop of its own and
    // must neither wait on another's lanes nor read its watermarks; they are this process's alone,
    // so an account whose home cannot hold that directory takes the process's fresh private one.
    // Otherwise none: the user's coordination root. Throws what finding that directory throws.
    static std::optional<std::string> coordinationRootURL(const LibraryPlatform& platform,
                                                          const TemporaryDirectoryPlaces& places = {});

private:
    using Runtime = tovik::bridge::TovikEmbeddedBridgeRuntime;

    void queue(std::function<void()> work);
    void performStart(const std::string& socket, const std::string& client);
    void performStop();
    // Stops and drops the runtime, keeping it while its stop left requests running.
    void releaseRuntime();
    // Drops the kept runtimes whose requests have ended.
    void forgetReleasedRuntimes();
    // Removes the snapshots (and their screenshot copies) of a runtime nothing runs in any more.
    static void endSnapshots(const Runtime& runtime) noexcept;
    const LibraryPlatform& platform() const;

    const Runtime::HostMaker makeHost_;
    LibraryState& state_;
    const std::shared_ptr<const LibraryPlatform> platform_;
    const TemporaryDirectoryPlaces places_;
    std::shared_ptr<Runtime> runtime_;
    // Stopped runtimes whose requests outlived the drain time, until those have ended.
    std::vector<std::shared_ptr<Runtime>> retained_;
    // The temporary directory this host named for its simulated desktop's paste files.
    std::optional<std::string> pasteLockDirectory_;
    std::optional<platform::Task<void>> tail_;
};

} // namespace zef::desktop

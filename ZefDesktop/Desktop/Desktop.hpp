#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/Core/Concurrency/Task.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeRuntime.hpp"
#include "ZefDesktop/Desktop/LibraryState.hpp"

namespace zef::desktop {

class LibraryPlatform;

// The holder of the library's embedded runtime. Start and stop requests become tasks in the
// main domain, each waiting for the one queued before it, so the work runs strictly in call
// order; the last call wins. Used only in the main domain.
class Desktop {
public:
    // The library's one holder, never destroyed: the host may exit right after "stopped".
    static Desktop& shared();

    Desktop(tovik::bridge::TovikEmbeddedBridgeRuntime::HostMaker makeHost, LibraryState& state);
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
    // must neither wait on another's lanes nor read its watermarks. Otherwise none: the user's
    // coordination root. Throws what finding that directory throws.
    static std::optional<std::string> coordinationRootURL(const LibraryPlatform& platform);

private:
    void queue(std::function<void()> work);
    void performStart(const std::string& socket, const std::string& client);
    void performStop();
    void releaseRuntime();

    const tovik::bridge::TovikEmbeddedBridgeRuntime::HostMaker makeHost_;
    LibraryState& state_;
    std::shared_ptr<tovik::bridge::TovikEmbeddedBridgeRuntime> runtime_;
    std::optional<platform::Task<void>> tail_;
};

} // namespace zef::desktop

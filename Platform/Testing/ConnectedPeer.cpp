/*
 * Launches a child that connects back to a fresh listening socket, and hands the test both the
 * child and the accepted connection.
 */
#include "Platform/Testing/ConnectedPeer.hpp"

#include <sys/stat.h>

#include <atomic>

#include "Platform/Core/Error.hpp"
#include "Platform/Linux/ChildRunner.hpp"
#include "Platform/Testing/ListeningSocket.hpp"

namespace platform::testing {

namespace {

Deadline guard() { return Deadline::afterSeconds(60); }

} // namespace

void ConnectedPeer::letGo() {
    // A moved-from peer has no child, so its destructor does nothing.
    if (!child) return;
    child->closeStandardInput();
    child->waitUntilExit(guard());
}

ConnectedPeer connectPeer(const TempDir& dir, const std::string& executable, std::vector<std::string> before,
                          bool shared) {
    // Numbers the sockets across the process, so repeated calls with one directory get different
    // paths.
    static std::atomic<int> sockets{0};
    ListeningSocket listener(dir.path("peer" + std::to_string(++sockets) + ".sock"));
    // The mode is changed before the launch, since the child may connect as another user.
    if (shared && ::chmod(listener.path().c_str(), 0666) != 0) throw PosixError::fromErrno("chmod", listener.path());
    before.insert(before.end(), {"connect", listener.path(), "wait"});
    ConnectedPeer peer;
    peer.child = linux_::ChildRunner().launch({executable, std::move(before), true});
    peer.connection = listener.accept(guard());
    return peer;
}

} // namespace platform::testing

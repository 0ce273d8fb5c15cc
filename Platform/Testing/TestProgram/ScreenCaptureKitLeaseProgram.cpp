// A child that the ScreenCaptureKit coordination tests start as a real, exec'd process (a forked
// child that does not exec would share the parent's lock descriptions). It takes part in the
// coordination in the places it is given, reports one line and then holds what it took until its
// standard input ends:
//
//   claim LOCK MARKERS SOCKET   claims the owner lease at LOCK (registering its capability
//                               marker in the directory MARKERS) and reports "receipt <JSON>"
//                               with the receipt it holds, or "refused <message>"
//   claim-found SHARED HOME SOCKET
//                               the same at the lease's own name in the user's private
//                               temporary directory as this process finds it, with SHARED in
//                               place of /tmp and HOME in place of the home, its marker in the
//                               marker directory beside it
//   register MARKERS SOCKET     registers its capability marker in MARKERS and reports
//                               "registered <marker file name>", or "refused <message>"
//   lock PATH SOCKET            takes an exclusive `flock` on the file PATH (created 0600), as a
//                               ScreenCaptureKit gate lock is held, and reports "locked", or
//                               "refused" when another holds it
//
// The report is written to the Unix socket SOCKET (connected, written, closed), so that the test
// reads it whole before it goes on; the same line goes to standard output. The claim's census
// looks at no process and no host is reported: the tests judge the census on their own.
// A missing argument or an unknown verb ends the program with status 64.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Url.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Linux/CodeSigningBackend.hpp"
#include "Platform/Linux/ProcessBackend.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOwnerLease.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitProcessCapabilityRegistry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"

namespace {

using tovik::automation::ScreenCaptureKitOwnerLease;
using tovik::automation::ScreenCaptureKitProcessCapabilityRegistry;

constexpr int kLeaseProgramUsageStatus = 64;

[[noreturn]] void usage(const std::string& message) {
    const std::string line = "sck-lease-program: " + message + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    ::_exit(kLeaseProgramUsageStatus);
}

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) usage(std::string("write: ") + std::strerror(errno));
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
}

void report(const std::string& socketPath, const std::string& line) {
    writeAll(STDOUT_FILENO, line + "\n");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path) usage("socket path too long");
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        usage(std::string("connect: ") + std::strerror(errno));
    writeAll(fd, line + "\n");
    ::close(fd);
}

void holdUntilStandardInputEnds() {
    char byte = 0;
    for (;;) {
        const ssize_t count = ::read(STDIN_FILENO, &byte, 1);
        if (count == 0 || (count < 0 && errno != EINTR)) return;
    }
}

void registerMarker(const ScreenCaptureKitOwnerLease::OwnerIdentity& identity, const std::string& markers) {
    ScreenCaptureKitProcessCapabilityRegistry::register_(identity, platform::Url::fileURL(markers, true),
                                                         ScreenCaptureKitProcessCapabilityRegistry::currentCodeSignatureIdentity());
}

std::string claim(const std::string& lock, const std::string& markers) {
    const auto identity = ScreenCaptureKitOwnerLease::currentOwnerIdentity();
    const ScreenCaptureKitOwnerLease lease(
        platform::Url::fileURL(lock), identity, tovik::automation::SystemIdentityResolver::processStartIdentity,
        [identity, markers] { registerMarker(identity, markers); },
        [] { return std::vector<ScreenCaptureKitOwnerLease::UncoordinatedProcess>{}; },
        [] { return std::vector<ScreenCaptureKitOwnerLease::UncoordinatedHost>{}; });
    return "receipt " + platform::json::encode(lease.claim().receipt(), platform::json::CoderOptions::bridge());
}

std::string claimFound(const std::string& shared, const std::string& home) {
    const std::string directory = ScreenCaptureKitOwnerLease::canonicalUserTemporaryDirectory(shared, home);
    return claim(platform::fs::join(directory, "app.tovik.sckit-owner.lock"),
                 platform::fs::join(directory, "app.tovik.sckit-aware"));
}

std::string registered(const std::string& markers) {
    const auto identity = ScreenCaptureKitOwnerLease::currentOwnerIdentity();
    registerMarker(identity, markers);
    return "registered " + ScreenCaptureKitProcessCapabilityRegistry::markerName(identity.processIdentifier,
                                                                                 identity.processStartIdentity);
}

// Kept open, and so locked, until the program ends.
bool locked(const std::string& path) {
    const int descriptor =
        platform::fs::openLockFile(platform::fs::atCurrentDirectory, path).release();
    return platform::fs::tryLock(descriptor, platform::fs::LockMode::exclusive, path);
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    platform::installBackends(platform::Backends{
        .process = std::make_shared<platform::linux_::ProcessBackend>(),
        .codeSigning = std::make_shared<platform::linux_::CodeSigningBackend>(std::vector<platform::Bytes>{}),
    });
    const auto argument = [&](std::size_t index) -> const std::string& {
        if (index >= args.size()) usage("missing argument");
        return args[index];
    };
    const std::string& verb = argument(0);
    std::string line;
    std::string socket;
    try {
        if (verb == "claim") {
            socket = argument(3);
            line = claim(argument(1), argument(2));
        } else if (verb == "claim-found") {
            socket = argument(3);
            line = claimFound(argument(1), argument(2));
        } else if (verb == "lock") {
            socket = argument(2);
            line = locked(argument(1)) ? "locked" : "refused";
        } else if (verb == "register") {
            socket = argument(2);
            line = registered(argument(1));
        } else {
            usage("unknown verb: " + verb);
        }
    } catch (...) {
        line = "refused " + platform::localizedDescriptionOf(std::current_exception());
    }
    report(socket, line);
    holdUntilStandardInputEnds();
    return 0;
}

#include <memory>

#include "Platform/Core/Crypto/SoleUse.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Linux/CodeSigningBackend.hpp"
#include "Platform/Linux/MappedCodeHash.hpp"
#include "Platform/Linux/ProcessBackend.hpp"
#include "Platform/Linux/SystemBackend.hpp"
#include "ZefDesktopClient/Client/Client.hpp"

int main(int argc, char** argv) {
    // Nothing but the platform's own hashes and signatures uses the crypto library here.
    platform::crypto::setUpForSoleUse();
    // The client reads only its own signature, its peer's identity, processes and the login
    // session: the real facilities of this machine, with the anchors the build was configured
    // with. It starts no process, so it installs no child runner (and carries none). The client
    // hashes its own executable (and its host's) through one mapping of the file: the process
    // is the client's own, so it may take SIGBUS over for the hash.
    platform::installBackends(platform::Backends{
        .process = std::make_shared<platform::linux_::ProcessBackend>(),
        .system = std::make_shared<platform::linux_::SystemBackend>(),
        .codeSigning = std::make_shared<platform::linux_::CodeSigningBackend>(
            platform::linux_::configuredAnchorKeys(), platform::WallClock::system(),
            platform::linux_::CodeSigningBackend::FileHasher([](std::int32_t fd, const std::string& path) {
                return platform::linux_::codeHashOfMappedFile(fd, path);
            })),
    });
    zef::client::Client::main(argc, argv);
}

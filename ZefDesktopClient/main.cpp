#include <memory>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Linux/ChildRunner.hpp"
#include "Platform/Linux/CodeSigningBackend.hpp"
#include "Platform/Linux/ProcessBackend.hpp"
#include "Platform/Linux/SystemBackend.hpp"
#include "ZefDesktopClient/Client/Client.hpp"

int main(int argc, char** argv) {
    // The client reads only its own signature, its peer's identity, processes and the login
    // session: the real facilities of this machine, with the anchors the build was configured
    // with.
    platform::installBackends(platform::Backends{
        .process = std::make_shared<platform::linux_::ProcessBackend>(),
        .children = std::make_shared<platform::linux_::ChildRunner>(),
        .system = std::make_shared<platform::linux_::SystemBackend>(),
        .codeSigning = std::make_shared<platform::linux_::CodeSigningBackend>(),
    });
    zef::client::Client::main(argc, argv);
}

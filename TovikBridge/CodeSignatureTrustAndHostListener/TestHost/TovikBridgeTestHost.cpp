// A bridge host in a process of its own, for tests that must kill a serving host outright.
// Serves the socket path given as its one argument with a dispatcher that answers every
// request "served"; runs until it is killed.

#include <exception>
#include <memory>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Linux/ChildRunner.hpp"
#include "Platform/Linux/CodeSigningBackend.hpp"
#include "Platform/Linux/ProcessBackend.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/ServedServerTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"

using namespace tovik::bridge;

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    try {
        const platform::ScopedBackends installed(platform::Backends{
            .process = std::make_shared<platform::linux_::ProcessBackend>(),
            .children = std::make_shared<platform::linux_::ChildRunner>(),
            .codeSigning = std::make_shared<platform::linux_::CodeSigningBackend>(std::vector<platform::Bytes>{}),
        });
        const auto host = std::make_shared<TovikBridgeHost>(argv[1], std::make_shared<testing::ServedServer>(), 1 << 20,
                                                            std::set<std::string>{}, 30, 1, 32);
        host->startChecked();
        platform::Latch forever(1);
        forever.wait();
    } catch (...) {
        return 1;
    }
    return 0;
}

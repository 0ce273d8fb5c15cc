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
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"

namespace {

using namespace tovik::bridge;

class ServedServer : public TovikBridgeServing {
public:
    TovikBridgeRequest decodeRequest(const platform::Bytes&) override { return TovikBridgeRequest::listApplications(); }
    platform::Bytes encodeDecodingFailure(std::exception_ptr) override { return platform::bytesOf("undecodable"); }
    platform::Bytes encodeAdmissionRefusal(const TovikBridgeRequest&, const TovikBridgePeer&) override {
        return platform::bytesOf("refused");
    }
    platform::Bytes handleDecoded(const TovikBridgeRequest&, const TovikBridgePeer&) override {
        return platform::bytesOf("served");
    }
    SupportedVersions supportedVersions() const override { return {{1, 0}, {1, 28}}; }
    std::int64_t operationReceiptSessionCapacity() const override { return 1; }
    bool supportsBrowserHandoffMaintenance() const override { return false; }
    void prepareScreenCaptureKitOwnershipForServing() override {}
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    try {
        const platform::ScopedBackends installed(platform::Backends{
            .process = std::make_shared<platform::linux_::ProcessBackend>(),
            .children = std::make_shared<platform::linux_::ChildRunner>(),
            .codeSigning = std::make_shared<platform::linux_::CodeSigningBackend>(std::vector<platform::Bytes>{}),
        });
        const auto host = std::make_shared<TovikBridgeHost>(argv[1], std::make_shared<ServedServer>(), 1 << 20,
                                                            std::set<std::string>{}, 30, 1, 32);
        host->startChecked();
        platform::Latch forever(1);
        forever.wait();
    } catch (...) {
        return 1;
    }
    return 0;
}

#pragma once

// Test support for the certification producer exchange: the replaceable code identity of the
// transport, which the library itself never replaces, and signed copies of the certification
// test producer (platform::testing::CertificationTestProducer runs them). Only tests include
// this header.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Json/Value.hpp"
#include "Platform/Linux/CodeManifest.hpp"
#include "Platform/Testing/CertificationTestProducer.hpp"
#include "Platform/Testing/TestSigner.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeCertificationProducerTransport.hpp"

namespace tovik::bridge {

struct TovikBridgeCertificationProducerTransportTesting {
    using CodeIdentity = TovikBridgeCertificationProducerTransport::CodeIdentity;

    static const CodeIdentity& live() { return CodeIdentity::live(); }
    static TovikBridgeCertificationProducerAttestationResponse
    perform(const TovikBridgeCertificationProducerAttestationRequest& request,
            const TovikBridgeListenerAttestation& listenerAttestation,
            const std::optional<std::string>& makerTeamID, const CodeIdentity& identity) {
        return TovikBridgeCertificationProducerTransport::perform(request, listenerAttestation, makerTeamID,
                                                                  identity);
    }
};

namespace testing::certification {

// A signed copy of the certification test producer in `directory` under `identifier`, whose
// information dictionary carries `sourceCommit` as its "TovikSourceCommit" (none when absent).
inline std::string signedCertificationTestProducer(const platform::testing::TestSigner& signer,
                                                   const std::string& directory, const std::string& name,
                                                   const std::string& identifier,
                                                   const std::optional<std::string>& sourceCommit) {
    platform::json::Value info = platform::json::Value::object();
    if (sourceCommit)
        info.set("TovikSourceCommit", platform::json::Value(*sourceCommit));
    return signer.signedCopy(platform::testing::certificationTestProducerPath(), directory, name, identifier,
                             std::move(info));
}

// The producer as a client names it: its running generation and its signed code hash.
inline TovikBridgeCertificationProducerExpectation
certificationProducerExpectation(const platform::testing::CertificationTestProducer& producer) {
    const std::int32_t pid = producer.processIdentifier();
    const auto start = automation::SystemIdentityResolver::processStartIdentity(pid);
    const auto manifest = platform::linux_::CodeManifest::read(producer.executable());
    if (!start || !manifest)
        throw std::runtime_error("the certification test producer has no identity");
    return {pid, *start, platform::crypto::hexEncode(manifest->codeHash)};
}

} // namespace testing::certification

} // namespace tovik::bridge

#include <unistd.h>

#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/Bundle.hpp"
#include "Platform/Desktop/CodeSigningBackend.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHostIdentity.hpp"
#include "TovikFoundation/SharedVocabulary/SourceProvenance.hpp"

namespace tovik::bridge {

namespace {

std::optional<std::string> infoText(const platform::Bundle& bundle, std::string_view key) {
    const auto& dictionary = bundle.infoDictionary();
    if (!dictionary) return std::nullopt;
    const platform::Value* entry = dictionary->find(key);
    if (entry == nullptr || entry->stringValue() == nullptr) return std::nullopt;
    return *entry->stringValue();
}

// The unique hash of the own signature as the signature states it; a claim for handshakes,
// proven only by the listener's attestation.
std::optional<std::string> ownSignatureHash() {
    const auto backend = platform::codesign::backend();
    const auto code = backend->copySelf();
    if (!code) return std::nullopt;
    const auto staticCode = backend->copyStaticCode(*code);
    if (!staticCode) return std::nullopt;
    const auto information = backend->copySigningInformation(*staticCode);
    if (!information) return std::nullopt;
    const platform::Value* unique = information->find(platform::codesign::kSecCodeInfoUnique);
    if (unique == nullptr || unique->dataValue() == nullptr || unique->dataValue()->empty()) return std::nullopt;
    return platform::crypto::hexEncode(*unique->dataValue());
}

} // namespace

TovikBridgeHostIdentity TovikBridgeHostIdentity::current(const platform::Bundle& bundle) {
    const auto processIdentifier = static_cast<std::int32_t>(::getpid());
    return TovikBridgeHostIdentity(processIdentifier,
                                   automation::SystemIdentityResolver::processStartIdentity(processIdentifier),
                                   bundle.bundleIdentifier(), infoText(bundle, "CFBundleShortVersionString"),
                                   infoText(bundle, "CFBundleVersion"), ownSignatureHash(),
                                   SourceProvenance::exactCommit(infoText(bundle, "TovikSourceCommit")));
}

} // namespace tovik::bridge

#include "TovikBridge/PeerAndCodeIdentity/TovikBridgeAuthenticatedHostIdentity.hpp"

#include <unistd.h>

#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Desktop/CodeSigningBackend.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgeCodeSignatureIdentity.hpp"
#include "TovikFoundation/SharedVocabulary/SourceProvenance.hpp"

namespace tovik::bridge {

namespace {

namespace codesign = platform::codesign;

std::optional<std::string> textEntry(const platform::Value& dictionary, std::string_view key) {
    const platform::Value* entry = dictionary.find(key);
    if (entry == nullptr || entry->stringValue() == nullptr) return std::nullopt;
    return *entry->stringValue();
}

} // namespace

std::optional<TovikBridgeAuthenticatedHostIdentity> TovikBridgeAuthenticatedHostIdentity::current() {
    const auto processIdentifier = static_cast<std::int32_t>(::getpid());
    const auto startIdentity = automation::SystemIdentityResolver::processStartIdentity(processIdentifier);
    if (!startIdentity) return std::nullopt;
    const auto information = TovikBridgeCodeSignatureIdentity::authenticatedCurrentProcessSigningInformation();
    if (!information) return std::nullopt;
    auto identifier = textEntry(*information, codesign::kSecCodeInfoIdentifier);
    auto team = textEntry(*information, codesign::kSecCodeInfoTeamIdentifier);
    if (!identifier || !team || !TovikBridgeConstants::trustedReleaseTeamIDs().contains(*team)) return std::nullopt;
    const platform::Value* unique = information->find(codesign::kSecCodeInfoUnique);
    const platform::Value* plist = information->find(codesign::kSecCodeInfoPList);
    if (unique == nullptr || unique->dataValue() == nullptr || plist == nullptr || plist->dictionaryValue() == nullptr)
        return std::nullopt;
    auto commit = SourceProvenance::exactCommit(textEntry(*plist, "TovikSourceCommit"));
    if (!commit) return std::nullopt;
    if (automation::SystemIdentityResolver::processStartIdentity(processIdentifier) != startIdentity)
        return std::nullopt;
    return TovikBridgeAuthenticatedHostIdentity{
        .processIdentifier = processIdentifier,
        .processStartIdentity = *startIdentity,
        .signingIdentifier = std::move(*identifier),
        .teamIdentifier = std::move(*team),
        .codeSignatureHash = platform::crypto::hexEncode(*unique->dataValue()),
        .sourceCommit = std::move(*commit),
        .bundleShortVersion = textEntry(*plist, "CFBundleShortVersionString"),
        .bundleVersion = textEntry(*plist, "CFBundleVersion"),
    };
}

void TovikBridgeAuthenticatedHostIdentity::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("processIdentifier", processIdentifier);
    object.encode("processStartIdentity", processStartIdentity);
    object.encode("signingIdentifier", signingIdentifier);
    object.encode("teamIdentifier", teamIdentifier);
    object.encode("codeSignatureHash", codeSignatureHash);
    object.encode("sourceCommit", sourceCommit);
    object.encodeIfPresent("bundleShortVersion", bundleShortVersion);
    object.encodeIfPresent("bundleVersion", bundleVersion);
}

TovikBridgeAuthenticatedHostIdentity TovikBridgeAuthenticatedHostIdentity::decode(
    const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return TovikBridgeAuthenticatedHostIdentity{
        .processIdentifier = object.decode<std::int32_t>("processIdentifier"),
        .processStartIdentity = object.decode<std::uint64_t>("processStartIdentity"),
        .signingIdentifier = object.decode<std::string>("signingIdentifier"),
        .teamIdentifier = object.decode<std::string>("teamIdentifier"),
        .codeSignatureHash = object.decode<std::string>("codeSignatureHash"),
        .sourceCommit = object.decode<std::string>("sourceCommit"),
        .bundleShortVersion = object.decodeIfPresent<std::string>("bundleShortVersion"),
        .bundleVersion = object.decodeIfPresent<std::string>("bundleVersion"),
    };
}

} // namespace tovik::bridge

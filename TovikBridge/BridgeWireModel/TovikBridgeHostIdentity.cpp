/*
 * Builds a host's identity and codes it as JSON, in two ways that treat the start identity
 * differently. The public constructor derives the decimal text from the number, while `decode`
 * starts from the private default constructor and stores both fields as received. An identity that
 * came over the wire can therefore hold a pair that disagrees, and equality compares both fields.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeHostIdentity.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::bridge {

namespace json = platform::json;

TovikBridgeHostIdentity::TovikBridgeHostIdentity(std::int32_t processIdentifier,
                                                 std::optional<std::uint64_t> processStartIdentity,
                                                 std::optional<std::string> bundleIdentifier,
                                                 std::optional<std::string> bundleShortVersion,
                                                 std::optional<std::string> bundleVersion,
                                                 std::optional<std::string> codeSignatureHash,
                                                 std::optional<std::string> sourceCommit)
    : processIdentifier_(processIdentifier), processStartIdentity_(processStartIdentity),
      bundleIdentifier_(std::move(bundleIdentifier)), bundleShortVersion_(std::move(bundleShortVersion)),
      bundleVersion_(std::move(bundleVersion)), codeSignatureHash_(std::move(codeSignatureHash)),
      sourceCommit_(std::move(sourceCommit)) {
    // Tests for presence, not for a non-zero value: 0 gives "0", 4096 gives "4096", and an absent
    // number leaves the text absent.
    if (processStartIdentity_)
        processStartIdentityDecimal_ = std::to_string(*processStartIdentity_);
}

void TovikBridgeHostIdentity::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("processIdentifier", processIdentifier_);
    // The number and its text are written independently, each only if present. An identity decoded
    // with 7 and "8" is written again with 7 and "8", not corrected.
    object.encodeIfPresent("processStartIdentity", processStartIdentity_);
    object.encodeIfPresent("processStartIdentityDecimal", processStartIdentityDecimal_);
    object.encodeIfPresent("bundleIdentifier", bundleIdentifier_);
    object.encodeIfPresent("bundleShortVersion", bundleShortVersion_);
    object.encodeIfPresent("bundleVersion", bundleVersion_);
    object.encodeIfPresent("codeSignatureHash", codeSignatureHash_);
    object.encodeIfPresent("sourceCommit", sourceCommit_);
}

TovikBridgeHostIdentity TovikBridgeHostIdentity::decode(const json::Decoder& decoder) {
    auto object = decoder.object();
    TovikBridgeHostIdentity identity;
    // The only required key; the ones below may be missing or null and then stay absent.
    identity.processIdentifier_ = object.decode<std::int32_t>("processIdentifier");
    identity.processStartIdentity_ = object.decodeIfPresent<std::uint64_t>("processStartIdentity");
    // Read from its own key and not computed from the number, so a text that arrives without the
    // number is kept alone.
    identity.processStartIdentityDecimal_ =
        object.decodeIfPresent<std::string>("processStartIdentityDecimal");
    identity.bundleIdentifier_ = object.decodeIfPresent<std::string>("bundleIdentifier");
    identity.bundleShortVersion_ = object.decodeIfPresent<std::string>("bundleShortVersion");
    identity.bundleVersion_ = object.decodeIfPresent<std::string>("bundleVersion");
    identity.codeSignatureHash_ = object.decodeIfPresent<std::string>("codeSignatureHash");
    identity.sourceCommit_ = object.decodeIfPresent<std::string>("sourceCommit");
    return identity;
}

} // namespace tovik::bridge

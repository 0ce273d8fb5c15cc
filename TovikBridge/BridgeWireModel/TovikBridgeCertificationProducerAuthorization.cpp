/*
 * Decides whether the process found on a producer's socket is the one the client expected, and
 * codes that identity as JSON. Validation draws on three sources: the expectation for the process
 * generation and hash, the attestation kind for the signing identifier, and the caller for the
 * team. The key table, encode and decode each spell out the same key names, so they have to change
 * together.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerAuthorization.hpp"

#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationCoding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationValidation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeClosedPayload.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {

namespace json = platform::json;
namespace certificationCoding = TovikBridgeCertificationCoding;
namespace certificationValidation = TovikBridgeCertificationValidation;

namespace {

// requireExactKeys uses this table as the closed key set. A field written by encode but absent
// here would make decode refuse the record that encode produced.
#define TOVIK_CERTIFICATION_AUTHORIZATION_KEYS(X)                                                            \
    X(processIdentifier, "processIdentifier")                                                                \
    X(processIdentifierVersion, "processIdentifierVersion")                                                  \
    X(processStartIdentity, "processStartIdentity")                                                          \
    X(codeSignatureHash, "codeSignatureHash")                                                                \
    X(signingIdentifier, "signingIdentifier")                                                                \
    X(teamIdentifier, "teamIdentifier")                                                                      \
    X(sourceCommit, "sourceCommit") X(executableSHA256, "executableSHA256")
PLATFORM_ENUM(CertificationAuthorizationKeys, TOVIK_CERTIFICATION_AUTHORIZATION_KEYS)
#undef TOVIK_CERTIFICATION_AUTHORIZATION_KEYS

} // namespace

void TovikBridgeCertificationProducerAuthorization::validate(
    const TovikBridgeCertificationProducerExpectation& expected,
    TovikBridgeCertificationProducerAttestationKind kind,
    const std::optional<std::string>& makerTeamID) const {
    // The commit, executable digest and process id version have no counterpart in the expectation,
    // so only their form or range is tested. The hash is tested for form as well as equality
    // because the expectation is not validated here: two empty hashes would be equal yet fail the
    // 40-digit test. makerTeamID is tested before it is dereferenced, so an absent team ends in a
    // refusal.
    const bool authorized = processIdentifier == expected.processIdentifier && processIdentifierVersion > 0 &&
                            processStartIdentity == expected.processStartIdentity &&
                            codeSignatureHash == expected.codeSignatureHash &&
                            certificationValidation::isLowerHex(codeSignatureHash, 40) &&
                            signingIdentifier == certificationValidation::requiredSigningIdentifier(kind) &&
                            makerTeamID && teamIdentifier == *makerTeamID &&
                            certificationValidation::isLowerHex(sourceCommit, 40) &&
                            certificationValidation::isLowerHex(executableSHA256, 64);
    if (!authorized)
        throw TovikBridgeOperationReceiptError::receiptMismatch("certification producer authorization");
}

void TovikBridgeCertificationProducerAuthorization::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("processIdentifier", processIdentifier);
    object.encode("processIdentifierVersion", processIdentifierVersion);
    // Written as decimal text rather than a JSON number, since a 64-bit value such as
    // 18446744073709551615 is beyond what a reader of doubles carries exactly.
    certificationCoding::encodeDecimal(object, "processStartIdentity", processStartIdentity);
    object.encode("codeSignatureHash", codeSignatureHash);
    object.encode("signingIdentifier", signingIdentifier);
    object.encode("teamIdentifier", teamIdentifier);
    object.encode("sourceCommit", sourceCommit);
    object.encode("executableSHA256", executableSHA256);
}

TovikBridgeCertificationProducerAuthorization
TovikBridgeCertificationProducerAuthorization::decode(const json::Decoder& decoder) {
    TovikBridgeClosedPayload::requireExactKeys<CertificationAuthorizationKeys>(
        decoder, "Certification producer authorization");
    const auto object = decoder.object();
    TovikBridgeCertificationProducerAuthorization result;
    result.processIdentifier = object.decode<std::int32_t>("processIdentifier");
    result.processIdentifierVersion = object.decode<std::int32_t>("processIdentifierVersion");
    // Only the canonical spelling is taken: "7" is read, while "007" or "+7" is refused with this
    // message. A 0 is read here too and is left to the comparison in validate.
    result.processStartIdentity = certificationCoding::decodeDecimal(
        object, "processStartIdentity", "Certification producer authorization generation is not canonical");
    result.codeSignatureHash = object.decode<std::string>("codeSignatureHash");
    result.signingIdentifier = object.decode<std::string>("signingIdentifier");
    result.teamIdentifier = object.decode<std::string>("teamIdentifier");
    result.sourceCommit = object.decode<std::string>("sourceCommit");
    result.executableSHA256 = object.decode<std::string>("executableSHA256");
    return result;
}

} // namespace tovik::bridge

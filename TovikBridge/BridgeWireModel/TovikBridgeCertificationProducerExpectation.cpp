/*
 * Checks and codes the process identity a client names in its request. The authorization of the
 * producer that answers is later compared with these fields for equality. Decode checks the form
 * of the JSON and leaves the range rules to validate.
 */
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationProducerExpectation.hpp"

#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationCoding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationValidation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeClosedPayload.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"

namespace tovik::bridge {

namespace json = platform::json;
namespace certificationCoding = TovikBridgeCertificationCoding;
namespace certificationValidation = TovikBridgeCertificationValidation;

void TovikBridgeCertificationProducerExpectation::validate() const {
    // The defaults of this struct fail all three tests, so an expectation that was never filled in
    // is refused.
    if (processIdentifier >= 1 && processStartIdentity != 0 &&
        certificationValidation::isLowerHex(codeSignatureHash, 40))
        return;
    throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::invalidRequest,
                                   "Certification producer identity is invalid");
}

void TovikBridgeCertificationProducerExpectation::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("processIdentifier", processIdentifier);
    certificationCoding::encodeDecimal(object, "processStartIdentity", processStartIdentity);
    object.encode("codeSignatureHash", codeSignatureHash);
}

TovikBridgeCertificationProducerExpectation
TovikBridgeCertificationProducerExpectation::decode(const json::Decoder& decoder) {
    // The key set comes from the shared ProcessIdentityKeys, so a field added to this struct also
    // needs a key there.
    TovikBridgeClosedPayload::requireExactKeys<certificationCoding::ProcessIdentityKeys>(
        decoder, "Certification producer expectation");
    const auto object = decoder.object();
    TovikBridgeCertificationProducerExpectation result;
    result.processIdentifier = object.decode<std::int32_t>("processIdentifier");
    // The text "0" is canonical and is read without error; validate is what refuses it later.
    result.processStartIdentity = certificationCoding::decodeDecimal(
        object, "processStartIdentity", "Certification producer start identity is not canonical");
    result.codeSignatureHash = object.decode<std::string>("codeSignatureHash");
    return result;
}

} // namespace tovik::bridge

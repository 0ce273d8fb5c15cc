#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"

#include "Platform/Core/Json/TaggedUnion.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeAttestedOperationResponse.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeProjectedActionResponse.hpp"

namespace tovik::bridge {

namespace json = platform::json;

namespace {

constexpr auto responseCaseNames = TovikBridgeEnvelopeCoding::caseNames<TovikBridgeResponse::CodingKeys>();
static_assert(std::variant_size_v<TovikBridgeResponse::Storage> == responseCaseNames.size());

} // namespace

#define TOVIK_BRIDGE_RESPONSE_FACTORY_DEFINITION(name, Name, key, kind, Payload, family)                     \
    TOVIK_BRIDGE_CASE_FACTORY_DEFINITION_##kind(TovikBridgeResponse, name, Name, Payload)
TOVIK_BRIDGE_RESPONSE_CASES(TOVIK_BRIDGE_RESPONSE_FACTORY_DEFINITION)
#undef TOVIK_BRIDGE_RESPONSE_FACTORY_DEFINITION

TovikBridgeResponse::TovikBridgeResponse(const TovikBridgeResponse& other) = default;
TovikBridgeResponse::TovikBridgeResponse(TovikBridgeResponse&& other) noexcept = default;
TovikBridgeResponse& TovikBridgeResponse::operator=(const TovikBridgeResponse& other) = default;
TovikBridgeResponse& TovikBridgeResponse::operator=(TovikBridgeResponse&& other) noexcept = default;
TovikBridgeResponse::~TovikBridgeResponse() = default;

void TovikBridgeResponse::encode(json::Encoder& encoder) const {
    const std::string_view key = platform::rawValue(caseKey());
    visit([&](const auto& value) { TovikBridgeEnvelopeCoding::encodeCase(encoder, key, value); });
}

TovikBridgeResponse TovikBridgeResponse::decode(const json::Decoder& decoder) {
    const json::CaseReader reader(decoder, responseCaseNames, typeName);
    using Decode = TovikBridgeResponse (*)(const json::CaseReader&);
    static constexpr std::array<Decode, responseCaseNames.size()> decoders{
#define TOVIK_BRIDGE_RESPONSE_CASE_DECODER(name, Name, key, kind, Payload, family)                           \
    []([[maybe_unused]] const json::CaseReader& caseReader) {                                                \
        return TovikBridgeResponse(TOVIK_BRIDGE_CASE_DECODE_##kind(Name, Payload, caseReader));              \
    },
        TOVIK_BRIDGE_RESPONSE_CASES(TOVIK_BRIDGE_RESPONSE_CASE_DECODER)
#undef TOVIK_BRIDGE_RESPONSE_CASE_DECODER
    };
    const auto key = platform::fromRawValue<CodingKeys>(std::string_view(reader.caseName()));
    return decoders[platform::caseIndex(*key)](reader);
}

} // namespace tovik::bridge

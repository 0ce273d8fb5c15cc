/*
 * Gives requests their case-driven behaviour: JSON in and out, the operation a request stands for,
 * and a bounds check on window ids. The case table is expanded into parallel arrays of rules,
 * names and decoders that share the storage index, so choosing a case's behaviour is an array
 * lookup. Decoding goes from key text to index to decoder, and encoding from index back to key
 * text. Both operation() and the bounds check follow wrappers inward through carriedRequest.
 */
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"

#include "Platform/Core/Json/TaggedUnion.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeAttestedOperationRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeProjectedActionRequest.hpp"

namespace tovik::bridge {

namespace json = platform::json;

namespace {

// How a case names its operation (the last column of the case table).
struct OperationRule {
    enum class Kind { fixed, carried, ofPayload };
    Kind kind;
    TovikBridgeOperation operation;
};

constexpr OperationRule to(TovikBridgeOperation operation) {
    return {OperationRule::Kind::fixed, operation};
}
// The operation given here is filler: operation() reads that field for the fixed kind alone.
constexpr OperationRule carried() {
    return {OperationRule::Kind::carried, TovikBridgeOperation::literalInsert};
}
constexpr OperationRule ofPayload() {
    return {OperationRule::Kind::ofPayload, TovikBridgeOperation::literalInsert};
}

// Entry i must belong to storage alternative i, because operation() looks up by storage index.
// Handshake, for example, is index 2 and yields permissionsStatus.
constexpr auto operationRules = [] {
    using enum TovikBridgeOperation;
#define TOVIK_BRIDGE_REQUEST_OPERATION_RULE(name, Name, key, kind, Payload, rule) rule,
    return std::array{TOVIK_BRIDGE_REQUEST_CASES(TOVIK_BRIDGE_REQUEST_OPERATION_RULE)};
#undef TOVIK_BRIDGE_REQUEST_OPERATION_RULE
}();

constexpr auto caseNames = TovikBridgeEnvelopeCoding::caseNames<TovikBridgeRequest::CodingKeys>();
// These compare counts only; the matching order comes from expanding the same table each time.
static_assert(operationRules.size() == caseNames.size());
static_assert(std::variant_size_v<TovikBridgeRequest::Storage> == caseNames.size());

// The request a wrapper carries, whether or not the carriage is valid; null for other cases.
const TovikBridgeRequest* carriedRequest(const TovikBridgeRequest& request) {
    // The box is dereferenced unchecked, so a wrapper must hold a record.
    if (const auto* wrapper = request.as<TovikBridgeRequest::AttestedOperation>())
        return &wrapper->value->request;
    if (const auto* wrapper = request.as<TovikBridgeRequest::ProjectedAction>())
        return &wrapper->value->request;
    return nullptr;
}

} // namespace

#define TOVIK_BRIDGE_REQUEST_FACTORY_DEFINITION(name, Name, key, kind, Payload, rule)                        \
    TOVIK_BRIDGE_CASE_FACTORY_DEFINITION_##kind(TovikBridgeRequest, name, Name, Payload)
TOVIK_BRIDGE_REQUEST_CASES(TOVIK_BRIDGE_REQUEST_FACTORY_DEFINITION)
#undef TOVIK_BRIDGE_REQUEST_FACTORY_DEFINITION

// The copy and move members live in files of their own: each one instantiated over all 129
// alternatives costs as much to compile as the rest of this file.
TovikBridgeRequest::~TovikBridgeRequest() = default;

TovikBridgeOperation TovikBridgeRequest::operation() const {
    const TovikBridgeRequest* request = this;
    for (;;) {
        const OperationRule& rule = operationRules[request->storage_.index()];
        switch (rule.kind) {
        case OperationRule::Kind::fixed:
            return rule.operation;
        case OperationRule::Kind::carried:
            // Not null here: only the two wrapper rows use carried(), and carriedRequest handles
            // both.
            request = carriedRequest(*request);
            continue;
        case OperationRule::Kind::ofPayload:
            // Only the targetedClick row uses ofPayload(), so the lookup finds its case.
            return request->as<TargetedClick>()->value.operation();
        }
    }
}

void TovikBridgeRequest::validatePlatformIdentifierBounds() const {
    const TovikBridgeRequest* request = this;
    while (const TovikBridgeRequest* inner = carriedRequest(*request))
        request = inner;
    // The returned id is dropped because only the throw matters.
    if (const auto* capture = request->as<CaptureWindow>())
        (void)capture->value.validatedWindowID();
}

void TovikBridgeRequest::encode(json::Encoder& encoder) const {
    const std::string_view key = platform::rawValue(caseKey());
    visit([&](const auto& value) { TovikBridgeEnvelopeCoding::encodeCase(encoder, key, value); });
}

TovikBridgeRequest TovikBridgeRequest::decode(const json::Decoder& decoder) {
    const json::CaseReader reader(decoder, caseNames, typeName);
    using Decode = TovikBridgeRequest (*)(const json::CaseReader&);
    // Captureless lambdas convert to plain function pointers, so the table is built at compile
    // time.
    static constexpr std::array<Decode, caseNames.size()> decoders{
#define TOVIK_BRIDGE_REQUEST_CASE_DECODER(name, Name, key, kind, Payload, rule)                              \
    []([[maybe_unused]] const json::CaseReader& caseReader) {                                                \
        return TovikBridgeRequest(TOVIK_BRIDGE_CASE_DECODE_##kind(Name, Payload, caseReader));               \
    },
        TOVIK_BRIDGE_REQUEST_CASES(TOVIK_BRIDGE_REQUEST_CASE_DECODER)
#undef TOVIK_BRIDGE_REQUEST_CASE_DECODER
    };
    // The reader was given names made from these same keys, so the lookup result is dereferenced
    // without a test.
    const auto key = platform::fromRawValue<CodingKeys>(std::string_view(reader.caseName()));
    return decoders[platform::caseIndex(*key)](reader);
}

} // namespace tovik::bridge

#include <array>
#include <optional>

#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics.hpp"

namespace tovik::bridge::TovikBridgeOperationResultSemantics {

namespace {

// The family column of the response case table, read into one entry per response case.
constexpr std::optional<ResponseFamily> family(ResponseFamily member) {
    return member;
}
constexpr std::optional<ResponseFamily> noFamily = std::nullopt;

constexpr auto familyOfCase = [] {
    using enum ResponseFamily;
#define TOVIK_RESPONSE_FAMILY_OF_CASE(name, Name, key, kind, Payload, familyRule) familyRule,
    return std::array{TOVIK_BRIDGE_RESPONSE_CASES(TOVIK_RESPONSE_FAMILY_OF_CASE)};
#undef TOVIK_RESPONSE_FAMILY_OF_CASE
}();

static_assert(familyOfCase.size() == platform::enumCaseCount<TovikBridgeResponse::CodingKeys>());

constexpr bool everyFamilyHasExactlyOneCase() {
    for (const ResponseFamily member : platform::allCases<ResponseFamily>()) {
        int cases = 0;
        for (const std::optional<ResponseFamily>& entry : familyOfCase) {
            if (entry == member)
                ++cases;
        }
        if (cases != 1)
            return false;
    }
    return true;
}
static_assert(everyFamilyHasExactlyOneCase(), "each response family names exactly one response case");

} // namespace

bool matches(ResponseFamily family, const TovikBridgeResponse& response) {
    return familyOfCase[platform::caseIndex(response.caseKey())] == family;
}

} // namespace tovik::bridge::TovikBridgeOperationResultSemantics

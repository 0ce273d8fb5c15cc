#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeEnvelopeSamples.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequestPreflight.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeRequestPlan.hpp"

namespace tovik::bridge {
namespace {

namespace semantics = TovikBridgeOperationResultSemantics;
using Request = TovikBridgeRequest;

const std::string kEnvelope = "Attested Bridge operation request ID does not match its session sequence";
const std::string kHandshake = "Bridge handshakes cannot use operation receipt carriage";
const std::string kAttestedNested = "Attested Bridge operation requests cannot be nested";
const std::string kMutating = "Mutating attested Bridge operations require action outcome carriage";
const std::string kProjectedNested = "Projected Bridge action requests cannot be nested";
const std::string kProjectedAttested = "Projected Bridge action requests cannot contain attested operations";
const std::string kProjectedReadOnly = "Projected Bridge action carriage requires a mutation or safe application check";

Request decodeRequest(const std::string& document) {
    return platform::json::decode<Request>(document, platform::json::CoderOptions::bridge());
}

std::string document(const std::string& caseName, const std::string& payload) {
    return payload.empty() ? "{\"" + caseName + "\":{}}" : "{\"" + caseName + "\":{\"_0\":" + payload + "}}";
}

const std::string setValue = document("setValue", R"({"target":"e1","value":"42"})");
const std::string listApplications = document("listApplications", "");
const std::string safeLaunch = document(
    "launchApplicationWithOptions", R"({"applicationIdentifier":"TextEdit","activates":false,"createsNewInstance":false,)"
                                    R"("openURLs":[],"waitForWindow":false,"waitUntilReady":false})");

std::string carriageProjected(const std::string& inner) {
    return document("projectedAction", R"({"request":)" + inner + "}");
}

const platform::UUID kSession = *platform::UUID::make("0B1C2D3E-4F50-4617-8829-3A4B5C6D7E8F");

// An attested wrapper whose request id is derived from `derivedFrom` but which carries `sequence`.
TovikBridgeAttestedOperationRequest attested(const Request& inner, std::uint64_t sequence = 5,
                                             std::optional<std::uint64_t> derivedFrom = std::nullopt) {
    const TovikBridgeOperationSessionSequence carried(sequence);
    const TovikBridgeOperationSessionSequence derived(derivedFrom.value_or(sequence));
    return TovikBridgeAttestedOperationRequest{
        TovikBridgeOperationReceiptCoding::deterministicRequestID(kSession, derived),
        kSession,
        carried,
        *platform::UUID::make("6F1D2C3B-4A59-4E8F-9D0C-1B2A3F4E5D6C"),
        *platform::UUID::make("C0FFEE00-1234-4567-89AB-CDEF01234567"),
        TovikBridgeOperationProcessIdentity{4242, 7, "00ff"},
        inner};
}

std::string attestedDocument(const std::string& inner, std::uint64_t sequence = 5) {
    return platform::json::encode(Request::attestedOperation(attested(decodeRequest(inner), sequence)),
                                  platform::json::CoderOptions::bridge());
}

// The message of the envelope `body` throws, which must be a bare invalid-request envelope;
// nothing when it returns.
template <typename Body> std::optional<std::string> carriageRefusal(Body&& body) {
    try {
        body();
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        const auto canonical = [](const TovikBridgeErrorEnvelope& value) {
            return platform::json::encode(value, platform::json::CoderOptions::canonical());
        };
        EXPECT_EQ(canonical(envelope),
                  canonical(TovikBridgeErrorEnvelope(TovikBridgeErrorCode::invalidRequest, envelope.message())));
        return envelope.message();
    }
    return std::nullopt;
}

std::optional<std::string> projectedRefusal(const std::string& inner) {
    const Request request = decodeRequest(carriageProjected(inner));
    return carriageRefusal([&] { (void)request.as<Request::ProjectedAction>()->value->validatedRequest(); });
}

TEST(TovikBridgeProjectedActionRequest, ValidationChecksInOrder) {
    EXPECT_EQ(projectedRefusal(carriageProjected(listApplications)), kProjectedNested);
    EXPECT_EQ(projectedRefusal(carriageProjected(setValue)), kProjectedNested);
    EXPECT_EQ(projectedRefusal(attestedDocument(setValue)), kProjectedAttested);
    EXPECT_EQ(projectedRefusal(listApplications), kProjectedReadOnly);
    EXPECT_EQ(projectedRefusal(setValue), std::nullopt);
    // A launch that neither activates, opens URLs nor starts an instance plans as read-only, yet
    // travels as a safe application check.
    EXPECT_FALSE(decodeRequest(safeLaunch).mayMutateDesktop());
    EXPECT_EQ(projectedRefusal(safeLaunch), std::nullopt);
}

TEST(TovikBridgeAttestedOperationRequest, EnvelopeAndCarriageRules) {
    const auto validated = [](const TovikBridgeAttestedOperationRequest& request) {
        return carriageRefusal([&] { (void)request.validatedRequest(); });
    };
    EXPECT_EQ(validated(attested(decodeRequest(listApplications), 6, 5)), kEnvelope);
    EXPECT_EQ(carriageRefusal([&] { attested(decodeRequest(listApplications), 6, 5).validateEnvelope(); }),
              kEnvelope);
    EXPECT_EQ(validated(attested(decodeRequest(listApplications), 6)), std::nullopt);
    EXPECT_EQ(validated(attested(decodeRequest(document("handshake", testing::requestPayloads().at("handshake"))))),
              kHandshake);
    EXPECT_EQ(validated(attested(decodeRequest(attestedDocument(listApplications)))), kAttestedNested);
    // The projected action's own refusal passes through.
    EXPECT_EQ(validated(attested(decodeRequest(carriageProjected(attestedDocument(setValue))))), kProjectedAttested);
    EXPECT_EQ(validated(attested(decodeRequest(carriageProjected(listApplications)))), kProjectedReadOnly);
    EXPECT_EQ(validated(attested(decodeRequest(carriageProjected(setValue)))), std::nullopt);
    EXPECT_EQ(validated(attested(decodeRequest(setValue))), kMutating);
    EXPECT_EQ(validated(attested(decodeRequest(listApplications))), std::nullopt);

    // The carriage check alone, with the plan the caller built.
    const Request read = decodeRequest(listApplications);
    EXPECT_EQ(carriageRefusal([&] {
                  read.validateAttestedOperationCarriage(
                      semantics::requestPlan(read, semantics::contextVocabulary()));
              }),
              std::nullopt);
    const Request write = decodeRequest(setValue);
    EXPECT_EQ(carriageRefusal([&] {
                  write.validateAttestedOperationCarriage(
                      semantics::requestPlan(write, semantics::contextVocabulary()));
              }),
              kMutating);
}

TEST(TovikBridgeRequest, UnwrappingFollowsOnlyValidCarriage) {
    const auto innermost = [](const Request& request) -> const Request& {
        const Request* inner = &request;
        while (const auto* attestedCase = inner->as<Request::AttestedOperation>())
            inner = &attestedCase->value->request;
        while (const auto* projectedCase = inner->as<Request::ProjectedAction>())
            inner = &projectedCase->value->request;
        return *inner;
    };
    const std::string menu = document("clickMenuItem", R"({"appIdentifier":"TextEdit","itemPath":"File > Save…"})");
    const Request both = decodeRequest(attestedDocument(carriageProjected(menu)));
    EXPECT_EQ(both.operation(), TovikBridgeOperation::clickMenuItem);
    EXPECT_EQ(&both.unwrappedOperationRequest(), &innermost(both));

    const Request badEnvelope =
        Request::attestedOperation(attested(decodeRequest(carriageProjected(menu)), 6, 5));
    EXPECT_EQ(badEnvelope.operation(), TovikBridgeOperation::clickMenuItem);
    EXPECT_EQ(&badEnvelope.unwrappedOperationRequest(), &badEnvelope);

    const Request nestedProjection = decodeRequest(carriageProjected(carriageProjected(menu)));
    EXPECT_EQ(nestedProjection.operation(), TovikBridgeOperation::clickMenuItem);
    EXPECT_EQ(&nestedProjection.unwrappedOperationRequest(), &nestedProjection);

    const Request readOnlyAttested = decodeRequest(attestedDocument(listApplications));
    EXPECT_EQ(&readOnlyAttested.unwrappedOperationRequest(), &innermost(readOnlyAttested));
    const Request mutatingAttested = decodeRequest(attestedDocument(setValue));
    EXPECT_EQ(&mutatingAttested.unwrappedOperationRequest(), &mutatingAttested);
    // A wrapper that does not unwrap answers every derived question as itself.
    EXPECT_FALSE(mutatingAttested.mayMutateDesktop());
    EXPECT_TRUE(decodeRequest(carriageProjected(setValue)).mayMutateDesktop());
}

TEST(TovikBridgeRequest, FortyNestedAttestedOperationsAreRefusedWithoutRepeatedUnwrapping) {
    std::string document = listApplications;
    for (int depth = 0; depth < 40; ++depth)
        document = attestedDocument(document);
    const Request request = decodeRequest(document);
    EXPECT_EQ(request.operation(), TovikBridgeOperation::listApplications);
    EXPECT_EQ(&request.unwrappedOperationRequest(), &request);

    const auto plan = semantics::requestPlan(request, TovikBridgeRequestPlan::Vocabulary::current);
    EXPECT_EQ(&plan.request(), &request);
    EXPECT_EQ(plan.result().successResponsePolicy, TovikBridgeRequestPlan::SuccessResponsePolicy::errorOnly);
    EXPECT_TRUE(plan.result().responseFamilies.get().empty());
    EXPECT_EQ(plan.descriptor().typedResponse, semantics::TypedResponseBinding::noSuccessResponse);

    EXPECT_EQ(
        carriageRefusal([&] { (void)request.as<Request::AttestedOperation>()->value->validatedRequest(); }),
        kAttestedNested);
}

TEST(TovikBridgeRequest, AnAliasedNestedProjectionPassesThePreflightButNotTheValidation) {
    const std::string inner = R"({"click":{"_0":{"clickType":"single","target":{"kind":"elementId","value":"e1"}}}})";
    const std::string bytes =
        R"({"projectedAction":{"_0":{"request":{"projected_action":{"_0":{"request":)" + inner + "}}}}}}";
    TovikBridgeRequestPreflight::validateUTF8Carriage(bytes);
    TovikBridgeRequestPreflight::validate(bytes);
    const Request request = decodeRequest(bytes);
    EXPECT_EQ(&request.unwrappedOperationRequest(), &request);
    EXPECT_EQ(
        carriageRefusal([&] { (void)request.as<Request::ProjectedAction>()->value->validatedRequest(); }),
        kProjectedNested);
}

TEST(TovikBridgeRequest, PlatformIdentifierBoundsReachThroughWrappers) {
    const std::string kRange = "captureWindow windowId must be between 1 and 4294967295";
    const auto capture = [](const std::string& windowId) {
        return document("captureWindow", R"({"appIdentifier":"","windowId":)" + windowId +
                                             R"(,"visualizerMode":{"none":{}},"scale":{"native":{}}})");
    };
    for (const auto& [name, text, expected] : std::vector<std::tuple<std::string, std::string, std::optional<std::string>>>{
             {"zero", capture("0"), kRange},
             {"above the 32-bit range", capture("4294967296"), kRange},
             {"negative", capture("-1"), kRange},
             {"largest", capture("4294967295"), std::nullopt},
             {"projected", carriageProjected(capture("0")), kRange},
             {"attested", attestedDocument(carriageProjected(capture("4294967296"))), kRange},
             {"attested, in range", attestedDocument(capture("1")), std::nullopt},
             {"no capture", attestedDocument(listApplications), std::nullopt},
         }) {
        SCOPED_TRACE(name);
        const Request request = decodeRequest(text);
        EXPECT_EQ(carriageRefusal([&] { request.validatePlatformIdentifierBounds(); }), expected);
    }
}

} // namespace
} // namespace tovik::bridge

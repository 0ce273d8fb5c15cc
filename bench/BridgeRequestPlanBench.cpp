// Building the request plan, which both ends rebuild for every floor, predicate and mutation
// question, and coding a typical attested request and its attested response.

#include <benchmark/benchmark.h>

#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeEnvelopeSamples.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeRequestPlan.hpp"

namespace {

using tovik::bridge::TovikBridgeRequest;
using tovik::bridge::TovikBridgeRequestPlan;
using tovik::bridge::TovikBridgeResponse;
namespace semantics = tovik::bridge::TovikBridgeOperationResultSemantics;
namespace testing = tovik::bridge::testing;
namespace json = platform::json;

std::string caseDocument(const std::string& name, const std::string& payload) {
    return "{\"" + name + "\":{\"_0\":" + payload + "}}";
}

// An attested projected window move pinned to its window, with a request id that matches its
// session sequence: the shape of a typical mutation.
const std::string& attestedRequestDocument() {
    static const std::string document = [] {
        const std::string move = caseDocument(
            "moveWindow", R"({"target":{"kind":"windowId","windowId":7},"expectedIdentity":)" +
                              testing::windowIdentityJson() + R"(,"position":[10.5,-20]})");
        const auto inner = json::decode<TovikBridgeRequest>(caseDocument("projectedAction", R"({"request":)" + move + "}"),
                                                            json::CoderOptions::bridge());
        const auto session = *platform::UUID::make("0B1C2D3E-4F50-4617-8829-3A4B5C6D7E8F");
        const tovik::bridge::TovikBridgeOperationSessionSequence sequence(5);
        return json::encode(
            TovikBridgeRequest::attestedOperation(tovik::bridge::TovikBridgeAttestedOperationRequest{
                tovik::bridge::TovikBridgeOperationReceiptCoding::deterministicRequestID(session, sequence), session,
                sequence, *platform::UUID::make("6F1D2C3B-4A59-4E8F-9D0C-1B2A3F4E5D6C"),
                *platform::UUID::make("C0FFEE00-1234-4567-89AB-CDEF01234567"),
                tovik::bridge::TovikBridgeOperationProcessIdentity{4242, 7, "00ff"}, inner}),
            json::CoderOptions::bridge());
    }();
    return document;
}

const std::string& attestedResponseDocument() {
    static const std::string document =
        caseDocument("attestedOperation", testing::responsePayloads().at("attestedOperation"));
    return document;
}

void planOfAnAttestedWindowMove(benchmark::State& state) {
    const auto request = json::decode<TovikBridgeRequest>(attestedRequestDocument(), json::CoderOptions::bridge());
    if (!request.unwrappedOperationRequest().is<TovikBridgeRequest::MoveWindow>())
        state.SkipWithError("the attested request does not unwrap");
    for (auto _ : state) {
        const TovikBridgeRequestPlan plan =
            semantics::requestPlan(request, TovikBridgeRequestPlan::Vocabulary::current);
        benchmark::DoNotOptimize(plan.result().deliveryRules.data());
    }
}
BENCHMARK(planOfAnAttestedWindowMove);

void planOfAReadOnlyListing(benchmark::State& state) {
    const auto request = json::decode<TovikBridgeRequest>(R"({"listApplications":{}})", json::CoderOptions::bridge());
    for (auto _ : state) {
        const TovikBridgeRequestPlan plan =
            semantics::requestPlan(request, TovikBridgeRequestPlan::Vocabulary::legacy);
        benchmark::DoNotOptimize(plan.target().desktopReadOperationLane.has_value());
    }
}
BENCHMARK(planOfAReadOnlyListing);

void attestedRequestCoding(benchmark::State& state) {
    for (auto _ : state) {
        const auto request = json::decode<TovikBridgeRequest>(attestedRequestDocument(), json::CoderOptions::bridge());
        benchmark::DoNotOptimize(json::encode(request, json::CoderOptions::bridge()).size());
    }
}
BENCHMARK(attestedRequestCoding);

void attestedResponseCoding(benchmark::State& state) {
    for (auto _ : state) {
        const auto response =
            json::decode<TovikBridgeResponse>(attestedResponseDocument(), json::CoderOptions::bridge());
        benchmark::DoNotOptimize(json::encode(response, json::CoderOptions::bridge()).size());
    }
}
BENCHMARK(attestedResponseCoding);

} // namespace

// Building the request plan, which both ends rebuild for every floor, predicate and mutation
// question, and coding a typical attested request and its attested response.

#include <benchmark/benchmark.h>

#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeEnvelopeSamples.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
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

// An attested projected window move pinned to its window: the shape of a typical mutation.
const std::string& attestedRequestDocument() {
    static const std::string document = caseDocument(
        "attestedOperation",
        testing::attestedRequestJson(caseDocument(
            "projectedAction", R"({"request":)" +
                                   caseDocument("moveWindow", R"({"target":{"kind":"windowId","windowId":7},)"
                                                              R"("expectedIdentity":)" +
                                                                  testing::windowIdentityJson() +
                                                                  R"(,"position":[10.5,-20]})") +
                                   "}")));
    return document;
}

const std::string& attestedResponseDocument() {
    static const std::string document =
        caseDocument("attestedOperation", testing::responsePayloads().at("attestedOperation"));
    return document;
}

void planOfAnAttestedWindowMove(benchmark::State& state) {
    const auto request = json::decode<TovikBridgeRequest>(attestedRequestDocument(), json::CoderOptions::bridge());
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

#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeEnvelopeSamples.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCodersTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
using Request = TovikBridgeRequest;
using Operation = TovikBridgeOperation;


Request decodeCase(const std::string& name) {
    const auto& payloads = testing::requestPayloads();
    const auto found = payloads.find(name);
    const std::string text = found == payloads.end() ? "{\"" + name + "\":{}}"
                                                     : "{\"" + name + "\":{\"_0\":" + found->second + "}}";
    return json::decode<Request>(text, bridge);
}

std::string projected(const std::string& inner) {
    return R"({"projectedAction":{"_0":{"request":)" + inner + "}}}";
}
std::string attested(const std::string& inner) {
    return R"({"attestedOperation":{"_0":)" + testing::attestedRequestJson(inner) + "}}";
}

TEST(TovikBridgeRequest, EveryCaseNamesItsOwnOperationExceptTheListedOnes) {
    const std::map<std::string, Operation> renamed{
        {"handshake", Operation::permissionsStatus},
        {"daemonStopIf", Operation::daemonStop},
        {"listWindowMutationInventory", Operation::listWindows},
        {"listApplicationMutationInventory", Operation::listApplications},
        // The sample names a window, which makes the click an exact-window click.
        {"targetedClick", Operation::exactWindowTargetedClick},
        {"appleScriptProbe", Operation::_appleScriptProbe},
        // The wrappers name what they carry.
        {"attestedOperation", Operation::listApplications},
        {"projectedAction", Operation::click},
    };
    std::set<Operation> named;
    for (const auto key : platform::allCases<Request::CodingKeys>()) {
        const std::string name(platform::rawValue(key));
        SCOPED_TRACE(name);
        const Operation operation = decodeCase(name).operation();
        const auto exception = renamed.find(name);
        if (exception != renamed.end()) {
            EXPECT_EQ(operation, exception->second);
        } else {
            EXPECT_EQ(platform::rawValue(operation), name);
        }
        named.insert(operation);
    }
    // With the window-less targeted click, every operation is named by some request.
    named.insert(json::decode<Request>(R"({"targetedClick":{"_0":{"target":{"kind":"elementId","value":"e"},)"
                                       R"("clickType":"single","targetProcessIdentifier":3}}})",
                                       bridge)
                     .operation());
    EXPECT_EQ(named.size(), platform::enumCaseCount<Operation>());
    EXPECT_TRUE(named.contains(Operation::targetedClick));
}

TEST(TovikBridgeRequest, WrappersNameTheInnermostOperation) {
    const std::string menu =
        R"({"clickMenuItem":{"_0":{"appIdentifier":"TextEdit","itemPath":"File > Save"}}})";
    EXPECT_EQ(json::decode<Request>(attested(projected(menu)), bridge).operation(), Operation::clickMenuItem);
    EXPECT_EQ(json::decode<Request>(projected(projected(menu)), bridge).operation(),
              Operation::clickMenuItem);
    EXPECT_EQ(
        json::decode<Request>(attested(R"({"handshake":{"_0":{"protocolVersion":{"major":1,"minor":43},)"
                                       R"("client":{"processIdentifier":1}}}})"),
                              bridge)
            .operation(),
        Operation::permissionsStatus);
}

TEST(TovikBridgeRequest, UnwrappingStopsAtACarriageThatIsRefused) {
    const std::string menu =
        R"({"clickMenuItem":{"_0":{"appIdentifier":"TextEdit","itemPath":"File > Save"}}})";
    const std::string safeLaunch =
        R"({"launchApplicationWithOptions":{"_0":{"applicationIdentifier":"TextEdit",)"
        R"("activates":false,"createsNewInstance":false,"openURLs":[],)"
        R"("waitForWindow":false,"waitUntilReady":false}}})";
    // A plain request is its own operation request.
    const Request plain = json::decode<Request>(menu, bridge);
    EXPECT_EQ(&plain.unwrappedOperationRequest(), &plain);
    // A projected action may carry neither a projected action nor an attested operation: such
    // a wrapper answers as itself.
    for (const std::string& text : {projected(projected(menu)), projected(attested(menu))}) {
        const Request request = json::decode<Request>(text, bridge);
        EXPECT_EQ(&request.unwrappedOperationRequest(), &request) << text;
    }
    // A launch that stays in the background is carried as a safe check.
    const Request launch = json::decode<Request>(projected(safeLaunch), bridge);
    EXPECT_EQ(&launch.unwrappedOperationRequest(), &launch.as<Request::ProjectedAction>()->value->request);
    // An attested operation passes its action carriage through when its request id derives
    // from its session and sequence, and answers as itself otherwise.
    const auto envelope = [](const std::string& inner) {
        auto record =
            json::decode<TovikBridgeAttestedOperationRequest>(testing::attestedRequestJson(inner), bridge);
        record.requestID = TovikBridgeOperationReceiptCoding::deterministicRequestID(record.sessionID,
                                                                                     record.sessionSequence);
        return record;
    };
    const Request valid = Request::attestedOperation(envelope(projected(safeLaunch)));
    EXPECT_EQ(&valid.unwrappedOperationRequest(), &valid.as<Request::AttestedOperation>()
                                                       ->value->request.as<Request::ProjectedAction>()
                                                       ->value->request);
    const Request forged = json::decode<Request>(attested(projected(safeLaunch)), bridge);
    EXPECT_EQ(&forged.unwrappedOperationRequest(), &forged);
    // A handshake, an attested operation or a refused action carriage is never carried.
    const std::string handshake = R"({"handshake":{"_0":{"protocolVersion":{"major":1,"minor":43},)"
                                  R"("client":{"processIdentifier":1}}}})";
    for (const std::string& inner : {handshake, attested(menu), projected(projected(safeLaunch))}) {
        const Request refused = Request::attestedOperation(envelope(inner));
        EXPECT_EQ(&refused.unwrappedOperationRequest(), &refused) << inner;
    }
}

TEST(TovikBridgeRequest, FortyNestedAttestedWrappersDecodeAndNameTheirOperation) {
    std::string text = R"({"listApplications":{}})";
    for (int depth = 0; depth < 40; ++depth)
        text = attested(text);
    const Request request = json::decode<Request>(text, bridge);
    EXPECT_EQ(request.operation(), Operation::listApplications);
    EXPECT_EQ(&request.unwrappedOperationRequest(), &request);
    const std::string wire = json::encode(request, bridge);
    EXPECT_EQ(json::encode(json::decode<Request>(wire, bridge), bridge), wire);
    const Request copy = request; // NOLINT: a deep copy is what is tested
    EXPECT_EQ(json::encode(copy, json::CoderOptions::canonical()),
              json::encode(request, json::CoderOptions::canonical()));
}

} // namespace
} // namespace tovik::bridge

// The `apps` and `windows` commands through the program's own bridge client and handshake,
// against a scripted host that attests its listener, grants an operation session and signs a
// receipt for every reply, as every host the program negotiates with must.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Linux/CodeSigningBackend.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikBridge/BridgeClientConnection/ScriptedBridgeHost.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "ZefDesktopClient/Client/Client.hpp"
#include "ZefDesktopClient/Client/ListingTesting.hpp"
#include "ZefSigning/Signing/SigningIdentityTesting.hpp"

namespace zef::client {
namespace {

namespace bridge = tovik::bridge;
namespace automation = tovik::automation;
namespace codesign = platform::codesign;
using automation::ServiceApplicationInfo;
using automation::ServiceWindowInfo;
using testing::application;
using platform::testing::expectJsonEquals;

using testing::kActivityUnknown;
using testing::kMetadataMissing;
using testing::kPresentationUnavailable;

// The program's own signature from a script (signed by the team the scripted host presents);
// everything else, such as the live code hash the operation session names, from this process.
class ListingSelf final : public codesign::Backend {
public:
    std::shared_ptr<signing::testing::ScriptedSelf> self = [] {
        auto scripted = std::make_shared<signing::testing::ScriptedSelf>();
        scripted->signingInformation = signing::testing::information(
            platform::Value::string("app.tovik.zef-desktop-client"), platform::Value::string(bridge::testing::kTrustedTeam));
        return scripted;
    }();
    platform::linux_::CodeSigningBackend live{{}};

    std::optional<codesign::Code> copySelf() override { return self->copySelf(); }
    std::optional<codesign::Code> copyGuest(std::int32_t pid) override { return live.copyGuest(pid); }
    std::optional<codesign::Code> copyGuestWithToken(std::span<const std::uint8_t> token) override {
        return live.copyGuestWithToken(token);
    }
    std::optional<codesign::StaticCode> copyStaticCode(const codesign::Code& code) override {
        return self->copyStaticCode(code);
    }
    std::optional<codesign::StaticCode> createStaticCode(const std::string& path) override {
        return live.createStaticCode(path);
    }
    std::optional<platform::Value> copySigningInformation(const codesign::StaticCode& code) override {
        return self->copySigningInformation(code);
    }
    bool checkValidity(const codesign::StaticCode& code, std::uint32_t flags,
                       const std::optional<codesign::Requirement>& requirement) override {
        return self->checkValidity(code, flags, requirement);
    }
    bool checkValidity(const codesign::Code& code, const std::optional<codesign::Requirement>& requirement) override {
        return self->checkValidity(code, requirement);
    }
    std::optional<platform::Bytes> liveHash(std::int32_t pid) override { return live.liveHash(pid); }
    std::optional<platform::Bytes> liveHash(std::span<const std::uint8_t> token) override {
        return live.liveHash(token);
    }
};

class ClientListing : public bridge::testing::ScriptedHostTest {
protected:
    const platform::ScopedBackends listingBackends{[] {
        auto installed = bridge::testing::peerBackends({});
        installed.codeSigning = std::make_shared<ListingSelf>();
        return installed;
    }()};

    // What the host answers after the handshake, one reply per connection, each signed.
    std::vector<bridge::TovikBridgeResponse> replies;
    std::unique_ptr<bridge::testing::ScriptedBridgeHost> host;
    std::vector<Client::Connection> connections;

    // The program's services, its handshake made with a client that sees the scripted host
    // through the test's authentication.
    Client::Services services() {
        Client::Services services = Client::Services::standard();
        services.connect = [this](const Client::Connection& connection) {
            connections.push_back(connection);
            client = bridge::TovikBridgeClientTesting::make(connection.socketPath, connection.trustedHostTeamIDs,
                                                            std::nullopt, presented->authentication(presented));
            const auto granted = session();
            auto response = handshakeResponse({1, 43}, granted);
            const auto operations = platform::allCases<bridge::TovikBridgeOperation>();
            response.supportedOperations.assign(operations.begin(), operations.end());
            response.hostCapabilities->push_back("plannerInventoryTransport");
            const std::string handshake = bridge::testing::encoded(bridge::TovikBridgeResponse::handshake(response));
            host = std::make_unique<bridge::testing::ScriptedBridgeHost>(
                socketPath,
                [this, handshake, granted](const std::string& request, std::int64_t index) {
                    if (index == 0) return handshake;
                    return receiptReply(request, replies.at(static_cast<std::size_t>(index - 1)), granted);
                },
                static_cast<std::int64_t>(replies.size()) + 1);
            // The fixture owns the client; the run only borrows it.
            return Client::negotiate(std::shared_ptr<Client::BridgeClient>(client.get(), [](Client::BridgeClient*) {}),
                                     connection);
        };
        return services;
    }

    // The run's reply document, or "error: " and the message of what it threw.
    std::string execute(const std::vector<std::string>& arguments) {
        std::string result;
        try {
            result = Client::execute(arguments, services());
        } catch (const platform::Error& error) {
            result = "error: " + error.localizedDescription();
        }
        if (host) host->finish();
        return result;
    }

    // The bridge requests after the handshake, as the host read them inside their attestation.
    std::vector<std::string> operations() const {
        std::vector<std::string> sent;
        const auto requests = host->requests();
        for (std::size_t index = 1; index < requests.size(); ++index) {
            const auto request = bridge::testing::decodedRequest(requests[index]);
            const auto* attested = request.as<bridge::TovikBridgeRequest::AttestedOperation>();
            EXPECT_NE(attested, nullptr) << requests[index];
            if (attested == nullptr) continue;
            sent.push_back(platform::json::encode(attested->value->request, platform::json::CoderOptions::bridge()));
        }
        return sent;
    }

    static bridge::TovikBridgeResponse inventoryReply(std::vector<ServiceApplicationInfo> items) {
        return bridge::TovikBridgeResponse::applicationMutationInventory(
            automation::DesktopTargetPlanning::Inventory<ServiceApplicationInfo>::complete(std::move(items)));
    }
};

TEST_F(ClientListing, AppsMergesTheInventoryWithThePresentationOfEachExactGeneration) {
    auto notes = application("Notes", 812, 17000000000000000001ull);
    notes.bundleIdentifier = "app.example.Notes";
    auto presentedNotes = application("Notes", 812, 17000000000000000001ull, true);
    presentedNotes.isHiddenKnown = true;
    presentedNotes.isHidden = false;
    presentedNotes.metadataWarnings = {"b", "a"};
    const auto viewer = application("Viewer", 813, 9000);
    replies = {inventoryReply({notes, viewer}),
               bridge::TovikBridgeResponse::applications({application("Viewer", 813, 9000), presentedNotes,
                                                          application("Calculator", 814, 77)})};

    const std::string document = execute({socketPath, "apps"});
    expectJsonEquals(document, R"({"success":true,"data":{"apps":[
        {"name":"Notes","pid":812,"bundle_id":"app.example.Notes","is_active":true,"is_active_known":true,"is_hidden":false,"is_hidden_known":true,"process_start_identity_decimal":"17000000000000000001","warnings":["a","b"],"target":{"pid":812,"process_start_identity_decimal":"17000000000000000001"}},
        {"name":"Viewer","pid":813,"is_active":false,"is_active_known":true,"is_hidden_known":false,"process_start_identity_decimal":"9000","target":{"pid":813,"process_start_identity_decimal":"9000"}}],
        "inventory_completeness":"complete","inventory_warnings":[],"metadata_warnings":[]}})");
    // One line, written by the plain coder.
    EXPECT_EQ(document.find('\n'), std::string::npos);
    EXPECT_EQ(document.find("\"pid\":812"), document.find("\"pid\""));

    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0].trustedHostTeamIDs, std::set<std::string>{bridge::testing::kTrustedTeam});
    // The inventory first, then the presentation list: both travel as listApplications.
    const auto sent = operations();
    ASSERT_EQ(sent.size(), 2u);
    expectJsonEquals(sent[0], R"({"listApplicationMutationInventory":{}})");
    expectJsonEquals(sent[1], R"({"listApplications":{}})");
    // Both replies were proven by their receipts.
    ASSERT_TRUE(client->lastOperationReceipt());
    EXPECT_EQ(client->lastOperationReceipt()->payload.operation(), bridge::TovikBridgeOperation::listApplications);
}

TEST_F(ClientListing, AppsDegradesToUnknownActivityAndVisibilityWithItsWarnings) {
    const auto notes = application("Notes", 812, 100);
    const auto viewer = application("Viewer", 813, 200);
    const auto failed = bridge::TovikBridgeResponse::error(
        bridge::TovikBridgeErrorEnvelope(bridge::TovikBridgeErrorCode::permissionDenied, "No workspace access"));
    struct Case {
        const char* name;
        std::vector<ServiceApplicationInfo> inventory;
        bridge::TovikBridgeResponse presentation;
        std::vector<std::string> metadataWarnings;
        std::vector<bool> hiddenKnown;
    };
    const auto hidden = [](ServiceApplicationInfo info) {
        info.isHiddenKnown = true;
        info.isHidden = true;
        return info;
    };
    const Case cases[] = {
        {"presentation read failed",
         {notes, viewer},
         failed,
         {kPresentationUnavailable, kActivityUnknown, kMetadataMissing},
         {false, false}},
        {"presentation read failed, empty inventory", {}, failed, {kPresentationUnavailable, kActivityUnknown}, {}},
        {"two active applications",
         {notes, viewer},
         bridge::TovikBridgeResponse::applications(
             {hidden(application("Notes", 812, 100, true)), application("Viewer", 813, 200, true)}),
         {kActivityUnknown},
         {true, false}},
        {"one generation presented twice",
         {notes, viewer},
         bridge::TovikBridgeResponse::applications(
             {hidden(application("Notes", 812, 100, true)), application("Notes", 812, 100), viewer}),
         {kActivityUnknown, kMetadataMissing},
         {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        replies = {inventoryReply(c.inventory), c.presentation};
        const platform::json::Value document = platform::json::parse(execute({socketPath, "apps"}));
        ASSERT_TRUE(document.find("data")) << c.name;
        const auto& data = *document.find("data");
        std::vector<std::string> warnings;
        for (const auto& warning : *data.find("metadata_warnings")->asArray()) warnings.push_back(*warning.asString());
        EXPECT_EQ(warnings, c.metadataWarnings);
        std::vector<bool> hiddenKnown;
        for (const auto& app : *data.find("apps")->asArray()) {
            EXPECT_EQ(*app.find("is_active_known")->asBool(), false);
            EXPECT_EQ(app.find("is_active"), nullptr);
            hiddenKnown.push_back(*app.find("is_hidden_known")->asBool());
        }
        EXPECT_EQ(hiddenKnown, c.hiddenKnown);
        EXPECT_EQ(operations().size(), 2u);
    }
}

TEST_F(ClientListing, AFailedInventoryEndsTheCommandWithTheHostsEnvelopeBeforeThePresentationRead) {
    replies = {bridge::TovikBridgeResponse::error(
        bridge::TovikBridgeErrorEnvelope(bridge::TovikBridgeErrorCode::serverBusy, "Inventory is busy"))};
    EXPECT_EQ(execute({socketPath, "apps"}), "error: Inventory is busy");
    EXPECT_EQ(operations().size(), 1u);

    replies = {bridge::TovikBridgeResponse::error(
        bridge::TovikBridgeErrorEnvelope(bridge::TovikBridgeErrorCode::notFound, "No such process"))};
    EXPECT_EQ(execute({socketPath, "windows", "42"}), "error: No such process");
    EXPECT_EQ(operations().size(), 1u);
}

TEST_F(ClientListing, WindowsListsThePidsWindowsAndPinsOnlyThoseOwnedWithTheirListedBounds) {
    const platform::Rect slider(100, 120, 640.5, 480);
    const auto window = [&](std::int64_t id, std::string title, std::optional<std::int32_t> owner,
                            std::optional<platform::Rect> captured) {
        ServiceWindowInfo info;
        info.windowID = id;
        info.title = std::move(title);
        info.bounds = slider;
        if (owner)
            info.mutationIdentity = automation::WindowMutationIdentity{id, *owner, 18446744073709551615ull, captured, false};
        return info;
    };
    auto key = window(201, "Slider", 42, slider);
    key.isKeyWindow = true;
    key.isOnScreen = true;
    key.observationCapability = automation::WindowObservationCapability::combinedEligible();
    auto unknown = window(205, "", std::nullopt, std::nullopt);
    unknown.observationCapability = automation::WindowObservationCapability::unknown(
        automation::WindowObservationCapability::UnknownReason::rasterCaptureUnverified);
    replies = {bridge::TovikBridgeResponse::windowMutationInventory(
        automation::DesktopTargetPlanning::Inventory<ServiceWindowInfo>::partial(
            {key, window(202, "Foreign", 43, slider), window(203, "Moved", 42, platform::Rect(0, 0, 640.5, 480)),
             window(204, "Uncaptured", 42, std::nullopt), unknown},
            {"Window 9 could not be read."}))};

    const std::string document = execute({socketPath, "windows", "+42"});
    const std::string bounds = R"({"x":100,"y":120,"width":640.5,"height":480})";
    expectJsonEquals(document, R"({"success":true,"data":{"pid":42,"windows":[
        {"window_id":201,"window_title":"Slider","bounds":)" + bounds + R"(,"is_on_screen":true,"is_minimized":false,"is_key":true,"observation_capability":"combined_eligible","process_start_identity_decimal":"18446744073709551615","target":{"pid":42,"process_start_identity_decimal":"18446744073709551615","window_id":201,"bounds":)" + bounds + R"(,"is_minimized":false}},
        {"window_id":202,"window_title":"Foreign","bounds":)" + bounds + R"(,"is_on_screen":false,"is_minimized":false,"process_start_identity_decimal":"18446744073709551615"},
        {"window_id":203,"window_title":"Moved","bounds":)" + bounds + R"(,"is_on_screen":false,"is_minimized":false,"process_start_identity_decimal":"18446744073709551615"},
        {"window_id":204,"window_title":"Uncaptured","bounds":)" + bounds + R"(,"is_on_screen":false,"is_minimized":false,"process_start_identity_decimal":"18446744073709551615"},
        {"window_id":205,"window_title":"","bounds":)" + bounds + R"(,"is_on_screen":false,"is_minimized":false,"observation_capability":"unknown","observation_reason":"raster_capture_unverified"}],
        "inventory_completeness":"partial","inventory_warnings":["Window 9 could not be read."]}})");
    // Whole numbers print without a fraction, on the line the agent reads.
    EXPECT_NE(document.find(R"("bounds":{"x":100,"y":120,"width":640.5,"height":480})"), std::string::npos);

    const auto sent = operations();
    ASSERT_EQ(sent.size(), 1u);
    expectJsonEquals(sent[0], R"({"listWindowMutationInventory":{"_0":{"target":{"kind":"application","app":"PID:42"}}}})");
}

TEST_F(ClientListing, WindowsOfAProcessWithoutWindowsIsAnEmptyListForThatPid) {
    replies = {bridge::TovikBridgeResponse::windowMutationInventory(
        automation::DesktopTargetPlanning::Inventory<ServiceWindowInfo>::complete({}))};
    expectJsonEquals(execute({socketPath, "windows", "2147483647"}),
                     R"({"success":true,"data":{"pid":2147483647,"windows":[],"inventory_completeness":"complete","inventory_warnings":[]}})");
}

TEST_F(ClientListing, AMalformedPidIsNamedBeforeAnyConnection) {
    for (const char* pid : {"0", "-1", "abc", " 42", "2147483648"}) {
        SCOPED_TRACE(pid);
        replies = {};
        const std::string result = execute({socketPath, "windows", pid});
        EXPECT_EQ(result, std::string("error: The process id \"") + pid +
                              "\" of windows is not one: give a whole number from 1 to 2147483647, the pid that "
                              "apps prints.");
        EXPECT_EQ(host, nullptr);
    }
}

} // namespace
} // namespace zef::client

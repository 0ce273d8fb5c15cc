#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/ApplicationMutationInventoryProviding.hpp"
#include "TovikAutomationKit/ClickServiceAndBackgroundInput/NoopAutomationFeedbackClient.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequestContext.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeServices.hpp"
#include "TovikFoundation/SharedVocabulary/ApplicationLifecycleRefusalError.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::bridge {
namespace {

using namespace automation;
using Request = TovikBridgeRequest;
using Response = TovikBridgeResponse;

ServiceApplicationInfo info(std::int32_t pid, std::string name, bool active = false) {
    ServiceApplicationInfo application;
    application.processIdentifier = pid;
    application.processStartIdentity = 1000 + static_cast<std::uint64_t>(pid);
    application.name = std::move(name);
    application.isActive = active;
    return application;
}

// Answers the reads from fixed records and logs every call it gets; with `complete`, it also
// reports a complete mutation inventory of its own.
class RecordingApplications : public virtual ApplicationServiceProtocol {
public:
    using ApplicationServiceProtocol::activateApplication;
    using ApplicationServiceProtocol::launchApplication;
    using ApplicationServiceProtocol::quitApplication;

    std::vector<std::string> calls;
    std::vector<ServiceApplicationInfo> listed{info(11, "Notes", true), info(12, "Viewer")};
    std::function<ServiceApplicationInfo(const std::string&)> finder = [](const std::string& identifier) {
        return info(11, identifier);
    };

    UnifiedToolOutput<ServiceApplicationListData> listApplications() override {
        calls.push_back("listApplications");
        return UnifiedToolOutput<ServiceApplicationListData>(ServiceApplicationListData{listed}, {}, {});
    }
    ServiceApplicationInfo findApplication(const std::string& identifier) override {
        calls.push_back("findApplication " + identifier);
        return finder(identifier);
    }
    UnifiedToolOutput<ServiceWindowListData> listWindows(const std::string&, std::optional<float>) override {
        calls.push_back("listWindows");
        throw TovikError::invalidInput("not reached");
    }
    ServiceApplicationInfo getFrontmostApplication() override {
        calls.push_back("getFrontmostApplication");
        return listed.front();
    }
    bool isApplicationRunning(const std::string& identifier) override {
        calls.push_back("isApplicationRunning " + identifier);
        return identifier == "Notes";
    }
    ServiceApplicationInfo launchApplication(const std::string&) override { return mutated(); }
    void activateApplication(const std::string&) override { mutated(); }
    bool quitApplication(const std::string&, bool) override {
        mutated();
        return true;
    }
    void hideApplication(const std::string&) override { mutated(); }
    void unhideApplication(const std::string&) override { mutated(); }
    void hideOtherApplications(const std::string&) override { mutated(); }
    void showAllApplications() override { mutated(); }

private:
    ServiceApplicationInfo mutated() {
        calls.push_back("mutation");
        return info(99, "Mutated");
    }
};

class InventoryApplications final : public RecordingApplications, public ApplicationMutationInventoryProviding {
public:
    DesktopTargetPlanning::Inventory<ServiceApplicationInfo> applicationMutationInventory() override {
        calls.push_back("applicationMutationInventory");
        return DesktopTargetPlanning::Inventory<ServiceApplicationInfo>::complete({listed.back()});
    }
};

class ApplicationServices final : public fakes::FakeServices {
public:
    explicit ApplicationServices(std::shared_ptr<RecordingApplications> applications)
        : FakeServices(std::nullopt), applications_(std::move(applications)) {}
    std::shared_ptr<ApplicationServiceProtocol> applications() const override { return applications_; }

private:
    std::shared_ptr<RecordingApplications> applications_;
};

class TovikBridgeServerApplicationRequests : public ::testing::Test {
protected:
    std::shared_ptr<TovikBridgeServer> serverOver(std::shared_ptr<RecordingApplications> service) {
        return fakes::makeServer(fakes::serverParameters(std::make_shared<ApplicationServices>(std::move(service)), temp));
    }

    // The envelope the client would see for what `call` throws.
    static TovikBridgeErrorEnvelope refusal(const std::function<void()>& call, TovikBridgeOperation operation) {
        try {
            call();
        } catch (...) {
            return TovikBridgeServer::bridgeErrorEnvelope(std::current_exception(), operation);
        }
        ADD_FAILURE() << "answered";
        return TovikBridgeErrorEnvelope(TovikBridgeErrorCode::internalError, "answered");
    }

    static TovikBridgeAppIdentifierRequest identifier(std::string value) {
        return TovikBridgeAppIdentifierRequest(std::move(value), ApplicationProcessIdentity{11, 1011});
    }

    platform::testing::TempDir temp;
    std::shared_ptr<RecordingApplications> applications = std::make_shared<RecordingApplications>();
    std::shared_ptr<TovikBridgeServer> server = serverOver(applications);
};

void expectRead(const TovikBridgeHandledResponse& handled) {
    EXPECT_FALSE(handled.mutation.has_value());
    EXPECT_FALSE(handled.selectedLeafEvidence.has_value());
    EXPECT_FALSE(handled.readTargetIdentity.has_value());
}

TEST_F(TovikBridgeServerApplicationRequests, ReadsAnswerTheServiceValueUnchangedInBothResultForms) {
    for (const bool attested : {false, true}) {
        SCOPED_TRACE(attested ? "attested" : "legacy");
        applications->calls.clear();
        TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(attested, [&] {
            const auto list = server->handleApplicationRequest(Request::listApplications());
            ASSERT_TRUE(list.response.is<Response::Applications>());
            EXPECT_EQ(list.response.as<Response::Applications>()->value, applications->listed);
            expectRead(list);

            const auto found = server->handleApplicationRequest(Request::findApplication(identifier("Viewer")));
            ASSERT_TRUE(found.response.is<Response::Application>());
            EXPECT_EQ(found.response.as<Response::Application>()->value, info(11, "Viewer"));
            expectRead(found);

            const auto front = server->handleApplicationRequest(Request::getFrontmostApplication());
            ASSERT_TRUE(front.response.is<Response::Application>());
            EXPECT_EQ(front.response.as<Response::Application>()->value, info(11, "Notes", true));
            expectRead(front);

            for (const auto& [name, running] : {std::pair{"Notes", true}, std::pair{"Gone", false}}) {
                const auto answer = server->handleApplicationRequest(Request::isApplicationRunning(identifier(name)));
                ASSERT_TRUE(answer.response.is<Response::Bool>());
                EXPECT_EQ(answer.response.as<Response::Bool>()->value, running) << name;
                expectRead(answer);
            }
        });
        // Only the identifier reaches the service; the pinned generation is not a read's concern.
        EXPECT_EQ(applications->calls,
                  (std::vector<std::string>{"listApplications", "findApplication Viewer", "getFrontmostApplication",
                                            "isApplicationRunning Notes", "isApplicationRunning Gone"}));
    }
}

TEST_F(TovikBridgeServerApplicationRequests, TheMutationInventoryIsTheServicesOwnOrAPartialListing) {
    const auto partial = server->handleApplicationRequest(Request::listApplicationMutationInventory());
    ASSERT_TRUE(partial.response.is<Response::ApplicationMutationInventory>());
    EXPECT_EQ(partial.response.as<Response::ApplicationMutationInventory>()->value,
              DesktopTargetPlanning::Inventory<ServiceApplicationInfo>::partial(
                  applications->listed, {"Application mutation inventory completeness was not reported by this service."}));
    expectRead(partial);

    auto inventory = std::make_shared<InventoryApplications>();
    const auto complete = serverOver(inventory)->handleApplicationRequest(Request::listApplicationMutationInventory());
    ASSERT_TRUE(complete.response.is<Response::ApplicationMutationInventory>());
    EXPECT_EQ(complete.response.as<Response::ApplicationMutationInventory>()->value,
              DesktopTargetPlanning::Inventory<ServiceApplicationInfo>::complete({info(12, "Viewer")}));
    EXPECT_EQ(inventory->calls, std::vector<std::string>{"applicationMutationInventory"});
}

TEST_F(TovikBridgeServerApplicationRequests, ServiceErrorsPassUnchanged) {
    applications->finder = [](const std::string& identifier) -> ServiceApplicationInfo {
        throw TovikError::appNotFound(identifier);
    };
    try {
        server->handleApplicationRequest(Request::findApplication(identifier("Nowhere")));
        FAIL() << "answered";
    } catch (const TovikError& error) {
        EXPECT_EQ(error, TovikError::appNotFound("Nowhere"));
    }
}

TEST_F(TovikBridgeServerApplicationRequests, ALegacyUnhideIsRefusedBeforeDispatchInBothResultForms) {
    for (const bool attested : {false, true}) {
        SCOPED_TRACE(attested ? "attested" : "legacy");
        const auto envelope = refusal(
            [&] {
                TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(attested, [&] {
                    server->handleApplicationRequest(Request::unhideApplication(identifier("Notes")));
                });
            },
            TovikBridgeOperation::unhideApplication);
        EXPECT_EQ(envelope.message(), "The legacy identifier-only Bridge unhide request carries no foreground consent "
                                      "and was refused before dispatch.");
        EXPECT_EQ(envelope.context(), "application_lifecycle_refusal:unhide");
        EXPECT_EQ(envelope.actionFailureHint(), "Use app unhide --activate or the MCP app tool with foreground=true.");
        EXPECT_FALSE(envelope.operationMayHaveCompleted());
    }
    EXPECT_TRUE(applications->calls.empty());
}

TEST_F(TovikBridgeServerApplicationRequests, MutationsNotServedYetAreRefusedByNameBeforeDispatch) {
    ApplicationLaunchRequest launch;
    launch.applicationIdentifier = "Notes";
    const std::vector<Request> mutations = {
        Request::launchApplication(identifier("Notes")),
        Request::launchApplicationWithOptions(launch),
        Request::activateApplication(identifier("Notes")),
        Request::quitApplication(TovikBridgeQuitAppRequest("Notes", false, std::nullopt)),
        Request::hideApplication(identifier("Notes")),
        Request::hideOtherApplications(identifier("Notes")),
        Request::showAllApplications(),
    };
    for (const auto& request : mutations) {
        const auto operation = request.operation();
        const std::string name(platform::rawValue(operation));
        const auto envelope = refusal([&] { server->handleApplicationRequest(request); }, operation);
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::operationNotSupported) << name;
        EXPECT_EQ(envelope.message(), "Operation " + name + " is not supported: " + name);
        EXPECT_FALSE(envelope.operationMayHaveCompleted()) << name;
    }
    EXPECT_TRUE(applications->calls.empty());
}

TEST_F(TovikBridgeServerApplicationRequests, ARequestOfAnotherOperationIsAnInvalidRequest) {
    try {
        server->handleApplicationRequest(
            Request::listWindows(TovikBridgeWindowTargetRequest(WindowTarget::application("Notes"), std::nullopt)));
        FAIL() << "answered";
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::invalidRequest);
        EXPECT_EQ(envelope.message(), "Unexpected request for operation listWindows");
    }
    EXPECT_TRUE(applications->calls.empty());
}

// The embedded services on the simulated desktop: the host lists what the desktop runs.
TEST(TovikBridgeServerEmbeddedApplicationRequests, TheEmbeddedServicesListTheSimulatedDesktop) {
    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    auto scene = platform::sim::Scene::load(platform::testing::sceneFile("TextEditor.json"));
    const auto pid = scene.apply(desktop).at(0);
    platform::testing::TempDir temp;
    auto services = std::make_shared<TovikEmbeddedBridgeServices>(
        std::make_shared<DesktopMutationWatermarkStore>(temp.path("watermarks")),
        InMemorySnapshotManager::Options(600, 25, false, true), TovikEmbeddedBridgeServices::backgroundFirstInputPolicy(),
        std::make_shared<NoopAutomationFeedbackClient>());
    const auto server = fakes::makeServer(fakes::serverParameters(services, temp));

    const auto list = server->handleApplicationRequest(Request::listApplications());
    ASSERT_TRUE(list.response.is<Response::Applications>());
    const auto& listed = list.response.as<Response::Applications>()->value;
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].processIdentifier, pid);
    EXPECT_EQ(listed[0].bundleIdentifier, "com.example.TextEditor");

    const auto running = server->handleApplicationRequest(
        Request::isApplicationRunning(TovikBridgeAppIdentifierRequest("com.example.TextEditor", std::nullopt)));
    ASSERT_TRUE(running.response.is<Response::Bool>());
    EXPECT_TRUE(running.response.as<Response::Bool>()->value);
}

} // namespace
} // namespace tovik::bridge

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "TovikAutomationKit/ClickServiceAndBackgroundInput/NoopAutomationFeedbackClient.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequestContext.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeServices.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::bridge {
namespace {

using namespace automation;
using Request = TovikBridgeRequest;
using Response = TovikBridgeResponse;

ServiceWindowInfo window(std::int64_t id, std::string title) {
    ServiceWindowInfo info;
    info.windowID = id;
    info.title = std::move(title);
    info.bounds = platform::Rect{{10, 20}, {300, 200}};
    return info;
}

// Answers the reads from fixed records, logs the selectors it is asked for, and logs any
// mutation that reaches it.
class RecordingWindows final : public WindowManagementServiceProtocol {
public:
    using WindowManagementServiceProtocol::closeWindow;
    using WindowManagementServiceProtocol::maximizeWindow;
    using WindowManagementServiceProtocol::minimizeWindow;
    using WindowManagementServiceProtocol::moveWindow;
    using WindowManagementServiceProtocol::resizeWindow;
    using WindowManagementServiceProtocol::setWindowBounds;

    std::vector<WindowTarget> listed;
    std::int64_t focusedReads = 0;
    std::int64_t mutations = 0;
    std::optional<ServiceWindowInfo> focused = window(7, "Slider");
    std::optional<TovikError> failure;

    std::vector<ServiceWindowInfo> listWindows(const WindowTarget& target) override {
        listed.push_back(target);
        if (failure)
            throw *failure;
        return {window(7, "Slider"), window(8, "Scratch")};
    }
    std::optional<ServiceWindowInfo> getFocusedWindow() override {
        ++focusedReads;
        return focused;
    }
    void closeWindow(const WindowTarget&) override { ++mutations; }
    void minimizeWindow(const WindowTarget&) override { ++mutations; }
    void maximizeWindow(const WindowTarget&) override { ++mutations; }
    void moveWindow(const WindowTarget&, platform::Point) override { ++mutations; }
    void resizeWindow(const WindowTarget&, platform::Size) override { ++mutations; }
    void setWindowBounds(const WindowTarget&, platform::Rect) override { ++mutations; }
    void focusWindow(const WindowTarget&) override { ++mutations; }
};

class WindowServices final : public fakes::FakeServices {
public:
    explicit WindowServices(std::shared_ptr<RecordingWindows> windows)
        : FakeServices(std::nullopt), windows_(std::move(windows)) {}
    std::shared_ptr<WindowManagementServiceProtocol> windows() const override { return windows_; }

private:
    std::shared_ptr<RecordingWindows> windows_;
};

void expectRead(const TovikBridgeHandledResponse& handled) {
    EXPECT_FALSE(handled.mutation.has_value());
    EXPECT_FALSE(handled.selectedLeafEvidence.has_value());
    EXPECT_FALSE(handled.readTargetIdentity.has_value());
}

class TovikBridgeServerWindowRequests : public ::testing::Test {
protected:
    static TovikBridgeWindowTargetRequest targeting(WindowTarget target, bool withReceipt = false) {
        std::optional<WindowMutationIdentity> receipt;
        if (withReceipt)
            receipt = WindowMutationIdentity{99, 42, 4200, platform::Rect{{0, 0}, {1, 1}}, false};
        return TovikBridgeWindowTargetRequest(std::move(target), std::move(receipt));
    }

    platform::testing::TempDir temp;
    std::shared_ptr<RecordingWindows> windows = std::make_shared<RecordingWindows>();
    std::shared_ptr<TovikBridgeServer> server =
        fakes::makeServer(fakes::serverParameters(std::make_shared<WindowServices>(windows), temp));
};

TEST_F(TovikBridgeServerWindowRequests, ReadsAnswerTheServiceValueUnchangedInBothResultForms) {
    for (const bool attested : {false, true}) {
        SCOPED_TRACE(attested ? "attested" : "legacy");
        windows->listed.clear();
        TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(attested, [&] {
            // A receipt sent along with a read is not consulted: the selector alone lists.
            const auto list =
                server->handleWindowRequest(Request::listWindows(targeting(WindowTarget::application("Viewer"), true)));
            ASSERT_TRUE(list.response.is<Response::Windows>());
            EXPECT_EQ(list.response.as<Response::Windows>()->value,
                      (std::vector<ServiceWindowInfo>{window(7, "Slider"), window(8, "Scratch")}));
            expectRead(list);

            const auto inventory = server->handleWindowRequest(
                Request::listWindowMutationInventory(targeting(WindowTarget::windowId(8))));
            ASSERT_TRUE(inventory.response.is<Response::WindowMutationInventory>());
            EXPECT_EQ(inventory.response.as<Response::WindowMutationInventory>()->value,
                      DesktopTargetPlanning::Inventory<ServiceWindowInfo>::partial(
                          {window(7, "Slider"), window(8, "Scratch")},
                          {"Window mutation inventory completeness was not reported by this service."}));
            expectRead(inventory);
        });
        EXPECT_EQ(windows->listed,
                  (std::vector<WindowTarget>{WindowTarget::application("Viewer"), WindowTarget::windowId(8)}));
    }
}

TEST_F(TovikBridgeServerWindowRequests, TheFocusedWindowReadAnswersAWindowOrNone) {
    const auto focused = server->handleWindowRequest(Request::getFocusedWindow());
    ASSERT_TRUE(focused.response.is<Response::Window>());
    EXPECT_EQ(focused.response.as<Response::Window>()->value, window(7, "Slider"));
    expectRead(focused);

    windows->focused.reset();
    const auto none = server->handleWindowRequest(Request::getFocusedWindow());
    ASSERT_TRUE(none.response.is<Response::Window>());
    EXPECT_EQ(none.response.as<Response::Window>()->value, std::nullopt);
    EXPECT_EQ(windows->focusedReads, 2);
}

TEST_F(TovikBridgeServerWindowRequests, ServiceErrorsPassUnchanged) {
    windows->failure = TovikError::windowNotFound(std::nullopt);
    try {
        server->handleWindowRequest(Request::listWindows(targeting(WindowTarget::frontmost())));
        FAIL() << "answered";
    } catch (const TovikError& error) {
        EXPECT_EQ(error, TovikError::windowNotFound(std::nullopt));
    }
}

TEST_F(TovikBridgeServerWindowRequests, MutationsNotServedYetAreRefusedByNameBeforeDispatch) {
    const auto target = WindowTarget::windowId(99);
    const auto receipt = WindowMutationIdentity{99, 42, 4200, platform::Rect{{0, 0}, {1, 1}}, false};
    const std::vector<Request> mutations = {
        Request::focusWindow(targeting(target, true)),
        Request::closeWindow(targeting(target, true)),
        Request::backgroundCloseWindow(targeting(target, true)),
        Request::moveWindow(TovikBridgeWindowMoveRequest(target, receipt, platform::Point{5, 5})),
        Request::resizeWindow(TovikBridgeWindowResizeRequest(target, receipt, platform::Size{50, 50})),
        Request::setWindowBounds(TovikBridgeWindowBoundsRequest(target, receipt, platform::Rect{{5, 5}, {50, 50}})),
        Request::minimizeWindow(targeting(target, true)),
        Request::restoreWindow(targeting(target, true)),
        Request::maximizeWindow(targeting(target, true)),
    };
    for (const auto& request : mutations) {
        const auto operation = request.operation();
        const std::string name(platform::rawValue(operation));
        try {
            server->handleWindowRequest(request);
            ADD_FAILURE() << name << " answered";
        } catch (...) {
            const auto envelope = TovikBridgeServer::bridgeErrorEnvelope(std::current_exception(), operation);
            EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::operationNotSupported) << name;
            EXPECT_EQ(envelope.message(), "Operation " + name + " is not supported: " + name);
            EXPECT_FALSE(envelope.operationMayHaveCompleted()) << name;
        }
    }
    EXPECT_EQ(windows->mutations, 0);
}

TEST_F(TovikBridgeServerWindowRequests, ARequestOfAnotherOperationIsAnInvalidRequest) {
    try {
        server->handleWindowRequest(Request::listApplications());
        FAIL() << "answered";
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::invalidRequest);
        EXPECT_EQ(envelope.message(), "Unexpected request for operation listApplications");
    }
    EXPECT_TRUE(windows->listed.empty());
}

// The embedded services on the simulated desktop: the host lists the application's windows as
// the desktop shows them.
TEST(TovikBridgeServerEmbeddedWindowRequests, TheEmbeddedServicesListTheSimulatedWindows) {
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

    const auto list = server->handleWindowRequest(Request::listWindows(
        TovikBridgeWindowTargetRequest(WindowTarget::application("com.example.TextEditor"), std::nullopt)));
    ASSERT_TRUE(list.response.is<Response::Windows>());
    const auto& listed = list.response.as<Response::Windows>()->value;
    const auto document = static_cast<std::int64_t>(*desktop.windowID(pid, "document"));
    const auto found = std::find_if(listed.begin(), listed.end(),
                                    [&](const ServiceWindowInfo& info) { return info.windowID == document; });
    ASSERT_NE(found, listed.end());
    EXPECT_EQ(found->title, "Untitled");
    EXPECT_EQ(found->bounds, (platform::Rect{{100, 80}, {640, 480}}));
}

} // namespace
} // namespace tovik::bridge

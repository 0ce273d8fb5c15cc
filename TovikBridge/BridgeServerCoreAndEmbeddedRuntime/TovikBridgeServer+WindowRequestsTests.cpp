#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequestContext.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerReadTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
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
    std::shared_ptr<TovikBridgeServer> server = fakes::makeServer(
        fakes::serverParameters(std::make_shared<fakes::ReadServices>(nullptr, windows), temp));
};

TEST_F(TovikBridgeServerWindowRequests, ReadsAnswerTheServiceValueUnchangedInBothResultForms) {
    for (const bool attested : {false, true}) {
        SCOPED_TRACE(attested ? "attested" : "legacy");
        windows->listed.clear();
        TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(attested, [&] {
            // A receipt sent along with a read is not consulted: the selector alone lists.
            const auto list = server->handleWindowRequest(
                Request::listWindows(targeting(WindowTarget::application("Viewer"), true)));
            ASSERT_TRUE(list.response.is<Response::Windows>());
            EXPECT_EQ(list.response.as<Response::Windows>()->value,
                      (std::vector<ServiceWindowInfo>{window(7, "Slider"), window(8, "Scratch")}));
            fakes::expectPlainRead(list);

            const auto inventory = server->handleWindowRequest(
                Request::listWindowMutationInventory(targeting(WindowTarget::windowId(8))));
            ASSERT_TRUE(inventory.response.is<Response::WindowMutationInventory>());
            EXPECT_EQ(inventory.response.as<Response::WindowMutationInventory>()->value,
                      DesktopTargetPlanning::Inventory<ServiceWindowInfo>::partial(
                          {window(7, "Slider"), window(8, "Scratch")},
                          {"Window mutation inventory completeness was not reported by this service."}));
            fakes::expectPlainRead(inventory);
        });
        EXPECT_EQ(windows->listed, (std::vector<WindowTarget>{WindowTarget::application("Viewer"),
                                                              WindowTarget::windowId(8)}));
    }
}

TEST_F(TovikBridgeServerWindowRequests, TheFocusedWindowReadAnswersAWindowOrNone) {
    const auto focused = server->handleWindowRequest(Request::getFocusedWindow());
    ASSERT_TRUE(focused.response.is<Response::Window>());
    EXPECT_EQ(focused.response.as<Response::Window>()->value, window(7, "Slider"));
    fakes::expectPlainRead(focused);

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
        Request::setWindowBounds(
            TovikBridgeWindowBoundsRequest(target, receipt, platform::Rect{{5, 5}, {50, 50}})),
        Request::minimizeWindow(targeting(target, true)),
        Request::restoreWindow(targeting(target, true)),
        Request::maximizeWindow(targeting(target, true)),
    };
    for (const auto& request : mutations)
        fakes::expectNoHandlerRefusal(
            fakes::thrownEnvelope([&] { server->handleWindowRequest(request); }, request.operation()),
            request.operation());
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

} // namespace
} // namespace tovik::bridge

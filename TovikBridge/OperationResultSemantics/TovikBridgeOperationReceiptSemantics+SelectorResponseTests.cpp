#include <gtest/gtest.h>

#include <list>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/AttestedOperationReceipts/ReceiptTestFixtures.hpp"
#include "TovikBridge/OperationResultSemantics/ReceiptSemanticsTesting.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeProjectedActionResponse.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationReceiptSemantics.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
namespace Semantics = TovikBridgeOperationReceiptSemantics;
namespace ResultSemantics = TovikBridgeOperationResultSemantics;
using Response = TovikBridgeResponse;
using automation::ClickTarget;
using automation::DetectedElement;
using testing::expectError;

using testing::request;

void check(const Response& inner, const TovikBridgeRequest& value) {
    Semantics::validateSelectorResponseSemantics(
        inner, inner, ResultSemantics::requestPlan(value, TovikBridgeRequestPlan::Vocabulary::current));
}

DetectedElement button(std::string title, bool enabled = true) {
    DetectedElement element;
    element.id = "e1";
    element.type = ElementType::button;
    element.isEnabled = enabled;
    element.attributes["title"] = std::move(title);
    return element;
}

TEST(TovikBridgeOperationReceiptSemanticsSelector, QueriesAndDockNamesMatchIgnoringCase) {
    EXPECT_TRUE(Semantics::element(button("Save As"), "  save\n"));
    EXPECT_FALSE(Semantics::element(button("Save As", false), "save"));
    EXPECT_FALSE(Semantics::element(button("Save As"), " \n"));
    EXPECT_FALSE(Semantics::element(button("Open"), "save"));
    auto label = button("");
    label.attributes.clear();
    label.label = "\xC3\x89TAT";
    EXPECT_TRUE(Semantics::element(label, "\xC3\xA9tat"));

    automation::DockItem safari;
    safari.title = "Safari";
    EXPECT_TRUE(Semantics::dockItem(safari, "saf"));
    EXPECT_FALSE(Semantics::dockItem(safari, ""));
    EXPECT_FALSE(Semantics::dockItem(safari, " saf"));
}

TEST(TovikBridgeOperationReceiptSemanticsSelector, WaitResultsMatchTheirTarget) {
    const automation::WaitForElementResult found(true, button("Save As"), 0.5, {});
    const automation::WaitForElementResult none(false, std::nullopt, 0.5, {});
    struct Case {
        std::string label;
        automation::WaitForElementResult result;
        ClickTarget target;
        std::string phrase;
    };
    const std::vector<Case> cases = {
        {"element by id", found, ClickTarget::elementId("e1"), ""},
        {"other id", found, ClickTarget::elementId("e2"), "wait response element selector"},
        {"not found by id", none, ClickTarget::elementId("e1"), ""},
        {"coordinates with an element", found, ClickTarget::coordinates({1, 2}), "wait response coordinate selector"},
        {"query", found, ClickTarget::query("save"), ""},
        {"query of another", found, ClickTarget::query("open"), "wait response query selector"},
    };
    for (const auto& c : cases) {
        testing::expectPhrase([&] { Semantics::validateWaitResult(c.result, c.target); }, c.phrase, c.label);
    }
}

TEST(TovikBridgeOperationReceiptSemanticsSelector, ResponsesAnswerTheSelectedThing) {
    const auto& dock = request("findDockItem", R"({"name":""})");
    automation::DockItem item;
    item.title = "Safari";
    expectError([&] { check(Response::dockItem(item), dock); },
                TovikBridgeOperationReceiptError::receiptMismatch("dock-item response selector"), "empty dock name");
    const auto& lease = request("beginSnapshotMutation", R"({"snapshotId":"S1"})");
    expectError([&] { check(Response::snapshotMutationLease({"S2", platform::UUID()}), lease); },
                TovikBridgeOperationReceiptError::receiptMismatch("snapshot mutation lease snapshot"), "lease");
    EXPECT_NO_THROW(check(Response::snapshotMutationLease({"S1", platform::UUID()}), lease));

    // A dialog result binding passes an error and refuses any other answer.
    const auto& dismiss = request("dialogDismiss", R"({"force":false})");
    EXPECT_NO_THROW(check(Response::error(TovikBridgeErrorEnvelope(TovikBridgeErrorCode::notFound, "none")), dismiss));
    expectError([&] { check(Response::ok(), dismiss); },
                TovikBridgeOperationReceiptError::receiptMismatch("typed response semantic plan"), "ok for a dialog");
}

} // namespace
} // namespace tovik::bridge

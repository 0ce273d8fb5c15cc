#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/DecodingFailureTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowTarget.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using testing::decodingFailure;
using testing::failingKey;
using Kind = json::DecodingError::Kind;

const json::CoderOptions kPlain = json::CoderOptions::plain();

TEST(WindowTarget, EveryCaseHasItsWireFormAndPrintedFormAndRoundTrips) {
    struct Row {
        WindowTarget target;
        std::string wire;
        std::string printed;
    };
    const std::vector<Row> rows = {
        {WindowTarget::application("PID:42"), R"({"kind":"application","app":"PID:42"})", "application(PID:42)"},
        {WindowTarget::title("Inbox"), R"({"kind":"title","title":"Inbox"})", "title(Inbox)"},
        {WindowTarget::index("Mail", 0), R"({"kind":"index","app":"Mail","index":0})", "index(app: Mail, index: 0)"},
        {WindowTarget::applicationAndTitle("Mail", "Draft"), R"({"kind":"applicationAndTitle","app":"Mail","title":"Draft"})",
         "applicationAndTitle(app: Mail, title: Draft)"},
        {WindowTarget::frontmost(), R"({"kind":"frontmost"})", "frontmost"},
        {WindowTarget::windowId(-7), R"({"kind":"windowId","windowId":-7})", "windowId(-7)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.printed);
        platform::testing::expectJsonEquals(json::encode(row.target, kPlain), row.wire);
        EXPECT_EQ(json::decode<WindowTarget>(row.wire, kPlain), row.target);
        EXPECT_EQ(row.target.description(), row.printed);
    }
    EXPECT_NE(WindowTarget::index("Mail", 0), WindowTarget::index("Mail", 1));
    EXPECT_NE(WindowTarget::title("Mail"), WindowTarget::application("Mail"));
}

TEST(WindowTarget, DecodingIgnoresUnusedKeysAndRefusesUnknownOrIncompleteKinds) {
    EXPECT_EQ(json::decode<WindowTarget>(R"({"kind":"windowId","windowId":42})", kPlain), WindowTarget::windowId(42));
    EXPECT_EQ(json::decode<WindowTarget>(R"({"kind":"frontmost","app":"Mail","windowId":"x"})", kPlain),
              WindowTarget::frontmost());
    // The identity record spells its key windowID; the target does not accept it.
    EXPECT_EQ(failingKey(decodingFailure<WindowTarget>(R"({"kind":"windowId","windowID":42})")), "windowId");

    const json::DecodingError unknown = decodingFailure<WindowTarget>(R"({"kind":"WindowId","windowId":42})");
    EXPECT_EQ(unknown.kind(), Kind::dataCorrupted);
    EXPECT_EQ(failingKey(unknown), "kind");
    EXPECT_EQ(unknown.debugDescription(), "Unknown WindowTarget kind: WindowId");

    const json::DecodingError missingIndex = decodingFailure<WindowTarget>(R"({"kind":"index","app":"Mail"})");
    EXPECT_EQ(missingIndex.kind(), Kind::keyNotFound);
    EXPECT_EQ(failingKey(missingIndex), "index");
    EXPECT_EQ(decodingFailure<WindowTarget>(R"({"kind":"index","app":"Mail","index":"0"})").kind(), Kind::typeMismatch);
    EXPECT_EQ(decodingFailure<WindowTarget>(R"({"app":"Mail"})").kind(), Kind::keyNotFound);
    EXPECT_EQ(decodingFailure<WindowTarget>(R"({"kind":3})").kind(), Kind::typeMismatch);
}

} // namespace
} // namespace tovik::automation

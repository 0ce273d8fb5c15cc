#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/DecodingFailureTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DialogTargetSelector.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using platform::testing::expectJsonEquals;

const json::CoderOptions kBridge = json::CoderOptions::bridge();

struct SelectorInput {
    std::optional<std::string> application = std::nullopt;
    std::optional<std::int32_t> pid = std::nullopt;
    std::optional<std::int64_t> windowID = std::nullopt;
    std::optional<std::string> title = std::nullopt;
    std::optional<std::int64_t> index = std::nullopt;
};

// The message of the invalid-input error the selector is refused with; nothing when accepted.
std::optional<std::string> refusal(const SelectorInput& input) {
    try {
        DialogTargetSelector(input.application, input.pid, input.windowID, input.title, input.index);
    } catch (const TovikError& error) {
        const auto* invalid = error.as<TovikError::InvalidInput>();
        if (invalid == nullptr)
            return "unexpected case: " + error.localizedDescription();
        return invalid->message;
    }
    return std::nullopt;
}

std::optional<std::string> decodeRefusal(const std::string& text) {
    try {
        json::decode<DialogTargetSelector>(text, kBridge);
    } catch (const TovikError& error) {
        const auto* invalid = error.as<TovikError::InvalidInput>();
        if (invalid == nullptr)
            return "unexpected case: " + error.localizedDescription();
        return invalid->message;
    }
    return std::nullopt;
}

TEST(DialogTargetSelectorTest, ValidationRunsInOrderWithTheDialogWording) {
    const std::string exclusive = "Dialog app and PID selectors are mutually exclusive";
    const std::string multiple = "Dialog window ID, title, and index selectors are mutually exclusive";
    const std::string needsOwner = "Dialog window title and index selectors require an app or PID";
    const std::string emptyApp = "Dialog target application must not be empty";
    const std::string emptyTitle = "Dialog target window title must not be empty";
    const std::string pid = "Dialog target PID must be positive";
    const std::string windowID = "Dialog target window ID must be between 1 and 4294967295";
    const std::string index = "Dialog target window index must be 0 or greater";
    struct Row {
        SelectorInput input;
        std::string json;
        std::optional<std::string> message;
    };
    const std::vector<Row> rows = {
        {{}, R"({})", std::nullopt},
        {{.windowID = 7}, R"({"windowID":7})", std::nullopt},
        {{.windowID = 4294967295}, R"({"windowID":4294967295})", std::nullopt},
        {{.application = "TextEdit", .index = 0},
         R"({"applicationIdentifier":"TextEdit","windowIndex":0})",
         std::nullopt},
        {{.title = "Save"}, R"({"windowTitle":"Save"})", needsOwner},
        {{.index = 1}, R"({"windowIndex":1})", needsOwner},
        {{.title = "Save", .index = 1}, R"({"windowTitle":"Save","windowIndex":1})", multiple},
        {{.application = "  ", .pid = 5},
         R"({"applicationIdentifier":"  ","processIdentifier":5})",
         emptyApp},
        {{.application = "a", .title = "\n"},
         R"({"applicationIdentifier":"a","windowTitle":"\n"})",
         emptyTitle},
        {{.application = "a", .pid = 5}, R"({"applicationIdentifier":"a","processIdentifier":5})", exclusive},
        {{.pid = 0}, R"({"processIdentifier":0})", pid},
        {{.pid = -3}, R"({"processIdentifier":-3})", pid},
        {{.windowID = 0}, R"({"windowID":0})", windowID},
        {{.windowID = 4294967296}, R"({"windowID":4294967296})", windowID},
        {{.pid = 9, .index = -1}, R"({"processIdentifier":9,"windowIndex":-1})", index},
        {{.pid = 9, .windowID = 0, .index = -1},
         R"({"processIdentifier":9,"windowID":0,"windowIndex":-1})",
         multiple},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        EXPECT_EQ(refusal(row.input), row.message);
        EXPECT_EQ(decodeRefusal(row.json), row.message);
    }
}

TEST(DialogTargetSelectorTest, KeepsTrimmedTextsAndWritesOnlyPresentKeys) {
    const DialogTargetSelector selector(" \tTextEdit\n", std::nullopt, std::nullopt, "  Save As  ",
                                        std::nullopt);
    EXPECT_EQ(selector.applicationIdentifier(), "TextEdit");
    EXPECT_EQ(selector.windowTitle(), "Save As");
    EXPECT_TRUE(selector.hasTarget());
    EXPECT_TRUE(selector.hasWindowSelector());
    expectJsonEquals(json::encode(selector, kBridge),
                     R"({"applicationIdentifier":"TextEdit","windowTitle":"Save As"})");

    const auto decoded = json::decode<DialogTargetSelector>(
        R"({"applicationIdentifier":" TextEdit ","processIdentifier":null,"windowTitle":"Save As ","windowID":null})",
        kBridge);
    EXPECT_EQ(decoded, selector);

    const DialogTargetSelector empty;
    EXPECT_FALSE(empty.hasTarget());
    EXPECT_FALSE(empty.hasWindowSelector());
    EXPECT_EQ(json::encode(empty, kBridge), "{}");

    const DialogTargetSelector byPid(std::nullopt, 812, std::nullopt, std::nullopt, 2);
    EXPECT_FALSE(DialogTargetSelector(std::nullopt, 812).hasWindowSelector());
    EXPECT_EQ(json::decode<DialogTargetSelector>(json::encode(byPid, kBridge), kBridge), byPid);
}

TEST(DialogTargetSelectorTest, AProcessIdBeyondThirtyTwoBitsFailsTheDecodingInsteadOfWrapping) {
    // 4294967297 would wrap to 1, a valid process id.
    const json::DecodingError error =
        testing::decodingFailure<DialogTargetSelector>(R"({"processIdentifier":4294967297})", kBridge);
    EXPECT_EQ(testing::failingKey(error), "processIdentifier");
    EXPECT_EQ(error.kind(), json::DecodingError::Kind::dataCorrupted);
    const json::DecodingError mistyped =
        testing::decodingFailure<DialogTargetSelector>(R"({"windowTitle":7})", kBridge);
    EXPECT_EQ(mistyped.kind(), json::DecodingError::Kind::typeMismatch);
}

} // namespace
} // namespace tovik::automation

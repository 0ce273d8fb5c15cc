#include "Ulmark/AccessibilityCommandLayer/CommandEnvelope.hpp"

#include <gtest/gtest.h>

#include "Platform/Testing/JsonTesting.hpp"
#include "Ulmark/AccessibilityCommandLayer/DecodingFailure.hpp"

namespace ulmark {
namespace {

namespace json = platform::json;
using platform::testing::expectJsonEquals;
using testing::decodingFailure;

CommandEnvelope decoded(std::string_view text) {
    return json::decode<CommandEnvelope>(text, json::CoderOptions::plain());
}
std::string encoded(const CommandEnvelope& envelope) {
    return json::encode(envelope, json::CoderOptions::plain());
}

// Every key, in declaration order, as the encoder writes them.
const std::string kFullEnvelope =
    R"({"commandId":"c-7","command":"performAction","application":"com.example.Editor",)"
    R"("attributes":["AXRole","AXTitle"],"payload":{"mode":"fast"},"debugLogging":true,)"
    R"("locator":{"matchAll":true,"criteria":[{"attribute":"AXRole","value":"AXButton"}]},)"
    R"("pathHint":["window[1]","button[2]"],"maxElements":200,"maxDepth":12,"outputFormat":"jsonString",)"
    R"("actionName":"AXPress","actionValue":{"list":[1,2.5,"x",null,false]},)"
    R"("subCommands":[{"commandId":"s-1","command":"ping","debugLogging":false}],)"
    R"("point":[10.5,-20],"pid":4242,"notifications":["AXValueChanged"],)"
    R"("includeElementDetails":["role"],"watchChildren":false,"filterCriteria":{"AXRole":"AXRow"},)"
    R"("includeChildrenBrief":true,"includeChildrenInText":false,"includeIgnoredElements":true})";

TEST(CommandEnvelope, TheTwoRequiredKeysAloneReadWithEverythingElseAbsent) {
    const CommandEnvelope envelope = decoded(R"({"commandId":"c1","command":"query"})");
    EXPECT_EQ(envelope.commandId, "c1");
    EXPECT_EQ(envelope.command, CommandType::query);
    EXPECT_FALSE(envelope.debugLogging);
    EXPECT_EQ(envelope.application, std::nullopt);
    EXPECT_FALSE(envelope.locator.has_value());
    EXPECT_FALSE(envelope.actionValue.has_value());
    EXPECT_FALSE(envelope.subCommands.has_value());
    EXPECT_EQ(envelope.point, std::nullopt);
    EXPECT_EQ(envelope.pid, std::nullopt);
    // Written back: exactly the two keys and the flag, which is always written.
    EXPECT_EQ(encoded(envelope), R"({"commandId":"c1","command":"query","debugLogging":false})");
}

TEST(CommandEnvelope, EveryFieldIsWrittenInDeclarationOrderAndReadsBackTheSame) {
    const CommandEnvelope envelope = decoded(kFullEnvelope);
    EXPECT_EQ(envelope.command, CommandType::performAction);
    EXPECT_TRUE(envelope.debugLogging);
    EXPECT_EQ(envelope.outputFormat, OutputFormat::jsonString);
    EXPECT_EQ(envelope.point, (platform::Point{10.5, -20}));
    EXPECT_EQ(envelope.pid, 4242);
    EXPECT_EQ(envelope.maxElements, 200);
    ASSERT_TRUE(envelope.locator.has_value());
    EXPECT_EQ(envelope.locator->criteria.at(0).value(), "AXButton");
    EXPECT_EQ(encoded(envelope), kFullEnvelope);
}

TEST(CommandEnvelope, BuiltInMemoryItWritesOnlyWhatIsSet) {
    CommandEnvelope envelope{.commandId = "c/2", .command = CommandType::getElementAtPoint};
    envelope.point = platform::Point{1, 2};
    envelope.actionValue = AnyCodable(AnyCodable::Map{{"n", AnyCodable(std::int64_t{3})}});
    // "/" is written escaped by the platform's defaults.
    EXPECT_EQ(
        encoded(envelope),
        R"({"commandId":"c\/2","command":"getElementAtPoint","debugLogging":false,"actionValue":{"n":3},)"
        R"("point":[1,2]})");
}

TEST(CommandEnvelope, SubCommandsNestToAnyDepth) {
    const std::string text =
        R"({"commandId":"b","command":"batch","debugLogging":false,"subCommands":[)"
        R"({"commandId":"b.1","command":"batch","debugLogging":true,"subCommands":[)"
        R"({"commandId":"b.1.1","command":"extractText","debugLogging":false,)"
        R"("locator":{"criteria":[],"path_from_root":[{"attribute":"id","value":"main"}]}}]},)"
        R"({"commandId":"b.2","command":"collectAll","debugLogging":false,"maxDepth":3}]})";
    const CommandEnvelope envelope = decoded(text);
    ASSERT_EQ(envelope.subCommands->size(), 2u);
    const CommandEnvelope& inner = (*envelope.subCommands)[0];
    EXPECT_EQ(inner.command, CommandType::batch);
    ASSERT_EQ(inner.subCommands->size(), 1u);
    EXPECT_EQ((*inner.subCommands)[0].command, CommandType::extractText);
    EXPECT_EQ(encoded(envelope), text);
}

TEST(CommandEnvelope, NullReadsAsAbsentAndUnknownKeysAreIgnored) {
    const CommandEnvelope envelope = decoded(
        R"({"commandId":"c","command":"ping","debugLogging":null,"application":null,"actionValue":null,)"
        R"("locator":null,"point":null,"somethingElse":[1,2]})");
    EXPECT_FALSE(envelope.debugLogging);
    EXPECT_EQ(envelope.application, std::nullopt);
    EXPECT_FALSE(envelope.actionValue.has_value());
    EXPECT_FALSE(envelope.locator.has_value());
    expectJsonEquals(encoded(envelope), R"({"commandId":"c","command":"ping","debugLogging":false})");
}

TEST(CommandEnvelope, EveryCommandNameReadsOnlyInItsExactSpelling) {
    for (const CommandType type : platform::allCases<CommandType>()) {
        const std::string name(platform::rawValue(type));
        EXPECT_EQ(decoded(R"({"commandId":"c","command":")" + name + R"("})").command, type) << name;
    }
    EXPECT_EQ(platform::allCases<CommandType>().size(), 18u);
    EXPECT_EQ(platform::rawValue(CommandType::getElementDescription), "getElementDescription");
    EXPECT_EQ(decodingFailure<CommandEnvelope>(R"({"commandId":"c","command":"Query"})"),
              "dataCorrupted at command: Cannot initialize CommandType from invalid String value Query");
    EXPECT_EQ(decodingFailure<CommandEnvelope>(R"({"commandId":"c","command":"launch"})"),
              "dataCorrupted at command: Cannot initialize CommandType from invalid String value launch");
}

TEST(CommandEnvelope, MalformedEnvelopesFailWithTheDecodersErrors) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"command":"query"})", "keyNotFound at : No value associated with key CodingKeys(stringValue: "
                                   "\"commandId\", intValue: nil) "
                                   "(\"commandId\")."},
        {R"({"commandId":"c"})",
         "keyNotFound at : No value associated with key CodingKeys(stringValue: \"command\", intValue: nil) "
         "(\"command\")."},
        {R"({"commandId":7,"command":"query"})",
         "typeMismatch at commandId: Expected to decode String but found a number instead."},
        {R"({"commandId":null,"command":"query"})",
         "valueNotFound at commandId: Expected String value but found null instead."},
        {R"({"commandId":"c","command":"query","outputFormat":"JSON"})",
         "dataCorrupted at outputFormat: Cannot initialize OutputFormat from invalid String value JSON"},
        {R"({"commandId":"c","command":"query","debugLogging":"yes"})",
         "typeMismatch at debugLogging: Expected to decode Bool but found a string instead."},
        {R"({"commandId":"c","command":"query","payload":{"k":1}})",
         "typeMismatch at payload.k: Expected to decode String but found a number instead."},
        {R"({"commandId":"c","command":"query","pid":4294967296})",
         "dataCorrupted at pid: Parsed JSON number <4294967296> does not fit in Int32."},
        {R"({"commandId":"c","command":"query","maxDepth":2.5})",
         "dataCorrupted at maxDepth: Parsed JSON number <2.5> does not fit in Int."},
        {R"({"commandId":"c","command":"batch","subCommands":[{"commandId":"s"}]})",
         "keyNotFound at subCommands.Index 0: No value associated with key CodingKeys(stringValue: "
         "\"command\", "
         "intValue: nil) (\"command\")."},
        {R"(["c","query"])",
         "typeMismatch at : Expected to decode Dictionary<String, Any> but found an array instead."},
    };
    for (const auto& [text, failure] : cases)
        EXPECT_EQ(decodingFailure<CommandEnvelope>(text), failure) << text;
}

TEST(CommandEnvelope, OutputFormatsAreTheFiveNames) {
    const std::pair<OutputFormat, std::string_view> table[] = {
        {OutputFormat::json, "json"},
        {OutputFormat::verbose, "verbose"},
        {OutputFormat::smart, "smart"},
        {OutputFormat::jsonString, "jsonString"},
        {OutputFormat::textContent, "textContent"},
    };
    ASSERT_EQ(platform::allCases<OutputFormat>().size(), std::size(table));
    for (std::size_t i = 0; i < std::size(table); ++i) {
        EXPECT_EQ(platform::allCases<OutputFormat>()[i], table[i].first);
        EXPECT_EQ(platform::rawValue(table[i].first), table[i].second);
    }
}

TEST(CommandEnvelope, TheActionValueKeepsItsJsonKind) {
    const auto valueOf = [](std::string_view json) {
        return *decoded(R"({"commandId":"c","command":"performAction","actionValue":)" + std::string(json) +
                        "}")
                    .actionValue;
    };
    EXPECT_EQ(valueOf("true"), AnyCodable(true));
    EXPECT_NE(valueOf("1"), AnyCodable(true));
    EXPECT_EQ(valueOf("\"1\""), AnyCodable("1"));
    EXPECT_EQ(valueOf("2.25"), AnyCodable(2.25));
    EXPECT_EQ(valueOf("[1,\"a\"]"),
              AnyCodable(AnyCodable::List{AnyCodable(std::int64_t{1}), AnyCodable("a")}));
    CommandEnvelope envelope = decoded(R"({"commandId":"c","command":"performAction","actionValue":"1"})");
    expectJsonEquals(encoded(envelope),
                     R"({"commandId":"c","command":"performAction","debugLogging":false,"actionValue":"1"})");
}

} // namespace
} // namespace ulmark

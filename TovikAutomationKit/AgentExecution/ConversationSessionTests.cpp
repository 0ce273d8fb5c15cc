#include <gtest/gtest.h>

#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikAutomationKit/AgentExecution/ConversationSession.hpp"
#include "TovikAutomationKit/AgentExecution/ConversationSessionSummary.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;

// The automation library's coder: ISO-8601 dates, Base64 bytes.
const json::CoderOptions kConversationCoder = json::CoderOptions::shared();

const platform::UUID kConversationMessageID = *platform::UUID::make("6F9619FF-8B86-4011-B42D-00C04FC964FF");

ConversationMessage conversationMessage(double secondsSince1970,
                                        std::optional<AudioContent> audio = std::nullopt) {
    return ConversationMessage{kConversationMessageID,
                               MessageRole::assistant,
                               "Opened the report/ü",
                               platform::Date::fromSecondsSince1970(secondsSince1970),
                               {ConversationToolCall("call-1", "see", R"({"app":"Numbers"})", "ok")},
                               std::move(audio)};
}

template <typename T> bool conversationRefused(const std::string& text) {
    try {
        json::decode<T>(text, kConversationCoder);
        return false;
    } catch (const json::DecodingError&) {
        return true;
    }
}

TEST(ConversationSession, GeneratedIdsAreFreshUUIDs) {
    const ConversationSession first(std::nullopt, "t", {}, platform::Date(), "", "m");
    const ConversationSession second(std::nullopt, "t", {}, platform::Date(), "", "m");
    ASSERT_TRUE(first.id.starts_with("session_"));
    EXPECT_NE(first.id, second.id);
    const auto uuid = platform::UUID::make(first.id.substr(8));
    ASSERT_TRUE(uuid);
    EXPECT_EQ(uuid->uuidString(), first.id.substr(8)) << "upper-case hyphenated form";
    EXPECT_EQ(ConversationSession("given", "t", {}, platform::Date(), "", "m").id, "given");

    const ConversationToolCall call(std::nullopt, "see", "{}", "");
    EXPECT_EQ(call.id.size(), 36U);
    EXPECT_TRUE(platform::UUID::make(call.id));
    EXPECT_NE(call.id, ConversationToolCall(std::nullopt, "see", "{}", "").id);
}

TEST(ConversationSession, MessagesCodeWithDatesAndOptionalAudio) {
    const ConversationMessage plain = conversationMessage(1'700'000'000);
    const std::string text = json::encode(plain, kConversationCoder);
    platform::testing::expectJsonEquals(
        text,
        R"({"id":"6F9619FF-8B86-4011-B42D-00C04FC964FF","role":"assistant","content":"Opened the report/ü",)"
        R"("timestamp":"2023-11-14T22:13:20Z","toolCalls":[{"id":"call-1","name":"see",)"
        R"("arguments":"{\"app\":\"Numbers\"}","result":"ok"}]})");
    EXPECT_EQ(json::decode<ConversationMessage>(text, kConversationCoder), plain);

    const ConversationMessage spoken = conversationMessage(
        1'700'000'000, AudioContent{platform::Bytes{0, 255, 1}, 2.5, std::nullopt, "m4a"});
    const std::string spokenText = json::encode(spoken, kConversationCoder);
    const json::Value spokenTree = json::parse(spokenText);
    ASSERT_NE(spokenTree.find("audioContent"), nullptr);
    EXPECT_EQ(*spokenTree.find("audioContent")->find("data"), json::Value("AP8B")) << spokenText;
    EXPECT_EQ(spokenText.find("transcript"), std::string::npos);
    EXPECT_EQ(json::decode<ConversationMessage>(spokenText, kConversationCoder), spoken);

    // Null audio reads as none; unknown keys are ignored; tool calls are required; roles are closed.
    const std::string base = R"({"id":"6F9619FF-8B86-4011-B42D-00C04FC964FF","role":"user","content":"c",)"
                             R"("timestamp":"2023-11-14T22:13:20Z")";
    EXPECT_EQ(json::decode<ConversationMessage>(base + R"(,"toolCalls":[],"audioContent":null,"x":1})",
                                                kConversationCoder)
                  .audioContent,
              std::nullopt);
    EXPECT_TRUE(conversationRefused<ConversationMessage>(base + "}"));
    EXPECT_TRUE(conversationRefused<ConversationMessage>(
        R"({"id":"6F9619FF-8B86-4011-B42D-00C04FC964FF","role":"tool","content":"c",)"
        R"("timestamp":"2023-11-14T22:13:20Z","toolCalls":[]})"));
    EXPECT_EQ(json::decode<AudioContent>(R"({"duration":null,"format":"wav"})", kConversationCoder),
              (AudioContent{std::nullopt, std::nullopt, std::nullopt, "wav"}));
}

TEST(ConversationSession, SessionsWriteEveryKeyAndNeedEveryKey) {
    const ConversationSession session("s1", "Report", {conversationMessage(1'700'000'000)},
                                      platform::Date::fromSecondsSince1970(1'699'999'000), "", "model-x");
    const std::string text = json::encode(session, kConversationCoder);
    const json::Value tree = json::parse(text);
    for (const char* key : {"id", "title", "messages", "startTime", "summary", "modelName"})
        EXPECT_NE(tree.find(key), nullptr) << key;
    EXPECT_EQ(tree.asObject()->size(), 6U);
    EXPECT_EQ(json::decode<ConversationSession>(text, kConversationCoder), session);
    EXPECT_TRUE(conversationRefused<ConversationSession>(
        R"({"id":"s","title":"t","messages":[],"startTime":"2023-11-14T22:13:20Z","modelName":"m"})"));
}

TEST(ConversationSession, TheSummaryTakesTheLastMessageInListOrder) {
    const ConversationSession empty("s0", "Empty", {}, platform::Date::fromSecondsSince1970(10), "", "m");
    const ConversationSessionSummary none(empty);
    EXPECT_EQ(none.messageCount, 0);
    EXPECT_EQ(none.lastMessageTime, std::nullopt);
    EXPECT_EQ(none.id, "s0");

    const ConversationSession talk("s1", "Talk", {conversationMessage(300), conversationMessage(100)},
                                   platform::Date::fromSecondsSince1970(10), "sum", "model-x");
    const ConversationSessionSummary summary(talk);
    EXPECT_EQ(summary.messageCount, 2);
    EXPECT_EQ(summary.lastMessageTime, platform::Date::fromSecondsSince1970(100));
    EXPECT_EQ(summary.title, "Talk");
    EXPECT_EQ(summary.startTime, platform::Date::fromSecondsSince1970(10));
    EXPECT_EQ(summary.modelName, "model-x");
}

} // namespace
} // namespace tovik::automation

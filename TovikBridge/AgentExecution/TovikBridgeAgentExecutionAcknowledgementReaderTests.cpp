/*
 * Exercises the key check alone, on text held in memory, with no file, clock or agent. A valid
 * acknowledgement comes from the trace builder, and each case makes one textual edit to it, so a
 * refusal can be put down to that edit. The first test covers the check's own verdict, the second
 * the errors that pass through it from the parsing beneath.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionAcknowledgementReader.hpp"
#include "TovikBridge/BridgeWireModel/AgentExecutionTraceTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionPreReleaseError.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"

namespace tovik::bridge {
namespace {

namespace Reader = TovikBridgeAgentExecutionAcknowledgementReader;

std::string agentAcknowledgementText() {
    return platform::stringOf(testing::AgentTraceBuilder().build().acknowledgement.bytes());
}

// Replaces the first match only, so "{" means the outermost object. A fragment that is not found
// records a failure naming it and returns the text unedited; without that, a change in the
// builder's output could leave a case testing nothing.
std::string agentAcknowledgementEdited(const std::string& from, const std::string& to) {
    std::string text = agentAcknowledgementText();
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

TEST(TovikBridgeAgentExecutionAcknowledgementReader, AcceptsExactlyTheAcknowledgementsKeys) {
    // The unedited text has to pass first, or the refusals below would prove nothing about their
    // edits.
    EXPECT_NO_THROW(Reader::validateExactKeys(platform::bytesOf(agentAcknowledgementText())));
    // Values are not looked at here.
    EXPECT_NO_THROW(Reader::validateExactKeys(platform::bytesOf(agentAcknowledgementEdited(
        R"("processStartIdentity":"1734489999000001")", R"("processStartIdentity":7)"))));

    // One error serves every row, nested objects included, although its text speaks of top-level
    // fields.
    const auto schema = TovikBridgeAgentExecutionPreReleaseError::invalidAcknowledgement(
        "top-level fields are not the protocol-1.31 acknowledgement schema");
    // Each edit has to leave valid JSON: an added entry brings its own comma because another key
    // follows, and the removed one takes its comma along. The row for the requesting peer matches
    // the whole object, so it depends on the builder's values and key order.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"extra top-level key", agentAcknowledgementEdited("{", R"({"extra":1,)")},
        {"missing top-level key", agentAcknowledgementEdited(R"("acknowledgedAt":1734490000130,)", "")},
        {"extra key in process",
         agentAcknowledgementEdited(R"("executablePath":)", R"("x":0,"executablePath":)")},
        {"extra key in the agent identity",
         agentAcknowledgementEdited(R"("processIdentity":{)", R"("processIdentity":{"x":0,)")},
        {"requesting peer not an object",
         agentAcknowledgementEdited(
             R"("requestingPeer":{"codeSignatureHash":"00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff","processIdentifier":4242,)"
             R"("processStartIdentity":"1734489999000001"})",
             R"("requestingPeer":"peer")")},
        {"an array at the top", "[" + agentAcknowledgementText() + "]"},
    };
    for (const auto& [label, text] : rows) {
        try {
            // `ADD_FAILURE` records and goes on, so one run shows each row that was wrongly
            // accepted, by its label.
            Reader::validateExactKeys(platform::bytesOf(text));
            ADD_FAILURE() << label << ": accepted";
        } catch (const TovikBridgeAgentExecutionPreReleaseError& error) {
            EXPECT_EQ(error, schema) << label;
        } catch (const platform::Error& error) {
            // An edit that broke the JSON itself is refused by the parser: not what this row tests.
            ADD_FAILURE() << label << ": " << error.localizedDescription();
        }
    }
}

TEST(TovikBridgeAgentExecutionAcknowledgementReader, PassesCarriageAndPreflightRefusalsOn) {
    // A byte-order mark and a repeated key are the bridge's own refusals, not the schema's.
    EXPECT_THROW(Reader::validateExactKeys(platform::bytesOf("\xEF\xBB\xBF" + agentAcknowledgementText())),
                 TovikBridgeErrorEnvelope);
    // Puts a second `version` ahead of the existing one. The set of distinct keys is still right,
    // so only the repetition can cause the refusal.
    EXPECT_THROW(
        Reader::validateExactKeys(platform::bytesOf(agentAcknowledgementEdited("{", R"({"version":1,)"))),
        TovikBridgeErrorEnvelope);
    // The text ends where a value must follow, so parsing fails before there are any keys to
    // compare, and the decoding error comes out as it is.
    EXPECT_THROW(Reader::validateExactKeys(platform::bytesOf("{\"version\":")),
                 platform::json::DecodingError);
}

} // namespace
} // namespace tovik::bridge

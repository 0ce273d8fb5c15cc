#include "Ulmark/AccessibilityCommandLayer/Ulmark.hpp"

#include <gtest/gtest.h>

#include "Platform/Core/ScopeExit.hpp"
#include "Ulmark/AccessibilityCommandLayer/AttributesPayload.hpp"
#include "Ulmark/AccessibilityCommandLayer/UlmarkTesting.hpp"
#include "Ulmark/AccessibilityElementCore/AXMiscConstants.hpp"
#include "Ulmark/AccessibilityCommandLayer/BatchResponsePayload.hpp"
#include "Ulmark/AccessibilityObserversAndNotifications/FakeObservationRegistry.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/SearchLogging.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/SearchSceneTesting.hpp"

// The runner's routing and its read-only commands: query, attributes, describe, collect all.

namespace ulmark {
namespace {

using testing::UlmarkCommandTest;
namespace json = platform::json;

AXCommand queryCommand(std::optional<std::string> app, Locator locator, std::int64_t depth = 10,
                       std::optional<std::int64_t> pid = std::nullopt) {
    return AXCommand::query(QueryCommand(std::move(app), std::move(locator), std::nullopt, depth, std::nullopt, pid));
}

std::vector<std::string> attributeNames(const AXElementData& data) {
    std::vector<std::string> names;
    for (const auto& entry : data.attributes.value_or(std::map<std::string, AXValueWrapper>{}))
        names.push_back(entry.first);
    return names;
}

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

class UlmarkRunnerTest : public UlmarkCommandTest {};

TEST_F(UlmarkRunnerTest, AQueryAnswersTheFullRecordBetweenTheTwoRunnerLines) {
    const AXResponse response = run("q1", queryCommand("TextEditor", boldLocator()));
    const auto lines = log.lines();
    ASSERT_GE(lines.size(), 2U);
    EXPECT_EQ(lines.front(), (testing::LoggedLine{AXLogLevel::info, "RunCommand: ID 'q1', Type: query",
                                                  lines.front().function}));
    EXPECT_EQ(lines.back().level, AXLogLevel::info);
    EXPECT_EQ(lines.back().message, "RunCommand ID 'q1' completed. Status: success");
    const auto history = runner->getLogs();
    ASSERT_FALSE(history.empty());
    EXPECT_NE(history.back().find("RunCommand ID 'q1' completed. Status: success"), std::string::npos);
    const auto data = payloadAs<AXElementData>(response);
    EXPECT_EQ(attributeNames(data), sorted(AXMiscConstants::defaultAttributesToFetch()));
    EXPECT_EQ(data.attributes->at("AXTitle"), AXValueWrapper(PlainValue::text("Bold")));
    EXPECT_FALSE(data.attributes->at("AXDOMIdentifier").anyValue.has_value());
    EXPECT_EQ(data.role, "AXCheckBox");
    EXPECT_EQ(data.textualContent, "Bold");
    EXPECT_EQ(data.briefDescription, brief(element("bold")));
    ASSERT_TRUE(data.allPossibleAttributes.has_value());
    EXPECT_NE(std::find(data.allPossibleAttributes->begin(), data.allPossibleAttributes->end(), "AXRole"),
              data.allPossibleAttributes->end());
    const std::string path = testing::outsideEveryDomain([&] { return element("bold").generatePathString(std::nullopt); });
    ASSERT_TRUE(data.path.has_value());
    EXPECT_GE(data.path->size(), 2U);
    EXPECT_EQ(joinedTexts(*data.path, " -> "), path);
    EXPECT_FALSE(data.childrenBriefDescriptions.has_value());
}

TEST_F(UlmarkRunnerTest, TheLogHistoryClearsAndObservationTargetsResolveWithoutLogging) {
    (void)run("q", queryCommand("TextEditor", boldLocator()));
    ASSERT_GT(runner->getLogs().size(), 2U);
    runner->clearLogs();
    const auto history = runner->getLogs();
    ASSERT_EQ(history.size(), 1U);
    EXPECT_NE(history[0].find("Log history cleared."), std::string::npos);

    log.clear();
    const auto conflict = runner->resolveObservationTarget("TextEditor", editor, boldLocator(), 5,
                                                           AXTraversalOptions::standard());
    ASSERT_TRUE(std::holds_alternative<AXCommandTargetError>(conflict));
    EXPECT_TRUE(std::get<AXCommandTargetError>(conflict).is<AXCommandTargetError::ConflictingSelectors>());
    const auto missing = runner->resolveObservationTarget(std::nullopt, std::nullopt, locator({{"AXTitle", "Nope"}}),
                                                          5, AXTraversalOptions::standard());
    ASSERT_TRUE(std::holds_alternative<AXCommandTargetError>(missing));
    EXPECT_TRUE(std::get<AXCommandTargetError>(missing).is<AXCommandTargetError::ElementNotFound>());
    const auto found = runner->resolveObservationTarget(std::nullopt, std::nullopt, boldLocator(), 5,
                                                        AXTraversalOptions::standard());
    ASSERT_TRUE(std::holds_alternative<Element>(found));
    EXPECT_TRUE(std::get<Element>(found) == element("bold"));
    for (const auto& line : log.lines()) EXPECT_NE(line.level, AXLogLevel::error) << line.message;
}

TEST_F(UlmarkRunnerTest, TargetFailuresAnswerTheirMessageAndCode) {
    struct Row {
        std::optional<std::string> app;
        std::optional<std::int64_t> pid;
        Locator locator;
        AXErrorCode code;
        std::string message;
    };
    const std::vector<Row> rows = {
        {"TextEditor", editor, boldLocator(), AXErrorCode::invalidParameter,
         "Specify either application 'TextEditor' or PID " + std::to_string(editor) + ", not both."},
        {std::nullopt, 0, boldLocator(), AXErrorCode::invalidParameter,
         "PID must be between 1 and 2147483647; received 0."},
        {"", std::nullopt, boldLocator(), AXErrorCode::invalidParameter, "Application identifier must not be empty."},
        {"NoSuchApp", std::nullopt, boldLocator(), AXErrorCode::applicationNotFound,
         "Could not resolve application 'NoSuchApp'."},
        {std::nullopt, editor, locator({{"AXTitle", "Nope"}}), AXErrorCode::elementNotFound,
         "FTE: Not found C=[AXTitle:Nope] from application root"},
    };
    for (const auto& row : rows) {
        log.clear();
        const AXResponse response = run("bad", queryCommand(row.app, row.locator, 10, row.pid));
        expectErrorStartingWith(response, row.code, row.message);
        EXPECT_EQ(logged("RunCommand ID 'bad'"),
                  std::vector<std::string>{"RunCommand ID 'bad' completed. Status: error"});
        bool loggedAsError = false;
        for (const auto& line : log.lines())
            loggedAsError |= line.level == AXLogLevel::error && line.message == response.error()->message;
        EXPECT_TRUE(loggedAsError) << row.message;
    }
}

TEST_F(UlmarkRunnerTest, TheQueryDepthAndTheTraversalDefaultsReachTheSearch) {
    // Bold sits two levels below the application element.
    EXPECT_TRUE(run("deep", queryCommand("TextEditor", boldLocator(), 2)).error() == std::nullopt);
    expectErrorStartingWith(run("shallow", queryCommand("TextEditor", boldLocator(), 1)), AXErrorCode::elementNotFound,
                            "FTE: Not found");
    const QueryCommand query("TextEditor", boldLocator(), std::nullopt, 1, std::nullopt);
    EXPECT_TRUE(runner->handleQuery(query, std::nullopt).error() == std::nullopt);
    EXPECT_TRUE(logged("HandleQuery: externalMaxDepth = nil, resolved maxDepth = 10").size() == 1U);

    // A budget that has run out before the search starts finds nothing; the defaults are read
    // anew for every command.
    const double before = ulmkTraversalTimeout();
    const platform::ScopeExit restore([before]() noexcept { setUlmkTraversalTimeout(before); });
    setUlmkTraversalTimeout(-1);
    expectErrorStartingWith(run("spent", queryCommand("TextEditor", boldLocator())), AXErrorCode::elementNotFound,
                            "FTE:");
    setUlmkTraversalTimeout(before);
    EXPECT_TRUE(run("fresh", queryCommand("TextEditor", boldLocator())).error() == std::nullopt);
}

TEST_F(UlmarkRunnerTest, AttributesAnswerEveryNameAskedFor) {
    const auto ask = [&](std::vector<std::string> names) {
        return run("a", AXCommand::getAttributes(GetAttributesCommand("TextEditor", boldLocator(), std::move(names), 5)));
    };
    const auto payload = payloadAs<AttributesPayload>(ask({"AXTitle", "AXNoSuchThing", "AXTitle"}));
    EXPECT_EQ(payload.elementDescription, brief(element("bold")));
    ASSERT_EQ(payload.attributes.size(), 2U);
    EXPECT_EQ(payload.attributes.at("AXTitle"), AXValueWrapper(PlainValue::text("Bold")));
    EXPECT_FALSE(payload.attributes.at("AXNoSuchThing").anyValue.has_value());
    platform::testing::expectJsonEquals(answer(ask({})),
                                        R"({"attributes":{},"elementDescription":")" + brief(element("bold")) + "\"}");
}

TEST_F(UlmarkRunnerTest, CollectAllWalksToItsDepthWithItsFilter) {
    const auto collect = [&](std::optional<std::string> app, std::optional<std::int64_t> pid, std::int64_t depth,
                             std::optional<std::map<std::string, std::string>> filter,
                             std::optional<std::vector<std::string>> names = std::nullopt) {
        return run("c", AXCommand::collectAll(
                            CollectAllCommand(std::move(app), std::move(names), depth, std::move(filter), std::nullopt, pid)));
    };
    const AXResponse bold = collect("TextEditor", std::nullopt, 2, std::map<std::string, std::string>{{"AXRole", "AXCheckBox"}});
    const auto payload = payloadAs<AnyCodable>(bold);
    const auto& map = std::get<AnyCodable::Map>(payload.value());
    EXPECT_EQ(map.size(), 2U);
    EXPECT_EQ(std::get<std::int64_t>(map.at("count").value()), 1);
    const auto& elements = std::get<AnyCodable::List>(map.at("elements").value());
    ASSERT_EQ(elements.size(), 1U);
    const auto record = json::decode<AXElementData>(json::encode(elements[0], json::CoderOptions::plain()),
                                                    json::CoderOptions::plain());
    EXPECT_EQ(record.briefDescription, brief(element("bold")));
    EXPECT_EQ(attributeNames(record), sorted(AXMiscConstants::defaultAttributesToFetch()));

    // Depth 0 is the application alone; a negative depth collects nothing; an empty name list
    // is used as given; a pid alone is named 'focused' in the start line.
    const auto count = [&](const AXResponse& response) {
        return std::get<std::int64_t>(std::get<AnyCodable::Map>(payloadAs<AnyCodable>(response).value()).at("count").value());
    };
    log.clear();
    EXPECT_EQ(count(collect(std::nullopt, editor, 0, std::nullopt)), 1);
    EXPECT_EQ(logged("HandleCollectAll: Starting"),
              std::vector<std::string>{"HandleCollectAll: Starting collection for app 'focused' with maxDepth: 0"});
    EXPECT_EQ(count(collect("TextEditor", std::nullopt, -1, std::nullopt)), 0);
    EXPECT_EQ(logged("HandleCollectAll: Collected").back(), "HandleCollectAll: Collected 0 elements");
    const auto unnamed = collect("TextEditor", std::nullopt, 1, std::map<std::string, std::string>{},
                                 std::vector<std::string>{});
    EXPECT_GT(count(unnamed), 1);
    EXPECT_EQ(answer(unnamed).find("\"anyValue\""), std::string::npos);

    expectError(collect("TextEditor", editor, 2, std::nullopt), AXErrorCode::invalidParameter,
                "Specify either application 'TextEditor' or PID " + std::to_string(editor) + ", not both.");
    EXPECT_EQ(logged("HandleCollectAll: Starting").back(),
              "HandleCollectAll: Starting collection for app 'TextEditor' with maxDepth: 2");
}

TEST_F(UlmarkRunnerTest, BatchesRunEverySubCommandAndNameOnlyTheFailures) {
    const auto sub = [](std::string id, AXCommand command) {
        return AXBatchCommand::SubCommandEnvelope(std::move(id), std::move(command));
    };
    const auto focused = AXCommand::getFocusedElement(GetFocusedElementCommand("TextEditor", std::nullopt, std::nullopt));
    const AXResponse failed = run(
        "b", AXCommand::batch(AXBatchCommand({sub("b1", queryCommand("TextEditor", boldLocator())),
                                              sub("b2", queryCommand("TextEditor", locator({{"AXTitle", "Nope"}}))),
                                              sub("b3", focused)})));
    expectErrorStartingWith(failed, AXErrorCode::batchOperationFailed,
                            "HandleBatch: One or more sub-commands failed. Errors: Sub-command b2 ('query') failed: "
                            "FTE: Not found C=[AXTitle:Nope]");
    EXPECT_EQ(failed.error()->message.find("; "), std::string::npos);
    EXPECT_EQ(logged("HandleBatch: Processing sub-command 3/3: ID 'b3', Type: getFocusedElement").size(), 1U);
    EXPECT_EQ(logged("HandleGetFocused: No focused element found").size(), 1U);

    const AXResponse nested = run("n", AXCommand::batch(AXBatchCommand(
                                           {sub("inner", AXCommand::batch(AXBatchCommand({}))),
                                            sub("q", queryCommand("TextEditor", locator({{"AXTitle", "Nope"}})))})));
    expectErrorStartingWith(nested, AXErrorCode::batchOperationFailed,
                            "HandleBatch: One or more sub-commands failed. Errors: Sub-command inner ('batch') failed: "
                            "Nested batch commands are not supported within a single batch operation.; Sub-command q "
                            "('query') failed: FTE: Not found");

    // A sub-query searches to its own depth, and every payload keeps its position.
    const AXResponse succeeded = run("ok", AXCommand::batch(AXBatchCommand(
                                               {sub("f", focused), sub("q", queryCommand("TextEditor", boldLocator(), 2))})));
    const auto results = payloadAs<BatchResponsePayload>(succeeded).results.value();
    ASSERT_EQ(results.size(), 2U);
    platform::testing::expectJsonEquals(json::encode(*results[0], json::CoderOptions::plain()),
                                        R"({"message":"No focused element found."})");
    EXPECT_EQ(json::decode<AXElementData>(json::encode(*results[1], json::CoderOptions::plain()),
                                          json::CoderOptions::plain())
                  .role,
              "AXCheckBox");
    EXPECT_EQ(logged("HandleBatch: All 2 sub-commands succeeded.").size(), 1U);
    EXPECT_EQ(answer(run("empty", AXCommand::batch(AXBatchCommand({})))), R"({"results":[]})");
    EXPECT_EQ(logged("HandleBatch: Received 0 sub-commands.").size(), 1U);
}

// The describer on the shapes, where "loopInner" lists "loop", its own parent, among its
// contents.
TEST(UlmarkDescribeTest, DescribesTreesToTheirDepthAndEndsOnCycles) {
    testing::SearchDesktop desktop;
    Ulmark runner(std::make_shared<testing::FakeObservationRegistry>());
    const auto describe = [&](Locator locator, std::int64_t depth, bool includeIgnored, std::int64_t searchDepth) {
        return runner.runCommand(AXCommandEnvelope(
            "d", AXCommand::describeElement(DescribeElementCommand("Shapes", std::move(locator), ValueFormatOption::smart,
                                                                   50, depth, includeIgnored, searchDepth))));
    };
    const auto tree = [&](const AXResponse& response) {
        return json::decode<AXElementDescription>(testing::commandAnswer(response), json::CoderOptions::plain());
    };
    const auto briefOf = [&](const std::string& name) { return desktop.brief(desktop.shape(name)); };
    const auto named = [&](const std::string& name) {
        desktop.desktop.setAttribute(desktop.ref(desktop.shapes, name), "AXIdentifier",
                                     platform::Value::string(name));
        Locator located;
        located.criteria.emplace_back("AXIdentifier", name);
        return located;
    };

    const AXResponse deep = describe(named("loop"), 50, true, 5);
    const AXElementDescription root = tree(deep);
    EXPECT_EQ(root.briefDescription, briefOf("loop"));
    ASSERT_TRUE(root.children.has_value());
    ASSERT_EQ(root.children->size(), 2U);
    const AXElementDescription& inner = root.children->at(0);
    EXPECT_EQ(inner.briefDescription, briefOf("loopInner"));
    ASSERT_TRUE(inner.children.has_value());
    // loopInner's own child, then "loop" again through its contents, described without children.
    std::vector<std::string> innerBriefs;
    for (const auto& child : *inner.children) innerBriefs.push_back(child.briefDescription.value_or(""));
    EXPECT_NE(std::find(innerBriefs.begin(), innerBriefs.end(), briefOf("loop")), innerBriefs.end());
    for (const auto& child : *inner.children) {
        if (child.briefDescription == briefOf("loop")) {
            EXPECT_FALSE(child.children.has_value());
            EXPECT_EQ(child.attributes->size(), AXMiscConstants::defaultAttributesToFetch().size());
        }
    }
    EXPECT_EQ(root.children->at(1).briefDescription, briefOf("loopB"));

    const AXElementDescription alone = tree(describe(named("loop"), 0, true, 5));
    EXPECT_FALSE(alone.children.has_value());
    EXPECT_EQ(alone.attributes->size(), AXMiscConstants::defaultAttributesToFetch().size());

    const AXElementDescription hidden = tree(describe(named("hiddenText"), 3, false, 5));
    EXPECT_EQ(hidden.briefDescription, briefOf("hiddenText") + " (Ignored)");
    EXPECT_TRUE(hidden.attributes->empty());
    EXPECT_FALSE(hidden.children.has_value());
}

} // namespace
} // namespace ulmark

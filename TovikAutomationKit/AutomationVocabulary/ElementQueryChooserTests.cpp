/*
 * Runs the shared query cases through the chooser, in the given order and reversed, then checks
 * candidates with several texts, with none, and with a caller's ranking. Positions are turned back
 * into titles, so one expected answer can serve both orders.
 */
#include "TovikAutomationKit/AutomationVocabulary/ElementQueryChooser.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/ElementQueryChooserTesting.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

// Each title becomes a candidate with a single text at the same index, which lets a chosen
// position be looked up in `titles`.
std::vector<std::vector<std::string>> elementQueryTexts(const std::vector<std::string>& titles) {
    std::vector<std::vector<std::string>> texts;
    for (const auto& title : titles)
        texts.push_back({title});
    return texts;
}

testing::ElementQueryAnswer elementQueryAnswer(const std::string& query,
                                               const std::vector<std::vector<std::string>>& texts,
                                               const std::vector<std::string>& titles,
                                               const ElementQueryChooser::Outranks& outranks = {}) {
    // An ambiguity thrown inside the lambda passes through to the testing helper, which turns it
    // into the answer's refusal. `titles` must run parallel to `texts`, or `at` picks a wrong
    // title or throws.
    return testing::elementQueryAnswer([&]() -> std::optional<std::string> {
        const auto position = ElementQueryChooser::choose(query, texts, outranks);
        return position ? std::optional<std::string>(titles.at(*position)) : std::nullopt;
    });
}

TEST(ElementQueryChooser, EqualityOutranksTheOneHolderAndTwoHoldersAreRefusedNamingBoth) {
    for (const auto& row : testing::elementQueryCases()) {
        SCOPED_TRACE("'" + row.query + "'");
        const auto expected = testing::expectedElementQueryAnswer(row);
        EXPECT_EQ(elementQueryAnswer(row.query, elementQueryTexts(row.titles), row.titles), expected);
        // The order the road meets them in never changes the answer.
        std::vector<std::string> reversed(row.titles.rbegin(), row.titles.rend());
        // Only the presence of a refusal is compared here, because its text lists the controls in
        // the order given: reversed, the two Inbox titles swap places in the message.
        const auto answer = elementQueryAnswer(row.query, elementQueryTexts(reversed), reversed);
        EXPECT_EQ(answer.chosen, expected.chosen);
        EXPECT_EQ(answer.refusal.has_value(), expected.refusal.has_value());
    }
}

TEST(ElementQueryChooser, AnElementAnswersByAnyOfItsTextsAndTheRoadRanksTheEqualOnes) {
    // A control with no text of its own never matches, and a blank query names nothing.
    const std::vector<std::string> titles{"", "Open", "Open"};
    std::vector<std::vector<std::string>> texts{{}, {"Open"}, {"Open", "open-button"}};
    EXPECT_EQ(elementQueryAnswer("open", texts, titles).chosen, "Open");
    EXPECT_EQ(ElementQueryChooser::choose("open", texts), 1u) << "of equal ones, the first given";
    // With `a > b` as the ranking, position 2 replaces position 1, although both hold an equal
    // "Open".
    EXPECT_EQ(ElementQueryChooser::choose("open", texts, [](std::size_t a, std::size_t b) { return a > b; }), 2u)
        << "unless the road ranks another first";
    EXPECT_EQ(ElementQueryChooser::choose(" \n", texts), std::nullopt);
    EXPECT_EQ(ElementQueryChooser::choose("open", {}), std::nullopt);

    // The identifier answers as the title does; a holder by one text refuses with that text.
    texts = {{"Send", "send-now"}, {"Send Later"}, {"Draft", "Send (2)"}};
    // The match is on the second text of element 0, which shows that the order of texts within an
    // element does not matter.
    EXPECT_EQ(ElementQueryChooser::choose("SEND-NOW", texts), 0u);
    EXPECT_EQ(ElementQueryChooser::choose("draft", texts), 2u);
    EXPECT_EQ(ElementQueryChooser::choose("send", texts), 0u) << "the equal title outranks both holders";
    texts = {{"Reply (all)"}};
    EXPECT_EQ(ElementQueryChooser::choose("reply", texts), std::nullopt)
        << "a state that widens the act is more than was asked";
    texts = {{"Draft", "Send (2)"}, {"Send, queued"}};
    // The first element is named 'Send (2)' and not by its first text 'Draft', since the refusal
    // quotes the text that answered. The query appears trimmed but unquoted spaces are gone: "
    // send " becomes 'send'.
    EXPECT_EQ(elementQueryAnswer(" send ", texts, {"a", "b"}).refusal, "'send' ('Send (2)', 'Send, queued')");
}

} // namespace
} // namespace tovik::automation

/*
 * Checks how selectors become a target, which texts and codes the errors carry, and how resolution
 * uses its resolver. Expected values are built with the factories of the target and error classes,
 * which lets a table row hold either a target or an error. The resolvers are lambdas that return a
 * fixed result, so no lookup of a running application takes place in these tests.
 */
#include "Ulmark/AccessibilityCommandLayer/AXApplicationTarget.hpp"

#include <gtest/gtest.h>


namespace ulmark {
namespace {

using Outcome = std::variant<AXApplicationTarget, AXCommandTargetError>;

// Turns the constructor's exception into the second alternative of the variant, so that accepted
// and refused selectors can be compared in one table.
Outcome targetOf(const std::optional<std::string>& appIdentifier, std::optional<std::int64_t> pid) {
    try {
        return AXApplicationTarget(appIdentifier, pid);
    } catch (const AXCommandTargetError& error) {
        return error;
    }
}

TEST(AXApplicationTarget, SelectorsNameOneTargetOrFailInTheirOrder) {
    struct Row {
        std::optional<std::string> appIdentifier;
        std::optional<std::int64_t> pid;
        Outcome expected;
    };
    // The order of checks shows in the rows with both selectors: an empty identifier with 5, and
    // "TextEditor" with the invalid pid 0, are both conflicts. The other rows pin the exact,
    // case-sensitive match of "focused", the untrimmed blank identifier, and both ends of the pid
    // range, 1 and 2147483647, with their neighbours 0 and 2147483648.
    const Row rows[] = {
        {std::nullopt, std::nullopt, AXApplicationTarget::focused()},
        {"focused", std::nullopt, AXApplicationTarget::focused()},
        {"Focused", std::nullopt, AXApplicationTarget::identifier("Focused")},
        {"  ", std::nullopt, AXApplicationTarget::identifier("  ")},
        {"", std::nullopt, AXCommandTargetError::emptyApplicationIdentifier()},
        {"", 5, AXCommandTargetError::conflictingSelectors("", 5)},
        {"TextEditor", 0, AXCommandTargetError::conflictingSelectors("TextEditor", 0)},
        {std::nullopt, 0, AXCommandTargetError::invalidProcessIdentifier(0)},
        {std::nullopt, -1, AXCommandTargetError::invalidProcessIdentifier(-1)},
        {std::nullopt, 2147483648, AXCommandTargetError::invalidProcessIdentifier(2147483648)},
        {std::nullopt, 1, AXApplicationTarget::process(1)},
        {std::nullopt, 2147483647, AXApplicationTarget::process(2147483647)},
    };
    for (const auto& row : rows) {
        const Outcome outcome = targetOf(row.appIdentifier, row.pid);
        // The printed "-" and -9 mark an absent selector; no row uses either as a real value.
        EXPECT_EQ(outcome.index(), row.expected.index()) << row.appIdentifier.value_or("-") << row.pid.value_or(-9);
        // The alternatives must match before std::get is used on both sides, since it throws when
        // the variant holds the other one; the loop then goes on with the next row.
        if (outcome.index() != row.expected.index()) continue;
        if (outcome.index() == 0) {
            EXPECT_TRUE(std::get<0>(outcome) == std::get<0>(row.expected));
        } else {
            EXPECT_TRUE(std::get<1>(outcome) == std::get<1>(row.expected));
        }
    }
}

TEST(AXApplicationTarget, TextsAndCodes) {
    // The factories take their value directly and skip the checks on selectors.
    EXPECT_EQ(AXApplicationTarget::identifier("com.example.A").description(), "application 'com.example.A'");
    EXPECT_EQ(AXApplicationTarget::process(4242).description(), "process 4242");
    EXPECT_EQ(AXApplicationTarget::focused().description(), "focused application");

    struct Row {
        AXCommandTargetError error;
        std::string message;
        AXErrorCode code;
    };
    // The first row shows that an empty application still gets its quotes in the text, and the
    // second uses a value one above the limit quoted in its message. The not-found rows show a
    // given text coming back unchanged.
    const Row rows[] = {
        {AXCommandTargetError::conflictingSelectors("", 5), "Specify either application '' or PID 5, not both.",
         AXErrorCode::invalidParameter},
        {AXCommandTargetError::invalidProcessIdentifier(2147483648),
         "PID must be between 1 and 2147483647; received 2147483648.", AXErrorCode::invalidParameter},
        {AXCommandTargetError::emptyApplicationIdentifier(), "Application identifier must not be empty.",
         AXErrorCode::invalidParameter},
        {AXCommandTargetError::applicationNotFound("Could not resolve x."), "Could not resolve x.",
         AXErrorCode::applicationNotFound},
        {AXCommandTargetError::elementNotFound("gone"), "gone", AXErrorCode::elementNotFound},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.error.message(), row.message);
        EXPECT_EQ(row.error.responseCode(), row.code) << row.message;
    }
}

TEST(AXApplicationTarget, ResolutionCallsTheResolverOnlyForAValidTarget) {
    // Records the description of each target the resolver is asked for, so that the number of
    // calls can be checked.
    std::vector<std::string> asked;
    const AXApplicationResolver none = [&](const AXApplicationTarget& target) -> std::optional<Element> {
        asked.push_back(target.description());
        return std::nullopt;
    };
    const auto conflict = resolveApplicationTarget("A", 3, none);
    ASSERT_TRUE(std::holds_alternative<AXCommandTargetError>(conflict));
    // The conflict is found while the target is built, before the resolver is reached.
    EXPECT_TRUE(asked.empty());

    struct Row {
        std::optional<std::string> appIdentifier;
        std::optional<std::int64_t> pid;
        std::string message;
    };
    const Row rows[] = {
        {std::nullopt, 4242, "Could not resolve process 4242."},
        {std::nullopt, std::nullopt, "Could not resolve focused application."},
        {"TextEditor", std::nullopt, "Could not resolve application 'TextEditor'."},
    };
    for (const auto& row : rows) {
        const auto outcome = resolveApplicationTarget(row.appIdentifier, row.pid, none);
        ASSERT_TRUE(std::holds_alternative<AXCommandTargetError>(outcome));
        const auto& error = std::get<AXCommandTargetError>(outcome);
        // The resolver returned nothing for a valid target, so the error must be the not-found
        // case with the target's description in its text.
        EXPECT_TRUE(error.is<AXCommandTargetError::ApplicationNotFound>());
        EXPECT_EQ(error.message(), row.message);
    }
    // One call for each of the three rows and none for the conflict above.
    EXPECT_EQ(asked.size(), 3U);

    // The resolver ignores its argument and hands back this element, so the checks below show that
    // the element passes through unchanged while the target comes from the pid.
    const Element application(platform::ax::ElementRef::application(99));
    const auto found = resolveApplicationTarget(
        std::nullopt, 99, [&](const AXApplicationTarget&) { return std::optional<Element>(application); });
    ASSERT_TRUE(std::holds_alternative<AXResolvedApplicationTarget>(found));
    EXPECT_TRUE(std::get<AXResolvedApplicationTarget>(found).target == AXApplicationTarget::process(99));
    EXPECT_TRUE(std::get<AXResolvedApplicationTarget>(found).element == application);
}

} // namespace
} // namespace ulmark

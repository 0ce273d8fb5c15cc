/*
 * Checks Requirement::make from both sides: one table of texts that must compile, each with the
 * parts it should yield, and one of texts that must yield nothing. Both tests trace the current
 * text, so a failure names its row.
 */
#include "Platform/Desktop/CodeRequirement.hpp"

#include <gtest/gtest.h>

namespace platform::codesign {
namespace {

struct Accepted {
    const char* text;
    // An absent optional means the clause must be missing, which differs from an empty text:
    // identifier "" expects a present, empty identifier.
    std::optional<std::string> identifier;
    std::optional<std::string> team;
    bool anchor;
};

TEST(CodeRequirement, CompilesTheClausesInAnyOrderWithTheirEscapes) {
    const Accepted cases[] = {
        {R"(identifier "app.tovik.host" and anchor apple generic and certificate leaf[subject.OU] = "ABCDE12345")",
            "app.tovik.host", "ABCDE12345", true},
        {R"(anchor apple generic and identifier "a\"b\\c" and certificate leaf[subject.OU] = "T\\1")",
            "a\"b\\c", "T\\1", true},
        {R"(certificate leaf[subject.OU] = "ABCDE12345" and identifier "x")", "x", "ABCDE12345", false},
        {R"(identifier "x y")", "x y", std::nullopt, false},
        {"anchor apple generic", std::nullopt, std::nullopt, true},
        {R"(identifier "")", "", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto requirement = Requirement::make(c.text);
        // Leaves the whole test at the first row that does not compile, since the checks below
        // dereference the result; later rows then go unrun.
        ASSERT_TRUE(requirement.has_value());
        EXPECT_EQ(requirement->identifier(), c.identifier);
        EXPECT_EQ(requirement->teamIdentifier(), c.team);
        EXPECT_EQ(requirement->requiresAnchor(), c.anchor);
    }
}

TEST(CodeRequirement, RefusesEverythingElse) {
    // Some rows already fail in tokenize, such as the unterminated quote and the \n escape; others
    // split well and fail in make, such as the repeated clauses and the capital I.
    const char* cases[] = {
        "",
        " ",
        R"(identifier "a" and identifier "b")",
        "anchor apple generic and anchor apple generic",
        R"(identifier "a" and)",
        R"(and identifier "a")",
        R"(identifier "a" or anchor apple generic)",
        R"(identifier "a" anchor apple generic)",
        R"(identifier a)",
        R"(identifier "a)",
        R"(identifier "a\n")",
        R"(identifier "a"and anchor apple generic)",
        R"(identifier x"a")",
        "anchor apple",
        "anchor trusted",
        R"(certificate leaf[subject.CN] = "ABCDE12345")",
        R"(certificate leaf[subject.OU] "ABCDE12345")",
        R"(certificate leaf[subject.OU] = ABCDE12345)",
        R"(identifier "a" and info [CFBundleVersion] = "1")",
        R"(Identifier "a")",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Requirement::make(text).has_value());
    }
}

} // namespace
} // namespace platform::codesign

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "TovikFoundation/SharedVocabulary/InteractionTargetSelector.hpp"
#include "TovikFoundation/SharedVocabulary/InteractionTargetSelectorValidator.hpp"

namespace tovik {
namespace {

using Selector = InteractionTargetSelector;
using Policy = Selector::Policy;
using WindowSelector = Selector::WindowSelector;
using Error = Selector::ValidationError;

// What an operation gave: a value or the error it raised.
template <typename T> using Result = std::variant<T, Error>;

template <typename F> auto capture(F&& operation) -> Result<decltype(operation())> {
    try {
        return operation();
    } catch (const Error& error) {
        return error;
    }
}

Result<bool> validation(const Selector& selector, const Policy& policy) {
    return capture([&] {
        selector.validate(policy);
        return true;
    });
}

Result<std::optional<WindowSelector>> windowSelector(const Selector& selector, const Policy& policy) {
    return capture([&] { return selector.normalizedWindowSelector(policy); });
}

Result<std::optional<std::string>> applicationTarget(const Selector& selector, const Policy& policy) {
    return capture([&] { return selector.normalizedApplicationTarget(policy); });
}

template <typename T>::testing::AssertionResult raises(const Result<T>& result, const Error& expected) {
    if (const Error* error = std::get_if<Error>(&result)) {
        if (*error == expected)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "raised another case (index " << error->storage().index() << ")";
    }
    return ::testing::AssertionFailure() << "did not raise";
}

template <typename T>::testing::AssertionResult gives(const Result<T>& result, const T& expected) {
    if (std::holds_alternative<Error>(result)) {
        return ::testing::AssertionFailure()
               << "raised case index " << std::get<Error>(result).storage().index();
    }
    if (std::get<T>(result) == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "gave another value";
}

Selector make(std::optional<std::string> application, std::optional<std::int64_t> process,
              std::optional<std::int64_t> windowID = std::nullopt,
              std::optional<std::string> title = std::nullopt,
              std::optional<std::int64_t> index = std::nullopt) {
    return Selector(std::move(application), process, windowID, std::move(title), index);
}

const std::optional<WindowSelector> kNoWindow;
const std::optional<std::string> kNoTarget;

TEST(InteractionTargetSelector, DerivedProperties) {
    const Selector blank = make("  \n", 4'294'967'296, std::nullopt, "\u3000Inbox\u2029");
    EXPECT_EQ(blank.normalizedApplicationIdentifier(), std::nullopt);
    EXPECT_EQ(blank.normalizedWindowTitle(), "Inbox");
    EXPECT_EQ(blank.processIdentifier(), std::nullopt);
    EXPECT_EQ(blank.rawProcessIdentifier(), 4'294'967'296);
    EXPECT_TRUE(blank.hasOwnerInput());
    EXPECT_TRUE(blank.hasWindowInput());

    EXPECT_EQ(make(std::nullopt, -5).processIdentifier(), -5);
    EXPECT_FALSE(Selector().hasAnyInput());
    EXPECT_TRUE(make(std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0).hasAnyInput());
    EXPECT_FALSE(make(std::nullopt, std::nullopt, 3).hasOwnerInput());
    EXPECT_TRUE(make("", std::nullopt).hasOwnerInput()); // a blank string is present
    EXPECT_EQ(make("a", 1), make("a", 1));
    EXPECT_NE(make("a", 1), make("a", 2));
}

TEST(InteractionTargetSelector, InteractionPolicyTrimsWithoutRejectingBlanks) {
    const Selector selector = make("Safari", std::nullopt, std::nullopt, "  Inbox ");
    EXPECT_TRUE(
        gives(applicationTarget(selector, Policy::interaction()), std::optional<std::string>("Safari")));
    EXPECT_TRUE(gives(windowSelector(selector, Policy::interaction()),
                      std::optional<WindowSelector>(WindowSelector::title("Inbox"))));

    const Selector blankApplication = make("   ", std::nullopt);
    EXPECT_TRUE(gives(applicationTarget(blankApplication, Policy::interaction()), kNoTarget));
    EXPECT_TRUE(
        raises(applicationTarget(blankApplication, Policy::mutationSafe()), Error::emptyApplication()));

    // A blank title falls through to the index.
    const Selector blankTitle = make("Mail", std::nullopt, std::nullopt, " ", std::nullopt);
    EXPECT_TRUE(gives(windowSelector(blankTitle, Policy::interaction()), kNoWindow));
}

TEST(InteractionTargetSelector, GrammarAndRangeChecksRaiseTheFirstFailure) {
    struct Row {
        const char* name;
        Selector selector;
        Policy policy;
        std::optional<Error> expected; // absent: passes
    };
    const Policy mutation = Policy::mutationSafe();
    const Policy dialog = Policy::dialogOwnerRequired();
    const Policy interaction = Policy::interaction();
    const Row rows[] = {
        {"title without owner", make(std::nullopt, std::nullopt, std::nullopt, "Inbox"), mutation,
         Error::windowSelectorRequiresApplication()},
        {"index without owner", make(std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0), interaction,
         Error::windowSelectorRequiresApplication()},
        {"window id alone", make(std::nullopt, std::nullopt, 42), mutation, std::nullopt},
        {"process 0", make(std::nullopt, 0), mutation, Error::invalidProcessIdentifier()},
        {"process 2^31", make(std::nullopt, 2'147'483'648), mutation, Error::invalidProcessIdentifier()},
        {"process max", make(std::nullopt, 2'147'483'647), mutation, std::nullopt},
        {"window id 2^32", make(std::nullopt, std::nullopt, 4'294'967'296), mutation,
         Error::invalidWindowID()},
        {"window id max", make(std::nullopt, std::nullopt, 4'294'967'295), mutation, std::nullopt},
        {"window id 0", make(std::nullopt, std::nullopt, 0), interaction, Error::invalidWindowID()},
        {"window index -1", make("Mail", std::nullopt, std::nullopt, std::nullopt, -1), mutation,
         Error::invalidWindowIndex()},
        {"same process both ways", make("PID:7", 7), dialog, Error::applicationAndProcessIdentifier()},
        {"two window selectors", make("Mail", std::nullopt, 5, std::nullopt, 2), interaction,
         Error::multipleWindowSelectors()},
        {"blank app before grammar", make(" ", 7), mutation, Error::emptyApplication()},
        {"blank app allowed by interaction", make(" ", 7), interaction,
         Error::applicationAndProcessIdentifier()},
        {"blank title", make("Mail", std::nullopt, std::nullopt, "\t"), dialog, Error::emptyWindowTitle()},
        {"empty app before empty title", make("", std::nullopt, std::nullopt, ""), mutation,
         Error::emptyApplication()},
        {"grammar before range", make("Mail", 0), mutation, Error::applicationAndProcessIdentifier()},
        {"process before window range", make(std::nullopt, -1, 0), mutation,
         Error::invalidProcessIdentifier()},
        {"window id before index", make("Mail", std::nullopt, 0), mutation, Error::invalidWindowID()},
        {"global title allowed runs nothing", make(" ", 7, 0, " ", -1), Policy::windowGlobalTitleAllowed(),
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.expected) {
            EXPECT_TRUE(raises(validation(row.selector, row.policy), *row.expected));
            // Both readers run the same checks first.
            EXPECT_TRUE(raises(windowSelector(row.selector, row.policy), *row.expected));
            EXPECT_TRUE(raises(applicationTarget(row.selector, row.policy), *row.expected));
        } else {
            EXPECT_TRUE(gives(validation(row.selector, row.policy), true));
        }
    }
}

TEST(InteractionTargetSelector, WindowIdAloneNeedsNoApplication) {
    const Selector selector = make(std::nullopt, std::nullopt, 42);
    EXPECT_TRUE(gives(windowSelector(selector, Policy::mutationSafe()),
                      std::optional<WindowSelector>(WindowSelector::id(42))));
    EXPECT_TRUE(gives(applicationTarget(selector, Policy::mutationSafe()), kNoTarget));
}

TEST(InteractionTargetSelector, WindowCommandChecks) {
    struct Row {
        const char* name;
        Selector selector;
        bool allowMissingTarget;
        std::optional<Error> expected;
    };
    const Row rows[] = {
        {"title alone is no target", make(std::nullopt, std::nullopt, std::nullopt, "Inbox"), false,
         Error::missingTarget()},
        {"title alone allowed", make(std::nullopt, std::nullopt, std::nullopt, "Inbox"), true, std::nullopt},
        {"nothing at all", Selector(), false, Error::missingTarget()},
        {"window id alone", make(std::nullopt, std::nullopt, 9), false, std::nullopt},
        {"window id 0", make("Mail", std::nullopt, 0), false, Error::invalidWindowID()},
        {"window id beyond 32 bits", make("Mail", std::nullopt, 4'294'967'296), false,
         Error::invalidWindowID()},
        {"window index -1", make("Mail", std::nullopt, std::nullopt, std::nullopt, -1), false,
         Error::invalidWindowIndex()},
        {"blank strings pass", make(" ", std::nullopt, std::nullopt, " "), false, std::nullopt},
        {"several window selectors pass", make("Mail", std::nullopt, 5, "x", 2), false, std::nullopt},
        {"process 0 alone passes", make(std::nullopt, 0), false, std::nullopt},
        {"agreeing process form", make("PID:123", 123), false, std::nullopt},
        {"signed process form", make("PID:+123", 123), false, std::nullopt},
        {"conflicting process form", make("PID:123", 124), false,
         Error::conflictingProcessIdentifiers(123, 124)},
        {"negative process form", make("PID:-5", 6), false, Error::conflictingProcessIdentifiers(-5, 6)},
        {"minimum process form", make("PID:-2147483648", 1), false,
         Error::conflictingProcessIdentifiers(-2'147'483'648, 1)},
        {"malformed process form", make("PID:12a", 123), false, Error::invalidApplicationProcessIdentifier()},
        {"process form beyond 32 bits", make("PID:2147483648", 1), false,
         Error::invalidApplicationProcessIdentifier()},
        {"bare prefix", make("PID:", 1), false, Error::invalidApplicationProcessIdentifier()},
        {"sign without digits", make("PID:-", 1), false, Error::invalidApplicationProcessIdentifier()},
        {"inner blank", make("PID: 1", 1), false, Error::invalidApplicationProcessIdentifier()},
        {"lower-case prefix", make("pid:123", 123), false, Error::applicationAndProcessIdentifier()},
        {"leading blank", make(" PID:123", 123), false, Error::applicationAndProcessIdentifier()},
        {"name and process", make("Safari", 123), false, Error::applicationAndProcessIdentifier()},
        {"explicit process beyond 32 bits", make("PID:1", 2'147'483'648), false,
         Error::invalidProcessIdentifier()},
        {"missing target before window id", make(std::nullopt, std::nullopt, std::nullopt, std::nullopt, -1),
         false, Error::missingTarget()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Policy policy = Policy::windowCLI(row.allowMissingTarget);
        if (row.expected) {
            EXPECT_TRUE(raises(validation(row.selector, policy), *row.expected));
        } else {
            EXPECT_TRUE(gives(validation(row.selector, policy), true));
        }
    }
}

TEST(InteractionTargetSelector, WindowCommandTargets) {
    const Policy policy = Policy::windowCLI(false);
    EXPECT_TRUE(
        gives(applicationTarget(make("PID:123", 123), policy), std::optional<std::string>("PID:123")));
    EXPECT_TRUE(gives(applicationTarget(make(" Safari ", std::nullopt), policy),
                      std::optional<std::string>("Safari")));
    // The checks let process 0 agree with itself; asking for the target refuses it.
    EXPECT_TRUE(gives(validation(make("PID:0", 0), policy), true));
    EXPECT_TRUE(raises(applicationTarget(make("PID:0", 0), policy), Error::invalidProcessIdentifier()));
    EXPECT_TRUE(raises(applicationTarget(make("PID:-3", -3), policy), Error::invalidProcessIdentifier()));
    EXPECT_TRUE(
        gives(applicationTarget(make(std::nullopt, 4242), policy), std::optional<std::string>("PID:4242")));
    EXPECT_TRUE(gives(applicationTarget(make(std::nullopt, std::nullopt, 8), policy), kNoTarget));
    EXPECT_TRUE(raises(applicationTarget(make(std::nullopt, 2'147'483'648), policy),
                       Error::invalidProcessIdentifier()));

    EXPECT_TRUE(gives(windowSelector(make("Mail", std::nullopt, 5, std::nullopt, 2), policy),
                      std::optional<WindowSelector>(WindowSelector::id(5))));
    EXPECT_TRUE(gives(windowSelector(make("Mail", std::nullopt, std::nullopt, " ", 2), policy),
                      std::optional<WindowSelector>(WindowSelector::index(2))));
    EXPECT_TRUE(gives(windowSelector(make("Mail", std::nullopt, std::nullopt, " Inbox", 2), policy),
                      std::optional<WindowSelector>(WindowSelector::title("Inbox"))));
    EXPECT_TRUE(gives(
        windowSelector(make(std::nullopt, std::nullopt, std::nullopt, "Inbox"), Policy::windowCLI(true)),
        std::optional<WindowSelector>(WindowSelector::title("Inbox"))));
}

TEST(InteractionTargetSelector, GlobalTitlePolicyChecksOnlyWhenReading) {
    const Policy policy = Policy::windowGlobalTitleAllowed();
    EXPECT_TRUE(gives(validation(make("Safari", 7), policy), true));
    EXPECT_TRUE(
        raises(applicationTarget(make("Safari", 7), policy), Error::applicationAndProcessIdentifier()));
    EXPECT_TRUE(
        gives(applicationTarget(make(std::nullopt, -5), policy), std::optional<std::string>("PID:-5")));
    EXPECT_TRUE(gives(windowSelector(make(std::nullopt, std::nullopt, std::nullopt, "Inbox"), policy),
                      std::optional<WindowSelector>(WindowSelector::title("Inbox"))));
    // No range check runs, yet a window id that is no 32-bit window number is never handed on.
    EXPECT_TRUE(gives(validation(make(std::nullopt, std::nullopt, 4'294'967'297), policy), true));
    EXPECT_TRUE(raises(windowSelector(make(std::nullopt, std::nullopt, 4'294'967'297), policy),
                       Error::invalidWindowID()));
    EXPECT_TRUE(
        raises(windowSelector(make(std::nullopt, std::nullopt, -1), policy), Error::invalidWindowID()));
}

TEST(InteractionTargetSelectorValidator, GrammarOnPresenceFlags) {
    using GrammarError = InteractionTargetSelectorValidationError;
    struct Row {
        bool application, process, windowID, title, index;
        std::optional<GrammarError> expected;
    };
    const Row rows[] = {
        {true, true, false, false, false, GrammarError::applicationAndProcessIdentifier()},
        {true, true, true, true, false, GrammarError::applicationAndProcessIdentifier()},
        {true, false, true, true, false, GrammarError::multipleWindowSelectors()},
        {false, false, false, true, true, GrammarError::multipleWindowSelectors()},
        {false, false, false, true, false, GrammarError::windowSelectorRequiresApplication()},
        {false, false, false, false, true, GrammarError::windowSelectorRequiresApplication()},
        {false, false, true, false, false, std::nullopt},
        {false, true, false, false, true, std::nullopt},
        {true, false, false, true, false, std::nullopt},
        {false, false, false, false, false, std::nullopt},
    };
    for (const Row& row : rows) {
        try {
            InteractionTargetSelectorValidator::validate(row.application, row.process, row.windowID,
                                                         row.title, row.index);
            EXPECT_FALSE(row.expected.has_value());
        } catch (const GrammarError& error) {
            ASSERT_TRUE(row.expected.has_value());
            EXPECT_EQ(error, *row.expected);
        }
    }
}

} // namespace
} // namespace tovik

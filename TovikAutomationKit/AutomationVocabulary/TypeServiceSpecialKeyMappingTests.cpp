#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Enum.hpp"
#include "TovikAutomationKit/InputDrivers/HumanTypingContext.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TypeServiceSpecialKeyMapping.hpp"
#include "TovikAutomationKit/InputDrivers/TypingCadence+LogDescription.hpp"

namespace tovik::automation {
namespace {

TEST(TypeServiceSpecialKeyMapping, KeyTableHoldsThePlatformCodesOfThirtyNames) {
    const std::map<std::string, std::uint16_t> expected{
        {"return", 36},    {"enter", 76},  {"tab", 48},
        {"escape", 53},    {"delete", 51}, {"forwarddelete", 117},
        {"space", 49},     {"left", 123},  {"right", 124},
        {"up", 126},       {"down", 125},  {"pageup", 116},
        {"pagedown", 121}, {"home", 115},  {"end", 119},
        {"f1", 122},       {"f2", 120},    {"f3", 99},
        {"f4", 118},       {"f5", 96},     {"f6", 97},
        {"f7", 98},        {"f8", 100},    {"f9", 101},
        {"f10", 109},      {"f11", 103},   {"f12", 111},
        {"capslock", 57},  {"clear", 71},  {"help", 114},
    };
    EXPECT_EQ(TypeServiceSpecialKeyMapping::keyCodes(), expected);
}

TEST(TypeServiceSpecialKeyMapping, AliasesNameKeysOnlyAndNeverAnotherAlias) {
    const std::map<std::string, std::string> expected{
        {"esc", "escape"},         {"backspace", "delete"},
        {"del", "delete"},         {"forward_delete", "forwarddelete"},
        {"spacebar", "space"},     {"arrow_left", "left"},
        {"arrow_right", "right"},  {"arrow_up", "up"},
        {"arrow_down", "down"},    {"page_up", "pageup"},
        {"page_down", "pagedown"}, {"caps_lock", "capslock"},
    };
    EXPECT_EQ(TypeServiceSpecialKeyMapping::aliases(), expected);
    for (const auto& [alias, name] : TypeServiceSpecialKeyMapping::aliases()) {
        EXPECT_EQ(TypeServiceSpecialKeyMapping::keyCodes().count(name), 1U) << alias;
        EXPECT_EQ(TypeServiceSpecialKeyMapping::aliases().count(name), 0U) << alias;
    }
}

TEST(TypeServiceSpecialKeyMapping, NormalizedNameTrimsLowerCasesAndResolvesOneAlias) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {" \tPage_UP \n", "pageup"},
        {"ESC", "escape"},
        {"Return", "return"},
        {"f13", "f13"},
        {"enter", "enter"},
        {"Forward_Delete", "forwarddelete"},
    };
    for (const auto& [raw, normalized] : cases)
        EXPECT_EQ(TypeServiceSpecialKeyMapping::normalizedName(raw), normalized) << raw;
    // The chord vocabulary's "enter" alias of return is not this table's: enter is the keypad key.
    EXPECT_EQ(TypeServiceSpecialKeyMapping::keyCodes().count("f13"), 0U);
    for (const char* absent : {"a", "1", "cmd", "shift", "arrow_left"})
        EXPECT_EQ(TypeServiceSpecialKeyMapping::keyCodes().count(absent), 0U) << absent;
}

TEST(TypeServiceSpecialKeyMapping, EverySpecialKeyReachesItsCodeThroughItsWireName) {
    for (const SpecialKey key : platform::allCases<SpecialKey>())
        EXPECT_NO_FATAL_FAILURE(TypeServiceSpecialKeyMapping::keyCode(key));
    EXPECT_EQ(TypeServiceSpecialKeyMapping::keyCode(SpecialKey::forwardDelete), 117);
    EXPECT_EQ(TypeServiceSpecialKeyMapping::keyCode(SpecialKey::capsLock), 57);
    EXPECT_EQ(TypeServiceSpecialKeyMapping::keyCode(SpecialKey::enter), 76);
    EXPECT_EQ(TypeServiceSpecialKeyMapping::keyCode(SpecialKey::leftArrow), 123);
}

TEST(TypingCadenceLogDescription, SpellsTheNumberInPlainDecimal) {
    EXPECT_EQ(logDescription(TypingCadence::human(60)), "human(60 WPM)");
    EXPECT_EQ(logDescription(TypingCadence::fixed(0)), "fixed(0ms)");
    EXPECT_EQ(logDescription(TypingCadence::fixed(-25)), "fixed(-25ms)");
    EXPECT_EQ(logDescription(TypingCadence::fixed(std::numeric_limits<std::int64_t>::max())),
              "fixed(9223372036854775807ms)");
}

// Replays scripted uniform draws; an exhausted script is a test fault.
class ScriptedCadenceRandom final : public TypingCadenceRandomSource {
public:
    explicit ScriptedCadenceRandom(std::deque<double> draws) : draws_(std::move(draws)) {}
    double nextUniform() override {
        EXPECT_FALSE(draws_.empty());
        if (draws_.empty())
            return 0.5;
        const double draw = draws_.front();
        draws_.pop_front();
        ++drawCount;
        return draw;
    }
    std::int64_t drawCount = 0;

private:
    std::deque<double> draws_;
};

TEST(HumanTypingContext, BaseDelayRaisesSlowRatesAndStaysFiniteAtTheIntegerMaximum) {
    EXPECT_DOUBLE_EQ(HumanTypingContext::baseDelayFor(0), 0.3);
    EXPECT_DOUBLE_EQ(HumanTypingContext::baseDelayFor(10), 0.3);
    EXPECT_DOUBLE_EQ(HumanTypingContext::baseDelayFor(-7), 0.3);
    EXPECT_DOUBLE_EQ(HumanTypingContext::baseDelayFor(40), 0.3);
    EXPECT_DOUBLE_EQ(HumanTypingContext::baseDelayFor(120), 0.1);
    const double fastest = HumanTypingContext::baseDelayFor(std::numeric_limits<std::int64_t>::max());
    EXPECT_TRUE(std::isfinite(fastest));
    EXPECT_GT(fastest, 0.0);
}

TEST(HumanTypingContext, MedianDrawGivesTheLogNormalMedianShapedByTheCharacter) {
    // u2 = 0.25 makes the normal sample 0, so the raw delay is base × e^-0.06125.
    const double base = 0.3;
    const double median = std::exp(std::log(base) - 0.06125);
    auto random = std::make_shared<ScriptedCadenceRandom>(std::deque<double>{
        0.5, 0.25, // "a": first letter
        0.5, 0.25, // "b": letter after letter
        0.5, 0.25, // " ": blank ends the word
        0.5, 0.25, // ".": punctuation
        0.5, 0.25, // a special key
    });
    HumanTypingContext context = HumanTypingContext::make(10, random);
    EXPECT_DOUBLE_EQ(context.nextDelay(std::string("a")), median);
    EXPECT_DOUBLE_EQ(context.nextDelay(std::string("b")), median * 0.85);
    EXPECT_DOUBLE_EQ(context.nextDelay(std::string(" ")), median * 1.35);
    EXPECT_EQ(context.wordsSincePause, 1);
    EXPECT_EQ(context.charactersInCurrentWord, 0);
    EXPECT_DOUBLE_EQ(context.nextDelay(std::string(".")), median * 1.35);
    EXPECT_EQ(context.wordsSincePause, 1);
    EXPECT_DOUBLE_EQ(context.nextDelay(std::nullopt), median);
    EXPECT_FALSE(context.previousCharacter.has_value());
    EXPECT_EQ(random->drawCount, 10);
}

TEST(HumanTypingContext, ExtremeDrawsAreClampedToTheBaseDelayBand) {
    const double base = HumanTypingContext::baseDelayFor(10);
    // The smallest positive first draw gives the largest sample with cos near 1 and the smallest
    // one with cos(pi).
    const double tiny = std::numeric_limits<double>::denorm_min();
    auto random = std::make_shared<ScriptedCadenceRandom>(
        std::deque<double>{tiny, 0.999999, tiny, 0.5, tiny, 0.999999});
    HumanTypingContext context = HumanTypingContext::make(10, random);
    EXPECT_DOUBLE_EQ(context.nextDelay(std::string(" ")), 3.5 * base);
    EXPECT_DOUBLE_EQ(context.nextDelay(std::string("x")), 0.25 * base);
    EXPECT_DOUBLE_EQ(context.nextDelay(std::nullopt), 3.5 * base);
}

TEST(HumanTypingContext, PauseFollowsOnlyTheTwelfthWordAndDelaysStayInBounds) {
    // The system generator: bounds, not values.
    HumanTypingContext context =
        HumanTypingContext::make(60, std::make_shared<SystemTypingCadenceRandomSource>());
    const double base = context.baseDelay;
    std::vector<double> wordEndDelays;
    for (int word = 0; word < 24; ++word) {
        for (const char* character : {"h", "i"}) {
            const double delay = context.nextDelay(std::string(character));
            EXPECT_GE(delay, 0.25 * base);
            EXPECT_LE(delay, 3.5 * base);
        }
        wordEndDelays.push_back(context.nextDelay(std::string(" ")));
    }
    for (std::size_t index = 0; index < wordEndDelays.size(); ++index) {
        const double delay = wordEndDelays[index];
        if (index == 11 || index == 23) {
            EXPECT_GE(delay, 0.25 * base + 0.3) << index;
            EXPECT_LE(delay, 3.5 * base + 0.5) << index;
        } else {
            EXPECT_GE(delay, 0.25 * base) << index;
            EXPECT_LE(delay, 3.5 * base) << index;
        }
    }
    EXPECT_EQ(context.wordsSincePause, 0);
}

TEST(HumanTypingContext, TheScriptedPauseAddsThreeToFiveTenthsOfASecond) {
    std::deque<double> draws;
    for (int unit = 0; unit < 2 * 12; ++unit) {
        draws.push_back(0.5);
        draws.push_back(0.25);
    }
    draws.push_back(0.5); // the pause draw
    auto random = std::make_shared<ScriptedCadenceRandom>(std::move(draws));
    HumanTypingContext context = HumanTypingContext::make(40, random);
    const double median = std::exp(std::log(0.3) - 0.06125);
    double last = 0;
    for (int word = 0; word < 12; ++word) {
        context.nextDelay(std::string("w"));
        last = context.nextDelay(std::string(","));
    }
    EXPECT_DOUBLE_EQ(last, median * 1.35 + 0.3 + 0.2 * 0.5);
}

} // namespace
} // namespace tovik::automation

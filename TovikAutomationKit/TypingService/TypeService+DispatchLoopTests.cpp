#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "TovikAutomationKit/TypingService/TypeServiceTesting.hpp"

namespace tovik::automation {
namespace {

using Delivery = DesktopActionOutcome::Delivery;

// Draws that put the human model at its median: u2 = 1/4 makes the normal sample cos(π/2) ≈ 0.
class MedianCadenceRandomSource final : public TypingCadenceRandomSource {
public:
    double nextUniform() override { return 0.25; }
};

// One process target whose characters, keys and clear taps, and every pause between them, land
// in one journal, in order.
struct CadenceJournal {
    std::vector<std::string> entries;
    std::vector<double> pauses; // seconds

    std::shared_ptr<TypeService> service() {
        testing::TypeServiceParts parts;
        parts.randomSource = std::make_shared<MedianCadenceRandomSource>();
        parts.focusedElementSecurityProbe = [](std::optional<std::int32_t>) { return false; };
        // The run's units go to the lane of this generation of the scripted process.
        parts.processStartIdentityProvider = [](std::int32_t) { return std::optional<std::uint64_t>(7); };
        parts.targetedCharacterTyper = [this](const std::string& character, std::int32_t, Delivery delivery) {
            entries.push_back(character);
            return TypeActionDispatchSummary{1, 1, delivery, std::nullopt};
        };
        parts.targetedSpecialKeyTyper = [this](SpecialKey key, std::int32_t, Delivery delivery) {
            entries.push_back("{" + std::string(platform::rawValue(key)) + "}");
            return TypeActionDispatchSummary{1, 1, delivery, std::nullopt};
        };
        parts.targetedKeyTapper = [this](std::uint16_t code, platform::cg::EventFlags, std::int32_t) {
            entries.push_back("tap " + platform::text::describe(static_cast<std::int64_t>(code)));
        };
        parts.pause = [this](std::chrono::nanoseconds duration) {
            const double seconds = std::chrono::duration<double>(duration).count();
            pauses.push_back(seconds);
            entries.push_back("pause " + platform::text::describe(std::llround(seconds * 1000)) + "ms");
        };
        return parts.make();
    }

    TypeService::TypeActionPayloadSummary run(const TypeService& typing, const std::vector<TypeAction>& actions,
                                              const TypingCadence& cadence) {
        return platform::MainActor::run([&] {
            return typing.performTypeActions(actions, cadence,
                                             UIAutomationTarget::process(UIAutomationTarget::Process(4242, std::nullopt)),
                                             UIInputStrategy::synthOnly, nullptr, nullptr, nullptr);
        });
    }
};

TEST(TypeActionCadence, AFixedDelayFollowsEveryCharacterKeyAndClearAndANegativeOneNone) {
    const std::vector<TypeAction> actions{TypeAction::text("ab"), TypeAction::key(SpecialKey::tab),
                                          TypeAction::clear()};
    struct Row {
        std::int64_t milliseconds;
        std::vector<std::string> journal;
    };
    // A clear pauses 50 ms after each of its two taps (select all, Delete) whatever the cadence.
    const Row rows[] = {
        {30,
         {"a", "pause 30ms", "b", "pause 30ms", "{tab}", "pause 30ms", "tap 0", "pause 50ms", "tap 51",
          "pause 50ms", "pause 30ms"}},
        {-5, {"a", "b", "{tab}", "tap 0", "pause 50ms", "tap 51", "pause 50ms"}},
        {0, {"a", "b", "{tab}", "tap 0", "pause 50ms", "tap 51", "pause 50ms"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.milliseconds);
        CadenceJournal journal;
        const auto typing = journal.service();
        const auto typed = journal.run(*typing, actions, TypingCadence::fixed(row.milliseconds));
        EXPECT_EQ(journal.entries, row.journal);
        EXPECT_EQ(typed.result, (TypeResult{2, 5, 3}));
        EXPECT_EQ(typed.dispatchedUnitCount, 5);
    }
}

// At 120 words per minute the base delay is 0.1 s and the median draw gives base·e^(−σ²/2); a
// letter after a letter is 15 % quicker. One model serves the whole run (across text actions) and
// no other run, and a special key forgets the letter before it.
TEST(TypeActionCadence, AHumanCadenceKeepsOneModelPerRunAndASpecialKeyForgetsThePreviousLetter) {
    const double median = 0.1 * std::exp(-0.06125);
    const std::vector<TypeAction> actions{TypeAction::text("ab"), TypeAction::key(SpecialKey::tab),
                                          TypeAction::text("c"), TypeAction::text("d")};
    const std::vector<double> perRun{median, 0.85 * median, median, median, 0.85 * median};
    CadenceJournal journal;
    const auto typing = journal.service();
    for (int run = 0; run < 2; ++run)
        (void)journal.run(*typing, actions, TypingCadence::human(120));
    std::vector<double> expected = perRun;
    expected.insert(expected.end(), perRun.begin(), perRun.end());
    ASSERT_EQ(journal.pauses.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(journal.pauses[i], expected[i], 1e-9) << "pause " << i;
}

} // namespace
} // namespace tovik::automation

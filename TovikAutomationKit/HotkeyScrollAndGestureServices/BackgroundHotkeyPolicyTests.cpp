#include "TovikAutomationKit/HotkeyScrollAndGestureServices/BackgroundHotkeyPolicy.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {
namespace {

using Reason = DesktopActionOutcome::RefusalReason;

// The refusal, or nothing when the chord passes; every refusal sent nothing.
std::optional<DesktopActionFailure> backgroundHotkeyRefusal(const std::string& keys) {
    try {
        BackgroundHotkeyPolicy::validate(keys);
        return std::nullopt;
    } catch (const DesktopActionFailure& failure) {
        EXPECT_EQ(failure.outcome().state(), DesktopActionOutcome::State::refused) << keys;
        EXPECT_TRUE(failure.outcome().dispatchState().is<DesktopActionOutcome::DispatchState::None>()) << keys;
        return failure;
    }
}

// The shortcut is refused before it is sent, naming the client's own request that does the same
// where it has one, never a tool or flag it lacks.
TEST(BackgroundHotkeyPolicy, CommandAloneWithAnUnverifiableKeyIsRefusedNamingTheClientsVerifiedRequest) {
    struct Case {
        std::string keys;
        std::string shortcut;
        std::optional<std::string> hint;
    };
    const std::vector<Case> cases = {
        {"cmd+w", "Cmd+W", "Use `management` with op `close` and the window's target for a verified result."},
        {"q+cmd", "Cmd+Q", "Use `management` with op `quit` and the application's target for a verified result."},
        {"m meta", "Cmd+M", "Use `management` with op `minimize` and the window's target for a verified result."},
        {"Command, H", "Cmd+H", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        const auto refused = backgroundHotkeyRefusal(c.keys);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->message(),
                  "Background " + c.shortcut + " cannot be verified after process-targeted delivery, so it was not sent.");
        EXPECT_EQ(refused->hint(), c.hint);
        EXPECT_EQ(refused->outcome().refusalReason(), Reason::operationUnsupported);
    }
}

TEST(BackgroundHotkeyPolicy, OtherChordsPass) {
    for (const std::string keys :
         {"cmd+shift+w", "ctrl+w", "cmd+t", "w", "cmd+alt+q", "fn+cmd+h", "cmd+a", "cmd+v"})
        EXPECT_EQ(backgroundHotkeyRefusal(keys), std::nullopt) << keys;
    EXPECT_EQ(BackgroundHotkeyPolicy::semanticAlternative("t"), std::nullopt);
    EXPECT_EQ(BackgroundHotkeyPolicy::semanticAlternative("W"), std::nullopt); // parser names are lower case
}

// A chord that cannot be read sends nothing: the parser's own words, as a refusal.
TEST(BackgroundHotkeyPolicy, AChordThatCannotBeReadIsRefusedInTheParsersWords) {
    const auto empty = backgroundHotkeyRefusal("");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->message(), "Invalid input: Hotkey string is empty");
    EXPECT_EQ(empty->outcome().refusalReason(), Reason::invalidRequest);
    const auto twoKeys = backgroundHotkeyRefusal("cmd+q+w");
    ASSERT_TRUE(twoKeys);
    EXPECT_EQ(twoKeys->message().find("Background"), std::string::npos) << twoKeys->message();
}

} // namespace
} // namespace tovik::automation

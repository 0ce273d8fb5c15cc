/*
 * Checks which chords the policy refuses, the full wording of the refusal, and that parser errors
 * reach the caller unchanged. Each test goes through one helper that turns a thrown error into its
 * message, so a passing chord compares equal to nullopt.
 */
#include "TovikAutomationKit/ClickServiceAndBackgroundInput/BackgroundHotkeyPolicy.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

// The refusal's message, or nothing when the chord passes.
std::optional<std::string> backgroundHotkeyRefusal(const std::string& keys) {
    try {
        BackgroundHotkeyPolicy::validate(keys);
        return std::nullopt;
    } catch (const TovikError& error) {
        // A wrong error kind is recorded without stopping, so the message is still returned for
        // the caller to compare.
        EXPECT_TRUE(error.is<TovikError::InvalidInput>()) << keys;
        return error.localizedDescription();
    }
}

TEST(BackgroundHotkeyPolicy, CommandAloneWithAnUnverifiableKeyNamesTheVerifiedCommand) {
    EXPECT_EQ(
        backgroundHotkeyRefusal("cmd+q"),
        "Invalid input: Background Cmd+Q cannot be verified after process-targeted delivery. Use `tovik app "
        "quit "
        "--app <app>` for verified background behavior, or add `--foreground` to send Cmd+Q explicitly.");
    struct Case {
        std::string keys;
        std::string alternative;
        std::string shortcut;
    };
    // The rows vary separator, order, letter case and modifier name: "m meta" puts the key first,
    // uses a space, and must still read as Cmd+M.
    const std::vector<Case> cases = {
        {"cmd+w", "tovik window close --app <app>", "Cmd+W"},
        {"Command, H", "tovik app hide --app <app>", "Cmd+H"},
        {"m meta", "tovik window minimize --app <app>", "Cmd+M"},
        {"q+cmd", "tovik app quit --app <app>", "Cmd+Q"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(backgroundHotkeyRefusal(c.keys),
                  "Invalid input: Background " + c.shortcut +
                      " cannot be verified after process-targeted delivery. Use `" + c.alternative +
                      "` for verified background behavior, or add `--foreground` to send " + c.shortcut +
                      " explicitly.")
            << c.keys;
    }
}

TEST(BackgroundHotkeyPolicy, OtherChordsPass) {
    // "cmd+t" has the right modifier but no alternative, while "fn+cmd+h" has a listed key but one
    // modifier too many.
    for (const std::string keys :
         {"cmd+shift+w", "ctrl+w", "cmd+t", "w", "cmd+alt+q", "fn+cmd+h", "cmd+a", "cmd+v"})
        EXPECT_EQ(backgroundHotkeyRefusal(keys), std::nullopt) << keys;
    EXPECT_EQ(BackgroundHotkeyPolicy::semanticAlternative("t"), std::nullopt);
    EXPECT_EQ(BackgroundHotkeyPolicy::semanticAlternative("W"), std::nullopt); // parser names are lower case
}

TEST(BackgroundHotkeyPolicy, TheParsersErrorsPassThrough) {
    EXPECT_EQ(backgroundHotkeyRefusal(""), "Invalid input: Hotkey string is empty");
    const auto twoKeys = backgroundHotkeyRefusal("cmd+q+w");
    ASSERT_TRUE(twoKeys.has_value());
    // Each refusal the policy writes contains "Background", so its absence shows that the parser
    // rejected the two primary keys first.
    EXPECT_EQ(twoKeys->find("Background"), std::string::npos) << *twoKeys;
}

} // namespace
} // namespace tovik::automation

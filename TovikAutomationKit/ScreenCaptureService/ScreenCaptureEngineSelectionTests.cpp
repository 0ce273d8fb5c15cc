/*
 * Checks how a capture's engine list comes about, from the environment through the base order to
 * the list one capture tries. The resolver is driven with plain maps, and the runner with fixed
 * base orders, a preference and a task-scoped flag. The last test runs two tasks at once to show
 * that the scoped values follow child tasks without leaking sideways. No engine is invoked; the
 * tests compare the lists themselves.
 */
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Enum.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureAPIResolver.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureEngineContext.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureExecutionContext.hpp"
#include "TovikAutomationKit/ScreenCaptureService/ScreenCaptureFallbackRunner.hpp"

namespace tovik::automation {
namespace {

using API = ScreenCaptureAPI;
using APIs = std::vector<API>;
using Environment = std::map<std::string, std::string>;

const APIs kLegacyFirst{API::legacy, API::modern};
const APIs kModernFirst{API::modern, API::legacy};
const APIs kModernOnly{API::modern};
const APIs kLegacyOnly{API::legacy};

// Raw values match by exact case, unlike the resolver's words, and "auto" is a preference and not
// an engine. The display names matter beyond logs, because the runner writes them into capture
// results and fallback reasons.
TEST(ScreenCaptureAPITest, RawValuesAreExactAndDisplayNamesNameTheEngines) {
    EXPECT_EQ(platform::fromRawValue<API>("modern"), API::modern);
    EXPECT_EQ(platform::fromRawValue<API>("legacy"), API::legacy);
    EXPECT_EQ(platform::fromRawValue<API>("Modern"), std::nullopt);
    EXPECT_EQ(platform::fromRawValue<API>("auto"), std::nullopt);
    EXPECT_EQ(platform::allCases<API>(), (std::array{API::modern, API::legacy}));
    EXPECT_EQ(displayName(API::modern), "ScreenCaptureKit");
    EXPECT_EQ(displayName(API::legacy), "CGWindowList");
}

TEST(ScreenCaptureAPIResolverTest, TheEnvironmentChoosesTheBaseOrder) {
    struct Case {
        Environment environment;
        APIs expected;
    };
    // The rows go from the default through each variable alone to combinations. " modern" keeps
    // its space, matches no word and gives the default order. "legacy" with the disable switch at
    // "yEs" is first reduced to nothing and then becomes modern only, while "on" is not a word of
    // that switch and changes nothing.
    const std::vector<Case> cases = {
        {{}, kLegacyFirst},
        {{{"TOVIK_CAPTURE_ENGINE", ""}, {"TOVIK_USE_MODERN_CAPTURE", "true"}}, kLegacyFirst},
        {{{"TOVIK_CAPTURE_ENGINE", "auto"}}, kLegacyFirst},
        {{{"TOVIK_CAPTURE_ENGINE", "Screen-Capture-KIT"}}, kModernOnly},
        {{{"TOVIK_CAPTURE_ENGINE", " modern"}}, kLegacyFirst},
        {{{"TOVIK_CAPTURE_ENGINE", "sck"}}, kModernOnly},
        {{{"TOVIK_CAPTURE_ENGINE", "modern-only"}}, kModernOnly},
        {{{"TOVIK_CAPTURE_ENGINE", "CG"}}, kLegacyOnly},
        {{{"TOVIK_CAPTURE_ENGINE", "no"}}, kLegacyOnly},
        {{{"TOVIK_CAPTURE_ENGINE", "true"}}, kModernFirst},
        {{{"TOVIK_CAPTURE_ENGINE", "YES"}, {"TOVIK_USE_MODERN_CAPTURE", "0"}}, kModernFirst},
        {{{"TOVIK_USE_MODERN_CAPTURE", "sckit"}}, kModernOnly},
        {{{"TOVIK_USE_MODERN_CAPTURE", "1"}}, kModernFirst},
        {{{"TOVIK_USE_MODERN_CAPTURE", "false"}}, kLegacyOnly},
        {{{"TOVIK_USE_MODERN_CAPTURE", "perhaps"}}, kLegacyFirst},
        {{{"TOVIK_CAPTURE_ENGINE", "legacy"}, {"TOVIK_DISABLE_CGWINDOWLIST", "yEs"}}, kModernOnly},
        {{{"TOVIK_CAPTURE_ENGINE", "legacy"}, {"TOVIK_DISABLE_CGWINDOWLIST", "on"}}, kLegacyOnly},
        {{{"TOVIK_CAPTURE_ENGINE", "legacy"}, {"TOVIK_DISABLE_CGWINDOWLIST", " 1"}}, kLegacyOnly},
        {{{"TOVIK_DISABLE_CGWINDOWLIST", "1"}}, kModernOnly},
        {{{"TOVIK_CAPTURE_ENGINE", "1"}, {"TOVIK_DISABLE_CGWINDOWLIST", "TRUE"}}, kModernOnly},
        {{{"TOVIK_CAPTURE_ENGINE", "sc"}, {"TOVIK_DISABLE_CGWINDOWLIST", "true"}}, kModernOnly},
        // Names are case-sensitive.
        {{{"tovik_capture_engine", "modern"}}, kLegacyFirst},
    };
    for (const Case& c : cases) {
        // Spells out the variables for the failure message, so a failing row can be found in the
        // table.
        std::string text;
        for (const auto& [name, value] : c.environment) text += name + "=" + value + " ";
        EXPECT_EQ(ScreenCaptureAPIResolver::resolve(c.environment), c.expected) << text;
    }
}

TEST(ScreenCaptureFallbackRunnerTest, EachCaptureTriesThePreferredEnginesAndTheFlagOnlyReordersAutomaticOnes) {
    struct Case {
        APIs base;
        CaptureEnginePreference preference;
        APIs withoutFlag;
        APIs withFlag;
    };
    using Preference = CaptureEnginePreference;
    // An explicit preference replaces the base order even when the base lacks that engine: a
    // modern-only base with a legacy preference gives legacy only. Under the automatic preference
    // the flag can reorder but not add, so a legacy-only base stays legacy only.
    const std::vector<Case> cases = {
        {kLegacyFirst, Preference::auto_, kLegacyFirst, kModernFirst},
        {kModernFirst, Preference::auto_, kModernFirst, kModernFirst},
        {kModernOnly, Preference::auto_, kModernOnly, kModernOnly},
        {kLegacyOnly, Preference::auto_, kLegacyOnly, kLegacyOnly},
        {kModernOnly, Preference::legacy, kLegacyOnly, kLegacyOnly},
        {kLegacyOnly, Preference::modern, kModernOnly, kModernOnly},
        {kLegacyFirst, Preference::modern, kModernOnly, kModernOnly},
    };
    const auto& flag = ScreenCaptureExecutionContext::prefersModernFirstAutomaticCapture();
    for (const Case& c : cases) {
        const ScreenCaptureFallbackRunner runner(c.base);
        EXPECT_EQ(runner.apis(c.preference), c.withoutFlag) << platform::rawValue(c.preference);
        // The flag is bound just for this call, so the next row's first check sees the default
        // again.
        EXPECT_EQ(flag.withValue(true, [&] { return runner.apis(c.preference); }), c.withFlag)
            << platform::rawValue(c.preference);
        // The overload without a preference reports the base order, untouched by the preference
        // asked for before.
        EXPECT_EQ(runner.apis(), c.base);
    }
}

// Two tasks hold different bindings of the same two task-locals at the same time. Each must see
// its own pair from a child task, and the test's own task must still see the defaults at the end.
TEST(ScreenCaptureFallbackRunnerTest, TaskScopedChoicesReachChildTasksAndNeverOtherTasks) {
    const auto& flag = ScreenCaptureExecutionContext::prefersModernFirstAutomaticCapture();
    const auto& preference = ScreenCaptureEngineContext::captureEnginePreference();
    // Legacy first, so that the flag has a visible effect: the automatic reader must get the
    // reversed order.
    const ScreenCaptureFallbackRunner runner(kLegacyFirst);
    // Both tasks are inside their bindings at the same time before either reads.
    platform::Latch bothBound(2);
    const auto reader = [&](bool prefersModern, CaptureEnginePreference engine) {
        // The two parameters are captured by copy because the reader returns once the task is
        // started, and references to them would dangle. The rest is captured by reference and
        // lives until the end of the test.
        return platform::Task<std::pair<APIs, CaptureEnginePreference>>::start([&, prefersModern, engine] {
            return flag.withValue(prefersModern, [&] {
                return preference.withValue(engine, [&] {
                    bothBound.countDown();
                    // Neither task passes until both have counted down, so a binding that leaked
                    // between tasks would be in place when the values are read.
                    bothBound.wait();
                    // What a child task started inside the bindings sees.
                    return platform::Task<std::pair<APIs, CaptureEnginePreference>>::start([&] {
                               return std::pair{runner.apis(preference.get()), preference.get()};
                           }).value();
                });
            });
        });
    };
    // Both tasks are started before either value is awaited. Waiting for the first before starting
    // the second would hang, since the latch needs both.
    const auto modernFirst = reader(true, CaptureEnginePreference::auto_);
    const auto legacyOnly = reader(false, CaptureEnginePreference::legacy);
    EXPECT_EQ(modernFirst.value(), std::pair(kModernFirst, CaptureEnginePreference::auto_));
    EXPECT_EQ(legacyOnly.value(), std::pair(kLegacyOnly, CaptureEnginePreference::legacy));
    // The bindings were made in other tasks, so the defaults, false and automatic, are still what
    // this one reads.
    EXPECT_FALSE(flag.get());
    EXPECT_EQ(preference.get(), CaptureEnginePreference::auto_);
}

} // namespace
} // namespace tovik::automation

/*
 * Runs the provider against a simulated desktop whose process table and window list are wrapped,
 * so that reads can be counted and answers changed partway through a call. `SetUp` installs the
 * wrappers before anything is read through the resolver. The timing rests on the order inside
 * `metadata`: window, generation, generation, window. A script that acts on the second generation
 * read therefore changes what the second window read sees. Counters run on for the whole test, so
 * each check works from a baseline taken just before.
 */
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/SystemExactWindowMetadataProvider.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CGWindowListBackend.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/ForwardingProcessBackend.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"

namespace tovik::automation {
namespace {

using platform::Value;
using StartObservation = platform::process::StartIdentityObservation;

// The simulated process table, with the start-identity reads counted and, when a script is set,
// answered by it (it sees the read's number from 1 and what the table said).
class ScriptedStartIdentities final : public platform::testing::ForwardingProcessBackend {
public:
    using Script = std::function<StartObservation(std::int64_t read, const StartObservation& answer)>;

    using ForwardingProcessBackend::ForwardingProcessBackend;

    // An empty script brings back the table's own answers. The read counter is not reset, so a
    // script that waits for a certain read must add the count at the time it is set.
    void script(Script script) {
        std::lock_guard guard(lock_);
        script_ = std::move(script);
    }
    std::int64_t reads() const {
        std::lock_guard guard(lock_);
        return reads_;
    }

    // The script is copied under the lock and called after the lock is released. It can then call
    // back into this object, for example `reads`, without deadlocking on the non-recursive mutex.
    StartObservation startIdentityObservation(std::int32_t pid) override {
        const StartObservation answer = inner().startIdentityObservation(pid);
        Script script;
        std::int64_t read = 0;
        {
            std::lock_guard guard(lock_);
            read = ++reads_;
            script = script_;
        }
        // The table is asked even when a script is set, so a script can pass the real answer
        // through.
        return script ? script(read, answer) : answer;
    }
    // Goes through the observation above, so both ways of asking are counted and scripted alike.
    std::optional<std::uint64_t> startIdentity(std::int32_t pid) override {
        const StartObservation observation = startIdentityObservation(pid);
        if (const auto* identity = observation.as<StartObservation::Identity>())
            return identity->value;
        return std::nullopt;
    }

private:
    mutable std::mutex lock_;
    Script script_;
    std::int64_t reads_ = 0;
};

// The simulated window list, with its reads counted and each row passed through `rewrite` while
// one is set (a row it answers nothing for is left out).
class RewrittenWindowList final : public platform::cg::WindowListBackend {
public:
    using Rewrite = std::function<std::optional<Value>(const Value& row)>;

    explicit RewrittenWindowList(std::shared_ptr<platform::cg::WindowListBackend> inner)
        : inner_(std::move(inner)) {}

    // Passing nullptr removes the rewrite, and later reads get the list as it is.
    void rewrite(Rewrite rewrite) {
        std::lock_guard guard(lock_);
        rewrite_ = std::move(rewrite);
    }
    std::int64_t reads() const {
        std::lock_guard guard(lock_);
        return reads_;
    }

    // One call counts as one read, however many rows the list has. As with the process table, the
    // rewrite runs outside the lock.
    std::optional<Value> copyWindowInfo(std::uint32_t options, std::uint32_t relativeToWindow) override {
        Rewrite rewrite;
        {
            std::lock_guard guard(lock_);
            ++reads_;
            rewrite = rewrite_;
        }
        std::optional<Value> list = inner_->copyWindowInfo(options, relativeToWindow);
        // A missing list, or a value that is not an array, is passed on unchanged instead of
        // becoming an empty list.
        if (!rewrite || !list || !list->arrayValue())
            return list;
        Value::Array rows;
        for (const Value& row : *list->arrayValue())
            if (std::optional<Value> kept = rewrite(row))
                rows.push_back(std::move(*kept));
        return Value::array(std::move(rows));
    }
    // Levels are neither counted nor rewritten.
    std::optional<std::int32_t> windowLevelForKey(std::int32_t key) override {
        return inner_->windowLevelForKey(key);
    }

private:
    std::shared_ptr<platform::cg::WindowListBackend> inner_;
    mutable std::mutex lock_;
    Rewrite rewrite_;
    std::int64_t reads_ = 0;
};

// The row with one entry replaced.
Value replacing(const Value& row, std::string_view key, Value value) {
    // The row must be a dictionary, as the result is dereferenced unchecked. A key the row does
    // not hold is not added, so a misspelt key would return the row unchanged.
    Value::Dictionary entries = *row.dictionaryValue();
    for (auto& [entryKey, entryValue] : entries)
        if (entryKey == Value::string(std::string(key)))
            entryValue = value;
    return Value::dictionary(std::move(entries));
}

// Uses the four keys under which the window list stores a rectangle, with real numbers so that
// half points survive.
Value boundsValue(platform::Rect rect) {
    return Value::dictionary({{Value::string("X"), Value::real(rect.origin.x)},
                              {Value::string("Y"), Value::real(rect.origin.y)},
                              {Value::string("Width"), Value::real(rect.size.width)},
                              {Value::string("Height"), Value::real(rect.size.height)}});
}

// Rewrites use this to leave the rows of other windows untouched.
bool isRowOf(const Value& row, std::uint32_t window) {
    return SystemIdentityResolver::windowNumber(row) == window;
}

// The TextEditor scene behind a process table and a window list that a test can script between
// the provider's reads.
class SystemExactWindowMetadataProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The scene is applied first, because the window lookup needs the process id it returns.
        pid =
            platform::sim::Scene::load(platform::testing::sceneFile("TextEditor.json")).apply(desktop).at(0);
        untitled = *desktop.windowID(pid, "document");
        platform::Backends installed = desktop.backends();
        // The wrappers enclose the desktop's own backends and then take their places in the same
        // set, so whatever is not scripted still comes from the scene.
        processes = std::make_shared<ScriptedStartIdentities>(installed.process);
        windowList = std::make_shared<RewrittenWindowList>(installed.windowList);
        installed.process = processes;
        installed.windowList = windowList;
        backends.emplace(installed);
        // Read after the wrappers are installed and while no script is set, so this is the
        // generation the scene gave the process.
        generation = *SystemIdentityResolver::processStartIdentity(pid);
    }

    // Changes the window list as the owner's generation is read the second time: between the
    // provider's two window reads.
    void rewritingBetweenReads(RewrittenWindowList::Rewrite rewrite) {
        // The count is captured when the script is set, so `read - base` is 1 and 2 for the next
        // two generation reads. The answer itself is returned unchanged: the generation check
        // passes, and only the second window read can make the provider give up.
        processes->script(
            [this, rewrite, base = processes->reads()](std::int64_t read, const StartObservation& answer) {
                if (read - base == 2)
                    windowList->rewrite(rewrite);
                return answer;
            });
    }

    platform::sim::Desktop desktop;
    std::shared_ptr<ScriptedStartIdentities> processes;
    std::shared_ptr<RewrittenWindowList> windowList;
    // Optional because it can be filled only once the wrappers exist. Declared after the desktop
    // and the wrappers, so it is destroyed before them.
    std::optional<platform::ScopedBackends> backends;
    std::int32_t pid = 0;
    std::uint32_t untitled = 0;
    std::uint64_t generation = 0;
    // Constructed before `SetUp` installs the backends, which works because the provider keeps
    // nothing and reads afresh on each call.
    const SystemExactWindowMetadataProvider provider;
};

TEST_F(SystemExactWindowMetadataProviderTest, ReadsAWindowPinnedToItsOwnersGeneration) {
    const std::int64_t readsBefore = processes->reads();
    EXPECT_EQ(provider.metadata(untitled),
              (ExactWindowObservationMetadata{pid, generation, "Untitled", platform::Rect(100, 80, 640, 480),
                                              "TextEditor"}));
    // Exactly two generation reads: one to learn the value and one to confirm it.
    EXPECT_EQ(processes->reads() - readsBefore, 2);

    EXPECT_EQ(provider.processStartIdentity(pid), generation);
    const std::vector<SystemWindowIdentity> owned = provider.windows(pid);
    EXPECT_EQ(owned, SystemIdentityResolver::windowIdentities(pid));
    ASSERT_FALSE(owned.empty());
    // The listed window carries the same generation that `metadata` reports, so the two answers
    // can be matched.
    EXPECT_EQ(owned.front().ownerProcessStartIdentity, generation);

    // Without screen recording the window list withholds names: the title is "".
    desktop.setScreenRecordingAllowed(false);
    ASSERT_TRUE(provider.metadata(untitled));
    EXPECT_EQ(provider.metadata(untitled)->title, "");
}

TEST_F(SystemExactWindowMetadataProviderTest, WindowZeroAndProcessIdsBelowOneAreNeverRead) {
    // Both counters are compared, since an empty result alone would not show that the lists were
    // left alone.
    const std::int64_t listReads = windowList->reads();
    const std::int64_t processReads = processes->reads();
    EXPECT_EQ(provider.metadata(0), std::nullopt);
    EXPECT_EQ(provider.processStartIdentity(0), std::nullopt);
    EXPECT_EQ(provider.processStartIdentity(-1), std::nullopt);
    EXPECT_EQ(windowList->reads(), listReads);
    EXPECT_EQ(processes->reads(), processReads);
}

TEST_F(SystemExactWindowMetadataProviderTest, AWindowThatChangesBetweenTheReadsGivesNothing) {
    // The same bounds the scene gives the window, so each rewrite differs from the first read in
    // one respect.
    const platform::Rect frame(100, 80, 640, 480);
    struct Case {
        const char* what;
        RewrittenWindowList::Rewrite rewrite;
    };
    const Case cases[] = {
        {"moved by half a point",
         [&](const Value& row) -> std::optional<Value> {
             // The left edge moves from 100 to 100.5 and the size stays the same. A comparison
             // rounded to whole points could miss this.
             return isRowOf(row, untitled)
                        ? replacing(row, "kCGWindowBounds", boundsValue(frame.offsetBy(0.5, 0)))
                        : row;
         }},
        {"resized by half a point",
         [&](const Value& row) -> std::optional<Value> {
             platform::Rect wider = frame;
             // Here the origin stays and the width grows from 640 to 640.5, so comparing origins
             // alone would not be enough.
             wider.size.width += 0.5;
             return isRowOf(row, untitled) ? replacing(row, "kCGWindowBounds", boundsValue(wider)) : row;
         }},
        {"vanished",
         [&](const Value& row) -> std::optional<Value> {
             // Leaving the row out makes the window missing from the second read.
             if (isRowOf(row, untitled))
                 return std::nullopt;
             return row;
         }},
        {"given to another owner",
         [&](const Value& row) -> std::optional<Value> {
             // The window keeps its id and bounds, so the owner is the only thing that differs.
             return isRowOf(row, untitled) ? replacing(row, "kCGWindowOwnerPID", Value::integer(pid + 1))
                                           : row;
         }},
    };
    for (const Case& c : cases) {
        // Clears the rewrite left by the previous case. Otherwise the first window read would
        // already see a changed row and the case would not test a change between reads.
        windowList->rewrite(nullptr);
        rewritingBetweenReads(c.rewrite);
        EXPECT_EQ(provider.metadata(untitled), std::nullopt) << c.what;
    }
    // The same rewrite before the first read is simply what the window server says.
    processes->script(nullptr);
    // Now both window reads see the same shifted row and agree, so the provider answers with x =
    // 100.5.
    windowList->rewrite(cases[0].rewrite);
    ASSERT_TRUE(provider.metadata(untitled));
    EXPECT_EQ(provider.metadata(untitled)->bounds, frame.offsetBy(0.5, 0));
}

TEST_F(SystemExactWindowMetadataProviderTest, AnOwnerThatEndsOrIsReplacedBetweenTheReadsGivesNothing) {
    struct Case {
        const char* what;
        std::int64_t read;
        StartObservation answer;
    };
    // `read` is the position within one `metadata` call: 1 is the read that learns the generation,
    // 2 the one that confirms it. With `generation + 1` both reads succeed, so only comparing
    // their values reveals the reused process id.
    const Case cases[] = {
        {"exited before the first read", 1, StartObservation::absent()},
        {"unreadable at the first read", 1, StartObservation::permissionDenied()},
        {"pid reused before the second read", 2, StartObservation::identity(generation + 1)},
        {"exited before the second read", 2, StartObservation::absent()},
    };
    for (const Case& c : cases) {
        // The baseline is taken anew for each case, because a case that fails at read 1 uses up
        // one read and the others two.
        processes->script([c, base = processes->reads()](std::int64_t read, const StartObservation& answer) {
            return read - base == c.read ? c.answer : answer;
        });
        EXPECT_EQ(provider.metadata(untitled), std::nullopt) << c.what;
    }
    // This script answers each read the same way, whatever its number, so no baseline is needed.
    processes->script([](std::int64_t, const StartObservation&) { return StartObservation::unavailable(); });
    EXPECT_EQ(provider.processStartIdentity(pid), std::nullopt);
}

// A substitute that knows only exact windows.
class MetadataOnlyProvider final : public ExactWindowMetadataProviding {
public:
    // The other two methods are left to the interface's defaults, which the test below checks.
    std::optional<ExactWindowObservationMetadata> metadata(std::uint32_t for_) const override {
        return ExactWindowObservationMetadata{7, 70, "w" + std::to_string(for_), {}, std::nullopt};
    }
};

TEST(ExactWindowMetadataProviding, ASubstituteAnsweringOnlyMetadataKnowsNoWindowsOrGenerations) {
    const MetadataOnlyProvider provider;
    // Called through the interface, as a user of the contract would.
    const ExactWindowMetadataProviding& contract = provider;
    EXPECT_EQ(contract.metadata(3)->title, "w3");
    // Process 7 is the owner that `metadata` reports, with generation 70, yet neither default
    // derives anything from that answer.
    EXPECT_TRUE(contract.windows(7).empty());
    EXPECT_EQ(contract.processStartIdentity(7), std::nullopt);
}

} // namespace
} // namespace tovik::automation

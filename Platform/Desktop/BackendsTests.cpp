/*
 * Checks how sets of backends are installed, nested, pinned and refused when empty. The tests tell
 * sets apart by a process backend that answers with a number given at construction, so a read of 1
 * or 2 shows which set served it. The process-wide set is shared by the whole test binary, which
 * is why the tests change it through scoped objects and two of them compare it with the set found
 * at the start.
 */
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"

namespace platform {
namespace {

class FixedProcessBackend final : public process::Backend {
public:
    explicit FixedProcessBackend(std::uint64_t start) : start_(start) {}
    // Ignores the pid, so the 5 passed by the tests has no meaning of its own.
    std::optional<std::uint64_t> startIdentity(std::int32_t) override { return start_; }
    std::optional<std::uint64_t> uniqueIdentity(std::int32_t) override { return std::nullopt; }
    bool isAlive(std::int32_t) override { return false; }
    std::optional<std::string> executablePath(std::int32_t) override { return std::nullopt; }

private:
    std::uint64_t start_;
};

TEST(Backends, ScopedInstallsNestAndRestore) {
    const auto before = installedBackends();
    {
        ScopedBackends outer({.process = std::make_shared<FixedProcessBackend>(1)});
        EXPECT_EQ(process::backend()->startIdentity(5), 1U);
        {
            ScopedBackends inner({.process = std::make_shared<FixedProcessBackend>(2)});
            EXPECT_EQ(process::backend()->startIdentity(5), 2U);
        }
        EXPECT_EQ(process::backend()->startIdentity(5), 1U);
    }
    // Compares pointers, so the very same set object has to be back, not merely an equal one.
    EXPECT_EQ(installedBackends(), before);
}

TEST(Backends, AThreadsPinnedSetOutlivesEverySwapOfTheProcessWideOne) {
    // Work handed to another thread while one set is installed goes on reading that set after
    // the set is swapped out, while the thread that swapped it sees the process-wide one.
    const auto before = installedBackends();
    // The optional lets the scope end early and on another thread, which a plain local could not
    // do.
    std::optional<ScopedBackends> test(std::in_place, Backends{.process = std::make_shared<FixedProcessBackend>(1)});
    const auto handedOver = installedBackends();
    std::optional<std::uint64_t> read;
    std::thread lane([&handedOver, &read, &test] {
        const PinnedBackends pinned(handedOver);
        // The pin is already in place, so this swap restores `before` for the process but leaves
        // this thread on the first set.
        test.reset(); // the test ends; its set is swapped out
        read = process::backend()->startIdentity(5);
        {
            const PinnedBackends nested(std::make_shared<const Backends>(
                Backends{.process = std::make_shared<FixedProcessBackend>(2)}));
            EXPECT_EQ(process::backend()->startIdentity(5), 2U);
        }
        EXPECT_EQ(installedBackends(), handedOver);
    });
    // Joining first makes the write to `read` visible here and ends the lane's use of the captured
    // locals.
    lane.join();
    EXPECT_EQ(read, 1U);
    EXPECT_EQ(installedBackends(), before);
}

TEST(BackendsDeathTest, AnEmptyAreaIsRefused) {
    ScopedBackends none({});
    struct Case {
        void (*read)();
        const char* message;
    };
    const Case cases[] = {
        {[] { (void)ax::backend(); }, "no accessibility backend installed"},
        {[] { (void)cg::windowListBackend(); }, "no window-list backend installed"},
        {[] { (void)cg::eventSystem(); }, "no event system installed"},
        {[] { (void)cg::displayServices(); }, "no display services installed"},
        {[] { (void)pasteboard::server(); }, "no pasteboard server installed"},
        {[] { (void)workspace::backend(); }, "no workspace backend installed"},
        {[] { (void)process::backend(); }, "no process backend installed"},
        {[] { (void)system::backend(); }, "no system backend installed"},
        {[] { (void)codesign::backend(); }, "no code-signing backend installed"},
        {[] { (void)cgs::backend(); }, "no Spaces backend installed"},
        {[] { (void)vision::textRecognizer(); }, "no text recognizer installed"},
    };
    // EXPECT_DEATH runs the call in a child process, so the abort leaves this loop running; the
    // message is matched as a regular expression against the child's error output.
    for (const auto& c : cases) EXPECT_DEATH(c.read(), c.message) << c.message;
}

} // namespace
} // namespace platform

/*
 * Drives the process capability registry through its static calls, with real files in temporary
 * directories and real threads. The fixture's tests plant marker files that each break or keep one
 * condition of the sweep, then let register_ sweep them and write the marker of this process,
 * which is read back through a second descriptor. The census tests pass their own inspector, so
 * they can count, hold or fail the workers without looking at real processes. The last tests are
 * tables: one decides from path and signing identifier whether a process may be a host, the other
 * compares a receipt with a program file and signature.
 */
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitProcessCapabilityRegistry.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Concurrency/TaskLocal.hpp"
#include "Platform/Core/Concurrency/ThreadStartFailure.hpp"
#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Linux/CodeSigningBackend.hpp"
#include "Platform/Linux/ProcessBackend.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"

namespace tovik::automation {
namespace {

using Registry = ScreenCaptureKitProcessCapabilityRegistry;
namespace fs = platform::fs;

// A pid no Linux process can have (the kernel's ceiling), so its generation has always ended.
constexpr std::int32_t kEndedPid = 4194304;

// Also used for the plain files of the bundles below. A failed ASSERT here returns from this
// helper only; the calling test is marked failed but goes on.
void writeMarker(const std::string& path, const std::string& text, mode_t mode = 0600) {
    const auto fd = fs::openAt(fs::atCurrentDirectory, path, O_RDWR | O_CREAT | O_TRUNC, mode);
    // The umask can take bits away from the mode given to open, so the exact mode is set
    // afterwards. The 0644 marker of the sweep test depends on this.
    ASSERT_EQ(::fchmod(fd.get(), mode), 0);
    ASSERT_EQ(::pwrite(fd.get(), text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
}

std::string markerText(const std::string& path) {
    const auto fd = fs::openAt(fs::atCurrentDirectory, path, O_RDONLY);
    std::string text(4200, '\0');
    // At most 4200 bytes are read. The string is then cut to what arrived, so it carries no zero
    // padding, and a failed read gives an empty string like an empty file does.
    const ssize_t count = ::pread(fd.get(), text.data(), text.size(), 0);
    text.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    return text;
}

struct CapabilityRegistryTest : ::testing::Test {
    CapabilityRegistryTest() {
        backends.emplace(platform::Backends{
            .process = std::make_shared<platform::linux_::ProcessBackend>(),
            .codeSigning = std::make_shared<platform::linux_::CodeSigningBackend>(std::vector<platform::Bytes>{}),
        });
        // The sweep refuses a directory with mode 0750, so this one is closed to group and others.
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_EQ(::mkdir(markers.c_str(), 0700), 0);
    }

    // The start identity is 0 if it cannot be read. The hash is the same "c0ffee" as in the
    // signature of the registration test, so identity and signature agree.
    Registry::OwnerIdentity self() const {
        const auto pid = static_cast<std::int32_t>(::getpid());
        return {pid, SystemIdentityResolver::processStartIdentity(pid).value_or(0), std::nullopt, "c0ffee"};
    }
    std::string marker(std::int32_t pid, std::uint64_t start) const {
        return fs::join(markers, Registry::markerName(pid, start));
    }

    // Declared first and so destroyed last: the backends stay installed until the temporary
    // directory is gone. They are put in place in the constructor body, before a test asks for a
    // start identity.
    std::optional<platform::ScopedBackends> backends;
    platform::testing::TempDir directory;
    // The initializer uses directory, so this member has to stay below it.
    std::string markers = directory.path("app.tovik.sckit-aware");
};

TEST_F(CapabilityRegistryTest, RegistrationSweepsOnlyUnlockedMarkersOfEndedGenerations) {
    // The one marker meant to go: well-formed name, ended process, mode 0600, a single link and no
    // lock. Each marker below differs from it in one respect, so one that vanishes points to the
    // condition that was not checked.
    const std::string stale = marker(kEndedPid, 5);
    writeMarker(stale, "{}");
    const std::string held = marker(kEndedPid, 6);
    writeMarker(held, "{}");
    // The holder stays open until the end of the test, because closing it would give up the lock.
    // It belongs to this same process, so the case works only if a lock counts per open descriptor
    // and not per process.
    const auto holder = fs::openAt(fs::atCurrentDirectory, held, O_RDWR);
    ASSERT_TRUE(fs::tryRecordLock(holder.get(), fs::LockMode::exclusive));
    const std::string readable = marker(kEndedPid, 7);
    writeMarker(readable, "{}", 0644);
    const std::string linked = marker(kEndedPid, 8);
    writeMarker(linked, "{}");
    // The second name raises the link count of the marker to 2, which is enough to keep it. That
    // name lies outside the marker directory, so it is not itself a candidate, and the symbolic
    // link below can point at it.
    ASSERT_EQ(::link(linked.c_str(), directory.path("second").c_str()), 0);
    const std::string symbolic = marker(kEndedPid, 9);
    ASSERT_EQ(::symlink(directory.path("second").c_str(), symbolic.c_str()), 0);
    // Process 1 is always running. Its real start identity is needed, since a marker with the
    // right pid but another start would name an ended generation.
    const auto initStart = SystemIdentityResolver::processStartIdentity(1);
    ASSERT_TRUE(initStart.has_value());
    const std::string live = marker(1, *initStart);
    writeMarker(live, "{}");
    std::vector<std::string> misnamed;
    // Not one suffix is exactly a pid, a dot and a start: there is no start, a third part, a pid
    // that is no number, an empty pid, an empty start and a negative start.
    for (const char* rest : {"4194304", "4194304.5.6", "x.5", ".5", "4194304.", "4194304.-5"}) {
        misnamed.push_back(fs::join(markers, std::string("app.tovik.sckit-aware.") + rest));
        writeMarker(misnamed.back(), "{}");
    }

    const auto identity = self();
    const Registry::CodeSignatureIdentity signature{"app.tovik.sck-tests", "TEAM1", "c0ffee"};
    // One call does both steps, sweeping the directory and leaving the locked marker of this
    // process in it.
    Registry::register_(identity, platform::Url::fileURL(markers, true), signature);

    EXPECT_FALSE(fs::itemExists(stale));
    for (const auto& kept : {held, readable, linked, symbolic, live}) EXPECT_TRUE(fs::itemExists(kept)) << kept;
    for (const auto& kept : misnamed) EXPECT_TRUE(fs::itemExists(kept)) << kept;

    // The marker: a locked, private file holding the receipt in the lease's coding.
    const std::string own = marker(identity.processIdentifier, identity.processStartIdentity);
    EXPECT_EQ(fs::statusAt(fs::atCurrentDirectory, own).permissions, 0600u);
    // A descriptor of its own, distinct from the one the registry keeps. That the lock is seen
    // through it shows that the registry still holds the marker open after register_ has returned.
    const auto reader = fs::openAt(fs::atCurrentDirectory, own, O_RDONLY);
    EXPECT_TRUE(fs::recordLockHeldByOther(reader.get(), fs::LockMode::exclusive));
    // The exact text is compared, so key order counts: the keys are in alphabetical order without
    // spaces, and the absent build identity is left out instead of written as null. Both numbers
    // come from the running process.
    EXPECT_EQ(markerText(own), R"({"codeSignatureHash":"c0ffee","formatVersion":1,"processIdentifier":)" +
                                   std::to_string(identity.processIdentifier) + R"(,"processStartIdentity":)" +
                                   std::to_string(identity.processStartIdentity) +
                                   R"(,"signingIdentifier":"app.tovik.sck-tests","teamIdentifier":"TEAM1"})");
    EXPECT_EQ(Registry::readReceipt(reader.get()),
              (Registry::ProcessCapabilityReceipt{1, identity.processIdentifier, identity.processStartIdentity,
                                                  std::nullopt, "c0ffee", "app.tovik.sck-tests", "TEAM1"}));

    // Registered once: registering again only re-checks the held marker, and sweeps nothing.
    const std::string later = marker(kEndedPid, 10);
    // Has the very properties that got the stale marker removed, so its survival can only mean
    // that the second call did not sweep.
    writeMarker(later, "{}");
    Registry::register_(identity, platform::Url::fileURL(markers, true), signature);
    EXPECT_TRUE(fs::itemExists(later));
    // Opening the held marker to others makes the re-check fail, so a repeated registration
    // reports a marker changed behind the registry's back instead of returning quietly.
    ASSERT_EQ(::chmod(own.c_str(), 0644), 0);
    EXPECT_THROW(Registry::register_(identity, platform::Url::fileURL(markers, true), signature), LeaseError);
}

TEST_F(CapabilityRegistryTest, AnUnsafeMarkerDirectoryFailsTheSweepAndTheRegistration) {
    // Group members may now list and enter the directory, which alone is enough for a refusal.
    ASSERT_EQ(::chmod(markers.c_str(), 0750), 0);
    // Caught by hand and not with EXPECT_THROW, because the error has to be this one with this
    // path, not just of the right type.
    try {
        Registry::removeStaleMarkers(markers, std::nullopt);
        ADD_FAILURE() << "a directory others may enter was swept";
    } catch (const LeaseError& error) {
        EXPECT_EQ(error, LeaseError::unsafeDirectory(markers));
    }
    // A directory that does not exist has no markers to sweep, so it is not an error.
    EXPECT_NO_THROW(Registry::removeStaleMarkers(directory.path("absent"), std::nullopt));
}

TEST(ScreenCaptureKitProcessCensusTest, InspectsEachCandidateOnceAtMostTwoAtATime) {
    std::mutex lock;
    // A multiset keeps duplicates, so a pid inspected twice would show up. It is guarded because
    // two workers may insert at the same time.
    std::multiset<std::int32_t> inspected;
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    // Of the nine entries, 0 and -2 are no valid pids, 5 is excluded by the second argument and 7
    // occurs twice. That leaves 3, 4, 7, 9 and 11; the inspector gives no row for 9, so five
    // inspections yield four rows.
    const auto rows = Registry::collectProcessCensus({0, 7, 3, -2, 7, 9, 4, 5, 11}, 5, [&](std::int32_t pid) {
        const int now = ++running;
        mostAtOnce = std::max(mostAtOnce.load(), now);
        {
            std::lock_guard guard(lock);
            inspected.insert(pid);
        }
        --running;
        std::optional<Registry::ProcessCensusRow> row;
        if (pid != 9) row = Registry::ProcessCensusRow{{pid, 1, "/bin/x"}, std::nullopt};
        return row;
    });
    EXPECT_EQ(inspected, (std::multiset<std::int32_t>{3, 4, 7, 9, 11}));
    EXPECT_LE(mostAtOnce, 2);
    EXPECT_EQ(rows.size(), 4u) << "an ignored process has no row";

    std::atomic<int> calls{0};
    // Nothing is left once 0, -1 and the excluded 5 are dropped: the result is empty and the
    // inspector is not called.
    EXPECT_TRUE(Registry::collectProcessCensus({0, -1, 5}, 5, [&](std::int32_t) {
                    ++calls;
                    return std::optional<Registry::ProcessCensusRow>();
                }).empty());
    EXPECT_EQ(calls, 0);
}

// The inspections run on the census's worker threads as part of the caller's call: an inspector
// sees the task-local values of the claim that takes the census.
TEST(ScreenCaptureKitProcessCensusTest, InspectsOnWorkerThreadsUnderTheCallersTaskLocalValues) {
    // An inspection outside the caller's scope would read the default "none", which would then
    // appear in the set of seen values.
    static const platform::TaskLocal<std::string> censusClaim("none");
    std::mutex lock;
    std::set<std::string> seen;
    std::set<std::thread::id> threads;
    censusClaim.withValue("claim", [&] {
        (void)Registry::collectProcessCensus({1, 2, 3, 4}, std::nullopt, [&](std::int32_t) {
            std::lock_guard guard(lock);
            seen.insert(censusClaim.get());
            threads.insert(std::this_thread::get_id());
            return std::optional<Registry::ProcessCensusRow>();
        });
    });
    EXPECT_EQ(seen, (std::set<std::string>{"claim"}));
    // The calling thread only waits; were it to take a share of the work, its id would be among
    // those collected.
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
}

// A worker that cannot start (no thread, or no memory for one) fails the census, but only once
// the worker already started has inspected its whole share: the workers use the census's frame.
TEST(ScreenCaptureKitProcessCensusTest, AWorkerThatCannotStartFailsTheCensusOnceTheStartedOnesAreJoined) {
    using StartFailure = platform::detail::ScopedThreadStartFailure;
    struct Outcome {
        std::optional<LeaseError> leaseError;
        bool outOfMemory = false;
        std::int64_t inspectedAtTheEnd = -1;
    };
    const struct Case {
        const char* name;
        // Counted from 0: with 0 no worker ever runs, with 1 the first worker runs and the second
        // cannot start.
        std::int64_t failingStart;
        StartFailure::Failure failure;
        // Of the candidates 1 to 5, the first worker inspects 1, 3 and 5.
        std::int64_t inspectedByStartedWorkers;
    } cases[] = {
        {"no thread for the first worker", 0, StartFailure::Failure::noThread, 0},
        {"no thread for the second worker", 1, StartFailure::Failure::noThread, 3},
        {"no memory for the second worker", 1, StartFailure::Failure::noMemory, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto firstInspection = std::make_shared<platform::Latch>(1);
        auto mayInspect = std::make_shared<platform::Latch>(1);
        auto inspected = std::make_shared<std::atomic<std::int64_t>>(0);
        // The census runs on a task of its own, so that this thread can hold an inspection and
        // see the census still waiting for it.
        const auto census = platform::Task<Outcome>::start([&c, firstInspection, mayInspect, inspected] {
            // Set up inside the task, when the task itself is already running, so attempt 0 is the
            // census's first worker. It stays in force until the task returns.
            StartFailure failing([&c](std::int64_t attempt) { return attempt == c.failingStart; }, c.failure);
            Outcome outcome;
            try {
                (void)Registry::collectProcessCensus({1, 2, 3, 4, 5}, std::nullopt,
                                                     [firstInspection, mayInspect, inspected](std::int32_t pid) {
                                                         // Pid 1 comes first in the share of the first
                                                         // worker, so holding it here stops that worker
                                                         // before it has counted anything.
                                                         if (pid == 1) {
                                                             firstInspection->countDown();
                                                             mayInspect->wait();
                                                         }
                                                         ++*inspected;
                                                         return std::optional<Registry::ProcessCensusRow>();
                                                     });
            } catch (const LeaseError& error) {
                outcome.leaseError = error;
            } catch (const std::bad_alloc&) {
                outcome.outOfMemory = true;
            }
            // Read straight after the census has thrown. A count of 3 therefore proves that the
            // worker finished 1, 3 and 5 before the exception left the census.
            outcome.inspectedAtTheEnd = inspected->load();
            return outcome;
        });
        // If the first worker cannot start, no inspection ever signals, and this wait would only
        // run into its 30 seconds.
        if (c.inspectedByStartedWorkers > 0) {
            ASSERT_TRUE(firstInspection->wait(platform::Deadline::afterSeconds(30)));
            // The second start fails while pid 1 is still held, yet the census must not have
            // returned: it first joins the worker it has started.
            EXPECT_FALSE(census.isFinished());
        }
        // Has to come before value(), which would otherwise wait for a census that waits for this
        // latch.
        mayInspect->countDown();
        const Outcome outcome = census.value();
        EXPECT_EQ(outcome.inspectedAtTheEnd, c.inspectedByStartedWorkers);
        // A missing thread is turned into a lease error carrying EAGAIN, whereas std::bad_alloc
        // reaches the caller unchanged.
        if (c.failure == StartFailure::Failure::noThread) {
            EXPECT_EQ(outcome.leaseError,
                      std::optional<LeaseError>(LeaseError::systemCall("enumerate processes", "<process table>", EAGAIN)));
        } else {
            EXPECT_TRUE(outcome.outOfMemory);
        }
    }
}

// A bundle "<name>.app" whose information names `executable`, with that file in Contents/MacOS.
std::string makeBundle(const platform::testing::TempDir& dir, const std::string& name, const std::string& identifier,
                       const std::string& executable) {
    const std::string bundle = dir.path(name + ".app");
    // mkdir creates one level at a time, so the directories are made from the outside in.
    EXPECT_EQ(::mkdir(bundle.c_str(), 0700), 0);
    EXPECT_EQ(::mkdir((bundle + "/Contents").c_str(), 0700), 0);
    EXPECT_EQ(::mkdir((bundle + "/Contents/MacOS").c_str(), 0700), 0);
    // Identifier and executable name are pasted into the JSON unescaped, so they must not contain
    // quotes or backslashes.
    writeMarker(bundle + "/Contents/Info.json",
                R"({"CFBundleIdentifier":")" + identifier + R"(","CFBundleExecutable":")" + executable + "\"}");
    writeMarker(bundle + "/Contents/MacOS/" + executable, "#!", 0700);
    // Lies next to the main executable but is not named by the bundle's information, so it tests
    // that sharing the directory is not enough.
    writeMarker(bundle + "/Contents/MacOS/helper", "#!", 0700);
    return bundle;
}

TEST(ScreenCaptureKitProcessCensusTest, PotentialHostsAreNamedByIdentifierNameOrBundle) {
    const platform::testing::TempDir dir;
    const std::string host = makeBundle(dir, "Host", "APP.TOVIK.MAC", "ZefHost");
    const std::string other = makeBundle(dir, "Other", "com.example.other", "Other");
    struct Case {
        std::string path;
        std::optional<std::string> signingIdentifier;
        bool potential;
    };
    // Letter case is ignored in identifiers and names. A signing identifier that does not fit
    // outweighs a fitting file name: /opt/tovik signed as the demo host is refused, while the
    // unsigned /opt/TOVIK is accepted. Inside a bundle, only the executable its information names
    // counts, and only in Contents/MacOS.
    const Case cases[] = {
        {"/opt/anything", "App.Tovik", true},
        {"/opt/anything", "app.tovik.mac.debug", true},
        {"/opt/tovik", "app.tovik.zef-demo-host", false},
        {"/opt/TOVIK", std::nullopt, true},
        {"/opt/tovik-helper", std::nullopt, false},
        {host + "/Contents/MacOS/ZefHost", std::nullopt, true},
        {host + "/Contents/MacOS/helper", std::nullopt, false},
        {host + "/Contents/ZefHost", std::nullopt, false},
        {other + "/Contents/MacOS/Other", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + c.signingIdentifier.value_or("unsigned"));
        EXPECT_EQ(Registry::isPotentialTovikProcess(c.path, c.signingIdentifier), c.potential);
    }
}

TEST(ScreenCaptureKitProcessCensusTest, AReceiptMatchesOnlyTheIdentitiesItNames) {
    const platform::testing::TempDir dir;
    writeMarker(dir.path("program"), "bytes of the program", 0700);
    // Computed from the file just written, so the receipt of the first case names exactly this
    // program.
    const std::string build = ScreenCaptureKitOwnerLease::executableBuildIdentity(dir.path("program"));
    const Registry::CodeSignatureIdentity signature{"app.tovik", "TEAM1", "ab12"};
    using Receipt = Registry::ProcessCapabilityReceipt;
    struct Case {
        Receipt receipt;
        std::optional<Registry::CodeSignatureIdentity> signature;
        bool matches;
    };
    // A build identity is enough without a signature. A code hash needs a signature to compare
    // with and is case-sensitive, so "AB12" does not match "ab12". If the receipt also names a
    // signing identifier or team, those must agree too, even when the hash does.
    const Case cases[] = {
        {{1, 5, 6, build, std::nullopt, std::nullopt, std::nullopt}, std::nullopt, true},
        {{1, 5, 6, "sha256:" + std::string(64, '0'), std::nullopt, std::nullopt, std::nullopt}, std::nullopt, false},
        {{1, 5, 6, std::nullopt, "ab12", "app.tovik", "TEAM1"}, signature, true},
        {{1, 5, 6, std::nullopt, "AB12", std::nullopt, std::nullopt}, signature, false},
        {{1, 5, 6, std::nullopt, "ab12", std::nullopt, std::nullopt}, std::nullopt, false},
        {{1, 5, 6, std::nullopt, "ab12", "app.tovik.mac", std::nullopt}, signature, false},
        {{1, 5, 6, std::nullopt, "ab12", std::nullopt, "TEAM2"}, signature, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::json::encode(c.receipt, platform::json::CoderOptions::bridge()));
        EXPECT_EQ(Registry::buildMatches(c.receipt, dir.path("program"), c.signature), c.matches);
    }
    // A receipt with neither build identity nor code hash identifies no build at all, which is
    // reported as an error and not as a mismatch.
    EXPECT_THROW(Registry::buildMatches({1, 5, 6, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                                        dir.path("program"), signature),
                 LeaseError);
}

} // namespace
} // namespace tovik::automation

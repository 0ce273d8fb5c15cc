// The owner lease, the capability markers and the gate's capture lock between real processes: exec'd children of the
// lease test program (a forked child would share this process's lock descriptions), in places of
// the test's own, with the census limited to those children.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Linux/ChildRunner.hpp"
#include "Platform/Linux/CodeSigningBackend.hpp"
#include "Platform/Linux/ProcessBackend.hpp"
#include "Platform/Testing/ConnectedPeer.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/ReportingChild.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "Platform/Testing/TestProgram.hpp"
#include "Platform/Testing/TestSigner.hpp"
#include "Platform/Testing/UnconfiguredSkip.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOperationCoordinator.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOwnerLease.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitProcessCapabilityRegistry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

namespace fs = platform::fs;
using Lease = ScreenCaptureKitOwnerLease;
using Registry = ScreenCaptureKitProcessCapabilityRegistry;

const std::string& leaseProgram() {
#ifdef TOVIK_SCK_LEASE_PROGRAM
    static const std::string path = TOVIK_SCK_LEASE_PROGRAM;
#else
    static const std::string path;
#endif
    return path;
}

// A running child; it ends when its standard input is closed, or when killed. Either returns
// once it has ended and been reaped, so that what it held is released, on no clock: a killed
// child always ends and one whose input closed ends at once, however slowly a loaded machine
// gets there (a guard that gave up would let the test go on while the child still holds the
// lease).
struct LeaseChild {
    std::shared_ptr<platform::process::Child> child;
    // What it reported, without the newline.
    std::string report;

    std::int32_t pid() const { return child->processIdentifier(); }
    std::uint64_t start() const { return SystemIdentityResolver::processStartIdentity(pid()).value_or(0); }
    void letGo() const {
        child->closeStandardInput();
        (void)child->exit()->wait();
    }
    void kill() const {
        child->kill();
        (void)child->exit()->wait();
    }
};

// Starts `executable` with `arguments`; the lease program reports to a socket of the test's
// before it goes on, and is returned once its report has been read.
LeaseChild startLeaseChild(const platform::testing::TempDir& dir, const std::string& executable,
                           std::vector<std::string> arguments, bool reports = true) {
    LeaseChild started;
    if (!reports) {
        started.child = platform::linux_::ChildRunner().launch({executable, std::move(arguments), true});
        return started;
    }
    auto reporting = platform::testing::startReportingChild(dir, executable, std::move(arguments));
    started.child = std::move(reporting.child);
    started.report = std::move(reporting.report);
    return started;
}

std::string leaseFileText(const std::string& path) { return platform::stringOf(fs::readFileCapped(path, 8192)); }

struct LeaseProcessTest : ::testing::Test {
    void SetUp() override {
        if (leaseProgram().empty())
            PLATFORM_SKIP_UNCONFIGURED("the lease test program is not part of this build");
        ASSERT_EQ(::mkdir(markers.c_str(), 0700), 0);
    }

    std::vector<Lease::UncoordinatedProcess> census(std::vector<std::int32_t> children) const {
        return Registry::liveUncoordinatedProcesses(Lease::currentOwnerIdentity(), markers,
                                                    [children] { return children; });
    }

    platform::ScopedBackends backends{platform::Backends{
        .process = std::make_shared<platform::linux_::ProcessBackend>(),
        .codeSigning = std::make_shared<platform::linux_::CodeSigningBackend>(std::vector<platform::Bytes>{}),
    }};
    platform::testing::TempDir dir;
    platform::testing::TestSigner signer;
    std::string lock = dir.path("app.tovik.sckit-owner.lock");
    std::string markers = dir.path("app.tovik.sckit-aware");
};

TEST_F(LeaseProcessTest, TheFirstClaimantOwnsUntilItDiesAndTheNextOverwritesItsReceipt) {
    platform::testing::copyFile(leaseProgram(), dir.path("unsigned"), 0755);
    const LeaseChild first = startLeaseChild(dir, dir.path("unsigned"), {"claim", lock, markers});
    ASSERT_EQ(first.report.rfind("receipt ", 0), 0u) << first.report;
    const std::string firstReceipt = first.report.substr(8);
    const auto receipt = platform::json::decode<Lease::OwnerReceipt>(firstReceipt, platform::json::CoderOptions::bridge());
    EXPECT_EQ(receipt.processIdentifier, first.pid());
    EXPECT_EQ(receipt.processStartIdentity, first.start());
    // Unsigned: identified by the digest of the file it runs.
    EXPECT_EQ(receipt.buildIdentity, Lease::executableBuildIdentity(dir.path("unsigned")));
    EXPECT_EQ(receipt.codeSignatureHash, std::nullopt);
    EXPECT_EQ(leaseFileText(lock), firstReceipt);
    EXPECT_EQ(fs::statusAt(fs::atCurrentDirectory, lock).permissions, 0600u);
    // Its lock is seen from here, through a description of this process's own.
    EXPECT_EQ(Lease::currentOwnerReceiptIfHeld(platform::Url::fileURL(lock)), receipt);
    // It registered its marker before it claimed.
    EXPECT_TRUE(fs::itemExists(fs::join(markers, Registry::markerName(first.pid(), first.start()))));

    const LeaseChild second = startLeaseChild(dir, dir.path("unsigned"), {"claim", lock, markers});
    EXPECT_EQ(second.report, "refused ScreenCaptureKit is already owned by PID " + std::to_string(first.pid()) +
                                 " (generation " + std::to_string(first.start()) + ") via " + lock);

    first.kill();
    EXPECT_EQ(Lease::currentOwnerReceiptIfHeld(platform::Url::fileURL(lock)), std::nullopt);
    const std::string signedProgram =
        signer.signedCopy(leaseProgram(), dir.path(), "signed", "app.tovik.sck-lease-tests");
    const LeaseChild third = startLeaseChild(dir, signedProgram, {"claim", lock, markers});
    ASSERT_EQ(third.report.rfind("receipt ", 0), 0u) << third.report;
    const std::string thirdReceipt = third.report.substr(8);
    const auto taken = platform::json::decode<Lease::OwnerReceipt>(thirdReceipt, platform::json::CoderOptions::bridge());
    EXPECT_EQ(taken.processIdentifier, third.pid());
    EXPECT_TRUE(taken.codeSignatureHash.has_value());
    EXPECT_EQ(taken.buildIdentity, std::nullopt);
    ASSERT_LT(thirdReceipt.size(), firstReceipt.size());
    EXPECT_EQ(leaseFileText(lock), thirdReceipt) << "the old, longer receipt leaves no bytes behind";
    second.letGo();
    third.letGo();
}

TEST_F(LeaseProcessTest, AHostIsCoordinatedWhileItHoldsItsMarkerAndItsStaleMarkerIsSwept) {
    const std::string hostProgram = signer.signedCopy(leaseProgram(), dir.path(), "host", "app.tovik");
    const LeaseChild host = startLeaseChild(dir, hostProgram, {"register", markers});
    const std::string marker = Registry::markerName(host.pid(), host.start());
    EXPECT_EQ(host.report, "registered " + marker);
    EXPECT_TRUE(census({host.pid()}).empty());

    // The same signed host without a marker cannot prove anything.
    const std::string bareProgram =
        signer.signedCopy(platform::testing::testProgramPath(), dir.path(), "bare-host", "app.tovik");
    const LeaseChild bare = startLeaseChild(dir, bareProgram, {"wait"}, false);
    const auto conflicts = census({host.pid(), bare.pid()});
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0], (Lease::UncoordinatedProcess{bare.pid(), bare.start(), bareProgram}));
    bare.letGo();

    // Once the host has gone, the next registration deletes its marker.
    host.letGo();
    EXPECT_TRUE(fs::itemExists(fs::join(markers, marker)));
    Registry::register_(Lease::currentOwnerIdentity(), platform::Url::fileURL(markers, true),
                        Registry::currentCodeSignatureIdentity());
    EXPECT_FALSE(fs::itemExists(fs::join(markers, marker)));
}

TEST_F(LeaseProcessTest, TheCensusJudgesTheFileAProcessRunsNotItsPath) {
    // An unsigned program named tovik is a potential host; this one proves itself with its
    // build identity.
    platform::testing::copyFile(leaseProgram(), dir.path("tovik"), 0755);
    const LeaseChild host = startLeaseChild(dir, dir.path("tovik"), {"register", markers});
    ASSERT_EQ(host.report.rfind("registered ", 0), 0u) << host.report;
    EXPECT_TRUE(census({host.pid()}).empty());

    // Rebuilt on disk while it runs: the path now hashes differently, the running file does not.
    const std::string before = Lease::executableBuildIdentity(dir.path("tovik"));
    platform::testing::copyFile(platform::testing::testProgramPath(), dir.path("tovik.new"), 0755);
    ASSERT_EQ(::rename(dir.path("tovik.new").c_str(), dir.path("tovik").c_str()), 0);
    EXPECT_NE(Lease::executableBuildIdentity(dir.path("tovik")), before);
    EXPECT_TRUE(census({host.pid()}).empty());

    // Two that cannot prove it come out by process identifier, whatever order they ran in.
    const platform::testing::TempDir elsewhere;
    platform::testing::copyFile(platform::testing::testProgramPath(), elsewhere.path("Tovik"), 0755);
    const LeaseChild one = startLeaseChild(dir, elsewhere.path("Tovik"), {"wait"}, false);
    const LeaseChild two = startLeaseChild(dir, elsewhere.path("Tovik"), {"wait"}, false);
    const auto conflicts = census({two.pid(), host.pid(), one.pid()});
    ASSERT_EQ(conflicts.size(), 2u);
    EXPECT_LT(conflicts[0].processIdentifier, conflicts[1].processIdentifier);
    EXPECT_EQ(conflicts[0].executablePath, elsewhere.path("Tovik"));
    one.letGo();
    two.letGo();
    host.letGo();
}

TEST_F(LeaseProcessTest, AnotherProcessHoldingTheCaptureLockMakesACallWaitItsBudgetOut) {
    const LeaseChild holder = startLeaseChild(dir, leaseProgram(), {"lock", dir.path("capture.lock")});
    ASSERT_EQ(holder.report, "locked");
    const auto clock = std::make_shared<ManualDetectionClock>();
    const auto coordinator = ScreenCaptureKitOperationCoordinator::make(dir.path("capture.lock"), clock);
    std::atomic<int> calls{0};
    auto caller = platform::Task<std::string>::detached([&] {
        try {
            coordinator->run(0.02, "SCShareableContent.current", [&] { return ++calls; });
        } catch (const TovikError& error) {
            return error.userMessage();
        }
        return std::string();
    });
    for (int poll = 0; poll < 2; ++poll) {
        clock->waitForSleeperAt(clock->now() + std::chrono::milliseconds(10));
        clock->advance(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(caller.value(),
              TovikError::timeout(
                  "SCShareableContent.current waiting for the ScreenCaptureKit gate; another process may be quarantined", 0.02)
                  .userMessage());
    EXPECT_EQ(calls, 0);
    holder.letGo();
    EXPECT_EQ(coordinator->run(1.0, "SCShareableContent.current", [&] { return ++calls; }), 1);
}

// With the shared name taken by someone else, every process of the user finds the same directory
// under the home, so ownership stays one process's: the first claimant owns, the next is refused
// in its name, and this process, looking for itself, finds that owner's receipt there.
TEST_F(LeaseProcessTest, WithTheSharedDirectoryTakenEveryProcessOfTheUserMeetsTheOneOwnerUnderTheHome) {
    platform::testing::ScopedEnv environment;
    environment.unset("XDG_RUNTIME_DIR");
    const std::string shared = dir.path("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    const std::string taken = shared + "/tovik-" + std::to_string(fs::effectiveUserID());
    // Only root can give a directory away; a planted link takes the name just as well.
    if (::geteuid() == 0) {
        ASSERT_EQ(::mkdir(taken.c_str(), 0700), 0);
        ASSERT_EQ(::chown(taken.c_str(), 65534, 65534), 0);
    } else {
        ASSERT_EQ(::symlink(dir.path().c_str(), taken.c_str()), 0);
    }
    const std::string home = dir.path("home");
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    platform::testing::copyFile(leaseProgram(), dir.path("unsigned"), 0755);

    const LeaseChild first = startLeaseChild(dir, dir.path("unsigned"), {"claim-found", shared, home});
    ASSERT_EQ(first.report.rfind("receipt ", 0), 0u) << first.report;
    const auto receipt = platform::json::decode<Lease::OwnerReceipt>(first.report.substr(8),
                                                                     platform::json::CoderOptions::bridge());
    EXPECT_EQ(receipt.processIdentifier, first.pid());

    const platform::testing::LogCapture log;
    const std::string found = Lease::canonicalUserTemporaryDirectory(shared, home);
    EXPECT_EQ(found, home + "/.tovik/tmp");
    const std::string foundLock = fs::join(found, "app.tovik.sckit-owner.lock");
    EXPECT_EQ(Lease::currentOwnerReceiptIfHeld(platform::Url::fileURL(foundLock)), receipt);
    EXPECT_TRUE(fs::itemExists(fs::join(fs::join(found, "app.tovik.sckit-aware"),
                                        Registry::markerName(first.pid(), first.start()))));

    const LeaseChild second = startLeaseChild(dir, dir.path("unsigned"), {"claim-found", shared, home});
    EXPECT_EQ(second.report, "refused ScreenCaptureKit is already owned by PID " +
                                 std::to_string(first.pid()) + " (generation " +
                                 std::to_string(first.start()) + ") via " + foundLock);
    second.letGo();
    first.letGo();
}

TEST_F(LeaseProcessTest, ProcessesOfOtherUsersAreNotCounted) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's child needs root";
    // Connected only once it runs as the other user, so the socket's directory must let it in:
    // one in the shared temporary directory rather than this user's private one.
    platform::testing::ScopedEnv environment;
    environment.set("TMPDIR", "/tmp");
    const platform::testing::TempDir shared;
    ASSERT_EQ(::chmod(shared.path().c_str(), 0755), 0);
    platform::testing::copyFile(platform::testing::testProgramPath(), shared.path("tovik"), 0755);
    const auto other = platform::testing::connectPeer(shared, shared.path("tovik"), {"become-user", "65534"}, true);
    EXPECT_TRUE(census({other.processIdentifier()}).empty());
}

} // namespace
} // namespace tovik::automation

#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOwnerLease.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <string>

#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Linux/CodeSigningBackend.hpp"
#include "Platform/Linux/ProcessBackend.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitUncoordinatedHostRegistry.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"

namespace tovik::automation {
namespace {

using Lease = ScreenCaptureKitOwnerLease;
using Receipt = Lease::OwnerReceipt;

std::string fileText(const std::string& path) {
    const auto fd = platform::fs::openAt(platform::fs::atCurrentDirectory, path, O_RDONLY);
    std::string text(4200, '\0');
    const ssize_t count = ::pread(fd.get(), text.data(), text.size(), 0);
    text.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    return text;
}

void writeFile(const std::string& path, const std::string& text, mode_t mode = 0600) {
    const auto fd = platform::fs::openAt(platform::fs::atCurrentDirectory, path, O_RDWR | O_CREAT | O_TRUNC, mode);
    ASSERT_EQ(::fchmod(fd.get(), mode), 0);
    ASSERT_EQ(::pwrite(fd.get(), text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
}

std::uint32_t permissionsOf(const std::string& path) {
    return platform::fs::statusAt(platform::fs::atCurrentDirectory, path).permissions;
}

// The reason or message a call failed with.
template <typename F> std::optional<LeaseError> leaseErrorOf(F call) {
    try {
        call();
    } catch (const LeaseError& error) {
        return error;
    }
    return std::nullopt;
}

// Leases on the test's own lock file, with this process's live generation, a made-up build
// identity and providers the test scripts; the real census and host registry are never asked.
struct OwnerLeaseTest : ::testing::Test {
    OwnerLeaseTest() {
        backends.emplace(platform::Backends{
            .process = std::make_shared<platform::linux_::ProcessBackend>(),
            .codeSigning = std::make_shared<platform::linux_::CodeSigningBackend>(std::vector<platform::Bytes>{}),
        });
    }

    Lease::OwnerIdentity self() const {
        const auto pid = static_cast<std::int32_t>(::getpid());
        return {pid, SystemIdentityResolver::processStartIdentity(pid).value_or(0), "sha256:" + std::string(64, 'a'),
                std::nullopt};
    }
    Lease lease(Lease::OwnerIdentity identity) {
        return Lease(platform::Url::fileURL(lockPath), std::move(identity), liveGenerations, [this] { ++registrations; },
                     [this] { return processes; }, [this] { return hosts; });
    }
    Lease lease() { return lease(self()); }
    std::optional<Receipt> probe() const {
        return Lease::currentOwnerReceiptIfHeld(platform::Url::fileURL(lockPath));
    }

    std::optional<platform::ScopedBackends> backends;
    platform::testing::TempDir directory;
    std::string lockPath = directory.path("leases/app.tovik.sckit-owner.lock");
    std::atomic<int> registrations{0};
    std::vector<Lease::UncoordinatedProcess> processes;
    std::vector<Lease::UncoordinatedHost> hosts;
    // Live generations as the leases see them: the process seam, plus made-up foreign owners.
    std::map<std::int32_t, std::uint64_t> foreign;
    Lease::ProcessStartIdentityProvider liveGenerations = [this](std::int32_t pid) -> std::optional<std::uint64_t> {
        if (const auto found = foreign.find(pid); found != foreign.end()) return found->second;
        return SystemIdentityResolver::processStartIdentity(pid);
    };
};

TEST_F(OwnerLeaseTest, TheFirstClaimWritesAPrivateReceiptAndLaterOnesReturnIt) {
    EXPECT_EQ(probe(), std::nullopt);
    const auto identity = self();
    const auto first = lease().claim();
    ASSERT_TRUE(first.is<Lease::ClaimResult::Acquired>());
    const Receipt expected{1, identity.processIdentifier, identity.processStartIdentity, identity.buildIdentity,
                           std::nullopt};
    EXPECT_EQ(first.receipt(), expected);
    EXPECT_EQ(registrations, 1);
    // One line of sorted keys, no whitespace, the start identity as a whole number.
    EXPECT_EQ(fileText(lockPath), "{\"buildIdentity\":\"" + *identity.buildIdentity + "\",\"formatVersion\":1,"
                                  "\"processIdentifier\":" + std::to_string(identity.processIdentifier) +
                                  ",\"processStartIdentity\":" + std::to_string(identity.processStartIdentity) + "}");
    EXPECT_EQ(permissionsOf(lockPath), 0600u);
    EXPECT_EQ(permissionsOf(directory.path("leases")), 0700u);

    const auto inode = platform::fs::statusAt(platform::fs::atCurrentDirectory, lockPath).inode;
    const auto again = lease().claim();
    EXPECT_EQ(again, Lease::ClaimResult::alreadyOwnedByCurrentProcess(expected));
    EXPECT_EQ(registrations, 1) << "a held lease is answered before anything is registered";
    EXPECT_EQ(platform::fs::statusAt(platform::fs::atCurrentDirectory, lockPath).inode, inode);
    EXPECT_EQ(probe(), expected);

    // Removing the file under the owner makes every later claim fail; the lease is not retaken.
    ASSERT_EQ(::unlink(lockPath.c_str()), 0);
    EXPECT_EQ(leaseErrorOf([&] { lease().claim(); }), LeaseError::unsafeLockFile(lockPath));
    EXPECT_EQ(leaseErrorOf([&] { lease().claim(); }), LeaseError::unsafeLockFile(lockPath));
}

TEST_F(OwnerLeaseTest, AnotherHolderIsNamedAndAStaleFileIsTakenOverWholly) {
    ASSERT_EQ(::mkdir(directory.path("leases").c_str(), 0700), 0);
    foreign[812] = 1700000000123456;
    writeFile(lockPath, R"({"codeSignatureHash":"ab12","formatVersion":1,"processIdentifier":812,"processStartIdentity":1700000000123456})");
    // Another open file description holds the lock, as another process's would.
    const auto holder = platform::fs::openAt(platform::fs::atCurrentDirectory, lockPath, O_RDWR);
    ASSERT_TRUE(platform::fs::tryRecordLock(holder.get(), platform::fs::LockMode::exclusive));
    const Receipt owner{1, 812, 1700000000123456, std::nullopt, "ab12"};
    const auto refused = leaseErrorOf([&] { lease().claim(); });
    EXPECT_EQ(refused, LeaseError::ownedByAnotherProcess(lockPath, owner));
    EXPECT_EQ(refused->localizedDescription(),
              "ScreenCaptureKit is already owned by PID 812 (generation 1700000000123456) via " + lockPath);
    EXPECT_EQ(registrations, 0) << "refused before registering";

    // Once the holder is gone, a longer old receipt leaves nothing behind the new one.
    platform::fs::recordUnlock(holder.get());
    writeFile(lockPath, std::string(3000, ' ') + "{}");
    const auto taken = lease().claim();
    ASSERT_TRUE(taken.is<Lease::ClaimResult::Acquired>());
    EXPECT_EQ(fileText(lockPath), platform::json::encode(taken.receipt(), platform::json::CoderOptions::bridge()));
}

TEST_F(OwnerLeaseTest, AHoldersReceiptIsValidatedInOrder) {
    ASSERT_EQ(::mkdir(directory.path("leases").c_str(), 0700), 0);
    foreign[812] = 99;
    const std::string valid = R"("formatVersion":1,"processIdentifier":812,"processStartIdentity":99)";
    struct Case {
        std::string content;
        std::string reason;
    };
    const Case cases[] = {
        {"", "unexpected receipt size"},
        {std::string(4097, ' '), "unexpected receipt size"},
        {"{not json", "malformed receipt"},
        {R"({"formatVersion":1,"processIdentifier":"812","processStartIdentity":99,"buildIdentity":"b"})", "malformed receipt"},
        {R"({"buildIdentity":"b","formatVersion":2,"processIdentifier":812,"processStartIdentity":99})", "unsupported receipt format"},
        {R"({"buildIdentity":"b","formatVersion":1,"processIdentifier":0,"processStartIdentity":99})", "invalid process identity"},
        {"{" + valid + "}", "invalid executable identity"},
        {R"({"buildIdentity":"  ",)" + valid + "}", "invalid executable identity"},
        {R"({"buildIdentity":")" + std::string(1025, 'b') + "\"," + valid + "}", "invalid executable identity"},
        {R"({"buildIdentity":"b","formatVersion":1,"processIdentifier":812,"processStartIdentity":98})", "stale process generation"},
    };
    const auto holder = platform::fs::openAt(platform::fs::atCurrentDirectory, lockPath, O_RDWR | O_CREAT, 0600);
    ASSERT_TRUE(platform::fs::tryRecordLock(holder.get(), platform::fs::LockMode::exclusive));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.substr(0, 80));
        writeFile(lockPath, c.content);
        EXPECT_EQ(leaseErrorOf([&] { lease().claim(); }), LeaseError::invalidOwnerReceipt(lockPath, c.reason));
    }
    EXPECT_EQ(LeaseError::invalidOwnerReceipt(lockPath, "truncated receipt").localizedDescription(),
              "Another process holds the ScreenCaptureKit owner lease at " + lockPath +
                  ", but its receipt is invalid: truncated receipt");
}

TEST_F(OwnerLeaseTest, UnsafeFilesAndDirectoriesAreRefusedAndLeftAlone) {
    const std::string leases = directory.path("leases");
    ASSERT_EQ(::mkdir(leases.c_str(), 0700), 0);

    // A link at the lock path is never opened through, by the probe or the claim.
    const std::string target = directory.path("target");
    writeFile(target, "target");
    ASSERT_EQ(::symlink(target.c_str(), lockPath.c_str()), 0);
    EXPECT_EQ(leaseErrorOf([&] { probe(); }), LeaseError::systemCall("open", lockPath, ELOOP));
    const auto linked = leaseErrorOf([&] { lease().claim(); });
    EXPECT_EQ(linked, LeaseError::systemCall("open", lockPath, ELOOP));
    EXPECT_EQ(linked->localizedDescription(),
              "ScreenCaptureKit owner lease failed to open " + lockPath + ": Too many levels of symbolic links");
    EXPECT_EQ(fileText(target), "target");
    ASSERT_EQ(::unlink(lockPath.c_str()), 0);

    // A readable lock file, or one with a second name, fails already in the probe, unchanged.
    writeFile(lockPath, "{}", 0644);
    EXPECT_EQ(leaseErrorOf([&] { lease().claim(); }), LeaseError::unsafeLockFile(lockPath));
    EXPECT_EQ(permissionsOf(lockPath), 0644u);
    EXPECT_EQ(fileText(lockPath), "{}");
    ASSERT_EQ(::chmod(lockPath.c_str(), 0600), 0);
    ASSERT_EQ(::link(lockPath.c_str(), directory.path("second").c_str()), 0);
    EXPECT_EQ(leaseErrorOf([&] { lease().claim(); }), LeaseError::unsafeLockFile(lockPath));
    EXPECT_EQ(fileText(lockPath), "{}");
    ASSERT_EQ(::unlink(lockPath.c_str()), 0);

    // A directory that others may enter is refused and keeps its mode.
    ASSERT_EQ(::chmod(leases.c_str(), 0755), 0);
    EXPECT_EQ(leaseErrorOf([&] { lease().claim(); }), LeaseError::unsafeDirectory(leases));
    EXPECT_EQ(permissionsOf(leases), 0755u);
    EXPECT_EQ(LeaseError::unsafeDirectory(leases).localizedDescription(),
              "ScreenCaptureKit owner lease directory is not private and owned by the current user: " + leases);
}

TEST_F(OwnerLeaseTest, ALockFileMadeUnderARestrictiveUmaskIsSecuredBeforeItIsLocked) {
    ASSERT_EQ(::mkdir(directory.path("leases").c_str(), 0700), 0);
    const mode_t previous = ::umask(0777);
    const auto taken = leaseErrorOf([&] { lease().claim(); });
    ::umask(previous);
    EXPECT_EQ(taken, std::nullopt);
    EXPECT_EQ(permissionsOf(lockPath), 0600u);
}

TEST_F(OwnerLeaseTest, CoordinationMustBeProvenBeforeAnyClaim) {
    processes = {{41, 7, "/opt/tovik"}, {42, 8, "/opt/Tovik.app/Contents/MacOS/Tovik"}};
    const auto uncoordinated = leaseErrorOf([&] { lease().claim(); });
    EXPECT_EQ(uncoordinated, LeaseError::uncoordinatedProcesses(processes));
    EXPECT_EQ(uncoordinated->localizedDescription(),
              "ScreenCaptureKit coordination cannot be proven for potential host processes: PID 41 (generation 7), "
              "PID 42 (generation 8)");

    hosts = {{"/a.sock", std::nullopt, std::nullopt, std::nullopt}, {"/b.sock", 5, std::nullopt, "sha256:x"},
             {"/c.sock", 6, 60, std::nullopt}};
    const auto reported = leaseErrorOf([&] { lease().claim(); });
    EXPECT_EQ(reported, LeaseError::uncoordinatedHosts(hosts)) << "hosts are judged first";
    EXPECT_EQ(reported->localizedDescription(),
              "ScreenCaptureKit coordination cannot be proven for Bridge hosts: /a.sock, /b.sock (PID 5), /c.sock (PID 6, "
              "generation 60)");
    EXPECT_EQ(registrations, 0);
    EXPECT_FALSE(platform::fs::itemExists(lockPath));
}

TEST_F(OwnerLeaseTest, TheOwnerIdentityMustBeThisGenerationWithOneUsableIdentity) {
    struct Case {
        Lease::OwnerIdentity identity;
        std::string reason;
    };
    auto otherPid = self();
    otherPid.processIdentifier += 1;
    auto otherStart = self();
    otherStart.processStartIdentity += 1;
    auto none = self();
    none.buildIdentity = " \n";
    auto huge = self();
    huge.codeSignatureHash = std::string(1025, 'c');
    const Case cases[] = {
        {otherPid, "the receipt PID is not the current process"},
        {otherStart, "the receipt process generation is not current"},
        {none, "a build or code-signature identity is required"},
        {huge, "the executable identity is too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        EXPECT_EQ(leaseErrorOf([&] { lease(c.identity).claim(); }), LeaseError::invalidOwnerIdentity(c.reason));
    }
    EXPECT_FALSE(platform::fs::itemExists(lockPath));
    EXPECT_EQ(LeaseError::invalidOwnerIdentity("x").localizedDescription(), "ScreenCaptureKit owner identity is invalid: x");
    EXPECT_EQ(LeaseError::preparationTimedOut(8).localizedDescription(),
              "ScreenCaptureKit owner preparation timed out after 8.0 seconds");
}

TEST_F(OwnerLeaseTest, ThisProcessIsIdentifiedByItsRunningFile) {
    const auto identity = Lease::currentOwnerIdentity();
    EXPECT_EQ(identity, Lease::currentOwnerIdentity()) << "computed once";
    EXPECT_EQ(identity.processIdentifier, ::getpid());
    EXPECT_EQ(identity.processStartIdentity, SystemIdentityResolver::processStartIdentity(::getpid()));
    // Exactly one of the two: the signature's hash when the running code has one.
    EXPECT_NE(identity.buildIdentity.has_value(), identity.codeSignatureHash.has_value());
    const auto build = Lease::currentExecutableBuildIdentity();
    ASSERT_TRUE(build.has_value());
    EXPECT_EQ(build->size(), 7u + 64u);
    EXPECT_EQ(*build, Lease::executableBuildIdentity(*platform::process::backend()->executablePath(::getpid())));
    if (identity.buildIdentity) {
        EXPECT_EQ(identity.buildIdentity, build);
    }
    EXPECT_EQ(leaseErrorOf([&] { Lease::executableBuildIdentity(directory.path("absent")); })->is<LeaseError::FileSystem>(),
              true);
}

// A shared name someone else took keeps capture from no process of this user: the lease goes to
// the directory under the home, and holds there as anywhere. What was found taken is left as it
// was, and a fallback others could have made is no place for a lease either.
TEST_F(OwnerLeaseTest, ASharedDirectoryTakenByAnotherGivesTheLeaseTheDirectoryUnderTheHome) {
    platform::testing::ScopedEnv environment;
    environment.unset("XDG_RUNTIME_DIR");
    const std::string shared = directory.path("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    const std::string own = shared + "/tovik-" + std::to_string(platform::fs::effectiveUserID());
    const std::string home = directory.path("home");
    ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
    const std::string found = home + "/.tovik/tmp";
    const platform::testing::LogCapture log;
    // Only root can give a directory away; a planted link takes the name just as well.
    const bool byAnotherUser = ::geteuid() == 0;
    if (byAnotherUser) {
        ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
        ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
    } else {
        ASSERT_EQ(::symlink(directory.path().c_str(), own.c_str()), 0);
    }
    EXPECT_EQ(Lease::canonicalUserTemporaryDirectory(shared, home), found);

    const std::string lock = platform::fs::join(found, "app.tovik.sckit-owner.lock");
    const Lease there(
        platform::Url::fileURL(lock), self(), liveGenerations, [this] { ++registrations; },
        [this] { return processes; }, [this] { return hosts; });
    const auto claimed = there.claim();
    ASSERT_TRUE(claimed.is<Lease::ClaimResult::Acquired>());
    EXPECT_EQ(Lease::currentOwnerReceiptIfHeld(platform::Url::fileURL(lock)), claimed.receipt());
    EXPECT_EQ(permissionsOf(lock), 0600u);
    EXPECT_EQ(registrations, 1);
    const auto left = platform::fs::statusAt(platform::fs::atCurrentDirectory, own);
    EXPECT_EQ(left.owner, byAnotherUser ? 65534u : platform::fs::effectiveUserID());
    EXPECT_FALSE(platform::fs::itemExists(directory.path("app.tovik.sckit-owner.lock")));

    ASSERT_EQ(::chmod(home.c_str(), 0777), 0);
    EXPECT_EQ(leaseErrorOf([&] { Lease::canonicalUserTemporaryDirectory(shared, home); }),
              LeaseError::unsafeDirectory(home));

    // A private runtime directory still comes first.
    const platform::testing::TempDir runtime;
    environment.set("XDG_RUNTIME_DIR", runtime.path());
    EXPECT_EQ(Lease::defaultLockURL().path(), runtime.path("app.tovik.sckit-owner.lock"));
}

TEST(ScreenCaptureKitUncoordinatedHostRegistryTest, KeepsTheLatestReportPerStandardizedSocket) {
    ScreenCaptureKitUncoordinatedHostRegistry registry;
    registry.registerHost("", 1, 2, "sha256:x");
    EXPECT_TRUE(registry.hosts().empty());
    registry.registerHost("/tmp/z//host/./bridge.sock", 3, std::nullopt, std::nullopt);
    registry.registerHost("/tmp/a/bridge.sock", std::nullopt, std::nullopt, std::nullopt);
    registry.registerHost("/tmp/z/host/bridge.sock", 4, 40, "sha256:y");
    using Host = ScreenCaptureKitUncoordinatedHostRegistry::UncoordinatedHost;
    EXPECT_EQ(registry.hosts(), (std::vector<Host>{{"/tmp/a/bridge.sock", std::nullopt, std::nullopt, std::nullopt},
                                                   {"/tmp/z/host/bridge.sock", 4, 40, "sha256:y"}}));
}

} // namespace
} // namespace tovik::automation

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Files/PollDescriptor.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/DeathTestVerdict.hpp"
#include "Platform/Testing/ForkedChild.hpp"
#include "Platform/Testing/KilledAtSystemCall.hpp"
#include "Platform/Testing/ListeningSocket.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostSocketTesting.hpp"

namespace tovik::bridge {
namespace {

using Ownership = TovikBridgeHostSocketOwnership;
using Identity = Ownership::SocketIdentity;
using testing::contentsOf;
using OwnerState = Ownership::LegacySocketOwnerState;
using testing::connects;
using testing::identityAt;
using testing::leaveDeadSocket;
using platform::testing::KilledCall;
using platform::testing::endAtTheFirstOf;

std::set<std::string> entriesOf(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) names.insert(entry.path().filename().string());
    return names;
}

std::string recordOf(const Identity& identity) {
    return "tovik-bridge-lease-v1 " + std::to_string(identity.device) + " " + std::to_string(identity.inode) + "\n";
}

// The connect reached this very listener: it has a connection waiting.
bool hasPendingConnection(const platform::testing::ListeningSocket& listener) {
    return platform::fs::pollDescriptor(listener.fd(), POLLIN, 0).ready == 1;
}

// Every bound socket the kernel reports, as a complete answer that names none.
const platform::linux_::BoundUnixSocketQuery noBoundSockets = [] {
    return std::optional<std::vector<platform::linux_::BoundUnixSocket>>(std::vector<platform::linux_::BoundUnixSocket>{});
};
const platform::linux_::BoundUnixSocketQuery noAnswer = [] {
    return std::optional<std::vector<platform::linux_::BoundUnixSocket>>();
};

class TovikBridgeHostSocketPublicationTest : public ::testing::Test {
protected:
    platform::testing::TempDir directory;
    std::string path = directory.path("bridge.sock");
};

TEST_F(TovikBridgeHostSocketPublicationTest, PublishesAPrivateListeningSocketAndRecordsIt) {
    auto lease = Ownership::acquireLease(path);
    const auto listening = Ownership::makeListeningSocket(path, lease.recoverableIdentity, lease.fileDescriptor.get());

    EXPECT_EQ(identityAt(path), listening.identity);
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777U, 0600U);
    EXPECT_EQ(contentsOf(path + ".lock"), recordOf(listening.identity));
    EXPECT_EQ(entriesOf(directory.path()), (std::set<std::string>{"bridge.sock", "bridge.sock.lock"}));
    EXPECT_TRUE(connects(path));

    // A second host on the served path touches nothing.
    EXPECT_HOST_ERROR(Ownership::acquireLease(path), TovikBridgeHostError::socketAlreadyOwned(path));
    EXPECT_EQ(identityAt(path), listening.identity);
    EXPECT_EQ(contentsOf(path + ".lock"), recordOf(listening.identity));
    EXPECT_TRUE(connects(path));
}

TEST_F(TovikBridgeHostSocketPublicationTest, ReplacesTheRecordedSocketOfADeadHostInPlace) {
    leaveDeadSocket(path);
    const auto stale = identityAt(path);
    {
        auto previous = Ownership::acquireLease(path);
        Ownership::recordLeaseIdentity(stale, previous.fileDescriptor.get(), path);
    }
    const platform::testing::LogCapture log(platform::log::Level::info);
    auto lease = Ownership::acquireLease(path);
    ASSERT_EQ(lease.recoverableIdentity, stale);
    // As the host does: no record stands while no verified socket of this holder does.
    Ownership::clearLeaseIdentity(lease.fileDescriptor.get(), path);
    const auto listening = Ownership::makeListeningSocket(path, lease.recoverableIdentity, lease.fileDescriptor.get());

    EXPECT_NE(listening.identity, stale);
    EXPECT_EQ(identityAt(path), listening.identity);
    EXPECT_EQ(contentsOf(path + ".lock"), recordOf(listening.identity));
    EXPECT_EQ(entriesOf(directory.path()), (std::set<std::string>{"bridge.sock", "bridge.sock.lock"}));
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{"Replaced stale bridge socket path=<private> inode=" + std::to_string(stale.inode)});
    const auto record = log.records().at(0);
    EXPECT_EQ(record.subsystem, "app.tovik.bridge");
    EXPECT_EQ(record.category, "host");
    EXPECT_TRUE(connects(path));
}

TEST_F(TovikBridgeHostSocketPublicationTest, ReplacesAnUnrecordedSocketOnlyWhenNothingListens) {
    // Killed after publishing, before recording: the lease is empty.
    leaveDeadSocket(path);
    const auto stale = identityAt(path);
    EXPECT_EQ(Ownership::legacySocketOwnerState(path, stale), OwnerState::unowned);

    auto lease = Ownership::acquireLease(path);
    ASSERT_EQ(lease.recoverableIdentity, std::nullopt);
    const auto listening = Ownership::makeListeningSocket(path, std::nullopt, lease.fileDescriptor.get());
    EXPECT_NE(listening.identity, stale);
    EXPECT_EQ(identityAt(path), listening.identity);
    EXPECT_EQ(contentsOf(path + ".lock"), recordOf(listening.identity));
}

TEST_F(TovikBridgeHostSocketPublicationTest, NeverTakesTheSocketOfALiveListener) {
    platform::testing::ListeningSocket foreign(path);
    const auto foreignIdentity = identityAt(path);
    EXPECT_EQ(Ownership::legacySocketOwnerState(path, foreignIdentity), OwnerState::owned);

    // Lease absent, empty, or naming another socket.
    for (const bool leaseExisted : {false, true}) {
        for (const auto recorded : {std::optional<Identity>(), std::optional<Identity>(Identity{1, 2})}) {
            if (!leaseExisted) std::filesystem::remove(path + ".lock");
            auto lease = Ownership::acquireLease(path);
            EXPECT_HOST_ERROR(Ownership::makeListeningSocket(path, recorded, lease.fileDescriptor.get()),
                              TovikBridgeHostError::socketAlreadyOwned(path));
            EXPECT_EQ(identityAt(path), foreignIdentity);
            EXPECT_EQ(entriesOf(directory.path()), (std::set<std::string>{"bridge.sock", "bridge.sock.lock"}));
        }
    }
    EXPECT_TRUE(connects(path));
    EXPECT_TRUE(hasPendingConnection(foreign));
}

TEST_F(TovikBridgeHostSocketPublicationTest, TheOwnerScanNeverGuessesUnowned) {
    // A listener the kernel's list does not show (another network namespace) still answers a
    // connect.
    const platform::testing::ListeningSocket live(path);
    EXPECT_EQ(Ownership::legacySocketOwnerState(path, identityAt(path), noBoundSockets), OwnerState::owned);

    const auto dead = directory.path("dead.sock");
    leaveDeadSocket(dead);
    const auto deadIdentity = identityAt(dead);
    EXPECT_EQ(Ownership::legacySocketOwnerState(dead, deadIdentity, noBoundSockets), OwnerState::unowned);
    EXPECT_EQ(Ownership::legacySocketOwnerState(dead, deadIdentity, noAnswer), OwnerState::indeterminate);
    // A refused connect speaks only for the file the path names now.
    EXPECT_EQ(Ownership::legacySocketOwnerState(dead, Identity{deadIdentity.device, deadIdentity.inode + 1}, noBoundSockets),
              OwnerState::indeterminate);
    // The kernel's list names the file (the kernel reports the device in its own encoding).
    const auto kernelDevice = static_cast<std::uint32_t>((::major(deadIdentity.device) << 20) | ::minor(deadIdentity.device));
    const platform::linux_::BoundUnixSocketQuery bound = [&] {
        return std::optional<std::vector<platform::linux_::BoundUnixSocket>>(std::vector<platform::linux_::BoundUnixSocket>{
            {kernelDevice, static_cast<std::uint32_t>(deadIdentity.inode)}});
    };
    EXPECT_EQ(Ownership::legacySocketOwnerState(dead, deadIdentity, bound), OwnerState::owned);

    // Any doubt keeps the socket.
    EXPECT_HOST_ERROR(Ownership::recoverableSocketStatus(dead, std::nullopt, noAnswer),
                      TovikBridgeHostError::socketAlreadyOwned(dead));
    EXPECT_HOST_ERROR(Ownership::recoverableSocketStatus(dead, std::nullopt, bound),
                      TovikBridgeHostError::socketAlreadyOwned(dead));
    const auto status = Ownership::recoverableSocketStatus(dead, std::nullopt, noBoundSockets);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->identity, deadIdentity);
    EXPECT_EQ(status->ownerUID, ::geteuid());
    EXPECT_TRUE(S_ISSOCK(status->mode));
}

TEST_F(TovikBridgeHostSocketPublicationTest, AnUnrecordedSocketOfAnotherUserIsKept) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
    leaveDeadSocket(path);
    ASSERT_EQ(::lchown(path.c_str(), 65534, 65534), 0);
    EXPECT_HOST_ERROR(Ownership::recoverableSocketStatus(path, std::nullopt, noBoundSockets),
                      TovikBridgeHostError::socketAlreadyOwned(path));
}

TEST_F(TovikBridgeHostSocketPublicationTest, NeverReplacesAFileOrADirectory) {
    {
        std::ofstream(path) << "data";
        auto lease = Ownership::acquireLease(path);
        EXPECT_HOST_ERROR(Ownership::makeListeningSocket(path, std::nullopt, lease.fileDescriptor.get()),
                          TovikBridgeHostError::socketPathIsNotSocket(path));
        EXPECT_EQ(contentsOf(path), "data");
    }
    std::filesystem::remove(path);
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    std::ofstream(path + "/inside") << "kept";
    auto lease = Ownership::acquireLease(path);
    EXPECT_HOST_ERROR(Ownership::makeListeningSocket(path, Identity{1, 2}, lease.fileDescriptor.get()),
                      TovikBridgeHostError::socketPathIsNotSocket(path));
    EXPECT_EQ(contentsOf(path + "/inside"), "kept");
    EXPECT_EQ(entriesOf(directory.path()), (std::set<std::string>{"bridge.sock", "bridge.sock.lock"}));
}

// A file at the path with `content` and `mode`, made as the removal makes its placeholder.
void placeSocketPathFile(const std::string& path, std::string_view content, mode_t mode = 0600) {
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ASSERT_EQ(::fchmod(fd, mode), 0);
    ::close(fd);
}

// Ends this process, as a kill would, at its first rename that refuses to replace (the removal's
// second rename, which parks the placeholder).
void endAtTheFirstRenameThatReplacesNothing() { endAtTheFirstOf({{__NR_renameat2, RENAME_NOREPLACE}}); }

TEST_F(TovikBridgeHostSocketPublicationTest, AHostKilledInTheMiddleOfItsSocketsRemovalLeavesWhatTheNextHostTakes) {
    {
        platform::testing::ForkedChild removing([this](platform::testing::ChildChannel&) {
            const auto lease = Ownership::acquireLease(path);
            const auto listening = Ownership::makeListeningSocket(path, std::nullopt, lease.fileDescriptor.get());
            endAtTheFirstRenameThatReplacesNothing();
            (void)Ownership::removeOwnedSocket(path, listening.identity);
        });
        ASSERT_EQ(removing.wait(), -1) << "the removal was not ended between its renames";
    }
    // The removal's placeholder stands at the path, no socket.
    struct stat left {};
    ASSERT_EQ(::lstat(path.c_str(), &left), 0);
    ASSERT_TRUE(S_ISREG(left.st_mode));

    // The next host starts as every host does: from the lease the killed one left.
    auto lease = Ownership::acquireLease(path);
    Ownership::clearLeaseIdentity(lease.fileDescriptor.get(), path);
    const auto listening =
        Ownership::makeListeningSocket(path, lease.recoverableIdentity, lease.fileDescriptor.get());
    EXPECT_EQ(identityAt(path), listening.identity);
    EXPECT_TRUE(connects(path));
}

// A kill at a step of a host's publication or removal of its socket leaves, beside the socket,
// what that step made under the host's temporary names: the new socket bound before it was
// published, the stale socket it exchanged, the placeholder of a removal and where the removal
// parked it. The next host of the path removes each of them and serves; its own clean end then
// leaves nothing at all.
TEST_F(TovikBridgeHostSocketPublicationTest, WhatAHostKilledAtAnyStepLeftBesideTheSocketGoesWithTheNextHost) {
    enum class Phase { publishingOverAStaleSocket, removing };
    struct Step {
        const char* name;
        Phase phase;
        std::vector<KilledCall> killedAt;
    };
    const std::vector<Step> steps{
        {"bound and not yet listening", Phase::publishingOverAStaleSocket, {{__NR_listen, std::nullopt}}},
        {"the stale socket exchanged and not yet removed", Phase::publishingOverAStaleSocket, platform::testing::firstUnlink()},
        {"the placeholder made and not yet exchanged", Phase::removing, {{__NR_renameat2, RENAME_EXCHANGE}}},
        {"the socket in quarantine and the placeholder at the path", Phase::removing,
         {{__NR_renameat2, RENAME_NOREPLACE}}},
        {"the placeholder parked and the socket not yet removed", Phase::removing, platform::testing::firstUnlink()},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.phase == Phase::publishingOverAStaleSocket) {
            // What a dead host left: its socket and the lease that records it.
            leaveDeadSocket(path);
            std::ofstream(path + ".lock") << recordOf(identityAt(path));
        }
        {
            platform::testing::ForkedChild killed([this, &step](platform::testing::ChildChannel&) {
                auto lease = Ownership::acquireLease(path);
                if (step.phase == Phase::publishingOverAStaleSocket) {
                    Ownership::clearLeaseIdentity(lease.fileDescriptor.get(), path);
                    endAtTheFirstOf(step.killedAt);
                    (void)Ownership::makeListeningSocket(path, lease.recoverableIdentity, lease.fileDescriptor.get());
                    return;
                }
                auto listening = Ownership::makeListeningSocket(path, std::nullopt, lease.fileDescriptor.get());
                // Closed before the removal, as the host's stop closes it.
                listening.fileDescriptor.reset();
                endAtTheFirstOf(step.killedAt);
                (void)Ownership::removeOwnedSocket(path, listening.identity);
            });
            ASSERT_EQ(killed.wait(), -1) << "the host was not ended at its step";
        }
        EXPECT_FALSE(Ownership::leftTemporaryNames(path).empty()) << "nothing was left to take back";

        auto lease = Ownership::acquireLease(path);
        Ownership::clearLeaseIdentity(lease.fileDescriptor.get(), path);
        Ownership::removeLeftTemporaries(path);
        auto listening = Ownership::makeListeningSocket(path, lease.recoverableIdentity, lease.fileDescriptor.get());
        EXPECT_EQ(entriesOf(directory.path()), (std::set<std::string>{"bridge.sock", "bridge.sock.lock"}));
        EXPECT_TRUE(connects(path));

        listening.fileDescriptor.reset();
        EXPECT_TRUE(Ownership::removeOwnedSocket(path, listening.identity));
        Ownership::clearLeaseIdentity(lease.fileDescriptor.get(), path);
        Ownership::giveUpLease(lease.fileDescriptor, path);
        EXPECT_EQ(entriesOf(directory.path()), std::set<std::string>{});
    }
}

// What the next host takes back is only what a killed host of its path left: under the path's
// tag, a socket of the user that nothing listens on, or a placeholder. A socket some process
// listens on, a file of other content, an untagged name, another path's tag: all stay.
TEST_F(TovikBridgeHostSocketPublicationTest, TheTakeBackLeavesEveryNameNoKilledHostOfThePathLeft) {
    const auto tagged = [](const std::string& socketPath) { return Ownership::temporarySocketPath(socketPath); };
    const std::string deadSocket = tagged(path);
    leaveDeadSocket(deadSocket);
    const std::string placeholder = tagged(path);
    placeSocketPathFile(placeholder, Ownership::placeholderMarker);
    const std::string listened = tagged(path);
    const platform::testing::ListeningSocket listener(listened);
    const std::string notes = tagged(path);
    placeSocketPathFile(notes, "notes");
    const std::string untagged = directory.path("abcdefghijklmnop");
    leaveDeadSocket(untagged);
    const std::string others = tagged(directory.path("other.sock"));
    leaveDeadSocket(others);
    for (const std::string& name : {deadSocket, placeholder, listened, notes}) {
        const std::string leaf = std::filesystem::path(name).filename().string();
        EXPECT_EQ(leaf.size(), 16U) << name;
        EXPECT_EQ(leaf.substr(0, 6), std::filesystem::path(deadSocket).filename().string().substr(0, 6)) << name;
    }
    EXPECT_NE(std::filesystem::path(others).filename().string().substr(0, 6),
              std::filesystem::path(deadSocket).filename().string().substr(0, 6));

    Ownership::removeLeftTemporaries(path);
    for (const std::string& gone : {deadSocket, placeholder}) EXPECT_FALSE(std::filesystem::exists(gone)) << gone;
    for (const std::string& kept : {listened, notes, untagged, others})
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(kept))) << kept;
    EXPECT_TRUE(hasPendingConnection(listener) || connects(listened));
    EXPECT_EQ(contentsOf(notes), "notes");
}

TEST_F(TovikBridgeHostSocketPublicationTest, ThePlaceholderOfAHostKilledMidRemovalIsReplacedAndNothingElse) {
    // Killed between the two renames of its removal: its placeholder stands at the path.
    placeSocketPathFile(path, Ownership::placeholderMarker);
    const platform::testing::LogCapture log(platform::log::Level::info);
    {
        auto lease = Ownership::acquireLease(path);
        const auto listening = Ownership::makeListeningSocket(path, std::nullopt, lease.fileDescriptor.get());
        EXPECT_EQ(identityAt(path), listening.identity);
        EXPECT_EQ(entriesOf(directory.path()), (std::set<std::string>{"bridge.sock", "bridge.sock.lock"}));
        EXPECT_EQ(log.messages().size(), 1U);
        EXPECT_TRUE(connects(path));
    }
    std::filesystem::remove(path);

    // What only looks like one is the user's and stays: an empty file above all (what a user
    // makes with touch), the marker with more or less, another mode, a second link, another
    // user's, a link to a placeholder.
    const std::string marker(Ownership::placeholderMarker);
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const std::vector<Case> cases = {
        {"empty", [&] { placeSocketPathFile(path, ""); }},
        {"content", [&] { placeSocketPathFile(path, "x"); }},
        {"the marker and more", [&] { placeSocketPathFile(path, marker + "x"); }},
        {"the marker cut short", [&] { placeSocketPathFile(path, marker.substr(0, marker.size() - 1)); }},
        {"the marker's length of other bytes", [&] { placeSocketPathFile(path, std::string(marker.size(), 'x')); }},
        {"the marker readable by others", [&] { placeSocketPathFile(path, marker, 0644); }},
        {"the marker unreadable", [&] { placeSocketPathFile(path, marker, 0200); }},
        {"a second link", [&] {
             placeSocketPathFile(directory.path("elsewhere"), marker);
             ASSERT_EQ(::link(directory.path("elsewhere").c_str(), path.c_str()), 0);
         }},
        {"a link to a placeholder", [&] {
             placeSocketPathFile(directory.path("elsewhere"), marker);
             ASSERT_EQ(::symlink(directory.path("elsewhere").c_str(), path.c_str()), 0);
         }},
        {"another user's", [&] {
             placeSocketPathFile(path, marker);
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
             }
         }},
    };
    for (const auto& c : cases) {
        if (std::string(c.what) == "another user's" && ::geteuid() != 0) continue;
        SCOPED_TRACE(c.what);
        c.make();
        const auto before = identityAt(path);
        const auto contentBefore = contentsOf(path);
        auto lease = Ownership::acquireLease(path);
        EXPECT_HOST_ERROR(Ownership::makeListeningSocket(path, std::nullopt, lease.fileDescriptor.get()),
                          TovikBridgeHostError::socketPathIsNotSocket(path));
        EXPECT_EQ(identityAt(path), before);
        EXPECT_EQ(contentsOf(path), contentBefore);
        std::filesystem::remove(path);
        std::filesystem::remove(directory.path("elsewhere"));
    }
}

TEST_F(TovikBridgeHostSocketPublicationTest, TheSocketsModeIsSetOnTheBoundSocketAloneNeverThroughALink) {
    const std::string bound = directory.path("bound.sock");
    const platform::testing::ListeningSocket listener(bound);
    ASSERT_EQ(::chmod(bound.c_str(), 0777), 0);
    const auto identity = identityAt(bound);

    // A link put in the socket's place, or the socket seen under another identity: untouched.
    const std::string target = directory.path("target");
    std::ofstream(target) << "kept";
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    const std::string link = directory.path("link.sock");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    EXPECT_HOST_ERROR(Ownership::restrictSocketToOwner(link, identity), TovikBridgeHostError::socketAlreadyOwned(link));
    EXPECT_HOST_ERROR(Ownership::restrictSocketToOwner(bound, Identity{identity.device, identity.inode + 1}),
                      TovikBridgeHostError::socketAlreadyOwned(bound));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777U, 0644U);
    ASSERT_EQ(::lstat(bound.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777U, 0777U);

    Ownership::restrictSocketToOwner(bound, identity);
    ASSERT_EQ(::lstat(bound.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777U, 0600U);
}

TEST_F(TovikBridgeHostSocketPublicationTest, AFailedPublicationLeavesNoSocketBehind) {
    leaveDeadSocket(path);
    const auto stale = identityAt(path);
    // The lease cannot be written (no descriptor): the new socket was already swapped in.
    EXPECT_HOST_ERROR(Ownership::makeListeningSocket(path, stale, -1),
                      TovikBridgeHostError::systemCallFailed("fstat", path + ".lock", EBADF));
    EXPECT_EQ(entriesOf(directory.path()), (std::set<std::string>{}));
}

TEST_F(TovikBridgeHostSocketPublicationTest, RemovesOnlyItsOwnSocket) {
    auto lease = Ownership::acquireLease(path);
    auto listening = Ownership::makeListeningSocket(path, std::nullopt, lease.fileDescriptor.get());
    EXPECT_TRUE(Ownership::removeOwnedSocket(path, listening.identity));
    EXPECT_EQ(entriesOf(directory.path()), (std::set<std::string>{"bridge.sock.lock"}));
    EXPECT_TRUE(Ownership::removeOwnedSocket(path, listening.identity));  // already gone

    // Another host published meanwhile: its socket stays, and so does nothing of ours.
    platform::testing::ListeningSocket other(path);
    const auto otherIdentity = identityAt(path);
    EXPECT_FALSE(Ownership::removeOwnedSocket(path, listening.identity));
    EXPECT_EQ(identityAt(path), otherIdentity);
    EXPECT_EQ(entriesOf(directory.path()), (std::set<std::string>{"bridge.sock", "bridge.sock.lock"}));
    EXPECT_TRUE(connects(path));
    EXPECT_TRUE(hasPendingConnection(other));
}

// A removal that runs out of memory at any step ends in one of two states, and the process
// lives: the socket is gone (answered), or it is back at its path with nothing else beside it
// (a failure thrown), for a later removal to take; no placeholder and no quarantined socket is
// ever left. Each allocation of the removal is refused once in turn, in a child process of the
// test's own; a removal with memory to spare then takes the socket.
TEST_F(TovikBridgeHostSocketPublicationTest, ARemovalWithoutMemoryLeavesTheSocketOrNothing) {
    using platform::testing::AllocationRefusal;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto sweep = [this] {
        std::string complaints;
        std::int64_t refused = 0;
        const auto lease = Ownership::acquireLease(path);
        for (std::int64_t ordinal = 1; ordinal <= 2000 && complaints.empty(); ++ordinal) {
            const auto listening = Ownership::makeListeningSocket(path, std::nullopt, lease.fileDescriptor.get());
            bool removed = false;
            std::exception_ptr failure;
            AllocationRefusal::arm(AllocationRefusal::thisThread(), ordinal);
            try {
                removed = Ownership::removeOwnedSocket(path, listening.identity);
            } catch (...) {
                failure = std::current_exception();
            }
            const bool unmet = AllocationRefusal::lift();
            if (failure && !platform::errorAs<std::bad_alloc>(failure) && !platform::errorAs<TovikBridgeHostError>(failure))
                complaints += "allocation " + std::to_string(ordinal) + ": " + platform::localizedDescriptionOf(failure) + "\n";
            const auto left = entriesOf(directory.path());
            const std::set<std::string> expected =
                removed ? std::set<std::string>{"bridge.sock.lock"} : std::set<std::string>{"bridge.sock", "bridge.sock.lock"};
            if (left != expected || (!removed && identityAt(path) != listening.identity))
                complaints += "allocation " + std::to_string(ordinal) + ": " + std::to_string(left.size()) +
                              " entries left, the socket " + (removed ? "removed" : "kept") + "\n";
            if (!removed && !Ownership::removeOwnedSocket(path, listening.identity))
                complaints += "allocation " + std::to_string(ordinal) + ": the socket left could not be removed\n";
            Ownership::clearLeaseIdentity(lease.fileDescriptor.get(), path);
            if (unmet)
                break;
            ++refused;
        }
        platform::testing::endSweepWithVerdict(complaints, refused, "the socket or nothing left");
    };
    EXPECT_EXIT(sweep(), ::testing::ExitedWithCode(0), "the socket or nothing left");
}

TEST_F(TovikBridgeHostSocketPublicationTest, KeepsEverySocketPathWithin103Bytes) {
    // 103 bytes with a one-character last component: every sibling name is one other character.
    std::string deep = directory.path();
    ASSERT_LT(deep.size(), 90U) << "the temporary directory leaves no room for the test's folders";
    // Stops short enough that the last folder's name has at least one character, whatever the
    // temporary directory's length.
    while (deep.size() + 1 + 10 < 100) {
        deep += "/" + std::string(10, 'd');
        ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
    }
    deep += "/" + std::string(101 - deep.size() - 1, 'e');
    ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
    ASSERT_EQ(deep.size(), 101U);
    const auto longest = deep + "/s";
    ASSERT_EQ(longest.size(), 103U);
    for (int draw = 0; draw < 50; ++draw) {
        const auto sibling = Ownership::temporarySocketPath(longest);
        ASSERT_EQ(sibling.size(), 103U);
        EXPECT_EQ(sibling.substr(0, 102), deep + "/");
        EXPECT_NE(sibling.back(), 's');
    }
    auto lease = Ownership::acquireLease(longest);
    const auto listening = Ownership::makeListeningSocket(longest, std::nullopt, lease.fileDescriptor.get());
    EXPECT_EQ(identityAt(longest), listening.identity);

    const auto tooLong = deep + "/ss";
    EXPECT_HOST_ERROR(Ownership::makeListeningSocket(tooLong, std::nullopt, lease.fileDescriptor.get()),
                      TovikBridgeHostError::socketPathTooLong(tooLong));
    const auto noRoom = deep + "xx/s";
    EXPECT_HOST_ERROR(Ownership::temporarySocketPath(noRoom), TovikBridgeHostError::socketPathTooLong(noRoom));
}

} // namespace
} // namespace tovik::bridge

/*
 * Drives the receipt authority through its public calls, against real directories and live
 * processes, and judges it by the attestations, errors, files and log messages that come back. The
 * tests cover construction and pruning, then which peers may act under a session, then how
 * sessions are created, shared, replaced and retired. Internal state such as pin counts and
 * retirement is not readable, so it is inferred from a later handshake: the same session ID means
 * the session is still active, a new ID means it was retired. Concurrent cases hold the
 * attestation write open with latches, and background deletion is awaited through the fixture's
 * `firstRemoval` before the disk is inspected. Out-of-memory cases run in death-test children that
 * report one verdict.
 */
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptAuthority.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <vector>
#include <functional>
#include <filesystem>
#include <new>
#include <set>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/Actor.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Concurrency/ThreadStartFailure.hpp"
#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/DeathTestVerdict.hpp"
#include "Platform/Testing/ForkedChild.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "TovikBridge/AttestedOperationReceipts/ReceiptAuthorityTestSupport.hpp"
#include "TovikBridge/BridgeWireModel/ReceiptTestFixtures.hpp"

namespace tovik::bridge::testing {
namespace {

using Error = TovikBridgeOperationReceiptError;


// Reads until `read` answers zero or an error. The open is checked without aborting because the
// function must return a value: a file that cannot be opened is reported and yields no bytes, so
// the caller's comparison with the expected contents fails as well.
platform::Bytes contentsOf(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    platform::Bytes bytes;
    std::uint8_t buffer[4096];
    for (ssize_t count; (count = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.insert(bytes.end(), buffer, buffer + count);
    ::close(fd);
    return bytes;
}

// `mkdir` applies the process's umask, so 0777 under umask 022 would come out as 0755; the `chmod`
// gives exactly the requested mode, which the permission cases depend on. It makes one level and
// needs the parent to exist. A failed assertion leaves this helper, not the calling test.
void makeDirectory(const std::string& path, mode_t mode = 0700) {
    ASSERT_EQ(::mkdir(path.c_str(), mode), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// Stamps a link itself instead of what it points to, so the pruning test can age a link without
// changing its target.
void setModified(const std::string& path, std::int64_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Catches receipt errors and nothing else: any other exception passes through and fails the test
// under its own type. When the body throws nothing, the failure is recorded here and a stand-by
// error is returned so that the caller's comparison still has a value.
template <typename F> Error failureOf(F&& body) {
    try {
        body();
    } catch (const Error& error) {
        return error;
    }
    ADD_FAILURE() << "passed";
    return Error::receiptMismatch("nothing thrown");
}

// MARK: - Construction

using TovikBridgeOperationReceiptAuthorityConstruction = AuthorityTest;

// Checks both edges of each limit, and that a refused configuration leaves the directory listing
// as it was.
TEST_F(TovikBridgeOperationReceiptAuthorityConstruction, RefusesLimitsOutOfRangeBeforeTouchingTheDisk) {
    struct Case {
        std::int64_t claims, sessions, perPeer, retained;
        bool valid;
    };
    // The pairs straddle each bound: 16384 claims pass and 16385 do not, and zero is refused for
    // claims, sessions per peer and retained sessions. Retention has to leave room for an active
    // session, so 63 retained of 64 passes while 64 of 64 and 1 of 1 fail. A per-peer limit above
    // the active room is accepted, as 4 beside 64/63 shows.
    for (const Case& c : {Case{16384, 64, 4, 16, true}, Case{0, 64, 4, 16, false}, Case{16385, 64, 4, 16, false},
                          Case{1, 64, 4, 63, true}, Case{1, 64, 4, 64, false}, Case{1, 1, 1, 1, false},
                          Case{1, 2, 1, 1, true}, Case{1, 64, 0, 16, false}, Case{1, 64, 4, 0, false}}) {
        const std::string label = std::to_string(c.claims) + "/" + std::to_string(c.sessions) + "/" +
                                  std::to_string(c.perPeer) + "/" + std::to_string(c.retained);
        if (c.valid) {
            EXPECT_NO_THROW((void)make(c.claims, c.sessions, c.perPeer, c.retained)) << label;
            continue;
        }
        // Compared against a snapshot because authorities made by earlier valid cases have already
        // left their directories under the same root.
        const std::set<std::string> before = namesIn(temp.path());
        const Error error = failureOf([&] { (void)make(c.claims, c.sessions, c.perPeer, c.retained); });
        EXPECT_EQ(error, Error::invalidOperationSessionConfiguration()) << label;
        EXPECT_EQ(error.localizedDescription(), "Bridge operation session capacity and retention limits are invalid");
        EXPECT_EQ(namesIn(temp.path()), before) << label;
    }
    // Two sessions with one retained leave one active slot. The 32 of the default configuration is
    // the number the later registry test fills with eight peers of four sessions.
    EXPECT_EQ(make(1, 2, 1, 1)->maximumActiveSessionCount(), 1);
    EXPECT_EQ(make()->maximumActiveSessionCount(), 32);
}

// Follows one construction from the returned attestation to the disk: the directory name, its
// entries, the stored bytes, the mode and the host identity all have to agree with what
// `attestation()` answers.
TEST_F(TovikBridgeOperationReceiptAuthorityConstruction, PublishesASignedAttestationInAListenerDirectoryOfItsSocket) {
    const auto authority = make();
    const TovikBridgeListenerAttestation& attestation = authority->attestation();
    EXPECT_NO_THROW(attestation.validateSignature());
    const std::string listenerDirectory =
        platform::fs::join(socketDirectory(), lower(attestation.listenerInstanceID));
    EXPECT_EQ(authority->archiveDirectory(), listenerDirectory);
    EXPECT_EQ(attestation.receiptArchiveDirectory, listenerDirectory);
    // The exact set of names also shows that no temporary file of the atomic write is left beside
    // the attestation.
    EXPECT_EQ(namesIn(listenerDirectory), (std::set<std::string>{"attestation.json", "retired-sessions", "sessions"}));
    // The stored file is byte for byte the canonical encoding, so a reader can decode it and check
    // the signature without normalising anything first.
    EXPECT_EQ(contentsOf(listenerDirectory + "/attestation.json"),
              TovikBridgeOperationReceiptCoding::canonicalData(attestation));
    struct stat status{};
    ASSERT_EQ(::stat(listenerDirectory.c_str(), &status), 0);
    // The mask keeps the set-ID and sticky bits along with the permissions, so an extra special
    // bit would fail the check too.
    EXPECT_EQ(status.st_mode & 07777, 0700U);
    EXPECT_EQ(attestation.host.processIdentifier, ownProcess());
    // Looked up again through the system resolver: together with the process ID it tells this
    // process from a later one that is given the same number.
    EXPECT_EQ(attestation.host.processStartIdentity,
              automation::SystemIdentityResolver::processStartIdentity(ownProcess()));
    EXPECT_EQ(attestation.host.codeSignatureHash.size(), 40U);

    // A restart gets a new key and listener beside the old one.
    const auto restarted = make();
    EXPECT_NE(restarted->attestation().listenerInstanceID, attestation.listenerInstanceID);
    EXPECT_NE(restarted->attestation().publicKey, attestation.publicKey);
    // Two listeners are far below the fifteen that pruning keeps, so the second start has to leave
    // the first one's directory alone.
    EXPECT_EQ(namesIn(socketDirectory()).size(), 2U);
}

// The link leads to a 0700 directory of this same user, so the target has nothing wrong with it;
// being a link is enough for the refusal. The error names the link's path and the target stays
// empty.
TEST_F(TovikBridgeOperationReceiptAuthorityConstruction, ALinkInPlaceOfTheSocketDirectoryIsRefused) {
    makeDirectory(temp.path("TovikOperationReceipts"));
    makeDirectory(temp.path("private"));
    ASSERT_EQ(::symlink(temp.path("private").c_str(), socketDirectory().c_str()), 0);
    EXPECT_EQ(failureOf([&] { (void)make(); }), Error::unsafeArchive(socketDirectory()));
    EXPECT_TRUE(namesIn(temp.path("private")).empty());
}

// The archive's root is held to the rule of every root the host keeps: with the socket's directory
// still to make, a link there to another user's directory that anyone may write refuses the
// start, naming the root, and nothing of the archive lands where the link leads.
TEST_F(TovikBridgeOperationReceiptAuthorityConstruction, ALinkInPlaceOfTheArchiveRootRefusesTheStart) {
    makeDirectory(temp.path("foreign"), 0777);
    // Changing the owner needs root. For an ordinary user the directory stays their own, but mode
    // 0777 still leaves it writable by anyone, so the refusal is expected either way.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(temp.path("foreign").c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::symlink(temp.path("foreign").c_str(), temp.path("TovikOperationReceipts").c_str()), 0);
    // Caught by hand because the root check throws the platform's `UnsafeFileError`, which
    // `failureOf` would let through.
    try {
        (void)make();
        ADD_FAILURE() << "the authority started under the link";
    } catch (const platform::fs::UnsafeFileError& error) {
        EXPECT_EQ(error.localizedDescription(), temp.path("TovikOperationReceipts") + " is a link or another kind of file than the one that belongs there: move it away and try again");
    }
    EXPECT_TRUE(namesIn(temp.path("foreign")).empty());
}

// Without a private runtime directory the archive's default lives under a name anyone may make
// first. Taken, it sends every host of this user to the same directory under the home, so a
// listener's start still finds and prunes what the earlier hosts of its socket left there.
TEST_F(TovikBridgeOperationReceiptAuthorityConstruction,
       ATakenSharedTemporaryDirectoryLeavesEveryHostOneArchiveToPrune) {
    // With XDG_RUNTIME_DIR set, the lookup would not reach the shared name this test is about. The
    // scope object restores the environment afterwards.
    platform::testing::ScopedEnv environment;
    environment.unset("XDG_RUNTIME_DIR");
    const std::string home = temp.path("home");
    makeDirectory(home);
    // The shared name is built from the effective user ID alone, so another user can work it out
    // and create it first.
    const std::string predictable = temp.path("tovik-" + std::to_string(::geteuid()));

    // This user's own, 0700: used as it is.
    makeDirectory(predictable);
    EXPECT_EQ(TovikBridgeOperationReceiptAuthority::defaultTemporaryDirectory(temp.path(), home),
              predictable);
    // `rmdir` succeeds on an empty directory only, so this also shows that the lookup put nothing
    // inside it.
    ASSERT_EQ(::rmdir(predictable.c_str()), 0);

    // One way for the shared name to be unusable. `take` creates that state at the given path;
    // `needsOwnerChange` marks the case that only root can set up.
    struct Taken {
        const char* how;
        std::function<void(const std::string&)> take;
        bool needsOwnerChange = false;
    };
    const std::vector<Taken> takings = {
        {"another user's",
         [](const std::string& path) {
             makeDirectory(path);
             ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
         },
         true},
        {"group and others may write", [](const std::string& path) { makeDirectory(path, 0777); }},
        {"a link to elsewhere",
         [&](const std::string& path) {
             // The link's target lies in the test's own directory, outside the per-case base, and
             // is private to this user: what disqualifies the name is the link.
             makeDirectory(temp.path("elsewhere"));
             ASSERT_EQ(::symlink(temp.path("elsewhere").c_str(), path.c_str()), 0);
         }},
    };
    const std::string underTheHome = home + "/.tovik/tmp";
    // The archive path is the temporary directory, then the fixed archive name, then the SHA-256
    // of the socket path. Hosts that share a socket therefore meet in one directory, which is what
    // makes pruning across restarts possible.
    const std::string socketArchive =
        platform::fs::join(underTheHome + "/TovikOperationReceipts",
                           TovikBridgeOperationReceiptCoding::sha256(platform::bytesOf(kSocketPath)));
    for (const auto& taken : takings) {
        SCOPED_TRACE(taken.how);
        if (taken.needsOwnerChange && ::geteuid() != 0)
            continue;
        // A new base for each case, because the name taken in one case would still be there in the
        // next.
        const platform::testing::TempDir base;
        taken.take(base.path("tovik-" + std::to_string(::geteuid())));
        // Installed after the setup and before the lookup, so the one record expected below comes
        // from the fallback to the home.
        const platform::testing::LogCapture log(platform::log::Level::warning);
        EXPECT_EQ(TovikBridgeOperationReceiptAuthority::defaultTemporaryDirectory(base.path(), home),
                  underTheHome);
        ASSERT_EQ(log.records().size(), 1U);
        EXPECT_EQ(log.records().at(0).level, platform::log::Level::warning);

        // Fifteen listeners that earlier hosts left, then a host started in another process and
        // one in this process, each from the default: the one started last prunes the oldest.
        std::vector<std::string> earlier;
        // Relies on the lookup above having already made `.tovik/tmp`, since the helper creates a
        // single level.
        makeDirectory(underTheHome + "/TovikOperationReceipts");
        makeDirectory(socketArchive);
        for (std::int64_t index = 0; index < 15; ++index) {
            earlier.push_back(lower(platform::UUID::random()));
            makeDirectory(socketArchive + "/" + earlier.back());
            // Times 1000 to 1014 lie decades before any directory made now, so the order of age is
            // fixed and the first entry is the oldest.
            setModified(socketArchive + "/" + earlier.back(), 1000 + index);
        }
        // A separate process shows that the fallback path comes from the user and the home and not
        // from state kept inside one process. The child sends 'y' only if its archive lies below
        // the expected socket directory.
        platform::testing::ForkedChild other([&](platform::testing::ChildChannel& channel) {
            const auto started = std::make_shared<Authority>(
                kSocketPath, 8, 4, 2, 1, files.fileSystem(), Authority::defaultSessionAttestationWriter(),
                TovikBridgeOperationReceiptAuthority::defaultTemporaryDirectory(base.path(), home));
            channel.send(started->archiveDirectory().rfind(socketArchive + "/", 0) == 0 ? 'y' : 'n');
        });
        // Receiving first and then waiting means the child has both answered and exited cleanly
        // before the directory is listed.
        ASSERT_EQ(other.receive(), 'y');
        ASSERT_EQ(other.wait(), 0);
        std::set<std::string> afterOther = namesIn(socketArchive);
        // Pruning spares the starting listener and keeps fifteen others: 15 earlier ones plus the
        // child's own make 16, so nothing is due for deletion yet.
        ASSERT_EQ(afterOther.size(), 16U);
        // Taking the known names away leaves the child's listener, whose ID this process had no
        // other way to learn.
        for (const std::string& name : earlier)
            afterOther.erase(name);
        ASSERT_EQ(afterOther.size(), 1U);
        const std::string otherListener = *afterOther.begin();

        // At this start sixteen other listeners exist, one more than is kept. The child's is the
        // newest of them, so the one stamped 1000 has to go.
        const auto authority = std::make_shared<Authority>(
            kSocketPath, 8, 4, 2, 1, files.fileSystem(), Authority::defaultSessionAttestationWriter(),
            TovikBridgeOperationReceiptAuthority::defaultTemporaryDirectory(base.path(), home));
        EXPECT_EQ(authority->archiveDirectory(),
                  socketArchive + "/" + lower(authority->attestation().listenerInstanceID));
        // Everything but the first earlier listener: 14 of those, the child's and this one, again
        // 16 in total.
        std::set<std::string> expected(earlier.begin() + 1, earlier.end());
        expected.insert({otherListener, lower(authority->attestation().listenerInstanceID)});
        EXPECT_EQ(namesIn(socketArchive), expected);
        // The home is shared by all the cases; without this the next one would find the
        // directories already made and its counts would be off.
        std::filesystem::remove_all(home + "/.tovik");
    }
}

// An account whose home is missing or not its own (system accounts have "/nonexistent") still
// starts its host when the shared name is taken: the archive, which only its listener reads, takes
// a fresh private directory. Every other user of the temporary directory is still refused.
TEST_F(TovikBridgeOperationReceiptAuthorityConstruction,
       ATakenSharedTemporaryDirectoryWithoutAUsableHomeGivesTheArchiveAFreshPrivateDirectory) {
    platform::testing::ScopedEnv environment;
    environment.unset("XDG_RUNTIME_DIR");
    // A path that is not created, neither here nor, as the last check confirms, by the fallback.
    const std::string home = temp.path("nonexistent");
    const platform::testing::TempDir base;
    const std::string taken = base.path("tovik-" + std::to_string(::geteuid()));
    // Owned by this user but open for others to read, which is already enough for the shared name
    // to count as taken.
    makeDirectory(taken, 0755);
    const platform::testing::LogCapture log(platform::log::Level::warning);

    // Runs under the same log capture as the next call, so the single record counted below also
    // shows that this refusal logs no warning of its own.
    EXPECT_THROW((void)platform::fs::userTemporaryDirectory(base.path(), home), platform::PosixError)
        << "capture and every other caller are refused";
    const std::string fresh = TovikBridgeOperationReceiptAuthority::defaultTemporaryDirectory(base.path(), home);
    // The fresh directory extends the taken name with a dash and a suffix, so it stays
    // recognisable beside the one it stands in for.
    EXPECT_TRUE(fresh.starts_with(taken + "-")) << fresh;
    // Exactly two entries: the taken directory is left in place and a single fresh one is made
    // next to it.
    EXPECT_EQ(namesIn(base.path()), (std::set<std::string>{platform::fs::lastPathComponent(taken),
                                                           platform::fs::lastPathComponent(fresh)}));
    ASSERT_EQ(log.records().size(), 1U);
    EXPECT_EQ(log.records().at(0).level, platform::log::Level::warning);
    // The warning has to name the chosen path, because the suffix cannot be predicted and an
    // operator would have no other way to find the archive.
    EXPECT_NE(log.records().at(0).message.find("using " + fresh + " instead"), std::string::npos)
        << log.records().at(0).message;

    // Asks for the default a second time. The archive landing under `fresh` shows that the process
    // keeps using the directory it made first instead of making another.
    const auto authority = std::make_shared<Authority>(
        kSocketPath, 8, 4, 2, 1, files.fileSystem(), Authority::defaultSessionAttestationWriter(),
        TovikBridgeOperationReceiptAuthority::defaultTemporaryDirectory(base.path(), home));
    EXPECT_EQ(authority->archiveDirectory(),
              platform::fs::join(fresh + "/TovikOperationReceipts",
                                 TovikBridgeOperationReceiptCoding::sha256(platform::bytesOf(kSocketPath))) +
                  "/" + lower(authority->attestation().listenerInstanceID));
    struct stat status {};
    ASSERT_EQ(::stat(fresh.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700U);
    EXPECT_FALSE(platform::fs::itemExists(home));
}

// Mixes seventeen prunable listeners with entries that must be spared: a link, a directory open to
// the group, another user's directory and a name that is not a UUID.
TEST_F(TovikBridgeOperationReceiptAuthorityConstruction, PrunesOnlyOurOlderListenerDirectoriesBeyondTheFifteenNewest) {
    const std::string root = socketDirectory();
    makeDirectory(temp.path("TovikOperationReceipts"));
    makeDirectory(root);
    makeDirectory(temp.path("target"));
    // Creates an empty file. If `open` fails, `close(-1)` fails too, so one assertion covers both
    // calls.
    ASSERT_EQ(::close(::open(temp.path("target/keep").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)), 0);
    std::vector<std::string> listeners;
    for (int index = 0; index < 17; ++index) {
        listeners.push_back(lower(platform::UUID::random()));
        makeDirectory(root + "/" + listeners.back());
    }
    // The two oldest; one holds a link to a directory that must survive.
    ASSERT_EQ(::symlink(temp.path("target").c_str(), (root + "/" + listeners[0] + "/link").c_str()), 0);
    // These three carry valid UUID names, so what spares them has to be the kind of entry, the
    // mode or the owner, not the name.
    const std::string link = lower(platform::UUID::random());
    const std::string open = lower(platform::UUID::random());
    const std::string foreign = lower(platform::UUID::random());
    ASSERT_EQ(::symlink(temp.path("target").c_str(), (root + "/" + link).c_str()), 0);
    makeDirectory(root + "/" + open, 0750);
    // Only root can give a directory away.
    const bool withForeign = ::geteuid() == 0;
    if (withForeign) {
        makeDirectory(root + "/" + foreign);
        ASSERT_EQ(::chown((root + "/" + foreign).c_str(), 65534, 65534), 0);
        setModified(root + "/" + foreign, 1);
    }
    makeDirectory(root + "/not-a-uuid");
    // Stamped after the link was put into the first listener, because adding an entry updates a
    // directory's modification time and would make the oldest one look new.
    for (std::size_t index = 0; index < listeners.size(); ++index)
        setModified(root + "/" + listeners[index], 1000 + static_cast<std::int64_t>(index));
    // Time 1 makes these older than every listener, so a pruning that considered them at all would
    // delete them first.
    for (const std::string& name : {link, open, std::string("not-a-uuid")}) setModified(root + "/" + name, 1);

    const auto authority = make();

    // 17 listeners less the 15 kept leaves two to delete, those stamped 1000 and 1001. The new
    // listener is spared as the current one and does not use up a place among the fifteen.
    std::set<std::string> expected(listeners.begin() + 2, listeners.end());
    expected.insert({link, open, "not-a-uuid", lower(authority->attestation().listenerInstanceID)});
    if (withForeign) expected.insert(foreign);
    EXPECT_EQ(namesIn(root), expected);
    // The deleted listener contained a link to this directory. Its file surviving shows that
    // deletion removes the link and does not descend through it.
    EXPECT_EQ(namesIn(temp.path("target")), std::set<std::string>{"keep"});
}

// MARK: - Admission and authorisation

using TovikBridgeOperationReceiptAuthorityAuthorization = AuthorityTest;

// A session ID alone gives no authority: the live identity presented with it has to equal the
// bound one in full.
TEST_F(TovikBridgeOperationReceiptAuthorityAuthorization, OnlyTheExactBoundPeerIsProvisionalAndAuthorised) {
    const auto authority = make();
    const TovikBridgePeer peer = peerOf(ownProcess());
    const auto session = authority->createSession(platform::UUID::random(), peer, capabilities(), std::nullopt);

    EXPECT_TRUE(authority->hasProvisionalSession(*peer.liveIdentity));
    const auto authorization = authority->authorizeSession(session.sessionID, *peer.liveIdentity);
    ASSERT_TRUE(authorization);
    // The peer handed back is the one stored with the session, including the team identifier,
    // which the live identity passed in does not supply here.
    EXPECT_EQ(authorization->peer.liveIdentity, peer.liveIdentity);
    EXPECT_EQ(authorization->peer.codeSignatureHash, peer.codeSignatureHash);
    EXPECT_EQ(authorization->peer.teamIdentifier, "TEAM123456");
    EXPECT_EQ(authorization->pin->sessionID(), session.sessionID);

    // Another generation of the same process id, another token, or no code hash.
    const TovikBridgePeer otherToken = peerOf(ownProcess(), 2);
    TovikBridgeLivePeerIdentity otherStart = *peer.liveIdentity;
    // Same process ID and token, but a different start: this is how a reused process number would
    // look.
    otherStart.processStartIdentity += 1;
    TovikBridgeLivePeerIdentity noHash = *peer.liveIdentity;
    noHash.codeSignatureHash.reset();
    TovikBridgeLivePeerIdentity emptyHash = *peer.liveIdentity;
    emptyHash.codeSignatureHash = "";
    // A missing hash and an empty one are tried separately, so that neither can pass for the hash
    // the session was bound to.
    for (const TovikBridgeLivePeerIdentity& other : {*otherToken.liveIdentity, otherStart, noHash, emptyHash}) {
        EXPECT_FALSE(authority->hasProvisionalSession(other));
        EXPECT_FALSE(authority->authorizeSession(session.sessionID, other));
    }
    // The reverse case: the right peer with an ID that is not registered gets nothing either.
    EXPECT_FALSE(authority->authorizeSession(platform::UUID::random(), *peer.liveIdentity));
}

// Before a peer is hashed only its kernel token and numbers are known: they say whether it may
// hold a session, which the exact check above then decides.
TEST_F(TovikBridgeOperationReceiptAuthorityAuthorization, BeforeItsHashAPeerMayHoldASessionOnlyByItsOwnToken) {
    const auto authority = make();
    const TovikBridgePeer peer = peerOf(ownProcess());
    TovikBridgePeerAuditIdentity audit;
    // `std::copy` into the fixed-size token does no bounds check, so the sizes have to agree
    // before the copy.
    ASSERT_EQ(peer.liveIdentity->auditToken.size(), audit.token.size());
    std::copy(peer.liveIdentity->auditToken.begin(), peer.liveIdentity->auditToken.end(), audit.token.begin());
    audit.processIdentifier = peer.liveIdentity->processIdentifier;
    audit.processIdentifierVersion = peer.liveIdentity->processIdentifierVersion;
    audit.effectiveUserIdentifier = peer.liveIdentity->effectiveUserIdentifier;
    // The answer depends on a registered session: the same audit identity is refused here and
    // accepted once a session has been created.
    EXPECT_FALSE(authority->mayHaveProvisionalSession(audit));

    (void)authority->createSession(platform::UUID::random(), peer, capabilities(), std::nullopt);
    EXPECT_TRUE(authority->mayHaveProvisionalSession(audit));
    // Each copy differs in a single field, so a comparison that left out any one of the four would
    // let its copy through.
    auto otherToken = audit;
    otherToken.token[0] ^= 0xff;
    auto otherProcess = audit;
    otherProcess.processIdentifier += 1;
    auto otherVersion = audit;
    otherVersion.processIdentifierVersion += 1;
    auto otherUser = audit;
    otherUser.effectiveUserIdentifier += 1;
    for (const auto& other : {otherToken, otherProcess, otherVersion, otherUser})
        EXPECT_FALSE(authority->mayHaveProvisionalSession(other));
}

// Binding needs the peer's own fields and its live identity to agree. Every case starts from a
// good peer and breaks one thing, and all of them have to fail with the same error before a
// session exists.
TEST_F(TovikBridgeOperationReceiptAuthorityAuthorization, APeerThatDoesNotMatchItsLiveIdentityCannotBind) {
    const auto authority = make();
    const TovikBridgePeer good = peerOf(ownProcess());
    std::vector<std::pair<std::string, TovikBridgePeer>> cases;
    // Works on a copy, so changes do not add up from one case to the next.
    auto edit = [&](const std::string& label, auto change) {
        TovikBridgePeer peer = good;
        change(peer);
        cases.emplace_back(label, peer);
    };
    edit("no live identity", [](TovikBridgePeer& p) { p.liveIdentity.reset(); });
    edit("other pid", [](TovikBridgePeer& p) { p.processIdentifier += 1; });
    edit("no version", [](TovikBridgePeer& p) { p.auditTokenProcessIdentifierVersion.reset(); });
    edit("other start", [](TovikBridgePeer& p) { p.processStartIdentity = 1; });
    edit("other hash", [](TovikBridgePeer& p) { p.codeSignatureHash = std::string(40, 'b'); });
    edit("no user", [](TovikBridgePeer& p) { p.userIdentifier.reset(); });
    // Both hashes are cleared, so the two sides agree with each other; the refusal shows that a
    // hash is required in its own right.
    edit("live without hash", [](TovikBridgePeer& p) {
        p.liveIdentity->codeSignatureHash.reset();
        p.codeSignatureHash.reset();
    });
    for (const auto& [label, peer] : cases)
        EXPECT_EQ(failureOf([&] {
                      (void)authority->createSession(platform::UUID::random(), peer, capabilities(), std::nullopt);
                  }),
                  Error::peerIdentityMismatch())
            << label;
}

// An authority whose next pin cannot be made, as when memory runs out.
class AuthorityWithFailingPins final : public Authority {
public:
    using Authority::Authority;

    // The exchange clears the flag as it reads it, so one armed failure hits one pin and later
    // calls reach the real factory.
    std::shared_ptr<SessionAuthorizationPin> makeSessionAuthorizationPin(const platform::UUID& sessionID) override {
        if (failNextPin.exchange(false)) throw std::bad_alloc();
        return Authority::makeSessionAuthorizationPin(sessionID);
    }

    // Also serves as proof: finding it false after the throw shows that the factory was reached
    // and that the exception came from it.
    std::atomic<bool> failNextPin{false};
};

// A failed authorisation leaves the session's pins as they were: a reconnection of its client
// retires the session exactly when it is idle.
TEST_F(TovikBridgeOperationReceiptAuthorityAuthorization, AFailedAuthorisationLeavesThePinCountAsItWas) {
    // Two failed authorisations with opposite expectations. With no pin before, the failure must
    // not leave one counted; beside a held pin, dropping the refused attempt's unarmed pin must
    // not give the held one back.
    struct Case {
        const char* what;
        bool pinnedBefore;
    };
    for (const Case& c : {Case{"a pin that cannot be made", false}, Case{"a refused peer beside a held pin", true}}) {
        SCOPED_TRACE(c.what);
        const auto authority = std::make_shared<AuthorityWithFailingPins>(
            kSocketPath, 16384, 64, 4, 16, files.fileSystem(), Authority::defaultSessionAttestationWriter(),
            temp.path());
        // The same process under two audit token versions, which the authority treats as a client
        // that has reconnected.
        const TovikBridgePeer before = peerOf(ownProcess(), 1);
        const TovikBridgePeer after = peerOf(ownProcess(), 2);
        const platform::UUID client = platform::UUID::random();
        const auto old = authority->createSession(client, before, capabilities(), std::nullopt);
        std::optional<Authority::SessionAuthorization> held;
        if (c.pinnedBefore) {
            held = authority->authorizeSession(old.sessionID, *before.liveIdentity);
            ASSERT_TRUE(held);
            // The refused attempt makes a pin it never arms, and drops it.
            EXPECT_FALSE(authority->authorizeSession(old.sessionID, *after.liveIdentity));
        } else {
            authority->failNextPin = true;
            EXPECT_THROW((void)authority->authorizeSession(old.sessionID, *before.liveIdentity), std::bad_alloc);
            EXPECT_FALSE(authority->failNextPin);
        }

        (void)authority->createSession(platform::UUID::random(), after, capabilities(), std::nullopt);
        // The handshake just above, from the newer token, retires the older token's session if it
        // is idle. A leaked pin would keep it alive in the first case, and a lost pin would retire
        // it in the second; either would turn this comparison round.
        const auto again = authority->createSession(client, before, capabilities(), std::nullopt);
        EXPECT_EQ(again.sessionID == old.sessionID, c.pinnedBefore);
    }
}

// MARK: - Session creation

using TovikBridgeOperationReceiptAuthoritySessions = AuthorityTest;

// An identical handshake by an unclaimed client has to be repeatable, so that a client which lost
// the answer gets the same session back and does not use up another slot.
TEST_F(TovikBridgeOperationReceiptAuthoritySessions, ASessionIsSignedArchivedAndRepeatedForAnIdenticalHandshake) {
    const auto authority = make();
    const TovikBridgePeer peer = peerOf(ownProcess());
    const platform::UUID client = platform::UUID::random();
    const auto session = authority->createSession(client, peer, capabilities(), std::nullopt);

    EXPECT_NO_THROW(session.validateSignature(authority->attestation()));
    EXPECT_EQ(session.listenerInstanceID, authority->attestation().listenerInstanceID);
    // The digest of the listener's public key ties the session to the one key that can have signed
    // it, and so to this start of the listener.
    EXPECT_EQ(session.listenerPublicKeySHA256, TovikBridgeOperationReceiptCoding::sha256(authority->attestation().publicKey));
    EXPECT_EQ(session.clientInstanceID, client);
    EXPECT_EQ(session.client, (TovikBridgeOperationProcessIdentity{peer.processIdentifier, *peer.processStartIdentity,
                                                                   *peer.codeSignatureHash}));
    EXPECT_EQ(session.maximumRequestCount, 16384);
    // Nothing has been claimed, so the remaining count still equals the maximum.
    EXPECT_EQ(session.remainingClaimCount, 16384);
    EXPECT_FALSE(session.predecessorSessionID);
    const std::string file = authority->sessionArchiveRoot() + "/" + lower(session.sessionID) + "/attestation.json";
    EXPECT_EQ(contentsOf(file), TovikBridgeOperationReceiptCoding::canonicalData(session));

    // The whole attestation is compared, not just the ID: the repeat returns the stored result and
    // does not sign a new one.
    EXPECT_EQ(authority->createSession(client, peer, capabilities(), std::nullopt), session);
    // Other capabilities make another session.
    EXPECT_NE(authority->createSession(client, peer, capabilities(true), std::nullopt).sessionID, session.sessionID);
}

// A renewal names the session it follows. Repeating the same renewal answers the same successor,
// so a retry does not fork the chain.
TEST_F(TovikBridgeOperationReceiptAuthoritySessions, RenewalsNeedTheirOwnPredecessorAndAreDoneOnce) {
    const auto authority = make();
    const TovikBridgePeer peer = peerOf(ownProcess());
    const platform::UUID client = platform::UUID::random();
    const auto first = authority->createSession(client, peer, capabilities(), std::nullopt);
    const auto renewed = authority->createSession(client, peer, capabilities(), first.sessionID);
    EXPECT_EQ(renewed.predecessorSessionID, first.sessionID);
    EXPECT_EQ(authority->createSession(client, peer, capabilities(), first.sessionID), renewed);

    // Three ways to name a wrong predecessor: with other capabilities, from another client
    // instance, and with an ID that was not issued. All give the same error, so the caller does
    // not learn which part failed to match.
    const Error mismatch = Error::operationSessionMismatch();
    EXPECT_EQ(failureOf([&] { (void)authority->createSession(client, peer, capabilities(true), first.sessionID); }),
              mismatch);
    EXPECT_EQ(failureOf([&] {
                  (void)authority->createSession(platform::UUID::random(), peer, capabilities(), renewed.sessionID);
              }),
              mismatch);
    EXPECT_EQ(failureOf([&] {
                  (void)authority->createSession(client, peer, capabilities(), platform::UUID::random());
              }),
              mismatch);
    EXPECT_EQ(mismatch.localizedDescription(), "Bridge operation request does not match its peer-bound session");
}

// Two identical handshakes while the first one's write is held: the second waits for the first.
struct ConcurrentCreation {
    // Opened by the first write to arrive. By then the first creation is registered as pending,
    // which is the state the second handshake has to find.
    std::shared_ptr<platform::Latch> inWriter = std::make_shared<platform::Latch>(1);
    // Holds the writer until the test lets it go. The latches and the counter are shared pointers
    // because the writer lambda keeps its own copies inside the authority.
    std::shared_ptr<platform::Latch> release = std::make_shared<platform::Latch>(1);
    // Counts writer calls. Joined creations leave it at 1; two separate creations would make it 2.
    std::shared_ptr<std::atomic<std::int64_t>> writes = std::make_shared<std::atomic<std::int64_t>>(0);

    // The failure is thrown after the wait, not before, so that the second handshake is already
    // waiting when the first one fails. Otherwise it could arrive late and start a creation of its
    // own.
    Authority::SessionAttestationWriter writer(bool fail) const {
        return [in = inWriter, out = release, count = writes, fail](const platform::Bytes& data, const std::string& path) {
            if (count->fetch_add(1) == 0) in->countDown();
            out->wait();
            if (fail) throw Error::archiveWriteFailed("disk full");
            Authority::defaultSessionAttestationWriter()(data, path);
        };
    }

    // Exactly one of the two is set, depending on whether the creation returned or threw a receipt
    // error.
    struct Outcome {
        std::optional<TovikBridgeOperationSessionAttestation> attestation;
        std::optional<Error> error;
    };

    std::pair<Outcome, Outcome> run(const std::shared_ptr<Authority>& authority) const {
        const TovikBridgePeer peer = peerOf(ownProcess());
        const platform::UUID client = platform::UUID::random();
        // Both handshakes use the same client, peer and capabilities; any difference would give
        // them different creation keys and they would not be joined.
        auto create = [authority, peer, client]() -> Outcome {
            try {
                return Outcome{authority->createSession(client, peer, capabilities(), std::nullopt), std::nullopt};
            } catch (const Error& error) {
                return Outcome{std::nullopt, error};
            }
        };
        // Both run in one domain: the second leaves it only when it suspends on the first's
        // reservation, which is when the held write may go on.
        auto domain = std::make_shared<platform::Actor>();
        const auto first = platform::Task<Outcome>::detached([domain, create] { return domain->run(create); });
        // Starting the second handshake before this point could let it become the creator, and the
        // held write would then not belong to the first.
        inWriter->wait();
        auto entered = std::make_shared<platform::Latch>(1);
        const auto second = platform::Task<Outcome>::detached([domain, create, entered] {
            return domain->run([&] {
                entered->countDown();
                return create();
            });
        });
        // Shows that the second task is inside the domain, so the next entry into the domain has
        // to queue behind it.
        entered->wait();
        // Gets its turn only after the second handshake has given the domain up, which replaces a
        // sleep with a definite order. Opening the latch directly could let the first creation
        // finish before the second one had looked for it.
        domain->run([this] { release->countDown(); });
        return {first.value(), second.value()};
    }
};

// Sharing is checked from three sides: equal canonical bytes, one writer call and one session
// directory.
TEST_F(TovikBridgeOperationReceiptAuthoritySessions, IdenticalConcurrentHandshakesShareOneSignatureAndOneFile) {
    const ConcurrentCreation creation;
    const auto authority = make(16384, 64, 4, 16, creation.writer(false));
    const auto [first, second] = creation.run(authority);
    ASSERT_TRUE(first.attestation && second.attestation);
    EXPECT_EQ(TovikBridgeOperationReceiptCoding::canonicalData(*first.attestation),
              TovikBridgeOperationReceiptCoding::canonicalData(*second.attestation));
    EXPECT_EQ(creation.writes->load(), 1);
    EXPECT_EQ(namesIn(authority->sessionArchiveRoot()), std::set<std::string>{lower(first.attestation->sessionID)});
}

TEST_F(TovikBridgeOperationReceiptAuthoritySessions, ASessionIsStoredWhileItsCallersDomainServesOthers) {
    // The caller is inside a domain (the host's main one) while the attestation reaches the disk;
    // the domain is free for others meanwhile and the caller is back in it once the session is made.
    const auto domain = std::make_shared<platform::Actor>();
    // `inWriter` tells the test that the write has begun, `release` lets it finish.
    auto inWriter = std::make_shared<platform::Latch>(1);
    auto release = std::make_shared<platform::Latch>(1);
    // Starts out true, the failing answer, so a writer that did not run could not pass the check
    // by accident.
    auto writerHeldDomain = std::make_shared<std::atomic<bool>>(true);
    const auto authority =
        make(16384, 64, 4, 16, [domain, inWriter, release, writerHeldDomain](const platform::Bytes& data,
                                                                            const std::string& path) {
            // Recorded before the latch opens, so the value is in place once the test has seen
            // `inWriter`.
            writerHeldDomain->store(domain->isCurrent());
            inWriter->countDown();
            release->wait();
            Authority::defaultSessionAttestationWriter()(data, path);
        });
    const TovikBridgePeer peer = peerOf(ownProcess());
    const auto creation = platform::Task<bool>::detached([domain, authority, peer] {
        return domain->run([&] {
            (void)authority->createSession(platform::UUID::random(), peer, capabilities(), std::nullopt);
            return domain->isCurrent();
        });
    });
    ASSERT_TRUE(inWriter->wait(platform::Deadline::afterSeconds(30)));
    const auto other = platform::Task<bool>::detached([domain] { return domain->run([] { return true; }); });
    // The write is still held here, so entering the domain within the limit is possible only if
    // the creating call has left it.
    const bool otherEntered = other.waitUntil(platform::Deadline::afterSeconds(30));
    // Opened before the result is judged: the creation, and with it the rest of the test, could
    // not end otherwise, even when the other task did not get in.
    release->countDown();
    EXPECT_TRUE(otherEntered);
    EXPECT_FALSE(writerHeldDomain->load());
    // The value was taken inside the domain after `createSession` returned, so true means the
    // caller came back into it.
    EXPECT_TRUE(creation.value());
    EXPECT_TRUE(other.value());
}

// A creation that fails must leave neither a registered session nor files, and the waiter gets the
// creator's error instead of trying the write again.
TEST_F(TovikBridgeOperationReceiptAuthoritySessions, AFailedWriteFailsEveryWaiterAndLeavesNothingBehind) {
    const ConcurrentCreation creation;
    const auto authority = make(16384, 64, 4, 16, creation.writer(true));
    const auto [first, second] = creation.run(authority);
    EXPECT_EQ(first.error, Error::archiveWriteFailed("disk full"));
    EXPECT_EQ(second.error, Error::archiveWriteFailed("disk full"));
    EXPECT_EQ(creation.writes->load(), 1);
    EXPECT_FALSE(authority->hasProvisionalSession(*peerOf(ownProcess()).liveIdentity));
    // The orphaned directory is quarantined and deleted in the background.
    files.firstRemoval->wait();
    EXPECT_TRUE(namesIn(authority->sessionArchiveRoot()).empty());
    EXPECT_TRUE(namesIn(authority->archiveTrashRoot()).empty());
}

// A cleanup pass that cannot be started where a call's own work is done (the end of a session
// creation, a pin's destructor) is logged there, never thrown out of it, which would end the
// host; the next operation starts it.
// Two sessions of a client that then ends, the older one pinned first when `pinned`: with one
// retired session kept (the fewest the authority accepts), retiring both queues the older one's
// directory at once, or once its pin goes. Answers the pin.
std::optional<Authority::SessionAuthorization> sessionsOfAnEndedClient(Authority& authority, bool pinned) {
    // The peer's identity is read while the child is alive, because its start identity cannot be
    // looked up once the process has gone.
    auto child = liveChild();
    const TovikBridgePeer dying = peerOf(child->pid());
    const auto older = authority.createSession(platform::UUID::random(), dying, capabilities(), std::nullopt);
    (void)authority.createSession(platform::UUID::random(), dying, capabilities(), std::nullopt);
    std::optional<Authority::SessionAuthorization> authorization;
    if (pinned) authorization = authority.authorizeSession(older.sessionID, *dying.liveIdentity);
    // Waiting for the child before returning makes sure the process has gone, so the next creation
    // by any client finds both sessions without their owner.
    child->send('q');
    (void)child->wait();
    return authorization;
}

TEST_F(TovikBridgeOperationReceiptAuthoritySessions, ACleanupThatCannotStartAtTheEndOfACallIsLoggedAndTriedAgain) {
    for (const bool pinned : {false, true}) {
        SCOPED_TRACE(pinned ? "a pin's destruction" : "the end of a session creation");
        // Replaced before the authority is made, so that `firstRemoval` stands for this round's
        // deletion and is not already open from the round before.
        files = decltype(files){};
        const auto authority = make(16384, 64, 4, 1);
        auto authorization = sessionsOfAnEndedClient(*authority, pinned);
        if (pinned) {
            ASSERT_TRUE(authorization);
        }
        const TovikBridgePeer own = peerOf(ownProcess());
        platform::testing::LogCapture capture;
        {
            // Covers both triggers: the creation, which queues the older session's directory when
            // nothing is pinned, and the pin's drop just after, which does so in the other case.
            platform::detail::ScopedThreadStartFailure noThread;
            // The creation retires the dead client's sessions; a pinned one is pruned once its pin goes.
            EXPECT_NO_THROW((void)authority->createSession(platform::UUID::random(), own, capabilities(), std::nullopt));
            authorization.reset();
            // Two retired sessions less the one retained leave a single directory to clear, so
            // there is one attempt to start the cleanup. With the pin held the creation has
            // nothing to clear yet, and the attempt comes from the pin's drop.
            EXPECT_EQ(noThread.failures(), 1);
        }
        const std::vector<std::string> messages = capture.messages();
        // Stops here on any other count, since the next check reads the first message.
        ASSERT_EQ(messages.size(), 1U);
        EXPECT_EQ(messages[0].rfind("Receipt archive cleanup could not start; the next operation tries again: ", 0), 0U)
            << messages[0];
        (void)authority->createSession(platform::UUID::random(), own, capabilities(), std::nullopt);
        // Reached after threads can start again: the creation above picks up the directory that
        // was still queued, so a failed start delays the cleanup and does not lose it.
        EXPECT_TRUE(files.firstRemoval->wait());
    }
}

// The same cleanup that cannot start, with the memory running out at each step of its logging in
// turn, the first use of its logger included (a death-test child is a process of its own, which
// has logged nothing yet): the end of the call, which may not throw, still lets nothing out.
TEST_F(TovikBridgeOperationReceiptAuthoritySessions, ACleanupThatCannotStartIsLoggedWithoutEndingTheHostForWantOfMemory) {
    using platform::testing::AllocationRefusal;
    using platform::detail::ScopedThreadStartFailure;
    // This style runs the binary afresh for the child instead of continuing a fork, so the child
    // begins with one thread and with static state that has not been used.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto sweep = [this] {
        // One authority serves all the rounds. Its queued directory stays pending while the
        // cleanup cannot start, so every creation has a cleanup to attempt again.
        const auto authority = make(16384, 64, 4, 1);
        (void)sessionsOfAnEndedClient(*authority, false);
        const TovikBridgePeer own = peerOf(ownProcess());
        std::string complaints;
        std::int64_t refused = 0;
        // Refuses the first allocation, then the second, and so on. The 200 is only a ceiling: the
        // loop normally ends at the first round that runs out of allocations to refuse.
        for (std::int64_t ordinal = 1; ordinal <= 200; ++ordinal) {
            bool unmet = false;
            {
                // The cleanup's thread cannot start, and the refusal counts from that moment.
                ScopedThreadStartFailure noThread(
                    [ordinal](std::int64_t) {
                        // Arming inside the hook leaves the creation's earlier allocations out of
                        // the count: ordinal 1 is the first allocation made after the thread
                        // failed to start.
                        AllocationRefusal::arm(AllocationRefusal::thisThread(), ordinal);
                        return true;
                    },
                    ScopedThreadStartFailure::Failure::noMemory);
                try {
                    (void)authority->createSession(platform::UUID::random(), own, capabilities(), std::nullopt);
                } catch (const std::bad_alloc&) {
                    // The call's own answer may fail for want of memory; it must not end the process.
                }
                // True when the armed refusal was not reached, meaning the path makes fewer
                // allocations than `ordinal` and has now been covered from end to end.
                unmet = AllocationRefusal::lift();
                // Guards against a round that proves nothing: without an attempted start the hook
                // would not have armed the refusal.
                if (noThread.failures() != 1)
                    complaints += "allocation " + std::to_string(ordinal) + ": the cleanup was not started once\n";
            }
            if (unmet)
                break;
            ++refused;
        }
        (void)authority->createSession(platform::UUID::random(), own, capabilities(), std::nullopt);
        // Bounded, so that a cleanup that was lost becomes a complaint in the verdict and not a
        // child that hangs.
        if (!files.firstRemoval->wait(platform::Deadline::afterSeconds(60)))
            complaints += "the cleanup never ran once threads could start\n";
        // Hands the collected complaints and the number of refusals to the helper, whose exit code
        // and message the parent matches below.
        platform::testing::endSweepWithVerdict(complaints, refused, "no cleanup left the end of a call");
    };
    EXPECT_EXIT(sweep(), ::testing::ExitedWithCode(0), "no cleanup left the end of a call");
}

// A pin given back while its session waits for it to be pruned (a dead client's, retired while
// the pin was held) finds no memory for the pruning, at each allocation in turn: the pin is given
// back all the same, its drop ends nothing, and the next creation prunes the session and clears
// its directory from the disk.
TEST_F(TovikBridgeOperationReceiptAuthoritySessions, APinDroppedWithoutMemoryToPruneIsGivenBackAndEndsNothing) {
    using platform::testing::AllocationRefusal;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto sweep = [this] {
        std::string complaints;
        // One round of the sweep: `arm` starts counting allocations and `met` tells whether the
        // refusal struck. The round builds its own authority, because a dropped pin cannot be
        // dropped again.
        const auto dropWithoutMemory = [&](const std::string& name, const std::function<void()>& arm,
                                           const std::function<bool()>& met) {
            files = decltype(files){};
            const auto authority = make(16384, 64, 4, 1);
            auto authorization = sessionsOfAnEndedClient(*authority, true);
            if (!authorization) {
                complaints += name + ": no pin\n";
                // Reports that no refusal took place; the complaint recorded above is what fails
                // the verdict.
                return false;
            }
            const TovikBridgePeer own = peerOf(ownProcess());
            // Retires both of the dead client's sessions; the pinned one waits for its pin.
            (void)authority->createSession(platform::UUID::random(), own, capabilities(), std::nullopt);
            // Armed directly before the drop, so that only allocations made while giving the pin
            // back are refused, not those of the setup.
            arm();
            authorization.reset();
            // Read before the next creation, which has to run with memory available again.
            const bool refused = met();
            (void)authority->createSession(platform::UUID::random(), own, capabilities(), std::nullopt);
            // A pin that was not given back would keep the session in use, the creation above
            // could not prune it, and no removal would follow.
            if (!files.firstRemoval->wait(platform::Deadline::afterSeconds(60)))
                complaints += name + ": the session the pin held was never pruned\n";
            return refused;
        };
        const std::int64_t refused =
            platform::testing::refuseEachAllocationInTurn("the pin's drop", 200, complaints, dropWithoutMemory);
        platform::testing::endSweepWithVerdict(complaints, refused, "every pin dropped without memory was given back");
    };
    EXPECT_EXIT(sweep(), ::testing::ExitedWithCode(0), "every pin dropped without memory was given back");
}

// At the per-peer limit of four, room is made by retiring the oldest session that is not in use.
// With the first one pinned, the choice has to fall on the second.
TEST_F(TovikBridgeOperationReceiptAuthoritySessions, AFifthSessionOfAPeerRetiresItsOldestIdleOne) {
    const auto authority = make();
    const TovikBridgePeer peer = peerOf(ownProcess());
    std::vector<platform::UUID> clients;
    std::vector<TovikBridgeOperationSessionAttestation> sessions;
    for (int index = 0; index < 4; ++index) {
        clients.push_back(platform::UUID::random());
        sessions.push_back(authority->createSession(clients.back(), peer, capabilities(), std::nullopt));
    }
    // The oldest is pinned, so the second oldest makes room.
    const auto pin = authority->authorizeSession(sessions[0].sessionID, *peer.liveIdentity);
    ASSERT_TRUE(pin);
    (void)authority->createSession(platform::UUID::random(), peer, capabilities(), std::nullopt);

    // A retired session no longer answers its repeated handshake; an active one does.
    EXPECT_EQ(authority->createSession(clients[0], peer, capabilities(), std::nullopt), sessions[0]);
    pin->pin->release();
    // A new ID shows that the second session was the one retired. The peer is at its limit again,
    // so this handshake retires another idle session to get its place.
    EXPECT_NE(authority->createSession(clients[1], peer, capabilities(), std::nullopt).sessionID, sessions[1].sessionID);
}

// With nothing idle to retire, the creation is refused and the pinned sessions are left as they
// are.
TEST_F(TovikBridgeOperationReceiptAuthoritySessions, AFifthSessionFailsWhileAllFourArePinned) {
    const auto authority = make();
    const TovikBridgePeer peer = peerOf(ownProcess());
    std::vector<Authority::SessionAuthorization> pins;
    for (int index = 0; index < 4; ++index) {
        const auto session = authority->createSession(platform::UUID::random(), peer, capabilities(), std::nullopt);
        // The copied authorisation shares its pin with the temporary, so the vector holds the last
        // reference once the statement ends.
        pins.push_back(*authority->authorizeSession(session.sessionID, *peer.liveIdentity));
    }
    const Error error = failureOf(
        [&] { (void)authority->createSession(platform::UUID::random(), peer, capabilities(), std::nullopt); });
    EXPECT_EQ(error, Error::operationSessionRegistryExhausted());
    EXPECT_EQ(error.localizedDescription(), "Bridge operation session registry is at capacity");

    // Releasing twice, or releasing and dropping, gives back one pin.
    pins[2].pin->release();
    pins[2].pin->release();
    // Destroys the fourth authorisation and with it the last reference to its pin, which gives the
    // pin back without a call to `release`.
    pins.pop_back();
    EXPECT_NO_THROW((void)authority->createSession(platform::UUID::random(), peer, capabilities(), std::nullopt));
    EXPECT_NO_THROW((void)authority->createSession(platform::UUID::random(), peer, capabilities(), std::nullopt));
}

// A peer makes room out of its own sessions and not out of those of others, so one client cannot
// push out another by opening sessions.
TEST_F(TovikBridgeOperationReceiptAuthoritySessions, AnotherPeerIsRefusedAtTheActiveLimitEvenWithIdleSessionsElsewhere) {
    const auto authority = make();
    LiveChildren children;
    // Eight live peers with four sessions each make 32, the whole active limit. The children have
    // to stay alive, or their sessions would be retired as those of dead clients and free their
    // slots.
    for (int peerIndex = 0; peerIndex < 8; ++peerIndex) {
        const TovikBridgePeer peer = peerOf(children.add().pid());
        for (int index = 0; index < 4; ++index)
            (void)authority->createSession(platform::UUID::random(), peer, capabilities(), std::nullopt);
    }
    // The ninth peer has no session of its own to give up, so the idle ones of the others do not
    // help it.
    const std::int32_t lastPeer = children.add().pid();
    EXPECT_EQ(failureOf([&] {
                  (void)authority->createSession(platform::UUID::random(), peerOf(lastPeer),
                                                 capabilities(), std::nullopt);
              }),
              Error::operationSessionRegistryExhausted());
    // The first peer still replaces its own idle sessions.
    EXPECT_NO_THROW((void)authority->createSession(platform::UUID::random(), peerOf(children.all.front()->pid()),
                                                   capabilities(), std::nullopt));
}

// The session to be replaced is chosen before the write and checked again after it. A request that
// starts to use it in between wins, and the new session is given up.
TEST_F(TovikBridgeOperationReceiptAuthoritySessions, AReplacementPinnedBeforeTheCommitFailsTheCreationAndStaysActive) {
    auto armed = std::make_shared<std::atomic<bool>>(false);
    auto inWriter = std::make_shared<platform::Latch>(1);
    auto release = std::make_shared<platform::Latch>(1);
    const auto authority =
        make(16384, 64, 4, 16, [armed, inWriter, release](const platform::Bytes& data, const std::string& path) {
            // The first four writes find the flag unset and pass straight through; the exchange
            // makes sure a single write is held.
            if (armed->exchange(false)) {
                inWriter->countDown();
                release->wait();
            }
            Authority::defaultSessionAttestationWriter()(data, path);
        });
    const TovikBridgePeer peer = peerOf(ownProcess());
    std::vector<platform::UUID> clients;
    std::vector<TovikBridgeOperationSessionAttestation> sessions;
    for (int index = 0; index < 4; ++index) {
        clients.push_back(platform::UUID::random());
        sessions.push_back(authority->createSession(clients.back(), peer, capabilities(), std::nullopt));
    }
    // Set once the four sessions exist, so that the held write is the fifth session's.
    armed->store(true);
    const auto fifth = platform::Task<std::optional<Error>>::detached([authority, peer]() -> std::optional<Error> {
        try {
            (void)authority->createSession(platform::UUID::random(), peer, capabilities(), std::nullopt);
            return std::nullopt;
        } catch (const Error& error) {
            return error;
        }
    });
    // At this point the fifth creation has picked the oldest idle session, the first one, as the
    // one to replace, and has not committed yet.
    inWriter->wait();
    // Being marked for replacement does not stop a session from authorising its peer.
    const auto pin = authority->authorizeSession(sessions[0].sessionID, *peer.liveIdentity);
    ASSERT_TRUE(pin);
    release->countDown();
    EXPECT_EQ(fifth.value(), Error::operationSessionRegistryExhausted());
    // The same attestation comes back, so the failed replacement neither retired the first session
    // nor left it refusing handshakes.
    EXPECT_EQ(authority->createSession(clients[0], peer, capabilities(), std::nullopt), sessions[0]);
}

// MARK: - Retirement

using TovikBridgeOperationReceiptAuthorityRetirement = AuthorityTest;

// One active slot besides the caller's own, so whether a creation fits shows whether a session was
// retired.
TEST_F(TovikBridgeOperationReceiptAuthorityRetirement, AKilledClientsSessionIsRetiredAtTheNextCreation) {
    // Four sessions in the registry give two active slots here: the child's session and this
    // process's own fill them. The per-peer limit of four is not what refuses the third.
    const auto authority = make(16384, 4, 4, 1);
    const auto child = liveChild();
    (void)authority->createSession(platform::UUID::random(), peerOf(child->pid()), capabilities(), std::nullopt);
    const TovikBridgePeer own = peerOf(ownProcess());
    (void)authority->createSession(platform::UUID::random(), own, capabilities(), std::nullopt);
    // Refused although this process's own session is idle: the peer holds one of its four, so it
    // is not at the limit where its sessions are exchanged.
    EXPECT_EQ(failureOf([&] {
                  (void)authority->createSession(platform::UUID::random(), own, capabilities(), std::nullopt);
              }),
              Error::operationSessionRegistryExhausted());

    ASSERT_EQ(::kill(child->pid(), SIGKILL), 0);
    // The -1 stands for an end by signal. Waiting also reaps the child, so its process entry is
    // gone before the next creation looks for it.
    EXPECT_EQ(child->wait(), -1);
    // The same request that was refused above now fits, which it can only do if the dead client's
    // session gave up its slot.
    EXPECT_NO_THROW((void)authority->createSession(platform::UUID::random(), own, capabilities(), std::nullopt));
}

// A handshake from the same process under a newer token means that the older connection is over,
// but a request still acting under the old session holds it open until the pin goes.
TEST_F(TovikBridgeOperationReceiptAuthorityRetirement, AReconnectedClientRetiresItsOldSessionOnlyWhileIdle) {
    for (const bool pinned : {false, true}) {
        const auto authority = make();
        const TovikBridgePeer before = peerOf(ownProcess(), 1);
        const TovikBridgePeer after = peerOf(ownProcess(), 2);
        const platform::UUID client = platform::UUID::random();
        const auto old = authority->createSession(client, before, capabilities(), std::nullopt);
        std::optional<Authority::SessionAuthorization> pin;
        if (pinned) pin = authority->authorizeSession(old.sessionID, *before.liveIdentity);

        (void)authority->createSession(platform::UUID::random(), after, capabilities(), std::nullopt);

        // Still active: the identical handshake answers the same unclaimed session.
        const auto again = authority->createSession(client, before, capabilities(), std::nullopt);
        // Idle, the old session was retired and the repeated handshake gets a new ID; pinned, it
        // is still active and answers with its own.
        EXPECT_EQ(again.sessionID == old.sessionID, pinned) << pinned;
    }
}

// Shows the two stages of an ending session: retired, when it makes no new claims but can still be
// authorised, and pruned, when it leaves both the registry and the disk.
TEST_F(TovikBridgeOperationReceiptAuthorityRetirement, RetiredSessionsBeyondTheRetainedOneLeaveRegistryAndDisk) {
    const auto authority = make(16384, 64, 4, 1);
    const TovikBridgePeer peer = peerOf(ownProcess());
    std::vector<platform::UUID> sessions;
    // With four active sessions per peer, the fifth creation retires the first session and the
    // sixth retires the second. One retired session is kept, so the first is pruned.
    for (int index = 0; index < 6; ++index)
        sessions.push_back(
            authority->createSession(platform::UUID::random(), peer, capabilities(), std::nullopt).sessionID);

    // The fifth and sixth retired the first two; only the older one is beyond the retained count.
    files.firstRemoval->wait();
    EXPECT_FALSE(authority->authorizeSession(sessions[0], *peer.liveIdentity));
    // The second session is retired but retained, so a request that arrives under it late can
    // still be authorised and answered.
    EXPECT_TRUE(authority->authorizeSession(sessions[1], *peer.liveIdentity));
    const std::set<std::string> remaining = namesIn(authority->sessionArchiveRoot());
    EXPECT_FALSE(remaining.contains(lower(sessions[0])));
    // Six created less one pruned: four active sessions and one retained.
    EXPECT_EQ(remaining.size(), 5U);
    EXPECT_TRUE(namesIn(authority->archiveTrashRoot()).empty());
}

} // namespace
} // namespace tovik::bridge::testing

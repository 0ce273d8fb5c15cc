#include "Platform/Linux/CodeSigningBackend.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/ThreadStartFailure.hpp"
#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/CodeHashingDeadline.hpp"
#include "Platform/Linux/ChildRunner.hpp"
#include "Platform/Linux/CodeManifest.hpp"
#include "Platform/Linux/CodeSigner.hpp"
#include "Platform/Linux/PeerToken.hpp"
#include "Platform/Linux/ProcessGeneration.hpp"
#include "Platform/Testing/ForkedChild.hpp"
#include "Platform/Testing/ListeningSocket.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "Platform/Testing/TestProgram.hpp"
#include "Platform/Testing/TestSigner.hpp"
#include "Platform/Testing/UnconfiguredSkip.hpp"

namespace platform::linux_ {
namespace {

using codesign::Requirement;
using testing::TempDir;
using testing::TestSigner;

Deadline guard() { return Deadline::afterSeconds(60); }

// The time of the last change of the file at `path`, as the file system stamped it.
Date changeTimeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return Date::fromSecondsSince1970(
        static_cast<double>(status.st_ctim.tv_sec) + static_cast<double>(status.st_ctim.tv_nsec) / 1e9);
}

// Sets only the modification time of the file at `path`, to `seconds` since 1970.
void setModificationTime(const std::string& path, std::int64_t seconds) {
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A backend that counts the files it hashes, on a clock a day ahead, so that every file hashed
// is settled and its hash kept.
struct CountingBackend {
    std::shared_ptr<FixedWallClock> clock =
        std::make_shared<FixedWallClock>(WallClock::system()->now().addingTimeInterval(86400));
    std::shared_ptr<int> hashes = std::make_shared<int>(0);
    std::shared_ptr<CodeSigningBackend> backend;

    explicit CountingBackend(std::vector<Bytes> anchors)
        : backend(std::make_shared<CodeSigningBackend>(std::move(anchors), clock,
              [count = hashes](std::int32_t fd, const std::string& path) {
                  ++*count;
                  return codeHashOfFile(fd, path);
              })) {}
};

// The requirement texts callers build: identifier first, and anchor first with escaped values.
std::string requirementWithIdentifierFirst(const std::string& identifier, const std::string& team) {
    return "identifier \"" + identifier + "\" and anchor apple generic and certificate leaf[subject.OU] = \"" + team + "\"";
}
std::string quoted(const std::string& text) {
    std::string result = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"') result.push_back('\\');
        result.push_back(c);
    }
    return result + "\"";
}
std::string requirementWithAnchorFirst(const std::string& identifier, const std::string& team) {
    return "anchor apple generic and identifier " + quoted(identifier) + " and certificate leaf[subject.OU] = " +
           quoted(team);
}

Requirement compiled(const std::string& text) {
    auto requirement = Requirement::make(text);
    EXPECT_TRUE(requirement.has_value()) << text;
    return requirement.value_or(*Requirement::make("anchor apple generic"));
}

// A signed copy of the test program running as a child until the test lets it go; the child
// has connected to the test, so it runs the copy (not the test binary it was forked from).
struct SignedChild : ::testing::Test {
    static constexpr const char* kIdentifier = "app.tovik.\"test\"\\program";
    TempDir dir;
    TestSigner signer{"ABCDE12345"};
    std::string path;
    CountingBackend counting{{signer.anchorPublicKey()}};
    std::shared_ptr<CodeSigningBackend> backend = counting.backend;
    std::unique_ptr<ScopedBackends> installed;
    std::shared_ptr<process::Child> child;
    std::int32_t pid = 0;
    fs::UniqueFd connection;
    Bytes token;
    int starts = 0;

    void SetUp() override {
        path = signer.signedCopy(testing::testProgramPath(), dir.path(), "program", kIdentifier,
            json::parse(R"({"CFBundleIdentifier":"app.tovik.test","TovikSourceCommit":"0123456789abcdef0123456789abcdef01234567"})"));
        installed = std::make_unique<ScopedBackends>(Backends{.codeSigning = backend});
        start();
    }

    void start() {
        testing::ListeningSocket listener(dir.path("ready" + std::to_string(++starts) + ".sock"));
        child = ChildRunner().launch({path, {"connect", listener.path(), "wait"}, true});
        connection = listener.accept(guard());
        pid = child->processIdentifier();
        const auto bytes = peerToken(connection.get()).bytes();
        token = Bytes(bytes.begin(), bytes.end());
    }

    void TearDown() override {
        if (child) {
            child->closeStandardInput();
            child->waitUntilExit(guard());
        }
    }

    Bytes manifestHash() const { return CodeManifest::read(path)->codeHash; }

    // What the host checks of the child at each connection: its live hash through its token,
    // and its running and its static code against the signature's requirement.
    bool passesTheHostsChecks() const {
        const auto code = backend->copyGuestWithToken(token);
        const auto staticCode = code ? backend->copyStaticCode(*code) : std::nullopt;
        const auto requirement = compiled(requirementWithAnchorFirst(kIdentifier, "ABCDE12345"));
        return staticCode && backend->liveHash(std::span<const std::uint8_t>(token)) == manifestHash() &&
               backend->checkValidity(*code, requirement) &&
               backend->checkValidity(*staticCode, codesign::kSecCSDoNotValidateResources, requirement) &&
               backend->checkValidity(*staticCode, codesign::kSecCSDefaultFlags, std::nullopt);
    }
};

TEST_F(SignedChild, VerifiesByItsLiveHashSigningInformationAndRequirements) {
    auto& codeSigning = *codesign::backend();
    const auto code = codeSigning.copyGuest(pid);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(code->processIdentifier, pid);

    const auto live = codeSigning.liveHash(pid);
    ASSERT_TRUE(live.has_value());
    EXPECT_EQ(*live, manifestHash());
    EXPECT_EQ(codeSigning.liveHash(pid), live);  // the second answer comes from the cache

    const auto staticCode = codeSigning.copyStaticCode(*code);
    ASSERT_TRUE(staticCode.has_value());
    EXPECT_EQ(staticCode->executablePath, path);
    const auto information = codeSigning.copySigningInformation(*staticCode);
    ASSERT_TRUE(information.has_value());
    EXPECT_EQ(*information->find(codesign::kSecCodeInfoIdentifier)->stringValue(), kIdentifier);
    EXPECT_EQ(*information->find(codesign::kSecCodeInfoTeamIdentifier)->stringValue(), "ABCDE12345");
    EXPECT_EQ(information->find(codesign::kSecCodeInfoUnique)->dataValue()->size(), 20u);
    EXPECT_EQ(*information->find(codesign::kSecCodeInfoUnique)->dataValue(), *live);
    EXPECT_EQ(*information->find(codesign::kSecCodeInfoMainExecutable)->urlValue(), "file://" + path);
    const Value* plist = information->find(codesign::kSecCodeInfoPList);
    ASSERT_NE(plist, nullptr);
    EXPECT_EQ(*plist->find("CFBundleIdentifier")->stringValue(), "app.tovik.test");
    EXPECT_EQ(information->find(codesign::kSecCodeInfoEntitlementsDict), nullptr);

    EXPECT_TRUE(codeSigning.checkValidity(*staticCode, codesign::kSecCSDefaultFlags, std::nullopt));
    EXPECT_TRUE(codeSigning.checkValidity(*staticCode, codesign::kSecCSDoNotValidateResources,
        compiled(requirementWithAnchorFirst(kIdentifier, "ABCDE12345"))));
    EXPECT_TRUE(codeSigning.checkValidity(*code, std::nullopt));
    EXPECT_TRUE(codeSigning.checkValidity(*code, compiled(requirementWithAnchorFirst(kIdentifier, "ABCDE12345"))));
    EXPECT_EQ(codeSigning.createStaticCode(dir.path("link")), std::nullopt);
    ASSERT_EQ(::symlink(path.c_str(), dir.path("link").c_str()), 0);
    EXPECT_EQ(codeSigning.createStaticCode(dir.path("link")), staticCode);
}

TEST_F(SignedChild, VerifiesThroughItsPeerToken) {
    const auto decoded = PeerToken::decode(token);
    ASSERT_TRUE(decoded.has_value());
    const auto generation = ProcessGeneration::read(pid);
    ASSERT_TRUE(generation.has_value());
    EXPECT_EQ(decoded->pid, pid);
    EXPECT_EQ(decoded->pidVersion, static_cast<std::int32_t>(static_cast<std::uint32_t>(generation->startTicks)));
    EXPECT_EQ(decoded->euid, ::geteuid());

    auto& codeSigning = *codesign::backend();
    const auto code = codeSigning.copyGuestWithToken(token);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(code, codeSigning.copyGuest(pid));
    EXPECT_EQ(codeSigning.liveHash(token), manifestHash());
    EXPECT_FALSE(codeSigning.checkValidity(*code, compiled(requirementWithIdentifierFirst("x", "ABCDE12345"))));
    EXPECT_TRUE(codeSigning.checkValidity(*code, compiled(requirementWithAnchorFirst(kIdentifier, "ABCDE12345"))));
}

TEST_F(SignedChild, RefusesATokenThatIsNotCurrent) {
    const auto decoded = *PeerToken::decode(token);
    const auto refusedToken = [&](const Bytes& bytes) {
        return !backend->copyGuestWithToken(bytes) && !backend->liveHash(std::span<const std::uint8_t>(bytes));
    };
    const auto bytesOfToken = [](const PeerToken& t) {
        const auto b = t.bytes();
        return Bytes(b.begin(), b.end());
    };
    PeerToken altered = decoded;
    altered.startTicks += 1;
    EXPECT_TRUE(refusedToken(bytesOfToken(altered)));
    altered.pidVersion = static_cast<std::int32_t>(static_cast<std::uint32_t>(altered.startTicks));
    EXPECT_TRUE(refusedToken(bytesOfToken(altered)));
    altered = decoded;
    altered.bootIDPrefix[0] ^= 1;
    EXPECT_TRUE(refusedToken(bytesOfToken(altered)));
    altered = decoded;
    altered.euid += 1;
    EXPECT_TRUE(refusedToken(bytesOfToken(altered)));
    EXPECT_TRUE(refusedToken(Bytes(token.begin(), token.end() - 1)));
    EXPECT_FALSE(refusedToken(token));

    TearDown();
    child.reset();
    EXPECT_TRUE(refusedToken(token));
}

TEST_F(SignedChild, WithAPlainIdentifierPassesTheIdentifierFirstRequirement) {
    TearDown();
    signer.sign(path, "app.tovik.test-program");
    start();
    const auto code = codesign::backend()->copyGuest(pid);
    ASSERT_TRUE(code.has_value());
    EXPECT_TRUE(codesign::backend()->checkValidity(
        *code, compiled(requirementWithIdentifierFirst("app.tovik.test-program", "ABCDE12345"))));
}

TEST_F(SignedChild, RefusesWhatDoesNotProveTheSignature) {
    const auto code = *backend->copyGuest(pid);
    const auto staticCode = *backend->copyStaticCode(code);
    const auto valid = [&](CodeSigningBackend& b, const std::optional<Requirement>& requirement) {
        return std::pair(b.checkValidity(staticCode, codesign::kSecCSDefaultFlags, requirement),
            b.checkValidity(code, requirement));
    };
    const auto refused = std::pair(false, false);

    EXPECT_EQ(valid(*backend, compiled(requirementWithAnchorFirst(kIdentifier, "ZZZZZ99999"))), refused);
    EXPECT_EQ(valid(*backend, compiled(requirementWithAnchorFirst("app.tovik.other", "ABCDE12345"))), refused);
    CodeSigningBackend otherAnchor({TestSigner().anchorPublicKey()});
    EXPECT_EQ(valid(otherAnchor, std::nullopt), refused);
    CodeSigningBackend noAnchors(std::vector<Bytes>{});
    EXPECT_EQ(valid(noAnchors, std::nullopt), refused);

    // Signed by a team whose certificate comes from an anchor that is not configured.
    signer.withOtherAnchor().sign(path, kIdentifier);
    EXPECT_EQ(valid(*backend, std::nullopt), refused);

    // No manifest: unsigned code still has a live hash but no signature.
    ASSERT_EQ(::unlink(dir.path(CodeManifest::fileName("program")).c_str()), 0);
    EXPECT_EQ(valid(*backend, std::nullopt), refused);
    EXPECT_EQ(backend->copySigningInformation(staticCode), std::nullopt);
    EXPECT_TRUE(backend->liveHash(pid).has_value());
}

TEST_F(SignedChild, RefusesAnExecutableReplacedOnDiskWhileItRuns) {
    const auto code = *backend->copyGuest(pid);
    const Bytes signedHash = manifestHash();
    // Another signed program takes the path (and the manifest name) while the child runs.
    const std::string replacement = dir.path("replacement");
    testing::copyFile("/bin/true", replacement, 0755);
    ASSERT_EQ(::rename(replacement.c_str(), path.c_str()), 0);

    EXPECT_EQ(backend->copyGuest(pid), std::nullopt);
    EXPECT_EQ(backend->copyStaticCode(code), std::nullopt);
    EXPECT_FALSE(backend->checkValidity(code, std::nullopt));
    // The running inode is still what it was.
    EXPECT_EQ(backend->liveHash(pid), signedHash);
    // The file at the path no longer matches its manifest, then matches only its own.
    const auto onDisk = *backend->createStaticCode(path);
    EXPECT_FALSE(backend->checkValidity(onDisk, codesign::kSecCSDefaultFlags, std::nullopt));
    signer.sign(path, kIdentifier);
    EXPECT_TRUE(backend->checkValidity(onDisk, codesign::kSecCSDefaultFlags, std::nullopt));
    EXPECT_NE(manifestHash(), signedHash);
}

TEST_F(SignedChild, RefusesAnotherGenerationAndAReapedChild) {
    const auto code = *backend->copyGuest(pid);
    auto altered = code;
    altered.startTicks += 1;
    EXPECT_EQ(backend->copyStaticCode(altered), std::nullopt);
    EXPECT_FALSE(backend->checkValidity(altered, std::nullopt));
    altered = code;
    altered.bootID[0] ^= 1;
    EXPECT_FALSE(backend->checkValidity(altered, std::nullopt));

    TearDown();
    child.reset();
    EXPECT_EQ(backend->copyGuest(pid), std::nullopt);
    EXPECT_EQ(backend->liveHash(pid), std::nullopt);
    EXPECT_EQ(backend->copyStaticCode(code), std::nullopt);
    EXPECT_FALSE(backend->checkValidity(code, std::nullopt));
}

TEST_F(SignedChild, HashesItsUnchangedFileOnceForEveryCheckAndAgainOnceItsModificationTimeChanged) {
    ASSERT_TRUE(passesTheHostsChecks());
    ASSERT_TRUE(passesTheHostsChecks());
    EXPECT_EQ(*counting.hashes, 1);

    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    setModificationTime(path, before.st_mtim.tv_sec - 60);
    EXPECT_TRUE(passesTheHostsChecks());
    EXPECT_EQ(*counting.hashes, 2);
    EXPECT_TRUE(passesTheHostsChecks());
    EXPECT_EQ(*counting.hashes, 2);

    // The same pid in another generation (a reused pid) is refused, though its file's hash is kept.
    auto reused = *backend->copyGuest(pid);
    reused.startTicks += 1;
    EXPECT_EQ(backend->copyStaticCode(reused), std::nullopt);
    EXPECT_FALSE(backend->checkValidity(reused, std::nullopt));
    auto reusedToken = *PeerToken::decode(token);
    reusedToken.startTicks += 1;
    reusedToken.pidVersion = static_cast<std::int32_t>(static_cast<std::uint32_t>(reusedToken.startTicks));
    const auto reusedBytes = reusedToken.bytes();
    EXPECT_EQ(backend->copyGuestWithToken(reusedBytes), std::nullopt);
    EXPECT_EQ(backend->liveHash(std::span<const std::uint8_t>(reusedBytes)), std::nullopt);
    const auto ended = *backend->copyGuest(pid);
    TearDown();
    child.reset();
    EXPECT_FALSE(backend->checkValidity(ended, std::nullopt));
    EXPECT_EQ(backend->liveHash(pid), std::nullopt);
}

// Files of the same size as a small signed one, each beside a copy of its manifest, as any
// process of the user can make them: each passes the signature's first facts and costs a hash,
// which matches nothing signed.
struct UnsignedCrowd {
    static constexpr int kFiles = 300;
    std::vector<codesign::StaticCode> files;

    UnsignedCrowd(const TempDir& dir, const TestSigner& signer, CodeSigningBackend& backend) {
        const std::string decoy = dir.path("decoy");
        fs::writeFileAtomically(decoy, bytesOf("signed code"), 0755);
        (void)signer.sign(decoy, "app.tovik.decoy");
        for (int i = 0; i < kFiles; ++i) {
            const std::string place = dir.path("crowd" + std::to_string(i));
            EXPECT_EQ(::mkdir(place.c_str(), 0700), 0) << place;
            char content[16];
            std::snprintf(content, sizeof content, "crowd %05d", i);
            fs::writeFileAtomically(place + "/decoy", bytesOf(content), 0755);
            testing::copyFile(dir.path(CodeManifest::fileName("decoy")), place + "/" + CodeManifest::fileName("decoy"), 0644);
            files.push_back(*backend.createStaticCode(place + "/decoy"));
        }
    }
    // Whether the crowd's `index`th file passes a whole check (it never does).
    static bool passes(CodeSigningBackend& backend, const codesign::StaticCode& file) {
        return backend.checkValidity(file, codesign::kSecCSDefaultFlags, std::nullopt);
    }
};

// A hash that matched its verified signature outlasts a cache filled by files nobody signed:
// the next check of the signed program, through either kind of check that verified it, hashes
// nothing, while the crowd's own hashes were the ones dropped.
TEST_F(SignedChild, AVerifiedHashOutlastsACacheFilledByUnsignedFiles) {
    const auto requirement = compiled(requirementWithAnchorFirst(kIdentifier, "ABCDE12345"));
    const struct Case {
        const char* name;
        std::function<bool(CodeSigningBackend&)> check;
    } cases[] = {
        {"its running code",
         [&](CodeSigningBackend& checking) {
             const auto code = checking.copyGuest(pid);
             return code && checking.checkValidity(*code, requirement);
         }},
        {"its file",
         [&](CodeSigningBackend& checking) {
             const auto file = checking.createStaticCode(path);
             return file && checking.checkValidity(*file, codesign::kSecCSDoNotValidateResources, requirement);
         }},
    };
    std::optional<UnsignedCrowd> crowd;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingBackend fresh({signer.anchorPublicKey()});
        if (!crowd) crowd.emplace(dir, signer, *fresh.backend);
        ASSERT_TRUE(c.check(*fresh.backend));
        ASSERT_EQ(*fresh.hashes, 1);
        for (const auto& file : crowd->files) EXPECT_FALSE(UnsignedCrowd::passes(*fresh.backend, file));
        ASSERT_EQ(*fresh.hashes, 1 + UnsignedCrowd::kFiles);
        EXPECT_TRUE(c.check(*fresh.backend));
        EXPECT_EQ(*fresh.hashes, 1 + UnsignedCrowd::kFiles);
        // The crowd filled the cache: its first file's hash was dropped to make room.
        EXPECT_FALSE(UnsignedCrowd::passes(*fresh.backend, crowd->files.front()));
        EXPECT_EQ(*fresh.hashes, 2 + UnsignedCrowd::kFiles);
    }
}

// Verified hashes are kept before the others, but not past the cache's bound: once signed files
// alone fill it, it starts anew, and the first of them is hashed again at its next check.
TEST(CodeSigningBackend, VerifiedHashesAloneFillingTheCacheMakeItStartAnew) {
    TempDir dir;
    const TestSigner signer;
    CountingBackend counting({signer.anchorPublicKey()});
    constexpr int kSigned = 257;
    std::vector<codesign::StaticCode> files;
    for (int i = 0; i < kSigned; ++i) {
        const std::string path = dir.path("tool" + std::to_string(i));
        fs::writeFileAtomically(path, bytesOf("signed code " + std::to_string(i)), 0755);
        (void)signer.sign(path, "app.tovik.tool");
        files.push_back(*counting.backend->createStaticCode(path));
    }
    const auto valid = [&](const codesign::StaticCode& file) {
        return counting.backend->checkValidity(file, codesign::kSecCSDefaultFlags, std::nullopt);
    };
    for (const auto& file : files) EXPECT_TRUE(valid(file));
    ASSERT_EQ(*counting.hashes, kSigned);
    EXPECT_TRUE(valid(files.back()));
    EXPECT_EQ(*counting.hashes, kSigned);
    EXPECT_TRUE(valid(files.front()));
    EXPECT_EQ(*counting.hashes, kSigned + 1);
}

// A full cache of verified hashes (copies of a signed program, which anyone can make) gives up
// the one used longest ago, never the program checked a moment before; and a file changed over
// and over keeps one hash, its latest, instead of filling the cache with its versions.
TEST(CodeSigningBackend, ASignedProgramInUseOutlastsCopiesAndVersionsThatFillTheCache) {
    TempDir dir;
    const TestSigner signer;
    CountingBackend counting({signer.anchorPublicKey()});
    const auto signedFile = [&](const std::string& name) {
        const std::string path = dir.path(name);
        fs::writeFileAtomically(path, bytesOf("signed code of " + name), 0755);
        (void)signer.sign(path, "app.tovik.tool");
        return *counting.backend->createStaticCode(path);
    };
    const auto valid = [&](const codesign::StaticCode& file) {
        return counting.backend->checkValidity(file, codesign::kSecCSDefaultFlags, std::nullopt);
    };
    const auto client = signedFile("client");
    std::vector<codesign::StaticCode> copies;
    for (int i = 0; i < 256; ++i) copies.push_back(signedFile("copy" + std::to_string(i)));
    EXPECT_TRUE(valid(client));
    for (int i = 0; i < 255; ++i) EXPECT_TRUE(valid(copies[i]));
    EXPECT_TRUE(valid(client));
    EXPECT_TRUE(valid(copies[255]));
    ASSERT_EQ(*counting.hashes, 257);
    EXPECT_TRUE(valid(client));
    EXPECT_EQ(*counting.hashes, 257);

    const auto changing = signedFile("changing");
    struct stat status {};
    ASSERT_EQ(::stat(changing.executablePath.c_str(), &status), 0);
    for (int version = 1; version <= 300; ++version) {
        setModificationTime(changing.executablePath, status.st_mtim.tv_sec - version);
        EXPECT_TRUE(valid(changing));
    }
    EXPECT_EQ(*counting.hashes, 257 + 300);
    // Its first version took the place of the copy used longest ago (the second), and its later
    // ones no other's.
    EXPECT_TRUE(valid(copies[2]));
    EXPECT_TRUE(valid(client));
    EXPECT_EQ(*counting.hashes, 257 + 300);
}

// Whether the hash of a peer's running file is kept is told without hashing it: not before its
// first hash, and once it was hashed; never for a token that is no longer current.
TEST_F(SignedChild, KnowsALiveHashOnlyOnceItWasHashed) {
    EXPECT_FALSE(backend->knowsLiveHash(token));
    EXPECT_EQ(*counting.hashes, 0);
    ASSERT_EQ(backend->liveHash(std::span<const std::uint8_t>(token)), manifestHash());
    EXPECT_EQ(*counting.hashes, 1);
    EXPECT_TRUE(backend->knowsLiveHash(token));
    EXPECT_EQ(*counting.hashes, 1);
    // Another version of the file is another file.
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    setModificationTime(path, before.st_mtim.tv_sec - 60);
    EXPECT_FALSE(backend->knowsLiveHash(token));
    TearDown();
    child.reset();
    EXPECT_FALSE(backend->knowsLiveHash(token));
}

// A first check of a running program, whose file no hash is kept of, hashes it on a side thread
// beside the signature's check; that hash is part of the caller's call and stops at the caller's
// hashing deadline, as the caller's own would. With no thread to be had, the check hashes on the
// calling thread instead, under the same deadline.
TEST_F(SignedChild, AFirstCheckHashesUnderTheCallersDeadlineAsideOrInline) {
    const auto code = backend->copyGuest(pid);
    ASSERT_TRUE(code.has_value());
    const auto requirement = compiled(requirementWithAnchorFirst(kIdentifier, "ABCDE12345"));
    const Deadline ahead = guard();
    const Deadline passed = Deadline::afterSeconds(0);
    using StartFailure = detail::ScopedThreadStartFailure::Failure;
    const struct Case {
        const char* name;
        Deadline deadline;
        std::optional<StartFailure> startFailure;
    } cases[] = {
        {"aside, in time", ahead, std::nullopt},
        {"aside, past its deadline", passed, std::nullopt},
        {"inline for want of a thread, in time", ahead, StartFailure::noThread},
        {"inline for want of a thread, past its deadline", passed, StartFailure::noThread},
        {"inline for want of memory, in time", ahead, StartFailure::noMemory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct Hash {
            std::thread::id thread;
            std::optional<Deadline> deadline;
            bool timedOut = false;
        };
        // Written on the hashing thread, read once the check (which joins it) has returned.
        auto hashes = std::make_shared<std::vector<Hash>>();
        CodeSigningBackend fresh({signer.anchorPublicKey()}, counting.clock, [hashes](std::int32_t fd, const std::string& file) {
            hashes->push_back({std::this_thread::get_id(), codesign::hashingDeadline().get()});
            try {
                return codeHashOfFile(fd, file);
            } catch (const PosixError& error) {
                hashes->back().timedOut = error.errorNumber() == ETIMEDOUT;
                throw;
            }
        });
        std::optional<detail::ScopedThreadStartFailure> threadless;
        if (c.startFailure) threadless.emplace(detail::ScopedThreadStartFailure::Selector(), *c.startFailure);
        const bool valid =
            codesign::hashingDeadline().withValue(c.deadline, [&] { return fresh.checkValidity(*code, requirement); });
        const bool inTime = !c.deadline.hasPassed();
        EXPECT_EQ(valid, inTime);
        ASSERT_EQ(hashes->size(), 1u);
        EXPECT_EQ(hashes->front().deadline, std::optional<Deadline>(c.deadline));
        EXPECT_EQ(hashes->front().thread == std::this_thread::get_id(), c.startFailure.has_value());
        EXPECT_EQ(hashes->front().timedOut, !inTime);
        if (threadless) {
            EXPECT_EQ(threadless->failures(), 1);
        }
        // A hash cut short is no answer kept: unbound, the next check hashes the whole file.
        threadless.reset();
        EXPECT_TRUE(fresh.checkValidity(*code, requirement));
        EXPECT_EQ(hashes->size(), inTime ? 1u : 2u);
    }
}

TEST_F(SignedChild, RefusesTheNextRequestOnceItsFileWasReplacedOrRewritten) {
    const std::string original = dir.path("original");
    testing::copyFile(path, original, 0755);
    // The same program with one more byte at its end: it still runs, but is not what was signed.
    const auto appendByte = [](const std::string& at) {
        const fs::UniqueFd file = fs::openAt(fs::atCurrentDirectory, at, O_WRONLY | O_APPEND | O_NOFOLLOW);
        ASSERT_EQ(::write(file.get(), "", 1), 1);
    };
    const struct Case {
        const char* name;
        std::function<void(const std::string& at)> change;
    } cases[] = {
        {"replaced by another file",
         [&](const std::string& at) {
             const std::string replacement = dir.path("replacement");
             testing::copyFile(original, replacement, 0755);
             appendByte(replacement);
             ASSERT_EQ(::rename(replacement.c_str(), at.c_str()), 0);
         }},
        {"rewritten in place", appendByte},
    };
    for (const auto& change : cases) {
        SCOPED_TRACE(change.name);
        ASSERT_TRUE(passesTheHostsChecks());
        TearDown();
        change.change(path);
        start();
        EXPECT_FALSE(passesTheHostsChecks());
        EXPECT_FALSE(
            backend->checkValidity(*backend->createStaticCode(path), codesign::kSecCSDefaultFlags, std::nullopt));

        TearDown();
        testing::copyFile(original, path, 0755);
        start();
    }
}

// A signed file that is no program, checked statically through a counting backend.
struct SignedTool {
    TempDir dir;
    const TestSigner signer;
    const std::string path = dir.path("tool");
    CountingBackend counting;
    const codesign::StaticCode code;

    SignedTool() : counting({signer.anchorPublicKey()}), code(signedStaticCode()) {}
    bool valid() const { return counting.backend->checkValidity(code, codesign::kSecCSDefaultFlags, std::nullopt); }

private:
    codesign::StaticCode signedStaticCode() const {
        fs::writeFileAtomically(path, bytesOf("signed code"), 0755);
        signer.sign(path, "app.tovik.tool");
        return *counting.backend->createStaticCode(path);
    }
};

TEST(CodeSigningBackend, HashesAFileChangedWithinTheLastSecondEveryTime) {
    SignedTool tool;
    const auto& path = tool.path;
    auto& counting = tool.counting;
    const auto valid = [&] { return tool.valid(); };

    const Date changed = changeTimeOf(path);
    counting.clock->set(changed.addingTimeInterval(0.5));
    EXPECT_TRUE(valid());
    EXPECT_TRUE(valid());
    EXPECT_EQ(*counting.hashes, 2);
    counting.clock->set(changed.addingTimeInterval(1));
    EXPECT_TRUE(valid());
    EXPECT_TRUE(valid());
    EXPECT_EQ(*counting.hashes, 3);
}

// A sparse file of gibibytes costs nothing to make: it is never read, let alone hashed.
// A file of another size than its signature names is refused before a byte of it is read: one
// beyond the hashing bound, one at the bound (a copied signature beside four gibibytes), and one
// a byte longer than signed. Skipping the executable's validation checks the signature and that
// size alone.
TEST(CodeSigningBackend, AFileOfAnotherSizeThanSignedIsNeverHashed) {
    SignedTool tool;
    ASSERT_TRUE(tool.valid());
    ASSERT_EQ(*tool.counting.hashes, 1);
    auto& backend = *tool.counting.backend;
    constexpr auto structural = codesign::kSecCSDoNotValidateExecutable | codesign::kSecCSDoNotValidateResources;
    EXPECT_TRUE(backend.checkValidity(tool.code, structural, std::nullopt));
    const std::int64_t signedSize = 11; // "signed code"
    for (const std::int64_t size : {CodeSigningBackend::largestHashedFileBytes + 1,
                                    CodeSigningBackend::largestHashedFileBytes, signedSize + 1}) {
        SCOPED_TRACE(size);
        ASSERT_EQ(::truncate(tool.path.c_str(), size), 0);
        tool.counting.clock->set(changeTimeOf(tool.path).addingTimeInterval(0.5));
        EXPECT_FALSE(tool.valid());
        EXPECT_FALSE(backend.checkValidity(tool.code, structural, std::nullopt));
        EXPECT_EQ(*tool.counting.hashes, 1);
    }
}

// A hash bound by its caller's deadline stops reading once it has passed.
TEST(CodeSigningBackend, AHashStopsAtTheDeadlineItsTaskIsBoundBy) {
    TempDir dir;
    const std::string path = dir.path("large");
    fs::writeFileAtomically(path, Bytes(256 * 1024, 7), 0644);
    const auto file = fs::openAt(fs::atCurrentDirectory, path, O_RDONLY);
    const Bytes whole = codeHashOfFile(file.get(), path);
    try {
        (void)codesign::hashingDeadline().withValue(Deadline::afterSeconds(0), [&] { return codeHashOfFile(file.get(), path); });
        ADD_FAILURE() << "hashed past its deadline";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.errorNumber(), ETIMEDOUT);
        EXPECT_EQ(error.path(), path);
    }
    // Unbound again, or bound by a deadline still ahead, the same file hashes as before.
    EXPECT_EQ(codeHashOfFile(file.get(), path), whole);
    EXPECT_EQ(codesign::hashingDeadline().withValue(guard(), [&] { return codeHashOfFile(file.get(), path); }), whole);

    // Through the code identity: the running test program's hash, bound by a passed deadline, is
    // no answer (and is not kept as one).
    CodeSigningBackend backend(std::vector<Bytes>{});
    const auto self = backend.copySelf();
    ASSERT_TRUE(self.has_value());
    EXPECT_EQ(codesign::hashingDeadline().withValue(Deadline::afterSeconds(0),
                                                    [&] { return backend.liveHash(self->processIdentifier); }),
              std::nullopt);
    EXPECT_TRUE(backend.liveHash(self->processIdentifier).has_value());
}

TEST(CodeSigningBackend, RefusesAFileRewrittenInPlaceWithItsSizeAndModificationTimeKept) {
    SignedTool tool;
    const auto& path = tool.path;
    auto& counting = tool.counting;
    const auto valid = [&] { return tool.valid(); };
    ASSERT_TRUE(valid());
    ASSERT_TRUE(valid());
    ASSERT_EQ(*counting.hashes, 1);

    // Only the change time, which no caller can set, tells the rewritten file from the hashed one.
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    {
        const fs::UniqueFd file = fs::openAt(fs::atCurrentDirectory, path, O_WRONLY | O_NOFOLLOW);
        ASSERT_EQ(::pwrite(file.get(), "S", 1, 0), 1);
    }
    // Putting the modification time back stamps the change time anew; within the file system's
    // tick that stamp could equal the old one, which the real clock rules out (a file is kept
    // only once its change is a second old) but this clock, a day ahead, does not: stamp again
    // until the tick has passed.
    const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
    struct stat after {};
    for (;;) {
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        ASSERT_EQ(::stat(path.c_str(), &after), 0);
        if (after.st_ctim.tv_sec != before.st_ctim.tv_sec || after.st_ctim.tv_nsec != before.st_ctim.tv_nsec) break;
        platform::taskSleep(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(after.st_size, before.st_size);
    ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_FALSE(valid());
    EXPECT_EQ(*counting.hashes, 2);
}

TEST(CodeSigningBackend, AnswersNothingAboutAnotherUsersProcess) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a child of another user";
    testing::ForkedChild other([](testing::ChildChannel& channel) {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) return;
        channel.send('r');
        channel.receive();
    });
    ASSERT_EQ(other.receive(), 'r');
    CodeSigningBackend backend({TestSigner().anchorPublicKey()});
    EXPECT_EQ(backend.copyGuest(other.pid()), std::nullopt);
    EXPECT_EQ(backend.liveHash(other.pid()), std::nullopt);
    // Its token, as the kernel would give it, and the same token claiming this user.
    const auto generation = ProcessGeneration::read(other.pid());
    ASSERT_TRUE(generation.has_value());
    PeerToken token{other.pid(), static_cast<std::int32_t>(static_cast<std::uint32_t>(generation->startTicks)), 65534,
        65534, generation->startTicks, {}};
    std::copy_n(generation->bootID.begin(), token.bootIDPrefix.size(), token.bootIDPrefix.begin());
    for (const std::uint32_t euid : {65534u, ::geteuid()}) {
        token.euid = euid;
        const auto bytes = token.bytes();
        EXPECT_EQ(backend.copyGuestWithToken(bytes), std::nullopt);
        EXPECT_EQ(backend.liveHash(std::span<const std::uint8_t>(bytes)), std::nullopt);
    }
    // The same executable in a process of this user does have a hash.
    EXPECT_TRUE(backend.liveHash(static_cast<std::int32_t>(::getpid())).has_value());
}

TEST(CodeSigningBackend, SelfIsThisProcessAndItsHashIsTheRunningFiles) {
    CodeSigningBackend backend(std::vector<Bytes>{});
    const auto self = backend.copySelf();
    ASSERT_TRUE(self.has_value());
    EXPECT_EQ(self->processIdentifier, static_cast<std::int32_t>(::getpid()));
    const auto staticCode = backend.copyStaticCode(*self);
    ASSERT_TRUE(staticCode.has_value());
    const fs::UniqueFd file = fs::openAt(fs::atCurrentDirectory, staticCode->executablePath, O_RDONLY);
    EXPECT_EQ(backend.liveHash(self->processIdentifier), codeHashOfFile(file.get()));
    EXPECT_EQ(backend.liveHash(0), std::nullopt);
    EXPECT_EQ(backend.liveHash(-1), std::nullopt);
    EXPECT_EQ(backend.copyGuest(0), std::nullopt);
    EXPECT_EQ(backend.createStaticCode("relative/path"), std::nullopt);
}

// This process's own generation is known without reading it again; only that generation is
// current under its id, and a forked child is its own generation, not its parent's.
TEST(CodeSigningBackend, OnlyThisProcessesOwnGenerationIsCurrentUnderItsIdAlsoAfterAFork) {
    CodeSigningBackend backend(std::vector<Bytes>{});
    const auto self = backend.copySelf();
    ASSERT_TRUE(self.has_value());
    ASSERT_TRUE(backend.copyStaticCode(*self).has_value());
    auto earlier = *self;
    earlier.startTicks -= 1;
    EXPECT_EQ(backend.copyStaticCode(earlier), std::nullopt);
    auto otherBoot = *self;
    otherBoot.bootID[0] ^= 1;
    EXPECT_EQ(backend.copyStaticCode(otherBoot), std::nullopt);

    const codesign::Code parent = *self;
    testing::ForkedChild child([&backend, parent](testing::ChildChannel& channel) {
        const auto own = backend.copySelf();
        const bool isItself = own && own->processIdentifier == static_cast<std::int32_t>(::getpid()) &&
                              own->processIdentifier != parent.processIdentifier &&
                              backend.copyStaticCode(*own).has_value();
        // The parent still runs: read as any other process, it is current too.
        channel.send(isItself && backend.copyStaticCode(parent).has_value() ? 'y' : 'n');
    });
    EXPECT_EQ(child.receive(), 'y');
}

TEST(CodeSigningBackend, ConcurrentLiveHashesShareOneCacheAndAgree) {
    CodeSigningBackend backend(std::vector<Bytes>{});
    const auto pid = static_cast<std::int32_t>(::getpid());
    std::vector<std::optional<Bytes>> answers(4);
    std::vector<std::thread> threads;
    for (auto& answer : answers) threads.emplace_back([&] { answer = backend.liveHash(pid); });
    for (auto& thread : threads) thread.join();
    for (const auto& answer : answers) {
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer, answers.front());
    }
}

// The build signs its executables with the development team, and tests sign with the second
// team of the same anchor; both are trusted by a backend with the configured anchors.
TEST(CodeSigningBackend, TheBuildsOwnSignaturesVerifyAgainstTheConfiguredAnchors) {
    const auto testTeam = testing::developmentTestTeam();
    if (!testTeam || configuredAnchorKeys().empty())
        PLATFORM_SKIP_UNCONFIGURED("configured without development signing");
    CodeSigningBackend backend;
    const auto program = backend.createStaticCode(testing::testProgramPath());
    ASSERT_TRUE(program.has_value());
    EXPECT_TRUE(backend.checkValidity(*program, codesign::kSecCSDefaultFlags,
        compiled(requirementWithIdentifierFirst("app.tovik.tovik-test-program", configuredReleaseTeamIdentifiers().front()))));

    TempDir dir;
    testing::copyFile(testing::testProgramPath(), dir.path("program"), 0755);
    const auto certificate = signer::readCertificate(testTeam->certificatePath);
    signer::signExecutable(dir.path("program"), signer::readKey(testTeam->keyPath), certificate, "app.tovik.test",
        json::Value::object());
    const auto copy = *backend.createStaticCode(dir.path("program"));
    EXPECT_TRUE(backend.checkValidity(copy, codesign::kSecCSDefaultFlags,
        compiled(requirementWithAnchorFirst("app.tovik.test", certificate.teamIdentifier))));
    EXPECT_EQ(std::count(configuredReleaseTeamIdentifiers().begin(), configuredReleaseTeamIdentifiers().end(),
                  certificate.teamIdentifier),
        0);
}

TEST(UnvalidatedInformationDictionary, ReadsTheManifestBesideAnExecutableWithoutCheckingIt) {
    TempDir dir;
    fs::writeFileAtomically(dir.path("tool"), bytesOf("code"), 0755);
    EXPECT_EQ(unvalidatedInformationDictionary(dir.path("tool")), std::nullopt);
    TestSigner().sign(dir.path("tool"), "app.tovik.tool", json::parse(R"({"CFBundleVersion":"3","n":[1,2.5,true]})"));
    fs::writeFileAtomically(dir.path("tool"), bytesOf("changed"), 0755);
    const auto info = unvalidatedInformationDictionary(dir.path("tool"));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(*info, Value::dictionary({{Value::string("CFBundleVersion"), Value::string("3")},
                         {Value::string("n"), Value::array({Value::integer(1), Value::real(2.5), Value::boolean(true)})}}));
}

} // namespace
} // namespace platform::linux_

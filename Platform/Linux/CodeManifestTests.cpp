/*
 * Tests hashing, signing, verification and cached reads against real files in temporary
 * directories. A test signer writes manifests beside executables; the tests then alter fields,
 * files or the clock and check what is still accepted. The cache tests use a private `ReadCache`
 * with a fixed clock and tell a kept answer from a fresh one by the change in `fileReadCount()`,
 * because the manifests returned would look the same either way.
 */
#include "Platform/Linux/CodeManifest.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "Platform/Testing/TestSigner.hpp"

namespace platform::linux_ {
namespace {

using testing::TempDir;
using testing::TestSigner;

// Mixes strings, a nested object, an array, a number and a boolean, so that the round trip covers
// more than flat text.
json::Value info() {
    return json::parse(R"({"CFBundleIdentifier":"app.tovik.tool","CFBundleVersion":"7","nested":{"n":[1,true]}})");
}

struct ManifestFixture : ::testing::Test {
    TempDir dir;
    TestSigner signer{"ABCDE12345"};
    // The paths are built from `dir`, so they must be declared after it: members are initialised
    // in the order of declaration.
    std::string executable = dir.path("tool");
    std::string manifestPath = dir.path(CodeManifest::fileName("tool"));

    // Writes the executable alone. A test has no manifest to read until it calls `signer.sign`,
    // which puts one beside it.
    void SetUp() override { fs::writeFileAtomically(executable, bytesOf("#!/bin/true\nbytes"), 0755); }
};

// Reads through a cache of its own, by a clock that shows every change the test makes as long
// settled (the year 2096), or one the test sets.
struct ManifestCacheFixture : ManifestFixture {
    // Opened once and passed to each read, as the cache finds manifests relative to a directory
    // descriptor.
    fs::UniqueFd directory = fs::openDirectory(dir.path());
    std::shared_ptr<FixedWallClock> clock = std::make_shared<FixedWallClock>(Date::fromSecondsSince1970(4e9));
    // Shares the clock object with the fixture, so a later `clock->set` changes what this cache
    // takes for the present. It must come after `clock`, which it is built from.
    CodeManifest::ReadCache cache{clock};

    std::optional<CodeManifest> read(const std::string& executableName = "tool") {
        return cache.read(directory.get(), executableName);
    }
};

// Replaces the bytes of the file at `path`, keeping the file.
void rewriteInPlace(const std::string& path, const Bytes& contents) {
    // `O_TRUNC` empties the existing file instead of making a new one, so the inode stays and the
    // size or the times must give the change away.
    const fs::UniqueFd file = fs::openAt(fs::atCurrentDirectory, path, O_WRONLY | O_TRUNC | O_NOFOLLOW);
    ASSERT_EQ(::write(file.get(), contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
}

TEST(CodeManifestHash, IsTheFirstTwentyBytesOfTheFilesSHA256) {
    TempDir dir;
    fs::writeFileAtomically(dir.path("abc"), bytesOf("abc"));
    const fs::UniqueFd fd = fs::openAt(fs::atCurrentDirectory, dir.path("abc"), O_RDONLY);
    ASSERT_EQ(::lseek(fd.get(), 2, SEEK_SET), 2);  // the offset does not matter
    // Forty hex digits, twenty bytes. Had the hash begun at the descriptor's offset of 2, it would
    // have covered the letter "c" alone.
    EXPECT_EQ(crypto::hexEncode(codeHashOfFile(fd.get())), "ba7816bf8f01cfea414140de5dae2223b00361a3");

    // A million bytes: many reads, the last one short.
    fs::writeFileAtomically(dir.path("million"), Bytes(1'000'000, 'a'));
    const fs::UniqueFd million = fs::openAt(fs::atCurrentDirectory, dir.path("million"), O_RDONLY);
    EXPECT_EQ(crypto::hexEncode(codeHashOfFile(million.get())), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48");
}

TEST(TeamIdentifier, IsTenUpperCaseLettersOrDigits) {
    EXPECT_TRUE(isValidTeamIdentifier("ABCDE12345"));
    // In turn: nine characters, eleven, lower case, ten with a hyphen, ten with a dot, and none.
    // The two with punctuation have the right length, so the character test has to refuse them.
    for (const char* bad : {"ABCDE1234", "ABCDE123456", "abcde12345", "ABCDE-1234", "ABCDE.1234", ""}) {
        EXPECT_FALSE(isValidTeamIdentifier(bad)) << bad;
    }
}

TEST_F(ManifestFixture, SignedManifestVerifiesOnlyAgainstItsAnchorAndReadsBackByteForByte) {
    const CodeManifest manifest = signer.sign(executable, "app.tovik.tool", info());
    EXPECT_TRUE(manifest.verifies({signer.anchorPublicKey()}));
    // Without anchors nothing can have issued the certificate, however good the signatures are.
    EXPECT_FALSE(manifest.verifies({}));
    // A new signer brings an anchor of its own. The next line shows that the right anchor may
    // stand anywhere in the list, not just first.
    EXPECT_FALSE(manifest.verifies({TestSigner().anchorPublicKey()}));
    EXPECT_TRUE(manifest.verifies({TestSigner().anchorPublicKey(), signer.anchorPublicKey()}));

    const auto read = CodeManifest::read(executable);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, manifest);
    EXPECT_EQ(read->fileContents(), manifest.fileContents());
    EXPECT_EQ(read->executableName, "tool");
    EXPECT_EQ(read->teamIdentifier, "ABCDE12345");

    // The same team key certified by an anchor that is not configured.
    EXPECT_FALSE(signer.withOtherAnchor().sign(executable, "app.tovik.tool").verifies({signer.anchorPublicKey()}));
}

TEST_F(ManifestFixture, AnyChangedFieldBreaksTheSignature) {
    // Signed with entitlements so that the case which removes them has something to remove.
    const CodeManifest manifest = signer.sign(executable, "app.tovik.tool", info(), json::parse(R"({"e":true})"));
    const TeamCertificate otherCertificate = signer.otherTeam("ZZZZZ99999").certificate();
    // Each change leaves the other fields as they were signed. The cases that alter one team name
    // fail at the comparison of the two teams; those like the hash or the size leave the teams
    // equal and so reach the signature check.
    const std::pair<const char*, std::function<void(CodeManifest&)>> changes[] = {
        {"identifier", [](CodeManifest& m) { m.identifier = "app.tovik.other"; }},
        {"team", [](CodeManifest& m) { m.teamIdentifier = "ZZZZZ99999"; }},
        {"hash", [](CodeManifest& m) { m.codeHash[0] ^= 1; }},
        {"size", [](CodeManifest& m) { m.executableByteCount += 1; }},
        {"executable", [](CodeManifest& m) { m.executableName = "other"; }},
        {"info", [](CodeManifest& m) { m.info.set("CFBundleVersion", "8"); }},
        {"entitlements", [](CodeManifest& m) { m.entitlements.reset(); }},
        {"certificate of another team", [&](CodeManifest& m) { m.certificate = otherCertificate; }},
        {"certificate team", [](CodeManifest& m) { m.certificate.teamIdentifier = "ZZZZZ99999"; }},
        {"signature", [](CodeManifest& m) { m.signature[5] ^= 1; }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // A fresh copy for each case, so that changes do not add up and hide which one was caught.
        CodeManifest changed = manifest;
        change(changed);
        EXPECT_FALSE(changed.verifies({signer.anchorPublicKey()}));
    }
}

TEST_F(ManifestFixture, ReadRefusesWhatIsNotThisExecutablesManifest) {
    const CodeManifest manifest = signer.sign(executable, "app.tovik.tool");
    const Bytes good = manifest.fileContents();
    const fs::UniqueFd directory = fs::openDirectory(dir.path());
    // Set far in the future, so the private cache below counts the file just written as settled
    // and keeps it.
    const auto settled = std::make_shared<FixedWallClock>(Date::fromSecondsSince1970(4e9));

    const std::pair<const char*, std::function<void()>> cases[] = {
        {"missing", [&] { ::unlink(manifestPath.c_str()); }},
        {"a link to the manifest",
            [&] {
                // The link leads to a good manifest, so being a link is the one reason left to
                // refuse it.
                fs::writeFileAtomically(dir.path("elsewhere"), good);
                ::unlink(manifestPath.c_str());
                ASSERT_EQ(::symlink(dir.path("elsewhere").c_str(), manifestPath.c_str()), 0);
            }},
        {"too large", [&] { fs::writeFileAtomically(manifestPath, Bytes(CodeManifest::kMaximumByteCount + 1, ' ')); }},
        {"not JSON", [&] { fs::writeFileAtomically(manifestPath, bytesOf("{")); }},
        {"another executable's",
            [&] {
                // This manifest is well-formed and properly signed, but names "other" as its
                // executable. After the rename it lies where the one for "tool" belongs, and the
                // name inside must give it away.
                fs::writeFileAtomically(dir.path("other"), bytesOf("x"), 0755);
                signer.sign(dir.path("other"), "app.tovik.other");
                ::rename(dir.path(CodeManifest::fileName("other")).c_str(), manifestPath.c_str());
            }},
        {"a short hash",
            [&] {
                auto value = json::parse(stringOf(good));
                // Still valid JSON with every key in place; the field is just far short of 20
                // bytes.
                value.set("codeHash", "AAAA");
                fs::writeFileAtomically(manifestPath, bytesOf(json::write(value, json::CoderOptions::canonical())));
            }},
        {"a malformed team",
            [&] {
                auto value = json::parse(stringOf(good));
                // Ten characters, as required, but in lower case, so the length alone does not
                // refuse it.
                value.set("teamIdentifier", "abcde12345");
                fs::writeFileAtomically(manifestPath, bytesOf(json::write(value, json::CoderOptions::canonical())));
            }},
    };
    for (const auto& [name, damage] : cases) {
        SCOPED_TRACE(name);
        // Undoes the previous case, whether that left no file, a link or bad contents.
        fs::writeFileAtomically(manifestPath, good);
        // A cache that kept the good manifest must not answer with it for the damaged file.
        CodeManifest::ReadCache cache(settled);
        // Both ways of reading must succeed first, or the refusals after the damage would prove
        // nothing. The second read also fills the private cache.
        ASSERT_TRUE(CodeManifest::read(executable).has_value());
        ASSERT_TRUE(cache.read(directory.get(), "tool").has_value());
        damage();
        EXPECT_FALSE(CodeManifest::read(executable).has_value());
        EXPECT_FALSE(cache.read(directory.get(), "tool").has_value());
    }
}

TEST_F(ManifestCacheFixture, ASettledFileIsReadOnceUntilItChanges) {
    // Other manifests of the same executable, signed beside a copy of it elsewhere.
    TempDir spare;
    // The copy has the same file name, because a manifest that names another executable would be
    // refused. Signing beside it leaves the manifest under test untouched until the case replaces
    // it.
    fs::writeFileAtomically(spare.path("tool"), bytesOf("#!/bin/true\nbytes"), 0755);
    const auto signedAs = [&](const std::string& identifier) { return signer.sign(spare.path("tool"), identifier); };

    const CodeManifest first = signer.sign(executable, "app.tovik.tool");
    const std::pair<const char*, std::function<CodeManifest()>> changes[] = {
        {"unchanged", [&] { return first; }},
        {"rewritten in place to another size",
            [&] {
                // The longer identifier makes the file longer, so the size differs along with the
                // times.
                const CodeManifest next = signedAs("app.tovik.tool.longer");
                rewriteInPlace(manifestPath, next.fileContents());
                return next;
            }},
        {"rewritten in place to the same size, its modification time set back",
            [&] {
                const fs::FileStatus before = fs::statusAt(directory.get(), CodeManifest::fileName("tool"));
                // As many letters as in the case before, in upper case, so the file keeps its
                // size.
                const CodeManifest next = signedAs("app.tovik.tool.LONGER");
                rewriteInPlace(manifestPath, next.fileContents());
                const fs::UniqueFd file = fs::openAt(fs::atCurrentDirectory, manifestPath, O_WRONLY | O_NOFOLLOW);
                // Leaves the access time alone and sets the modification time 100 seconds before
                // the old one. Setting it moves the status change time forward, and that stamp
                // cannot be set back this way, so it still shows the change.
                const struct timespec times[2] = {{0, UTIME_OMIT}, {before.modificationTime.seconds - 100, 0}};
                EXPECT_EQ(::futimens(file.get(), times), 0);
                const fs::FileStatus after = fs::statusAt(directory.get(), CodeManifest::fileName("tool"));
                // Confirms the premise: same file, same size, so neither can be what the cache
                // notices.
                EXPECT_TRUE(after.sameFile(before));
                EXPECT_EQ(after.size, before.size);
                return next;
            }},
        {"replaced by another file", [&] {
             const CodeManifest next = signedAs("app.tovik.tool.replaced");
             // Puts a new file under the old name, where the two cases before kept the file.
             fs::writeFileAtomically(manifestPath, next.fileContents());
             return next;
         }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        const CodeManifest expected = change();
        const std::int64_t readsBefore = cache.fileReadCount();
        // The first read misses, as the stamps are new or the cache is still empty, and reads the
        // file. The second is answered from the cache, which makes one file read for the two.
        EXPECT_EQ(read(), expected);
        EXPECT_EQ(read(), expected);
        EXPECT_EQ(cache.fileReadCount() - readsBefore, 1);
    }
}

TEST_F(ManifestCacheFixture, AFileChangedWithinTheLastSecondIsReadEveryTime) {
    const CodeManifest manifest = signer.sign(executable, "app.tovik.tool");
    const fs::FileTimestamp changed = fs::statusAt(directory.get(), CodeManifest::fileName("tool")).statusChangeTime;
    // A double near today's count of seconds is exact to well under a microsecond, so the steps of
    // 0.9 and 1.1 fall clearly on either side of one second.
    const double changedAt = static_cast<double>(changed.seconds) + static_cast<double>(changed.nanoseconds) / 1e9;
    struct Case {
        double secondsSinceChange;
        std::int64_t readsOfTwo;  // files read by two reads in a row
    };
    // In this order: once kept, a manifest stays kept.
    for (const Case& step : {Case{0.0, 2}, Case{0.9, 2}, Case{1.1, 1}, Case{5.0, 0}}) {
        SCOPED_TRACE(step.secondsSinceChange);
        clock->set(Date::fromSecondsSince1970(changedAt + step.secondsSinceChange));
        const std::int64_t readsBefore = cache.fileReadCount();
        EXPECT_EQ(read(), manifest);
        EXPECT_EQ(read(), manifest);
        EXPECT_EQ(cache.fileReadCount() - readsBefore, step.readsOfTwo);
    }
}

TEST_F(ManifestCacheFixture, AKeptManifestIsRefusedUnderAnotherExecutablesName) {
    const CodeManifest manifest = signer.sign(executable, "app.tovik.tool");
    // A hard link gives the same file a second name. It is made before the first read because
    // linking changes the status change time, which would make the kept entry stale.
    ASSERT_EQ(::link(manifestPath.c_str(), dir.path(CodeManifest::fileName("other")).c_str()), 0);
    EXPECT_EQ(read(), manifest);
    EXPECT_FALSE(read("other").has_value());
    // The refusal must not have dropped the entry, which is still right for "tool".
    EXPECT_EQ(read(), manifest);
    // All from the one read: the refusal came from the kept manifest.
    EXPECT_EQ(cache.fileReadCount(), 1);
}

TEST_F(ManifestFixture, SigningRefusesAMismatchedCertificateAndMalformedTeams) {
    // The new key is not the one in the signer's certificate. The other arguments are acceptable,
    // with a hash of the right length and an empty object, so the mismatch is what throws.
    EXPECT_THROW(CodeManifest::sign(crypto::Ed25519PrivateKey::generate(), signer.certificate(), "id", "tool",
                     Bytes(kCodeHashByteCount), 0, json::Value::object(), std::nullopt),
        std::invalid_argument);
    // Both keys are good here; the lower-case team is the one thing to refuse.
    EXPECT_THROW(TeamCertificate::issue(crypto::Ed25519PrivateKey::generate(), "abcde12345",
                     crypto::Ed25519PrivateKey::generate().publicKey()),
        std::invalid_argument);
}

} // namespace
} // namespace platform::linux_

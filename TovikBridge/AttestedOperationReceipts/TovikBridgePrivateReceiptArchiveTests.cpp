/*
 * Drives the receipt archive against real directories, links and files in a temporary directory,
 * then reads the disk back to see what a call left there. Helpers plant the scene with exact
 * modes, and `failureOf` turns a thrown error into text, so a refusal is compared with its full
 * wording and a call that returned can't pass for one. After a refusal the tests also list the
 * places a write could have ended up in. Directory creation is replaced by a lambda where a race
 * or an errno is needed, and the shortage of descriptors is played out in a child process.
 */
#include "TovikBridge/AttestedOperationReceipts/TovikBridgePrivateReceiptArchive.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/UUID.hpp"
#include "Platform/Testing/DeathTestVerdict.hpp"
#include "Platform/Testing/DescriptorExhaustion.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeReceiptArchiveRoom.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptError.hpp"

namespace tovik::bridge {
namespace {

using Archive = TovikBridgePrivateReceiptArchive;

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A file that can't be opened also reads as "", so an empty result alone doesn't show that the
// file exists.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// `lstat` reports a link itself and not what it points at. The mask 07777 keeps the setuid, setgid
// and sticky bits beside the nine permission bits, so an unexpected one of those would show in a
// comparison too.
std::uint32_t permissionsOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

std::vector<std::string> namesIn(const std::string& directory) {
    const auto fd = platform::fs::openDirectory(directory);
    return platform::fs::listDirectory(fd.get());
}

// `mkdir` takes the umask off the mode, so 0770 under a umask of 022 would become 0750; the
// `chmod` afterwards sets exactly what the test asked for. A failed assertion leaves this helper
// only, and the calling test runs on.
void makeDirectory(const std::string& path, mode_t mode = 0700) {
    ASSERT_EQ(::mkdir(path.c_str(), mode), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// The description of the receipt error, or of the unsafe-file refusal, the call throws; nothing
// when it returns.
std::optional<std::string> failureOf(const std::function<void()>& call) {
    // Only the two error types the archive documents become text. Any other exception passes
    // through and fails the test, and a call that returns yields nullopt, which equals no expected
    // message.
    try {
        call();
    } catch (const TovikBridgeOperationReceiptError& error) {
        return error.localizedDescription();
    } catch (const platform::fs::UnsafeFileError& error) {
        return error.localizedDescription();
    }
    return std::nullopt;
}

// These two spell the messages out in full, so a change of wording, or of the path an error names,
// fails the tests.
std::string unsafe(const std::string& path) { return "Bridge operation receipt archive is unsafe: " + path; }
std::string writeFailed(int code) {
    return std::string("Bridge operation receipt archive write failed: ") + std::strerror(code);
}

// The umask belongs to the whole process, so it is put back when the scope ends, also when an
// assertion returns early. Copying is deleted because each copy would restore the mask once more.
class ScopedUmask {
public:
    // `umask` can't be read without being set; the old mask is what setting the new one returns.
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

TEST(TovikBridgePrivateReceiptArchive, TheTemporaryNameIsHiddenBesideTheDestinationWithALowerCaseNonce) {
    // The nonce is given in upper case, so the lower-case digits in the expected name show that
    // the case is converted.
    const auto nonce = platform::UUID::make("0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3");
    ASSERT_TRUE(nonce);
    EXPECT_EQ(Archive::temporaryURL("/archive/session/17.json", *nonce),
              "/archive/session/.17.json.0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3.tmp");
}

TEST(TovikBridgePrivateReceiptArchive, CreatesAMissingChainOfPrivateDirectoriesAndAPrivateFile) {
    const platform::testing::TempDir temp;
    // With a umask of 0 nothing is stripped from a requested mode, so the 0700 and 0600 found
    // below are what the archive asked for and not the work of a strict umask.
    const ScopedUmask permissive(0);
    const std::string file = temp.path("a/b/c/1.json");
    Archive::writeAtomically(platform::bytesOf("{\"sequence\":1}"), file);
    EXPECT_EQ(readText(file), "{\"sequence\":1}");
    EXPECT_EQ(permissionsOf(file), 0600U);
    for (const char* directory : {"a", "a/b", "a/b/c"}) EXPECT_EQ(permissionsOf(temp.path(directory)), 0700U) << directory;
    // The listing holds the final name alone, which shows that the temporary file is gone after a
    // successful write.
    EXPECT_EQ(namesIn(temp.path("a/b/c")), std::vector<std::string>{"1.json"});

    // Empty data still makes a file. The permission check is what proves it, since a missing file
    // would read as "" as well.
    Archive::writeAtomically({}, temp.path("a/b/c/2.json"));
    EXPECT_EQ(readText(temp.path("a/b/c/2.json")), "");
    EXPECT_EQ(permissionsOf(temp.path("a/b/c/2.json")), 0600U);
}

TEST(TovikBridgePrivateReceiptArchive, AnExistingPrivateDirectoryIsUsedAsItIs) {
    const platform::testing::TempDir temp;
    makeDirectory(temp.path("archive"));
    writeText(temp.path("archive/other"), "other");
    Archive::prepareDirectory(temp.path("archive"));
    // A trailing slash names the same directory and must not lead to a second one or to a refusal.
    Archive::prepareDirectory(temp.path("archive/"));
    Archive::writeAtomically(platform::bytesOf("x"), temp.path("archive/1.json"));
    EXPECT_EQ(permissionsOf(temp.path("archive")), 0700U);
    EXPECT_EQ(readText(temp.path("archive/other")), "other");
    EXPECT_EQ(readText(temp.path("archive/1.json")), "x");
}

TEST(TovikBridgePrivateReceiptArchive, AnythingButAPrivateDirectoryOfTheUserIsRefusedAndNothingIsWrittenThroughIt) {
    const platform::testing::TempDir temp;
    // A private directory of the user that a link may point at.
    const std::string privateTarget = temp.path("target");
    makeDirectory(privateTarget);

    // 0750 lets the group read and enter but not write. That is already too much for a directory
    // receipts go into, though a root above such directories may grant as much.
    makeDirectory(temp.path("open"), 0750);
    ASSERT_EQ(::symlink(privateTarget.c_str(), temp.path("link").c_str()), 0);
    ASSERT_EQ(::symlink(temp.path("nowhere").c_str(), temp.path("dangling").c_str()), 0);
    writeText(temp.path("file"), "plain");

    struct Case {
        std::string directory;
        std::string refusal;
    };
    const std::vector<Case> cases = {
        {temp.path("link"), unsafe(temp.path("link"))},
        {temp.path("open"), unsafe(temp.path("open"))},
        {temp.path("file"), unsafe(temp.path("file"))},
        {temp.path("file/below"), unsafe(temp.path("file/below"))},
        {temp.path("dangling"), unsafe(temp.path("dangling"))},
        // A link above a directory to make is refused as the root that directory would hang from.
        {temp.path("dangling/sessions"),
         platform::fs::UnsafeFileError(platform::fs::FileCheckFailure::wrongType, temp.path("dangling"))
             .localizedDescription()},
    };
    // Both entry points must refuse alike. The file name is added to the same directory, so
    // `writeAtomically` has to meet the refusal that `prepareDirectory` meets for it.
    for (const Case& c : cases) {
        EXPECT_EQ(failureOf([&] { Archive::prepareDirectory(c.directory); }), c.refusal) << c.directory;
        EXPECT_EQ(failureOf([&] { Archive::writeAtomically(platform::bytesOf("x"), c.directory + "/1.json"); }),
                  c.refusal)
            << c.directory;
    }
    // The link's target is a private directory that would pass by itself, so a file in it would
    // mean the link was followed. The mode of `open` must still be 0750: a directory that is too
    // open is refused, not tightened.
    EXPECT_TRUE(namesIn(privateTarget).empty());
    EXPECT_TRUE(namesIn(temp.path("open")).empty());
    EXPECT_EQ(permissionsOf(temp.path("open")), 0750U);
    // "/" exists, so it is judged as the destination itself and gets the archive's own error, not
    // the one for a root that missing directories hang from.
    EXPECT_EQ(failureOf([] { Archive::prepareDirectory("/"); }), unsafe("/"));
}

TEST(TovikBridgePrivateReceiptArchive, ADirectoryOfAnotherOwnerIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a directory to another user";
    const platform::testing::TempDir temp;
    makeDirectory(temp.path("foreign"));
    // The mode stays 0700, so the owner is the one thing left to refuse.
    ASSERT_EQ(::chown(temp.path("foreign").c_str(), 65534, 65534), 0);
    EXPECT_EQ(failureOf([&] { Archive::writeAtomically(platform::bytesOf("x"), temp.path("foreign/1.json")); }),
              unsafe(temp.path("foreign")));
    EXPECT_TRUE(namesIn(temp.path("foreign")).empty());
}

// The directory above the ones the archive makes is the root it writes under: a link there, a
// directory of another user or one that group or others may write is refused as every such root
// is ("unsafe file …"), and nothing is made or written in what it leads to.
TEST(TovikBridgePrivateReceiptArchive, AnUnsafeRootAboveTheDirectoriesItMakesIsRefusedAndNothingIsWrittenThere) {
    using platform::fs::FileCheckFailure;
    const platform::testing::TempDir temp;
    const std::string root = temp.path("TovikOperationReceipts");
    // One way to spoil the root. `failure` is the check expected to fail first, and `needsRoot`
    // marks the plantings that use `chown`, which are passed over for an ordinary user.
    struct Planting {
        const char* name;
        // Plants at the root and answers the directory the records would have gone into.
        std::function<std::string()> plant;
        FileCheckFailure failure;
        bool needsRoot = false;
    };
    const std::vector<Planting> plantings = {
        {"a link to another user's directory that anyone may write",
         [&] {
             // The target is wrong in owner and in permissions, yet `wrongType` is expected: the
             // link itself is judged, before anything about what it leads to.
             makeDirectory(temp.path("foreign"), 0777);
             EXPECT_EQ(::chown(temp.path("foreign").c_str(), 65534, 65534), 0);
             EXPECT_EQ(::symlink(temp.path("foreign").c_str(), root.c_str()), 0);
             return temp.path("foreign");
         },
         FileCheckFailure::wrongType, true},
        {"a link to a private directory of the user",
         [&] {
             // This target would pass every check, so the link alone is the ground for refusal.
             makeDirectory(temp.path("private"));
             EXPECT_EQ(::symlink(temp.path("private").c_str(), root.c_str()), 0);
             return temp.path("private");
         },
         FileCheckFailure::wrongType},
        {"another user's directory",
         [&] {
             makeDirectory(root);
             EXPECT_EQ(::chown(root.c_str(), 65534, 65534), 0);
             return root;
         },
         FileCheckFailure::wrongOwner, true},
        {"a directory group members may write",
         [&] {
             makeDirectory(root, 0770);
             return root;
         },
         FileCheckFailure::forbiddenPermissions},
        {"a directory anyone may write",
         [&] {
             // The sticky bit stops users from removing each other's entries but not from adding
             // their own, so it doesn't excuse a directory that anyone may write.
             makeDirectory(root, 01777);
             return root;
         },
         FileCheckFailure::forbiddenPermissions},
    };
    for (const Planting& planting : plantings) {
        SCOPED_TRACE(planting.name);
        if (planting.needsRoot && ::geteuid() != 0)
            continue;
        const std::string reached = planting.plant();
        const std::string refusal = platform::fs::UnsafeFileError(planting.failure, root).localizedDescription();
        // `socket` and `listener` are both missing, so the climb passes two levels before it meets
        // the existing root; the write below climbs one. Both must end in the same refusal, naming
        // the root.
        EXPECT_EQ(failureOf([&] { Archive::prepareDirectory(root + "/socket/listener"); }), refusal);
        EXPECT_EQ(failureOf(
                      [&] { Archive::writeAtomically(platform::bytesOf("x"), root + "/socket/attestation.json"); }),
                  refusal);
        EXPECT_TRUE(namesIn(reached).empty());
        // Each planting needs these names free. `remove_all` accepts a path that doesn't exist,
        // and for a link it removes the link and leaves the target, which is why the targets are
        // removed by their own names.
        std::filesystem::remove_all(temp.path("foreign"));
        std::filesystem::remove_all(temp.path("private"));
        std::filesystem::remove_all(root);
    }
    // The user's own root that nobody else may write serves, whatever else it grants.
    makeDirectory(root, 0755);
    // The root keeps its 0755, while `socket`, which the archive makes below it, gets 0700.
    Archive::writeAtomically(platform::bytesOf("x"), root + "/socket/attestation.json");
    EXPECT_EQ(readText(root + "/socket/attestation.json"), "x");
    EXPECT_EQ(permissionsOf(root + "/socket"), 0700U);
    EXPECT_EQ(permissionsOf(root), 0755U);
}

TEST(TovikBridgePrivateReceiptArchive, AFileOrLinkAtTheReceiptNameStaysUntouchedAndNoTemporaryRemains) {
    const platform::testing::TempDir temp;
    makeDirectory(temp.path("archive"));
    makeDirectory(temp.path("elsewhere"));
    writeText(temp.path("archive/1.json"), "first");
    // 0644 differs from the 0600 of a new receipt, so a replaced file would be noticed by its mode
    // as well as by its text.
    ASSERT_EQ(::chmod(temp.path("archive/1.json").c_str(), 0644), 0);
    writeText(temp.path("elsewhere/kept"), "kept");
    ASSERT_EQ(::symlink(temp.path("elsewhere/kept").c_str(), temp.path("archive/2.json").c_str()), 0);
    // Creating through this dangling link would make `elsewhere/missing`, whose absence is checked
    // below.
    ASSERT_EQ(::symlink(temp.path("elsewhere/missing").c_str(), temp.path("archive/3.json").c_str()), 0);

    for (const char* name : {"1.json", "2.json", "3.json"}) {
        EXPECT_EQ(failureOf([&] { Archive::writeAtomically(platform::bytesOf("second"), temp.path("archive/") + name); }),
                  writeFailed(EEXIST))
            << name;
    }
    EXPECT_EQ(readText(temp.path("archive/1.json")), "first");
    EXPECT_EQ(permissionsOf(temp.path("archive/1.json")), 0644U);
    EXPECT_EQ(readText(temp.path("elsewhere/kept")), "kept");
    EXPECT_FALSE(platform::fs::itemExists(temp.path("elsewhere/missing")));
    // The order of a directory listing isn't fixed, hence the sort. Three names and no more means
    // that the failed writes took their temporary files away.
    auto names = namesIn(temp.path("archive"));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"1.json", "2.json", "3.json"}));
}

TEST(TovikBridgePrivateReceiptArchive, DirectoryCreationSeesRacingCreatorsAndLinksPlantedInPlaceOfTheDirectory) {
    const platform::testing::TempDir temp;
    const std::string privateTarget = temp.path("target");
    makeDirectory(privateTarget);

    // Another creator came first: EEXIST is fine as long as the directory is private.
    Archive::prepareDirectory(temp.path("raced"), [](const std::string& path, std::uint16_t mode) {
        ::mkdir(path.c_str(), mode);
        // The directory is really made, but the call reports the failure a slower creator would
        // get. The archive has to go on to check what is there.
        errno = EEXIST;
        return -1;
    });
    EXPECT_EQ(permissionsOf(temp.path("raced")), 0700U);

    // A link put in place of the directory between its creation and its check.
    EXPECT_EQ(failureOf([&] {
        // `symlink` returns 0, so creation looks successful and only the check that follows can
        // catch the link, even though its target is private.
        Archive::prepareDirectory(temp.path("swapped"), [&](const std::string& path, std::uint16_t) {
            return ::symlink(privateTarget.c_str(), path.c_str());
        });
    }),
              unsafe(temp.path("swapped")));
    EXPECT_TRUE(namesIn(privateTarget).empty());

    EXPECT_EQ(failureOf([&] {
        Archive::prepareDirectory(temp.path("denied"), [](const std::string&, std::uint16_t) {
            errno = EACCES;
            return -1;
        });
    }),
              unsafe(temp.path("denied")));

    // A directory that finds no room, or no descriptor or memory to be made with, is a write that
    // failed, naming it and why (out of room only for the disk or the quota); a refused one is an
    // unsafe archive.
    for (const int code : {ENOSPC, EDQUOT, EMFILE, ENFILE, ENOMEM, EACCES}) {
        const std::string path = temp.path("full-" + std::to_string(code));
        // The error is kept whole because `receiptArchiveIsOutOfRoom` takes the error and not its
        // text.
        std::optional<TovikBridgeOperationReceiptError> met;
        try {
            Archive::prepareDirectory(path, [code](const std::string&, std::uint16_t) {
                errno = code;
                return -1;
            });
        } catch (const TovikBridgeOperationReceiptError& error) {
            met = error;
        }
        ASSERT_TRUE(met) << std::strerror(code);
        const bool failedWrite = code != EACCES;
        EXPECT_EQ(met->localizedDescription(),
                  failedWrite ? "Bridge operation receipt archive write failed: " + path + ": " + std::strerror(code)
                              : unsafe(path));
        // EMFILE, for instance, is a failed write but not a lack of room, so the two questions are
        // asked separately for each code.
        EXPECT_EQ(receiptArchiveIsOutOfRoom(*met), code == ENOSPC || code == EDQUOT) << std::strerror(code);
    }

    // A missing parent is prepared with the same function.
    std::vector<std::string> created;
    Archive::prepareDirectory(temp.path("p/q"), [&](const std::string& path, std::uint16_t mode) {
        created.push_back(path);
        return ::mkdir(path.c_str(), mode);
    });
    // Parents come first: `p`, then `p/q`. The temporary directory exists already and is therefore
    // not in the list.
    EXPECT_EQ(created, (std::vector<std::string>{temp.path("p"), temp.path("p/q")}));
}

// With no descriptor left at whichever step of a write (the archive's root, a folder on its way,
// the file itself), the write fails saying so, never that the archive is unsafe; once descriptors
// are free again it is written.
// Not in the build with the address and undefined-behaviour sanitizers: with every descriptor
// taken, the undefined-behaviour checker cannot open the pipe it proves dynamic types through and
// reports a false "invalid vptr".
#if !defined(__SANITIZE_ADDRESS__)
TEST(TovikBridgePrivateReceiptArchive, AWriteWithoutDescriptorsSaysSoAndNeverCallsTheArchiveUnsafe) {
    // The threadsafe style starts the test program afresh for the child, so the lowered limit and
    // the taken descriptors never touch the process that runs the other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const platform::testing::TempDir temp;
    const auto run = [&] {
        std::string complaints;
        platform::testing::proveErrorTypesBeforeDescriptorsRunOut();
        const rlimit limit{64, 64};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) complaints += "the limit could not be set\n";
        bool written = false;
        // Each round leaves one more descriptor free than the last, so the shortage strikes at a
        // later step, until a write gets through and ends the loop.
        for (int spare = 0; spare < 16 && !written; ++spare) {
            // A new chain for each round, such as `a3/b` with 3 to spare. Directories left by an
            // earlier round would shorten the work and move the point of failure.
            const std::string path = temp.path("a" + std::to_string(spare) + "/b/receipt.json");
            platform::testing::TakenDescriptors taken(spare);
            std::string failure;
            try {
                Archive::writeAtomically(platform::bytesOf("receipt"), path);
                written = true;
            } catch (...) {
                failure = platform::localizedDescriptionOf(std::current_exception());
            }
            taken.release();
            // A message without the system's text for EMFILE, such as one calling the archive
            // unsafe, is recorded as a complaint.
            if (!written && failure.find("Too many open files") == std::string::npos)
                complaints += "with " + std::to_string(spare) + " descriptor(s) to spare: " + failure + "\n";
        }
        // Without this, sixteen well-worded failures in a row would pass, and the step that writes
        // the file might never have been reached.
        if (!written) complaints += "never written\n";
        platform::testing::endWithVerdict(complaints, "told so or written at every shortage\n");
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "told so or written at every shortage");
}
#endif

} // namespace
} // namespace tovik::bridge

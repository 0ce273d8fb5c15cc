#include "Platform/Linux/MappedCodeHash.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/RemoveTree.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Linux/CodeManifest.hpp"
#include "Platform/Testing/TempDir.hpp"

namespace platform::linux_ {
namespace {

using testing::TempDir;

fs::UniqueFd openForHash(const std::string& path) {
    return fs::openAt(fs::atCurrentDirectory, path, O_RDONLY);
}

Bytes patterned(std::size_t count) {
    Bytes bytes(count);
    for (std::size_t index = 0; index < count; ++index)
        bytes[index] = static_cast<std::uint8_t>(index * 7 + index / 251);
    return bytes;
}

TEST(MappedCodeHash, HashesTheBytesTheCopyingReadsHash) {
    TempDir dir;
    fs::writeFileAtomically(dir.path("abc"), bytesOf("abc"));
    EXPECT_EQ(crypto::hexEncode(codeHashOfMappedFile(openForHash(dir.path("abc")).get())),
              "ba7816bf8f01cfea414140de5dae2223b00361a3");
    // Empty, within one page, exactly one page, one byte past it, many pages and a short last one.
    for (const std::size_t count : {0UL, 1UL, 4096UL, 4097UL, 1'000'003UL}) {
        const std::string path = dir.path("file-" + std::to_string(count));
        fs::writeFileAtomically(path, patterned(count));
        const fs::UniqueFd fd = openForHash(path);
        EXPECT_EQ(codeHashOfMappedFile(fd.get(), path), codeHashOfFile(fd.get(), path)) << count;
    }
}

TEST(MappedCodeHash, AFileTruncatedUnderTheMappingFailsTheHashAndTheProcessGoesOn) {
    TempDir dir;
    const std::string path = dir.path("shrinking");
    fs::writeFileAtomically(path, patterned(64 * 1024));
    const fs::UniqueFd fd = openForHash(path);
    try {
        (void)codeHashOfMappedFile(fd.get(), path, [&] { ASSERT_EQ(::truncate(path.c_str(), 0), 0); });
        FAIL() << "a hash of bytes that are gone succeeded";
    } catch (const PosixError& error) {
        EXPECT_EQ(error.errorNumber(), EIO);
        EXPECT_EQ(error.path(), path);
    }
    // Nothing is left armed: the same thread hashes again, the emptied file and a whole one.
    EXPECT_EQ(codeHashOfMappedFile(fd.get(), path), codeHashOfFile(fd.get(), path));
    fs::writeFileAtomically(dir.path("whole"), patterned(10'000));
    const fs::UniqueFd whole = openForHash(dir.path("whole"));
    EXPECT_EQ(codeHashOfMappedFile(whole.get()), codeHashOfFile(whole.get()));
}

// A death test's child ends without running destructors: what it makes goes in a directory of
// its own, which it removes itself before it ends.
struct ChildDirectory {
    TempDir dir;
    std::string path(const std::string& name) const { return dir.path(name); }
    void remove() const { fs::removeTree(dir.path()); }
};

// A fault of this process outside a hash's mapping, after the hash's handler was installed.
void faultOnATruncatedMapping(const std::string& name) {
    const ChildDirectory child;
    const std::string path = child.path(name);
    fs::writeFileAtomically(path, patterned(8192));
    const fs::UniqueFd fd = openForHash(path);
    (void)codeHashOfMappedFile(fd.get(), path);
    void* const mapped = ::mmap(nullptr, 8192, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (mapped == MAP_FAILED || ::truncate(path.c_str(), 0) != 0)
        std::_Exit(3);
    child.remove();
    const volatile std::uint8_t first = *static_cast<const volatile std::uint8_t*>(mapped);
    (void)first;
    std::_Exit(0);
}

int busSignalsSeen = 0;
void countBusSignalAndExit(int) {
    std::_Exit(40 + ++busSignalsSeen);
}

TEST(MappedCodeHashDeathTest, EverySIGBUSOutsideTheHashKeepsItsFormerAction) {
    // Each case in a process of its own, so the handler it meets is installed there first.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The first two start from the default action: a sanitizer's runtime may have put its own
    // reporting handler there, which ends the process another way.
    EXPECT_EXIT(
        {
            ::signal(SIGBUS, SIG_DFL);
            faultOnATruncatedMapping("other");
        },
        ::testing::KilledBySignal(SIGBUS), "");
    EXPECT_EXIT(
        {
            ::signal(SIGBUS, SIG_DFL);
            const ChildDirectory child;
            fs::writeFileAtomically(child.path("sent"), patterned(100));
            (void)codeHashOfMappedFile(openForHash(child.path("sent")).get());
            child.remove();
            ::raise(SIGBUS);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGBUS), "");
    // A handler that was there before the first hash still gets the process's own faults.
    EXPECT_EXIT(
        {
            ::signal(SIGBUS, countBusSignalAndExit);
            faultOnATruncatedMapping("handled");
        },
        ::testing::ExitedWithCode(41), "");
    // An ignored SIGBUS that is sent stays ignored.
    EXPECT_EXIT(
        {
            ::signal(SIGBUS, SIG_IGN);
            const ChildDirectory child;
            fs::writeFileAtomically(child.path("ignored"), patterned(100));
            (void)codeHashOfMappedFile(openForHash(child.path("ignored")).get());
            child.remove();
            ::raise(SIGBUS);
            std::_Exit(5);
        },
        ::testing::ExitedWithCode(5), "");
}

} // namespace
} // namespace platform::linux_

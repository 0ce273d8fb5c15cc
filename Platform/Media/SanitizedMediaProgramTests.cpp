// Under the address sanitizer, a program that runs GLib keeps the first block of GLib's quark table,
// which GLib's constructor allocates and no leak rule can name alone, out of its leak report by
// itself, so that every other leak stays a finding; it needs no debug symbols of the C library for
// that, and a program that does not run GLib starts as it always did.
#if defined(__SANITIZE_ADDRESS__)

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Env/Environment.hpp"
#include "Platform/Linux/ProcessInformation.hpp"
#include "Platform/Testing/ForkedChild.hpp"
#include "Platform/Testing/PrivateMounts.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "Platform/Testing/TestProgram.hpp"

#ifndef TOVIK_MEDIA_REGISTRY_HELPER
#error "TOVIK_MEDIA_REGISTRY_HELPER must name the media registry helper"
#endif

namespace {

using platform::testing::TempDir;

constexpr int kNoMountNamespace = 77;

struct SanitizedMediaRun {
    int status;
    std::string output;
    std::string errors;
};

std::string sanitizedMediaFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// How a program is run: with an empty directory over /usr/lib/debug, as on a machine without the C
// library's debug symbols, in a mount namespace of its own; with its leak check at exit or without
// (which would stop and scan a whole process for nothing where only its start is shown); and with
// variables added to the environment.
struct SanitizedMediaRunOptions {
    bool hideDebugSymbols = false;
    bool leakCheck = false;
    std::vector<std::string> environment = {};
};

// Runs `arguments` (the program first) with its output in files of `dir`. Everything the child
// needs is made before the fork: the child only makes system calls.
SanitizedMediaRun runSanitizedMediaProgram(const TempDir& dir, const std::vector<std::string>& arguments,
                                           const SanitizedMediaRunOptions& options) {
    const std::string empty = dir.path("empty");
    std::filesystem::create_directories(empty);
    const std::string output = dir.path("output");
    const std::string errors = dir.path("errors");
    const bool debugSymbolsDirectory = std::filesystem::exists("/usr/lib/debug");
    const std::string holder = platform::testing::mountPointHolding("/usr/lib/debug");
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const std::string sanitizerOptions = "ASAN_OPTIONS=" + platform::env::get("ASAN_OPTIONS").value_or("") +
                                         (options.leakCheck ? ":detect_leaks=1" : ":detect_leaks=0");
    std::vector<char*> environment;
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (std::string_view(*variable).rfind("ASAN_OPTIONS=", 0) != 0)
            environment.push_back(*variable);
    environment.push_back(const_cast<char*>(sanitizerOptions.c_str()));
    for (const std::string& variable : options.environment)
        environment.push_back(const_cast<char*>(variable.c_str()));
    environment.push_back(nullptr);
    platform::testing::ForkedChild child([&](platform::testing::ChildChannel&) {
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out < 0 || err < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0)
            ::_exit(70);
        if (options.hideDebugSymbols) {
            if (!platform::testing::enterPrivateMountNamespace(holder))
                ::_exit(kNoMountNamespace);
            if (debugSymbolsDirectory && ::mount(empty.c_str(), "/usr/lib/debug", nullptr, MS_BIND, nullptr) != 0)
                ::_exit(kNoMountNamespace);
        }
        ::execve(argv[0], argv.data(), environment.data());
        ::_exit(71);
    });
    const int status = child.wait();
    return {status, sanitizedMediaFileText(output), sanitizedMediaFileText(errors)};
}

std::string sanitizedMediaTestProgram() { return platform::linux_::currentExecutablePath().value_or(""); }

// What GoogleTest prints of a run, without the line with which its main names itself.
std::string sanitizedMediaTestOutput(const std::string& output) {
    return output.rfind("Running main()", 0) == 0 ? output.substr(output.find('\n') + 1) : output;
}

TEST(SanitizedMediaProgramTest, WithoutTheLoadersDebugSymbolsEveryProgramStarts) {
    const std::string self = sanitizedMediaTestProgram();
    ASSERT_FALSE(self.empty());
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        SanitizedMediaRun expected;
    };
    const Case cases[] = {
        {"this test program, which runs GLib",
         {self, "--gtest_list_tests", "--gtest_filter=SanitizedMediaProgramTest.WithoutThe*"},
         {0, "SanitizedMediaProgramTest.\n  WithoutTheLoadersDebugSymbolsEveryProgramStarts\n", ""}},
        {"a program that does not run GLib",
         {platform::testing::testProgramPath(), "say", "started"},
         {0, "started\n", ""}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const SanitizedMediaRun run = runSanitizedMediaProgram(dir, c.arguments, {.hideDebugSymbols = true});
        if (run.status == kNoMountNamespace)
            GTEST_SKIP() << "no mount namespace with private mounts can be made here (inside a chroot, only a "
                             "mount of its own that holds /usr/lib/debug can be made private): "
                          << run.errors;
        EXPECT_EQ(run.status, c.expected.status) << c.what << "\n" << run.errors;
        EXPECT_EQ(sanitizedMediaTestOutput(run.output), c.expected.output) << c.what;
        EXPECT_EQ(run.errors, c.expected.errors) << c.what;
    }
}

// What the run of this test in a process of its own does, named by this variable: outgrow GLib's
// quark table's first block, and with "leak" also leak one block through GLib's allocator.
constexpr const char* kQuarkTableChild = "TOVIK_SANITIZED_MEDIA_QUARKS";

// Out of line, so that no pointer to the block is left in a frame the leak check still scans.
[[gnu::noinline]] void sanitizedMediaLeakThroughGLib() {
    void* (*allocate)(std::size_t) = nullptr;
    *reinterpret_cast<void**>(&allocate) = ::dlsym(RTLD_DEFAULT, "g_malloc");
    ASSERT_NE(allocate, nullptr);
    static_cast<char*>(allocate(4242))[0] = 1;
}

void sanitizedMediaOutgrowQuarkTable() {
    unsigned (*quark)(const char*) = nullptr;
    *reinterpret_cast<void**>(&quark) = ::dlsym(RTLD_DEFAULT, "g_quark_from_string");
    ASSERT_NE(quark, nullptr);
    // Four blocks of 2048 quarks and more: the first one and two later ones are outgrown.
    for (int index = 0; index < 9000; ++index)
        quark(("tovik-test-quark-" + std::to_string(index)).c_str());
}

// A program whose quark table outgrew its first block ends without a leak report (the media
// registry helper starts GStreamer, which makes thousands of quarks), while a block leaked through
// GLib's allocator besides is still reported, alone.
TEST(SanitizedMediaProgramTest, OutgrownQuarkBlocksAreNoLeakWhileEveryOtherGLibLeakIsReported) {
    if (const auto mode = platform::env::get(kQuarkTableChild)) {
        sanitizedMediaOutgrowQuarkTable();
        if (*mode == "leak")
            sanitizedMediaLeakThroughGLib();
        return;
    }
    const std::string self = sanitizedMediaTestProgram();
    ASSERT_FALSE(self.empty());
    const std::vector<std::string> child = {
        self, "--gtest_filter=SanitizedMediaProgramTest.OutgrownQuarkBlocksAreNoLeakWhileEveryOtherGLibLeakIsReported"};
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string mode;
        bool leaks;
    };
    const Case cases[] = {
        {"the media registry helper", {TOVIK_MEDIA_REGISTRY_HELPER}, "", false},
        {"this test program, its quark table outgrown", child, "quarks", false},
        {"this test program, with a block of GLib's leaked besides", child, "leak", true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        SanitizedMediaRunOptions options{.leakCheck = true};
        if (!c.mode.empty())
            options.environment.push_back(std::string(kQuarkTableChild) + "=" + c.mode);
        const SanitizedMediaRun run = runSanitizedMediaProgram(dir, c.arguments, options);
        if (!c.leaks) {
            EXPECT_EQ(run.status, 0) << c.what << "\n" << run.errors;
            EXPECT_EQ(run.errors.find("LeakSanitizer"), std::string::npos) << c.what << "\n" << run.errors;
            continue;
        }
        EXPECT_NE(run.status, 0) << c.what;
        std::int64_t leaks = 0;
        for (auto at = run.errors.find(" leak of "); at != std::string::npos; at = run.errors.find(" leak of ", at + 1))
            ++leaks;
        EXPECT_EQ(leaks, 1) << c.what << "\n" << run.errors;
        EXPECT_NE(run.errors.find("Direct leak of 4242 byte(s) in 1 object(s) allocated from:"), std::string::npos)
            << c.what << "\n" << run.errors;
        EXPECT_NE(run.errors.find("g_malloc"), std::string::npos) << c.what << "\n" << run.errors;
    }
}

} // namespace

#endif

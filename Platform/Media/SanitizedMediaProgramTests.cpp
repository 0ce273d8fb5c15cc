// Under the address sanitizer, a program that runs GLib refuses to start when its leak check could
// not name the frames its rules name, rather than ending in a leak report that hides the cause;
// a program that does not run GLib needs no such names and starts as before.
#if defined(__SANITIZE_ADDRESS__)

#include <gtest/gtest.h>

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
#include "Platform/Testing/Sanitizers/LeakFrameNames.h"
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

// Runs `arguments` (the program first) with its output in files of `dir`; with `hideDebugSymbols`,
// in a mount namespace of its own where an empty directory lies over /usr/lib/debug, as on a
// machine without the C library's debug symbols. Everything the child needs is made before the
// fork: the child only makes system calls.
SanitizedMediaRun runSanitizedMediaProgram(const TempDir& dir, const std::vector<std::string>& arguments,
                                           bool hideDebugSymbols) {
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
    // What is shown here ends before main or is a plain start; the programs' own leak checks at
    // exit are no part of it, and each would stop and scan a whole process for nothing.
    const std::string noLeakCheck =
        "ASAN_OPTIONS=" + platform::env::get("ASAN_OPTIONS").value_or("") + ":detect_leaks=0";
    std::vector<char*> environment;
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (std::string_view(*variable).rfind("ASAN_OPTIONS=", 0) != 0)
            environment.push_back(*variable);
    environment.push_back(const_cast<char*>(noLeakCheck.c_str()));
    environment.push_back(nullptr);
    platform::testing::ForkedChild child([&](platform::testing::ChildChannel&) {
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out < 0 || err < 0 || ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0)
            ::_exit(70);
        if (hideDebugSymbols) {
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

// What a program named `name` says when the loader's debug symbols are missing.
std::string missingDebugSymbolsMessage(const std::string& name) {
    const char* loader = nullptr;
    const unsigned char* id = nullptr;
    const std::size_t size = tovik_loader_build_id(&loader, &id);
    std::string debugFile = "/usr/lib/debug/.build-id/";
    char hex[3];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", id[i]);
        debugFile += hex;
        if (i == 0)
            debugFile += "/";
    }
    return name +
           ": the leak rule for GLib's first quark block names the loader's _dl_init, which only the C library's "
           "debug symbols name, and " +
           debugFile + ".debug (for " + loader + ") is missing: install libc6-dbg (scripts/setup installs it)\n";
}

TEST(SanitizedMediaProgramTest, WithoutTheLoadersDebugSymbolsOnlyProgramsThatRunGLibRefuseToStart) {
    const std::string self = platform::linux_::currentExecutablePath().value_or("");
    ASSERT_FALSE(self.empty());
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        bool hideDebugSymbols;
        SanitizedMediaRun expected;
    };
    const Case cases[] = {
        {"this test program, with the debug symbols",
         {self, "--gtest_list_tests", "--gtest_filter=SanitizedMediaProgramTest.*"},
         false,
         {0,
          "SanitizedMediaProgramTest.\n  WithoutTheLoadersDebugSymbolsOnlyProgramsThatRunGLibRefuseToStart\n", ""}},
        {"this test program, without them",
         {self, "--gtest_list_tests"},
         true,
         {1, "", missingDebugSymbolsMessage(std::filesystem::path(self).filename().string())}},
        {"the media registry helper, without them",
         {TOVIK_MEDIA_REGISTRY_HELPER},
         true,
         {1, "", missingDebugSymbolsMessage("tovik-media-registry")}},
        {"a program that does not run GLib, without them",
         {platform::testing::testProgramPath(), "say", "started"},
         true,
         {0, "started\n", ""}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const SanitizedMediaRun run = runSanitizedMediaProgram(dir, c.arguments, c.hideDebugSymbols);
        if (run.status == kNoMountNamespace)
            GTEST_SKIP() << "no mount namespace with private mounts can be made here (inside a chroot, only a "
                             "mount of its own that holds /usr/lib/debug can be made private): "
                          << run.errors;
        EXPECT_EQ(run.status, c.expected.status) << c.what << "\n" << run.errors;
        // GoogleTest's main names itself first.
        const std::string output = c.arguments[0] == self && run.output.rfind("Running main()", 0) == 0
                                       ? run.output.substr(run.output.find('\n') + 1)
                                       : run.output;
        EXPECT_EQ(output, c.expected.output) << c.what;
        EXPECT_EQ(run.errors, c.expected.errors) << c.what;
    }
}

} // namespace

#endif

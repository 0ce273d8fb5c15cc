// The real zef-desktop-client program, started as the agent's tools start it.

#include <elf.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Json/Text.hpp"
#include "Platform/Core/Json/Value.hpp"
#include "Platform/Linux/ChildRunner.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "ZefDesktopClient/Client/ClientError.hpp"
#include "ZefDesktopClient/Client/ClientRefusal.hpp"
#include "ZefDesktopClient/Client/Failure.hpp"

namespace zef::client {
namespace {

struct ProgramRun {
    platform::process::Termination termination;
    std::string output;
    std::string errors;
};

ProgramRun runClient(std::vector<std::string> arguments) {
    const auto child =
        platform::linux_::ChildRunner().launch({ZEF_DESKTOP_CLIENT, std::move(arguments), false, true, true});
    const auto termination = child->waitUntilExit(platform::Deadline::afterSeconds(60));
    EXPECT_TRUE(termination.has_value());
    return {termination.value_or(platform::process::Termination::signalled(0)),
            platform::stringOf(child->standardOutput()), platform::stringOf(child->standardError())};
}

// The shared libraries an executable names as needed, read from its dynamic section.
std::vector<std::string> neededLibraries(const platform::Bytes& image) {
    Elf64_Ehdr header;
    EXPECT_GE(image.size(), sizeof header);
    std::memcpy(&header, image.data(), sizeof header);
    EXPECT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0);
    const auto section = [&](std::size_t index) {
        Elf64_Shdr entry;
        std::memcpy(&entry, image.data() + header.e_shoff + index * header.e_shentsize, sizeof entry);
        return entry;
    };
    std::vector<std::string> needed;
    for (std::size_t index = 0; index < header.e_shnum; ++index) {
        const Elf64_Shdr dynamic = section(index);
        if (dynamic.sh_type != SHT_DYNAMIC)
            continue;
        const Elf64_Shdr strings = section(dynamic.sh_link);
        for (std::size_t offset = 0; offset + sizeof(Elf64_Dyn) <= dynamic.sh_size;
             offset += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            std::memcpy(&entry, image.data() + dynamic.sh_offset + offset, sizeof entry);
            if (entry.d_tag == DT_NEEDED) {
                needed.emplace_back(
                    reinterpret_cast<const char*>(image.data() + strings.sh_offset + entry.d_un.d_val));
            }
        }
    }
    return needed;
}

TEST(ClientProgram, RecordsNoVideoSoNeedsNoMediaLibrary) {
    const auto needed =
        neededLibraries(platform::fs::readFileCapped(ZEF_DESKTOP_CLIENT, std::int64_t{1} << 32));
    EXPECT_FALSE(needed.empty());
    for (const std::string& library : needed) {
        for (const char* media : {"gst", "glib", "gobject", "openh264", "orc-"}) {
            EXPECT_EQ(library.find(media), std::string::npos) << library;
        }
    }
}

TEST(ClientProgram, DrawsNoTextSoNeedsNoFontLibrary) {
    const auto needed =
        neededLibraries(platform::fs::readFileCapped(ZEF_DESKTOP_CLIENT, std::int64_t{1} << 32));
    EXPECT_FALSE(needed.empty());
    for (const std::string& library : needed) {
        for (const char* fonts : {"freetype", "fontconfig", "harfbuzz", "brotli"}) {
            EXPECT_EQ(library.find(fonts), std::string::npos) << library;
        }
    }
}

TEST(ClientProgram, AMalformedCommandLinePrintsTheUsageDocumentAloneAndExitsWithOne) {
    const std::string usage = failureDocument(std::make_exception_ptr(ClientError::usage())) + "\n";
    const std::string unknown =
        failureDocument(std::make_exception_ptr(ClientRefusal::unknownCommand("Apps"))) + "\n";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, usage}, {{"/zef.sock"}, usage}, {{"/zef.sock", "apps", "x"}, usage}, {{"/zef.sock", "Apps"}, unknown}};
    for (const auto& [arguments, expected] : cases) {
        const ProgramRun run = runClient(arguments);
        EXPECT_EQ(run.termination, platform::process::Termination::exited(1));
        EXPECT_EQ(run.output, expected);
        EXPECT_EQ(run.errors, "");
    }
}

TEST(ClientProgram, AWellFormedCommandEndsWithOneFailureLineWhileNoHostAnswers) {
    // The signature check passes (the build signs the program), so the run gets as far as the
    // socket and reports what stopped it there.
    const platform::testing::TempDir directory;
    const std::string socket = directory.path() + "/zef.sock";
    const ProgramRun run = runClient({socket, "apps"});
    EXPECT_EQ(run.termination, platform::process::Termination::exited(1));
    ASSERT_FALSE(run.output.empty());
    EXPECT_EQ(run.output.find('\n'), run.output.size() - 1);
    EXPECT_EQ(run.errors, "");
    const platform::json::Value document = platform::json::parse(run.output);
    EXPECT_EQ(*document.find("success")->asBool(), false);
    EXPECT_EQ(*document.find("error")->find("code")->asString(), "DESKTOP_ERROR");
    EXPECT_EQ(*document.find("error")->find("message")->asString(),
              "No Zef Desktop host listens at " + socket +
                  " (connect: ENOENT). Start one there and run the command again: the host application starts it "
                  "with zef_desktop_start, and a demo host is started by hand as the README's \"Start a host by "
                  "hand\" says (scripts/demo starts a fresh one for each run).");
}

} // namespace
} // namespace zef::client

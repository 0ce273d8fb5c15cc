#include <gtest/gtest.h>

#include <elf.h>
#include <link.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Platform/Testing/Sanitizers/LeakFrameNames.h"
#include "Platform/Testing/TempDir.hpp"

namespace {

using platform::testing::TempDir;
using Bytes = std::vector<unsigned char>;

// One ELF note as a linker lays it out: header, then name and description, each padded.
Bytes leakFrameNote(std::uint32_t type, const std::string& name, const Bytes& description, std::size_t alignment) {
    const auto pad = [alignment](Bytes& bytes) { bytes.resize((bytes.size() + alignment - 1) / alignment * alignment); };
    ElfW(Nhdr) header{};
    header.n_namesz = static_cast<std::uint32_t>(name.size() + 1);
    header.n_descsz = static_cast<std::uint32_t>(description.size());
    header.n_type = type;
    Bytes note(sizeof header);
    std::memcpy(note.data(), &header, sizeof header);
    note.insert(note.end(), name.begin(), name.end());
    note.push_back(0);
    pad(note);
    note.insert(note.end(), description.begin(), description.end());
    pad(note);
    return note;
}

Bytes joinedNotes(std::initializer_list<Bytes> notes) {
    Bytes joined;
    for (const Bytes& note : notes)
        joined.insert(joined.end(), note.begin(), note.end());
    return joined;
}

std::string buildIdIn(const Bytes& notes, std::size_t alignment) {
    const unsigned char* id = nullptr;
    const std::size_t size = tovik_gnu_build_id(notes.data(), notes.size(), alignment, &id);
    return size == 0 ? "" : std::string(reinterpret_cast<const char*>(id), size);
}

const Bytes kLeakFrameId = {0x7e, 0xbc, 0x65, 0xe5, 0x2f, 0x2b, 0xbe, 0xa4, 0x98, 0xb4,
                            0x04, 0x0f, 0xa9, 0x2f, 0x72, 0x38, 0x37, 0x7a, 0xab, 0xa9};
const std::string kLeakFrameIdText(kLeakFrameId.begin(), kLeakFrameId.end());

TEST(LeakFrameNamesTest, TheBuildIdIsFoundAmongTheNotesOfASegmentOfEitherAlignment) {
    const Bytes id = leakFrameNote(NT_GNU_BUILD_ID, "GNU", kLeakFrameId, 4);
    // A property note, whose description of 12 bytes an 8-aligned segment pads to 16.
    const Bytes property8 = leakFrameNote(NT_GNU_PROPERTY_TYPE_0, "GNU", Bytes(12, 0xee), 8);
    Bytes cut = id;
    cut.resize(cut.size() - 1);
    struct Case {
        const char* what;
        Bytes notes;
        std::size_t alignment;
        std::string id;
    };
    const Case cases[] = {
        {"alone", id, 4, kLeakFrameIdText},
        {"after the ABI tag", joinedNotes({leakFrameNote(NT_GNU_ABI_TAG, "GNU", Bytes(16, 1), 4), id}), 4,
         kLeakFrameIdText},
        {"after a note whose name is padded", joinedNotes({leakFrameNote(1, "stapsdt", Bytes(5, 2), 4), id}), 4,
         kLeakFrameIdText},
        {"after a property note of an 8-aligned segment",
         joinedNotes({property8, leakFrameNote(NT_GNU_BUILD_ID, "GNU", kLeakFrameId, 8)}), 8, kLeakFrameIdText},
        {"a note of the build id's type from another owner", leakFrameNote(NT_GNU_BUILD_ID, "Xen", kLeakFrameId, 4), 4,
         ""},
        {"another note of the GNU owner", leakFrameNote(NT_GNU_ABI_TAG, "GNU", kLeakFrameId, 4), 4, ""},
        {"an empty description", leakFrameNote(NT_GNU_BUILD_ID, "GNU", {}, 4), 4, ""},
        {"cut short by a byte", cut, 4, ""},
        {"a header alone", Bytes(id.begin(), id.begin() + sizeof(ElfW(Nhdr))), 4, ""},
        {"no notes", {}, 4, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(buildIdIn(c.notes, c.alignment), c.id) << c.what;
}

// The loader's build id as its file holds it, read through its program headers.
std::string leakFrameFileBuildId(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ElfW(Ehdr) header{};
    if (file.size() < sizeof header)
        return "";
    std::memcpy(&header, file.data(), sizeof header);
    for (std::size_t i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment{};
        const std::size_t at = header.e_phoff + i * sizeof segment;
        if (at + sizeof segment > file.size())
            return "";
        std::memcpy(&segment, file.data() + at, sizeof segment);
        if (segment.p_type != PT_NOTE || segment.p_offset + segment.p_filesz > file.size())
            continue;
        const std::string id = buildIdIn(Bytes(file.begin() + static_cast<std::ptrdiff_t>(segment.p_offset),
                                                file.begin() + static_cast<std::ptrdiff_t>(segment.p_offset +
                                                                                           segment.p_filesz)),
                                          segment.p_align);
        if (!id.empty())
            return id;
    }
    return "";
}

TEST(LeakFrameNamesTest, TheLoadersBuildIdIsTheOneItsFileCarries) {
    const char* loader = nullptr;
    const unsigned char* id = nullptr;
    const std::size_t size = tovik_loader_build_id(&loader, &id);
    ASSERT_NE(loader, nullptr);
    ASSERT_GT(size, 0u) << loader;
    // The loader, not the program or any library it loaded.
    EXPECT_NE(std::string(loader).find("ld-linux"), std::string::npos) << loader;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(id), size), leakFrameFileBuildId(loader)) << loader;
}

struct LeakFrameMessage {
    int missing;
    std::string text;
};

LeakFrameMessage leakFramesUnnamed(const std::string& debugRoot, const Bytes& id, const char* symbolizer,
                                   std::size_t size = 4096) {
    std::string message(size, '\xff');
    const int missing = tovik_leak_frames_unnamed("MediaTests", debugRoot.c_str(), "/lib64/ld-linux-x86-64.so.2",
                                                  id.data(), id.size(), symbolizer, message.data(), message.size());
    const std::size_t end = message.find('\0');
    return {missing, end == std::string::npos ? "(not terminated)" : message.substr(0, end)};
}

TEST(LeakFrameNamesTest, EachMissingPieceIsNamedWithThePackageThatInstallsIt) {
    TempDir dir;
    const std::string root = dir.path("debug");
    const std::string debugFile = root + "/.build-id/7e/bc65e52f2bbea498b4040fa92f7238377aaba9.debug";
    const std::string symbolizer = dir.path("llvm-symbolizer");
    const std::string unrunnable = dir.path("not-a-program");
    std::ofstream(symbolizer) << "#!/bin/sh\n";
    ASSERT_EQ(::chmod(symbolizer.c_str(), 0755), 0);
    const std::string gone = dir.path("gone");
    std::ofstream(unrunnable) << "#!/bin/sh\n";
    ASSERT_EQ(::chmod(unrunnable.c_str(), 0644), 0);

    const std::string symbols =
        "MediaTests: the leak rule for GLib's first quark block names the loader's _dl_init, which only the C "
        "library's debug symbols name, and " +
        debugFile +
        " (for /lib64/ld-linux-x86-64.so.2) is missing: install libc6-dbg (scripts/setup installs it)\n";
    const std::string noId = "MediaTests: the leak rule for GLib's first quark block names the loader's _dl_init, and "
                             "the loader /lib64/ld-linux-x86-64.so.2 carries no build id to find its debug symbols "
                             "by\n";
    const std::string notConfigured =
        "MediaTests: the leak check names frames through the LLVM symbolizer, and none was found when this build "
        "was configured: install llvm (scripts/setup installs it) and configure again\n";
    const std::string cannotRun = "MediaTests: the leak check names frames through the LLVM symbolizer, and " +
                                  unrunnable + " cannot be run: install llvm (scripts/setup installs it)\n";

    struct Case {
        const char* what;
        bool debugSymbols;
        Bytes id;
        const char* symbolizer;
        LeakFrameMessage expected;
    };
    const Case cases[] = {
        {"everything there, the runtime symbolizing itself", true, kLeakFrameId, nullptr, {0, ""}},
        {"everything there, with a symbolizer", true, kLeakFrameId, symbolizer.c_str(), {0, ""}},
        {"no debug symbols", false, kLeakFrameId, nullptr, {1, symbols}},
        // A debug file for another build of the loader names nothing of this one.
        {"the debug symbols of another loader", true, Bytes(20, 0x11), nullptr,
         {1, "MediaTests: the leak rule for GLib's first quark block names the loader's _dl_init, which only the C "
             "library's debug symbols name, and " +
                 root + "/.build-id/11/11111111111111111111111111111111111111.debug" +
                 " (for /lib64/ld-linux-x86-64.so.2) is missing: install libc6-dbg (scripts/setup installs it)\n"}},
        {"a loader without a build id", true, {}, nullptr, {1, noId}},
        {"no symbolizer found by the build", true, kLeakFrameId, "", {1, notConfigured}},
        {"a symbolizer that cannot be run", true, kLeakFrameId, unrunnable.c_str(), {1, cannotRun}},
        {"a symbolizer that is gone", true, kLeakFrameId, gone.c_str(),
         {1, "MediaTests: the leak check names frames through the LLVM symbolizer, and " + gone +
                 " cannot be run: install llvm (scripts/setup installs it)\n"}},
        {"both missing", false, kLeakFrameId, unrunnable.c_str(), {2, symbols + cannotRun}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(root);
        if (c.debugSymbols) {
            std::filesystem::create_directories(std::filesystem::path(debugFile).parent_path());
            std::ofstream(debugFile) << "symbols";
        }
        const LeakFrameMessage got = leakFramesUnnamed(root, c.id, c.symbolizer);
        EXPECT_EQ(got.missing, c.expected.missing) << c.what;
        EXPECT_EQ(got.text, c.expected.text) << c.what;
    }
}

TEST(LeakFrameNamesTest, AMessageLongerThanItsRoomIsCutAndStillEnds) {
    TempDir dir;
    const LeakFrameMessage whole = leakFramesUnnamed(dir.path("debug"), kLeakFrameId, "");
    ASSERT_EQ(whole.missing, 2);
    // Cut within the first line, at its end, and within the second.
    const std::size_t firstLine = whole.text.find('\n') + 1;
    for (const std::size_t room : {std::size_t{1}, std::size_t{10}, firstLine + 1, firstLine + 20}) {
        const LeakFrameMessage got = leakFramesUnnamed(dir.path("debug"), kLeakFrameId, "", room);
        EXPECT_EQ(got.missing, 2) << room;
        EXPECT_EQ(got.text, whole.text.substr(0, room - 1)) << room;
    }
}

} // namespace

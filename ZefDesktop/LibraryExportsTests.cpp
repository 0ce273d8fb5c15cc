/*
 * Copies the ELF headers out of the built library's bytes, walks its section table to the dynamic
 * symbols, and compares the names defined there with a fixed set, so a function that is added,
 * dropped or renamed fails the test.
 */
#include <elf.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Files/SafeRead.hpp"

namespace {

// The names of the functions the shared library exports, read from its dynamic symbol table.
std::set<std::string> exportedFunctions(const platform::Bytes& image) {
    Elf64_Ehdr header;
    EXPECT_GE(image.size(), sizeof header);
    std::memcpy(&header, image.data(), sizeof header);
    EXPECT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0);
    EXPECT_EQ(header.e_ident[EI_CLASS], ELFCLASS64);
    const auto section = [&](std::size_t index) {
        Elf64_Shdr entry;
        // Copied rather than read through a cast, since a file offset need not suit the struct's
        // alignment. With 64-byte entries, index 3 starts 192 bytes past e_shoff.
        std::memcpy(&entry, image.data() + header.e_shoff + index * header.e_shentsize, sizeof entry);
        return entry;
    };
    std::set<std::string> names;
    for (std::size_t index = 0; index < header.e_shnum; ++index) {
        const Elf64_Shdr symbols = section(index);
        if (symbols.sh_type != SHT_DYNSYM) continue;
        // sh_link of a dynamic symbol table is the index of the string section that holds its
        // names.
        const Elf64_Shdr strings = section(symbols.sh_link);
        for (std::size_t offset = 0; offset + sizeof(Elf64_Sym) <= symbols.sh_size; offset += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, image.data() + symbols.sh_offset + offset, sizeof symbol);
            // Undefined entries are what the library imports, and local ones cannot be linked
            // against from outside. Weak and global definitions both stay, data objects included.
            if (symbol.st_shndx == SHN_UNDEF || ELF64_ST_BIND(symbol.st_info) == STB_LOCAL) continue;
            names.insert(reinterpret_cast<const char*>(image.data() + strings.sh_offset + symbol.st_name));
        }
    }
    return names;
}

TEST(LibraryExportsTest, TheLibraryExportsExactlyItsSevenFunctions) {
    // The sanitizer build's library, with its line tables, is past a gigabyte.
    const auto image = platform::fs::readFileCapped(ZEF_DESKTOP_LIBRARY, std::int64_t{1} << 32);
    EXPECT_EQ(exportedFunctions(image),
              (std::set<std::string>{"zef_desktop_start", "zef_desktop_stop", "zef_desktop_status",
                                     "zef_desktop_permission", "zef_desktop_free", "zef_desktop_project_start",
                                     "zef_desktop_project_status"}));
}

} // namespace

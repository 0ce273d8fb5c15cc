/*
 * Names the functions on the calling thread's stack by reading ELF symbol tables from the files of
 * the loaded objects. current() takes code addresses from addresses() and hands each to nameAt(),
 * which finds the object by its loaded segments, subtracts the load bias and searches that
 * object's sorted table. The tables sit in one process-wide map keyed by path. One mutex guards
 * that map and the cache of demangled names inside each table.
 */
#include "Platform/Sim/SimStackSymbols.hpp"

#include <cxxabi.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace platform::sim {

namespace {

// One loaded object's function symbols, sorted by address (relative to its load bias).
class ObjectSymbols {
public:
    // Any failure here leaves functions_ empty, so name() then answers nullopt for every address
    // instead of reporting an error.
    explicit ObjectSymbols(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat status {};
        if (::fstat(fd, &status) != 0 || status.st_size < static_cast<off_t>(sizeof(Elf64_Ehdr))) {
            ::close(fd);
            return;
        }
        size_ = static_cast<std::size_t>(status.st_size);
        void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (mapped == MAP_FAILED)
            return;
        // The mapping has to stay in place as long as the object is used: Function::name and the
        // keys of demangled_ point straight into it.
        base_ = static_cast<const unsigned char*>(mapped);
        read();
    }
    ObjectSymbols(const ObjectSymbols&) = delete;
    ObjectSymbols& operator=(const ObjectSymbols&) = delete;

    // The demangled name of the function holding `address` (relative to the load bias).
    std::optional<std::string> name(std::uintptr_t address) {
        // Finds the first function that starts beyond the address; the one before it is the only
        // candidate. With starts 0x100 and 0x200, address 0x1ff selects the function at 0x100, and
        // if its size is 0x40 the address lies in a gap and gets no name.
        const auto after =
            std::upper_bound(functions_.begin(), functions_.end(), address,
                             [](std::uintptr_t at, const Function& f) { return at < f.start; });
        if (after == functions_.begin())
            return std::nullopt;
        const Function& function = *std::prev(after);
        // A symbol of size 0 counts as one byte long, so it matches its exact start only.
        if (address >= function.start + std::max<std::uintptr_t>(function.size, 1))
            return std::nullopt;
        // The cache compares pointers, not text, which works because each name has a fixed place
        // in the mapped string table.
        auto cached = demangled_.find(function.name);
        if (cached != demangled_.end())
            return cached->second;
        int status = 0;
        char* plain = abi::__cxa_demangle(function.name, nullptr, nullptr, &status);
        // A name that does not demangle, such as a plain C function's, is returned as it stands.
        std::string text = status == 0 && plain != nullptr ? plain : function.name;
        std::free(plain);
        demangled_.emplace(function.name, text);
        return text;
    }

private:
    struct Function {
        std::uintptr_t start = 0;
        std::uintptr_t size = 0;
        const char* name = nullptr;
    };

    // Bounds check for everything read through a file offset. The offset is tested first so that
    // the subtraction cannot wrap, and dividing avoids an overflow in count * sizeof(T). With
    // size_ 100, offset 40 and 24-byte entries, 60 / 24 allows 2 entries and refuses 3.
    template <typename T> const T* at(std::uint64_t offset, std::uint64_t count = 1) const {
        if (offset > size_ || count > (size_ - offset) / sizeof(T))
            return nullptr;
        return reinterpret_cast<const T*>(base_ + offset);
    }

    void read() {
        const auto* header = at<Elf64_Ehdr>(0);
        if (header == nullptr || header->e_ident[EI_CLASS] != ELFCLASS64)
            return;
        const auto* sections = at<Elf64_Shdr>(header->e_shoff, header->e_shnum);
        if (sections == nullptr)
            return;
        // The full table when the file kept it, the dynamic one otherwise.
        for (const std::uint32_t kind :
             {static_cast<std::uint32_t>(SHT_SYMTAB), static_cast<std::uint32_t>(SHT_DYNSYM)}) {
            for (std::uint16_t index = 0; index < header->e_shnum; ++index) {
                const Elf64_Shdr& table = sections[index];
                // sh_link is the index of the section holding this table's names, so it must be
                // checked before it is used to index sections.
                if (table.sh_type != kind || table.sh_entsize != sizeof(Elf64_Sym) ||
                    table.sh_link >= header->e_shnum)
                    continue;
                const Elf64_Shdr& strings = sections[table.sh_link];
                const auto* symbols = at<Elf64_Sym>(table.sh_offset, table.sh_size / sizeof(Elf64_Sym));
                const auto* names = at<char>(strings.sh_offset, strings.sh_size);
                if (symbols == nullptr || names == nullptr || strings.sh_size == 0)
                    continue;
                for (std::uint64_t s = 0; s < table.sh_size / sizeof(Elf64_Sym); ++s) {
                    const Elf64_Sym& symbol = symbols[s];
                    // Skips symbols that are not functions, those without an address here (imports
                    // from other objects), and names that would start outside the string table.
                    if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_value == 0 ||
                        symbol.st_name >= strings.sh_size)
                        continue;
                    functions_.push_back({static_cast<std::uintptr_t>(symbol.st_value),
                                          static_cast<std::uintptr_t>(symbol.st_size),
                                          names + symbol.st_name});
                }
            }
            // The dynamic table is read only when the full one gave no function, so no function is
            // entered from both.
            if (!functions_.empty())
                break;
        }
        // name() does a binary search and depends on this order. Functions sharing a start keep no
        // particular order among themselves, and name() takes the last of them.
        std::sort(functions_.begin(), functions_.end(),
                  [](const Function& a, const Function& b) { return a.start < b.start; });
    }

    const unsigned char* base_ = nullptr;
    std::size_t size_ = 0;
    std::vector<Function> functions_;
    std::map<const char*, std::string> demangled_;
};

struct LoadedObject {
    std::string path;
    std::uintptr_t bias = 0;
};

// The object that `address` lies in, by the loaded segments.
std::optional<LoadedObject> objectHolding(std::uintptr_t address) {
    struct Search {
        std::uintptr_t address;
        std::optional<LoadedObject> found;
    } search{address, std::nullopt};
    // A non-zero return from the callback ends the walk, so the first matching segment decides.
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) -> int {
            auto& wanted = *static_cast<Search*>(data);
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD)
                    continue;
                // Segment addresses in the headers are relative to the load bias. With bias
                // 0x7000, p_vaddr 0x1000 and p_memsz 0x200 the segment covers 0x8000 to 0x81ff,
                // and address 0x8010 is later looked up as 0x1010.
                const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
                if (wanted.address >= start && wanted.address < start + segment.p_memsz) {
                    // The main program is listed with an empty name, so its file is reached
                    // through /proc instead.
                    const bool program = info->dlpi_name == nullptr || info->dlpi_name[0] == '\0';
                    wanted.found =
                        LoadedObject{program ? "/proc/self/exe" : info->dlpi_name, info->dlpi_addr};
                    return 1;
                }
            }
            return 0;
        },
        &search);
    return search.found;
}

} // namespace

std::vector<const void*> SimStackSymbols::addresses() {
    void* frames[128];
    // On a stack deeper than 128 frames the outermost ones are missing from the result.
    const int count = ::backtrace(frames, 128);
    std::vector<const void*> found;
    found.reserve(static_cast<std::size_t>(count));
    // A return address points just past its call; the call itself belongs to the caller.
    for (int i = 0; i < count; ++i)
        found.push_back(static_cast<const char*>(frames[i]) - (i == 0 ? 0 : 1));
    return found;
}

std::optional<std::string> SimStackSymbols::nameAt(const void* address) {
    static std::mutex lock;
    static auto* objects = new std::map<std::string, std::unique_ptr<ObjectSymbols>>(); // never destroyed
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    const auto object = objectHolding(at);
    if (!object)
        return std::nullopt;
    // Taken only after the walk over the loaded objects, and held through name(), which writes to
    // the table's cache.
    std::lock_guard guard(lock);
    // A new path starts as a null pointer and is filled below. A file that could not be read
    // leaves an empty table here, so it is not opened again.
    auto& symbols = (*objects)[object->path];
    if (!symbols)
        symbols = std::make_unique<ObjectSymbols>(object->path);
    return symbols->name(at - object->bias);
}

// Frames without a name are skipped, so positions here need not match those in addresses().
std::vector<std::string> SimStackSymbols::current() {
    std::vector<std::string> names;
    for (const void* address : addresses())
        if (auto name = nameAt(address))
            names.push_back(std::move(*name));
    return names;
}

} // namespace platform::sim

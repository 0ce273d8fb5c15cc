#define _GNU_SOURCE

#include "Platform/Testing/Sanitizers/LeakFrameNames.h"

#include <elf.h>
#include <link.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/auxv.h>
#include <unistd.h>

static size_t padded(size_t length, size_t alignment) { return (length + alignment - 1) / alignment * alignment; }

size_t tovik_gnu_build_id(const unsigned char* notes, size_t size, size_t alignment, const unsigned char** id) {
    if (alignment != 8)
        alignment = 4;
    /* Each field starts at a multiple of the alignment from the segment's start. */
    size_t at = 0;
    while (at < size && size - at >= sizeof(ElfW(Nhdr))) {
        ElfW(Nhdr) header;
        memcpy(&header, notes + at, sizeof header);
        const size_t name = at + sizeof header;
        if (header.n_namesz > size - name)
            return 0;
        const size_t description = padded(name + header.n_namesz, alignment);
        if (description > size || header.n_descsz > size - description)
            return 0;
        if (header.n_type == NT_GNU_BUILD_ID && header.n_namesz == sizeof "GNU" &&
            memcmp(notes + name, "GNU", sizeof "GNU") == 0 && header.n_descsz > 0) {
            *id = notes + description;
            return header.n_descsz;
        }
        at = padded(description + header.n_descsz, alignment);
    }
    return 0;
}

struct loader_search {
    ElfW(Addr) base;
    const char* path;
    const unsigned char* id;
    size_t size;
};

static int find_loader(struct dl_phdr_info* info, size_t info_size, void* data) {
    (void)info_size;
    struct loader_search* search = data;
    if (info->dlpi_addr != search->base)
        return 0;
    search->path = info->dlpi_name;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum && search->size == 0; ++i) {
        const ElfW(Phdr)* segment = &info->dlpi_phdr[i];
        if (segment->p_type == PT_NOTE)
            search->size = tovik_gnu_build_id((const unsigned char*)(uintptr_t)(info->dlpi_addr + segment->p_vaddr),
                                              segment->p_memsz, segment->p_align, &search->id);
    }
    return 1;
}

size_t tovik_loader_build_id(const char** loader, const unsigned char** id) {
    /* The loader is mapped where the kernel said it put it. */
    struct loader_search search = {getauxval(AT_BASE), "", NULL, 0};
    if (search.base != 0)
        dl_iterate_phdr(find_loader, &search);
    *loader = search.path;
    *id = search.id;
    return search.size;
}

struct text {
    char* at;
    size_t left;
};

static void append(struct text* text, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int written = vsnprintf(text->at, text->left, format, arguments);
    va_end(arguments);
    const size_t used = written < 0 ? 0 : (size_t)written;
    const size_t kept = used < text->left ? used : (text->left == 0 ? 0 : text->left - 1);
    text->at += kept;
    text->left -= kept;
}

int tovik_leak_frames_unnamed(const char* program, const char* debug_root, const char* loader,
                              const unsigned char* loader_id, size_t loader_id_size, const char* symbolizer,
                              char* message, size_t size) {
    struct text text = {message, size};
    if (size > 0)
        message[0] = '\0';
    int missing = 0;
    const char* rule = "the leak rule for GLib's first quark block names the loader's _dl_init";
    if (loader_id_size < 2) {
        append(&text, "%s: %s, and the loader %s carries no build id to find its debug symbols by\n", program, rule,
               loader);
        ++missing;
    } else {
        char path[4096];
        int length = snprintf(path, sizeof path, "%s/.build-id/%02x/", debug_root, loader_id[0]);
        for (size_t i = 1; i < loader_id_size && length > 0 && (size_t)length < sizeof path; ++i)
            length += snprintf(path + length, sizeof path - (size_t)length, "%02x", loader_id[i]);
        if (length > 0 && (size_t)length < sizeof path)
            snprintf(path + length, sizeof path - (size_t)length, ".debug");
        if (access(path, R_OK) != 0) {
            append(&text,
                   "%s: %s, which only the C library's debug symbols name, and %s (for %s) is missing: install "
                   "libc6-dbg (scripts/setup installs it)\n",
                   program, rule, path, loader);
            ++missing;
        }
    }
    if (symbolizer != NULL && symbolizer[0] == '\0') {
        append(&text,
               "%s: the leak check names frames through the LLVM symbolizer, and none was found when this build was "
               "configured: install llvm (scripts/setup installs it) and configure again\n",
               program);
        ++missing;
    } else if (symbolizer != NULL && access(symbolizer, X_OK) != 0) {
        append(&text,
               "%s: the leak check names frames through the LLVM symbolizer, and %s cannot be run: install llvm "
               "(scripts/setup installs it)\n",
               program, symbolizer);
        ++missing;
    }
    return missing;
}

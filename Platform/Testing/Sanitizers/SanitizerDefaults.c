/* What every program of a sanitizer build runs with, whoever starts it: ctest with or without a
   preset, a test that starts another of our programs, or a developer by hand. The runtimes read
   these before their environment variables, so a run's own ASAN_OPTIONS (say) still overrides
   them flag by flag, and a run's own suppression file adds to the rules built in here.

   The build says which runtimes the program carries (TOVIK_ADDRESS_SANITIZER,
   TOVIK_UNDEFINED_SANITIZER, TOVIK_THREAD_SANITIZER), whether it runs GLib in its own process
   (TOVIK_RUNS_GLIB), which external symbolizer clang's runtime runs (TOVIK_LLVM_SYMBOLIZER) and
   the rules of scripts/lsan.supp and scripts/tsan.supp (SanitizerRules.h). This file is compiled
   without instrumentation: the runtimes call into it while they start. */
#define _GNU_SOURCE

#include "Platform/Testing/Sanitizers/LeakFrameNames.h"
#include "sanitizers/SanitizerRules.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#define TOVIK_RUNTIME_HOOK __attribute__((visibility("default"), used))

#if defined(TOVIK_LLVM_SYMBOLIZER)
/* The LLVM symbolizer clang's runtime runs, found once, when the program starts: the one the build
   found beside clang while it is there, else one on this run's PATH (read as the kernel handed it
   over: the C library may not have read its environment yet) or of the newest LLVM release; ""
   when there is none. */
static const char* tovik_llvm_symbolizer(void) {
    static int looked = 0;
    static char found[4096];
    if (!looked) {
        looked = 1;
        static char path[8192];
        const long fd = syscall(SYS_openat, AT_FDCWD, "/proc/self/environ", O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            (void)tovik_environment_value((int)fd, "PATH", path, sizeof path);
            (void)syscall(SYS_close, fd);
        }
        (void)tovik_find_llvm_symbolizer(TOVIK_LLVM_SYMBOLIZER, path, "", found, sizeof found);
    }
    return found;
}
#endif

/* `base`, then, when clang's runtime runs an external symbolizer and one is found, the option that
   names it: kept in `options` (`size` bytes), made once. The runtimes ask for their options while
   they start, before they intercept anything: plain system calls and byte loops only. */
static const char* tovik_with_symbolizer(char* options, size_t size, const char* base) {
    size_t at = 0;
    for (; base[at] != '\0' && at + 1 < size; ++at)
        options[at] = base[at];
    options[at] = '\0';
#if defined(TOVIK_LLVM_SYMBOLIZER)
    const char* const symbolizer = tovik_llvm_symbolizer();
    static const char option[] = ":external_symbolizer_path=";
    /* The options are separated by colons: a path holding one cannot be named among them. */
    size_t length = 0;
    int colon = 0;
    for (; symbolizer[length] != '\0'; ++length)
        colon |= symbolizer[length] == ':';
    if (length > 0 && !colon && at + sizeof option - 1 + length + 1 <= size) {
        for (size_t i = 0; option[i] != '\0'; ++i)
            options[at++] = option[i];
        for (size_t i = 0; i < length; ++i)
            options[at++] = symbolizer[i];
        options[at] = '\0';
    }
#endif
    return options;
}

#if defined(TOVIK_ADDRESS_SANITIZER)
/* Without the runtime's record of dynamically loaded libraries' thread-local blocks
   (intercept_tls_get_addr=0): at the exit of a process that had loaded the library, the leak
   check scanned a block that record had wrong and crashed the process. */
TOVIK_RUNTIME_HOOK const char* __asan_default_options(void) {
    static char options[4096 + 128];
    return options[0] != '\0' ? options
                               : tovik_with_symbolizer(options, sizeof options,
                                                       "detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0");
}

/* GLib is built without frame pointers: only a full unwind names the quark table's allocations,
   the one GLib leak the rules drop. */
TOVIK_RUNTIME_HOOK const char* __lsan_default_options(void) {
#if defined(TOVIK_RUNS_GLIB)
    return "fast_unwind_on_malloc=0";
#else
    return "";
#endif
}

TOVIK_RUNTIME_HOOK const char* __lsan_default_suppressions(void) { return TOVIK_LEAK_RULES; }
#endif

#if defined(TOVIK_UNDEFINED_SANITIZER)
TOVIK_RUNTIME_HOOK const char* __ubsan_default_options(void) { return "print_stacktrace=1:halt_on_error=1"; }
#endif

#if defined(TOVIK_THREAD_SANITIZER)
TOVIK_RUNTIME_HOOK const char* __tsan_default_options(void) {
    static char options[4096 + 128];
    return options[0] != '\0' ? options
                               : tovik_with_symbolizer(options, sizeof options, "halt_on_error=1:second_deadlock_stack=1");
}

TOVIK_RUNTIME_HOOK const char* __tsan_default_suppressions(void) { return TOVIK_RACE_RULES; }
#endif

#if defined(TOVIK_ADDRESS_SANITIZER) && defined(TOVIK_RUNS_GLIB)
#include <dlfcn.h>
#include <link.h>
#include <sanitizer/lsan_interface.h>
#include <stdint.h>
#include <string.h>

/* The allocator's own answers (sanitizer/allocator_interface.h, which GCC does not install): whether
   `p` is the start of a block it handed out, and that block's size. */
int __sanitizer_get_ownership(const volatile void* p);
size_t __sanitizer_get_allocated_size(const volatile void* p);

/* GLib keeps its quark table in one pointer of its own data and, whenever the table fills, copies it
   into a larger block, leaving the old one to lock-free readers for ever. Every later block is
   allocated by the quark functions that the leak rules name; the first by GLib's constructor, under
   frames that nothing names but the loader's, which every shared object's constructor runs under
   too. So no rule drops that block: the program keeps it out of the report itself, as it starts,
   after GLib's constructor ran and before the table can have filled. It adds a quark of its own and
   looks, among the pointers in GLib's writable data, for the one to a block of the allocator's whose
   entry for that quark is the quark's string: the table, then still its first block. */
static const char tovik_quark_marker[] = "tovik: the leak check's mark in GLib's quark table";

struct tovik_quark_table {
    unsigned quark;
    const void* block;
    int blocks; /* how many different blocks matched */
};

static int tovik_search_glib_data(struct dl_phdr_info* info, size_t info_size, void* data) {
    (void)info_size;
    struct tovik_quark_table* table = data;
    const char* slash = strrchr(info->dlpi_name, '/');
    if (strncmp(slash == NULL ? info->dlpi_name : slash + 1, "libglib-2.0.so", strlen("libglib-2.0.so")) != 0)
        return 0;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)* segment = &info->dlpi_phdr[i];
        if (segment->p_type != PT_LOAD || (segment->p_flags & PF_W) == 0)
            continue;
        const uintptr_t first = info->dlpi_addr + segment->p_vaddr;
        const uintptr_t end = first + segment->p_memsz;
        for (uintptr_t at = (first + sizeof(void*) - 1) / sizeof(void*) * sizeof(void*); at + sizeof(void*) <= end;
             at += sizeof(void*)) {
            const void* block = *(const void* const*)at;
            if (block == NULL || block == table->block || !__sanitizer_get_ownership(block) ||
                __sanitizer_get_allocated_size(block) < (table->quark + 1) * sizeof(const char*) ||
                ((const char* const*)block)[table->quark] != tovik_quark_marker)
                continue;
            table->block = block;
            ++table->blocks;
        }
    }
    return 1;
}

/* Keeps the quark table's first block out of the leak report: 1 when it did (or GLib is not loaded,
   and there is no such block), 0 when it could not find it. */
static int tovik_keep_first_quark_block(void) {
    unsigned (*quark_from_static_string)(const char*) = NULL;
    *(void**)&quark_from_static_string = dlsym(RTLD_DEFAULT, "g_quark_from_static_string");
    if (quark_from_static_string == NULL)
        return 1;
    struct tovik_quark_table table = {quark_from_static_string(tovik_quark_marker), NULL, 0};
    dl_iterate_phdr(tovik_search_glib_data, &table);
    if (table.blocks != 1)
        return 0;
    __lsan_ignore_object(table.block);
    return 1;
}

/* A leak check whose rules cannot name their frames, or that would report GLib's first quark block,
   would end the program with a leak report that says nothing of the cause; the program refuses to
   start instead, saying what is missing. */
__attribute__((constructor)) static void tovik_prepare_leak_check(void) {
#if defined(TOVIK_LLVM_SYMBOLIZER)
    const char* symbolizer = tovik_llvm_symbolizer();
#else
    const char* symbolizer = NULL;
#endif
    char message[8192];
    int missing = tovik_leak_frames_unnamed(program_invocation_short_name, symbolizer, message, sizeof message);
    if (!tovik_keep_first_quark_block()) {
        const size_t used = strlen(message);
        snprintf(message + used, sizeof message - used,
                 "%s: the leak check keeps the first block of GLib's quark table, which GLib's constructor "
                 "allocates, out of its report, and it found no single block holding the table among GLib's "
                 "data\n",
                 program_invocation_short_name);
        ++missing;
    }
    if (missing > 0) {
        fputs(message, stderr);
        _exit(1);
    }
}
#endif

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
#include <stdio.h>
#include <unistd.h>

#define TOVIK_RUNTIME_HOOK __attribute__((visibility("default"), used))

#if defined(TOVIK_LLVM_SYMBOLIZER)
#define TOVIK_SYMBOLIZER_OPTION ":external_symbolizer_path=" TOVIK_LLVM_SYMBOLIZER
#else
#define TOVIK_SYMBOLIZER_OPTION ""
#endif

#if defined(TOVIK_ADDRESS_SANITIZER)
/* Without the runtime's record of dynamically loaded libraries' thread-local blocks
   (intercept_tls_get_addr=0): at the exit of a process that had loaded the library, the leak
   check scanned a block that record had wrong and crashed the process. */
TOVIK_RUNTIME_HOOK const char* __asan_default_options(void) {
    return "detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0" TOVIK_SYMBOLIZER_OPTION;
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
    return "halt_on_error=1:second_deadlock_stack=1" TOVIK_SYMBOLIZER_OPTION;
}

TOVIK_RUNTIME_HOOK const char* __tsan_default_suppressions(void) { return TOVIK_RACE_RULES; }
#endif

#if defined(TOVIK_ADDRESS_SANITIZER) && defined(TOVIK_RUNS_GLIB)
/* A leak check whose rules cannot name their frames would end the program with a leak report
   that says nothing of the cause; the program refuses to start instead, saying what is missing. */
__attribute__((constructor)) static void tovik_refuse_unnamed_leak_frames(void) {
#if defined(TOVIK_LLVM_SYMBOLIZER)
    const char* symbolizer = TOVIK_LLVM_SYMBOLIZER;
#else
    const char* symbolizer = NULL;
#endif
    const char* loader = "";
    const unsigned char* id = NULL;
    const size_t id_size = tovik_loader_build_id(&loader, &id);
    char message[8192];
    if (tovik_leak_frames_unnamed(program_invocation_short_name, "/usr/lib/debug", loader, id, id_size, symbolizer,
                                  message, sizeof message) > 0) {
        fputs(message, stderr);
        _exit(1);
    }
}
#endif

#pragma once

#if defined(__SANITIZE_THREAD__)
#define TOVIK_TESTING_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TOVIK_TESTING_THREAD_SANITIZER 1
#endif
#endif

#if defined(TOVIK_TESTING_THREAD_SANITIZER)
#include <sanitizer/common_interface_defs.h>
#endif

namespace platform::testing {

// The thread sanitizer names the frames of every report it finds, a suppressed one included (an
// error handed from a worker to its caller is one, see scripts/tsan.supp), and the first time it
// does so in a process it opens the program's own file and reads its debug information, on the
// thread that met the race, for as long as a second. A test that compares this process's
// descriptor tables before and after the work it watches would then see that descriptor open at
// a moment no code of ours chose. Naming one frame before the first table is taken does that
// reading then; the runtime keeps what it read and opens the file no more. Outside a thread
// sanitizer build, nothing.
inline void readSanitizerSymbolsBeforeCountingDescriptors() {
#if defined(TOVIK_TESTING_THREAD_SANITIZER)
    static const bool read = [] {
        char name[256] = {};
        __sanitizer_symbolize_pc(reinterpret_cast<void*>(&readSanitizerSymbolsBeforeCountingDescriptors), "%f",
                                 name, sizeof name);
        return true;
    }();
    (void)read;
#endif
}

} // namespace platform::testing

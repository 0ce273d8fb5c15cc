/* Whether a leak check can name the frames that its rules name, and the LLVM symbolizer it needs
   for that under clang. A leak rule matches a frame by its function's name, so a rule whose frame
   the runtime cannot name drops nothing, and the leak it was written for is reported as a finding.
   GCC's runtime names frames from the libraries' symbol tables by itself; clang's runtime names no
   frame at all by itself: it runs the LLVM symbolizer.

   Plain C: these are linked into every program of a sanitizer build, the C demo host included. */
#ifndef TOVIK_LEAK_FRAME_NAMES_H
#define TOVIK_LEAK_FRAME_NAMES_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What keeps a leak check from naming the frames its rules name: when `symbolizer` is not NULL
   (clang's runtime), the external symbolizer it runs ("" when none was found). Writes one line
   beginning with `program` into `message` (`size` bytes, cut short if need be, always terminated)
   and returns how many pieces are missing. */
int tovik_leak_frames_unnamed(const char* program, const char* symbolizer, char* message, size_t size);

/* The value of the variable `name` in the environment that `fd` reads (entries ended by NUL, as
   /proc/self/environ holds them), written into `value` (`size` bytes, cut short if need be, always
   terminated): 1 when the variable is there, 0 when not. Plain system calls: callable while the
   runtimes start. */
int tovik_environment_value(int fd, const char* name, char* value, size_t size);

/* The LLVM symbolizer clang's runtime is to run, found when the program starts, so that an LLVM
   upgrade after the build was configured leaves it one: `configured` (the one beside the compiler
   then) while it can still be run; else the first `llvm-symbolizer` in the directories of `path`
   (a PATH value, whose empty or relative directories name no fixed place and are passed over);
   else the newest LLVM release's own, `root`/usr/lib/llvm-<N>/bin/llvm-symbolizer or
   `root`/usr/bin/llvm-symbolizer-<N> ("" as `root` for the system's). Writes its path into `found`
   (`size` bytes) and returns its length; 0 with "" when there is none, or none whose path fits.
   Plain system calls: callable while the runtimes start. */
size_t tovik_find_llvm_symbolizer(const char* configured, const char* path, const char* root, char* found,
                                  size_t size);

#ifdef __cplusplus
}
#endif

#endif

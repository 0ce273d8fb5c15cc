/* Whether a leak check can name the frames that its rules name. A leak rule matches a frame by
   its function's name, so a rule whose frame the runtime cannot name drops nothing, and the leak
   it was written for is reported as a finding. GLib allocates its first quark block from its own
   constructor, whose one named frame is the loader's _dl_init: the loader's symbol table is
   stripped, so that name comes only from the C library's debug symbols, which the runtime finds
   by the loader's build id under /usr/lib/debug. clang's runtime names no frame at all by itself:
   it runs the LLVM symbolizer.

   Plain C: these are linked into every program of a sanitizer build, the C demo host included. */
#ifndef TOVIK_LEAK_FRAME_NAMES_H
#define TOVIK_LEAK_FRAME_NAMES_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The GNU build id among the ELF notes `notes` (`size` bytes, each field padded to `alignment`,
   4 or 8, as the segment holding them says): its length, with `*id` set to its first byte; 0 when
   the notes hold none or are cut short. */
size_t tovik_gnu_build_id(const unsigned char* notes, size_t size, size_t alignment, const unsigned char** id);

/* The build id of the loader that started this process, read from its notes in memory, and the
   loader's path: 0 when the process has no loader (a static program) or the loader carries no id. */
size_t tovik_loader_build_id(const char** loader, const unsigned char** id);

/* What keeps a leak check from naming the frames its rules name: the loader's debug symbols,
   looked up as `debug_root`/.build-id/<first byte>/<other bytes>.debug, and, when `symbolizer` is
   not NULL, the external symbolizer the runtime runs ("" when none was found). Writes one line
   per missing piece, each beginning with `program`, into `message` (`size` bytes, cut short if
   need be, always terminated) and returns how many are missing. */
int tovik_leak_frames_unnamed(const char* program, const char* debug_root, const char* loader,
                              const unsigned char* loader_id, size_t loader_id_size, const char* symbolizer,
                              char* message, size_t size);

#ifdef __cplusplus
}
#endif

#endif

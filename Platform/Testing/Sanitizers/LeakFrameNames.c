/*
 * Checks that a symbolizer can be run, reads one variable out of an environment block, and
 * searches for an LLVM symbolizer, writing the results into buffers that the caller owns. The
 * check formats its message with `append`, over vsnprintf; the other two build their text from
 * single bytes with `put`. Both helpers move a cursor of position and room left, so successive
 * calls join their text and a byte stays free for the terminator.
 */
#define _GNU_SOURCE

#include "Platform/Testing/Sanitizers/LeakFrameNames.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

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
    /* vsnprintf returns the length the whole text needed, not what it stored. With 10 bytes left
       and a text of 25, 9 were kept, and the cursor stops on the terminator with 1 left. Room of 0
       is a case of its own because 0 - 1 would wrap around. */
    const size_t kept = used < text->left ? used : (text->left == 0 ? 0 : text->left - 1);
    text->at += kept;
    text->left -= kept;
}

int tovik_leak_frames_unnamed(const char* program, const char* symbolizer, char* message, size_t size) {
    struct text text = {message, size};
    if (size > 0)
        message[0] = '\0';
    /* An empty string says that a search found nothing, so it is told apart before `access` gets a
       path to try. */
    if (symbolizer != NULL && symbolizer[0] == '\0') {
        append(&text,
               "%s: the leak check names frames through the LLVM symbolizer, and none was found (beside the "
               "compiler this build was configured with, on PATH, or of an LLVM release under /usr): install "
               "llvm (scripts/setup installs it)\n",
               program);
        return 1;
    }
    if (symbolizer != NULL && access(symbolizer, X_OK) != 0) {
        append(&text,
               "%s: the leak check names frames through the LLVM symbolizer, and %s cannot be run: install llvm "
               "(scripts/setup installs it)\n",
               program, symbolizer);
        return 1;
    }
    return 0;
}

/* What follows runs while the runtimes start, before they intercept anything and before the C
   library has read the environment: plain system calls and byte loops only (this file is compiled
   so that no loop becomes a call of the library). */

struct chars {
    char* at;
    size_t left;
};

/* Leaves the cursor on the terminator, so the next call overwrites it. Text that does not fit is
   dropped silently, and `left` is then 1; the search below takes that value as the sign of a cut
   path. */
static void put(struct chars* text, const char* part) {
    for (; *part != '\0' && text->left > 1; ++part, --text->left)
        *text->at++ = *part;
    if (text->left > 0)
        *text->at = '\0';
}

static void put_number(struct chars* text, unsigned number) {
    char digits[12];
    size_t count = 0;
    /* Digits come out last first: 17 gives '7', then '1', and is turned round below. Testing at
       the end lets 0 still give one digit. */
    do {
        digits[count++] = (char)('0' + number % 10);
        number /= 10;
    } while (number != 0 && count < sizeof digits);
    char reversed[13];
    for (size_t i = 0; i < count; ++i)
        reversed[i] = digits[count - 1 - i];
    reversed[count] = '\0';
    put(text, reversed);
}

static int runnable(const char* path) {
    struct stat status;
    /* Execute permission on a directory means that it can be searched, so only a regular file
       counts. The status call follows symbolic links, so a link to a program passes. */
    if (path[0] != '/' || syscall(SYS_newfstatat, AT_FDCWD, path, &status, 0) != 0 || !S_ISREG(status.st_mode))
        return 0;
    return syscall(SYS_faccessat, AT_FDCWD, path, X_OK) == 0;
}

int tovik_environment_value(int fd, const char* name, char* value, size_t size) {
    /* Where the entry being read stands: matching `name` up to `matched`, past a mismatch, or in
       the value of the variable. */
    enum { matching, other, inside } state = matching;
    /* State and match position live outside the read loop because an entry may straddle two reads. */
    size_t matched = 0;
    int found = 0;
    struct chars text = {value, size};
    if (size > 0)
        value[0] = '\0';
    char buffer[4096];
    for (;;) {
        const long count = syscall(SYS_read, fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        /* The end of the input also ends an entry, so a last value without its NUL is still
           reported as found. */
        if (count <= 0)
            return found;
        for (long i = 0; i < count; ++i) {
            const char c = buffer[i];
            if (c == '\0') {
                if (state == inside)
                    return 1;
                state = matching;
                matched = 0;
            } else if (state == inside) {
                const char one[2] = {c, '\0'};
                put(&text, one);
            } else if (state == matching) {
                /* The name must be used up exactly at the '='. For PATH, the entry PATHS=1 fails
                   at 'S', and XPATH=2 at its first byte. */
                if (name[matched] == '\0' && c == '=') {
                    state = inside;
                    found = 1;
                } else if (name[matched] == c) {
                    ++matched;
                } else {
                    state = other;
                }
            }
        }
    }
}

size_t tovik_find_llvm_symbolizer(const char* configured, const char* path, const char* root, char* found,
                                  size_t size) {
    struct chars text = {found, size};
    if (size == 0)
        return 0;
    found[0] = '\0';
    if (configured != NULL && configured[0] != '\0' && runnable(configured)) {
        put(&text, configured);
        return (size_t)(text.at - found);
    }
    /* Each directory of the search path in turn; an empty or relative one names no fixed place. */
    for (const char* at = path == NULL ? "" : path; *at != '\0';) {
        const char* end = at;
        while (*end != '\0' && *end != ':')
            ++end;
        /* `found` doubles as the scratch buffer, so each candidate starts again from its first
           byte. */
        text = (struct chars){found, size};
        /* Copied by hand because `put` would run on past the colon to the end of the whole search
           path. */
        for (const char* c = at; c != end && text.left > 1; ++c, --text.left)
            *text.at++ = *c;
        *text.at = '\0';
        put(&text, "/llvm-symbolizer");
        /* With 1 byte left the path may have been cut, and a cut path could name some other file,
           so it is refused untested. */
        if (found[0] == '/' && text.left > 1 && runnable(found))
            return (size_t)(text.at - found);
        at = *end == ':' ? end + 1 : end;
    }
    /* The newest release whose own symbolizer is there, by either of Debian's names for it. */
    for (unsigned release = 99; release > 0; --release) {
        text = (struct chars){found, size};
        put(&text, root);
        put(&text, "/usr/lib/llvm-");
        put_number(&text, release);
        put(&text, "/bin/llvm-symbolizer");
        if (text.left > 1 && runnable(found))
            return (size_t)(text.at - found);
        text = (struct chars){found, size};
        put(&text, root);
        put(&text, "/usr/bin/llvm-symbolizer-");
        put_number(&text, release);
        if (text.left > 1 && runnable(found))
            return (size_t)(text.at - found);
    }
    /* Clears the last candidate that failed, so the caller does not read it as a result. */
    found[0] = '\0';
    return 0;
}

/* A small host application of libZefDesktop: loads the library, starts its embedded bridge host
   on a simulated desktop scene and keeps it running until it is told to stop.

   zef-demo-host --scene <scene.json> --socket <socket-path> --client <client-identifier>

   Prints every new state of the library on its own line. Ends with status 1 when a start ends in
   "error" (after printing its message) or no state settles within the cap; with status 3, naming
   why on standard error, when the serving host reports "failed" (it can no longer accept
   connections; it is stopped first); and with 0 once the host stopped after SIGINT or SIGTERM. */

#define _POSIX_C_SOURCE 200809L

#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#ifndef ZEF_DESKTOP_LIBRARY
#error "ZEF_DESKTOP_LIBRARY must name the library to load"
#endif

typedef void (*start_fn)(const char *, const char *);
typedef void (*stop_fn)(void);
typedef char *(*status_fn)(void);
typedef void (*permission_fn)(const char *);
typedef void (*free_fn)(void *);
typedef void (*project_start_fn)(const char *);
typedef char *(*project_status_fn)(void);

struct library {
    start_fn start;
    stop_fn stop;
    status_fn status;
    permission_fn permission;
    free_fn release;
    project_start_fn project_start;
    project_status_fn project_status;
};

enum { poll_milliseconds = 20, cap_milliseconds = 15000 };

static int usage(void) {
    fputs("usage: zef-demo-host --scene <scene.json> --socket <socket-path> --client <client-identifier>\n",
          stderr);
    return 2;
}

static int resolve(void *handle, const char *name, void **slot) {
    *slot = dlsym(handle, name);
    if (*slot == NULL) {
        fprintf(stderr, "zef-demo-host: %s is missing from the library\n", name);
        return 0;
    }
    return 1;
}

static int load(struct library *library) {
    void *handle = dlopen(ZEF_DESKTOP_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle == NULL) {
        fprintf(stderr, "zef-demo-host: %s\n", dlerror());
        return 0;
    }
    void *slots[7];
    static const char *const names[7] = {"zef_desktop_start",         "zef_desktop_stop",
                                         "zef_desktop_status",        "zef_desktop_permission",
                                         "zef_desktop_free",          "zef_desktop_project_start",
                                         "zef_desktop_project_status"};
    for (int index = 0; index < 7; ++index)
        if (!resolve(handle, names[index], &slots[index])) return 0;
    /* POSIX guarantees that a function pointer survives the round trip through void *. */
    memcpy(&library->start, &slots[0], sizeof library->start);
    memcpy(&library->stop, &slots[1], sizeof library->stop);
    memcpy(&library->status, &slots[2], sizeof library->status);
    memcpy(&library->permission, &slots[3], sizeof library->permission);
    memcpy(&library->release, &slots[4], sizeof library->release);
    memcpy(&library->project_start, &slots[5], sizeof library->project_start);
    memcpy(&library->project_status, &slots[6], sizeof library->project_status);
    return 1;
}

/* The string member `key` of a compact status document, unescaped into `out`; 0 when absent. */
static int member(const char *document, const char *key, char *out, size_t size) {
    char pattern[64];
    snprintf(pattern, sizeof pattern, "\"%s\":\"", key);
    const char *at = strstr(document, pattern);
    if (at == NULL || size == 0) return 0;
    at += strlen(pattern);
    size_t length = 0;
    while (*at != '\0' && *at != '"') {
        char c = *at++;
        if (c == '\\' && *at != '\0') {
            c = *at++;
            if (c == 'n') c = '\n';
            else if (c == 't') c = '\t';
            else if (c == 'u') { /* Keep the escape as written: the text is only printed. */
                if (length + 2 < size) { out[length++] = '\\'; out[length++] = 'u'; }
                continue;
            }
        }
        if (length + 1 < size) out[length++] = c;
    }
    out[length] = '\0';
    return 1;
}

static void pause_milliseconds(long milliseconds) {
    struct timespec span = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&span, &span) != 0) {
    }
}

/* Polls until the state is one of `wanted` (a NUL-separated list ending in an empty string) or
   "error", printing each new state. Returns the final state in `state`, or 0 at the cap. */
static int await_state(const struct library *library, const char *wanted, char *state, size_t size,
                       char *error, size_t error_size) {
    char last[64] = "";
    for (long waited = 0; waited <= cap_milliseconds; waited += poll_milliseconds) {
        char *document = library->status();
        if (document != NULL) {
            const int known = member(document, "state", state, size);
            error[0] = '\0';
            (void)member(document, "error", error, error_size);
            library->release(document);
            if (known && strcmp(state, last) != 0) {
                printf("%s\n", state);
                fflush(stdout);
                snprintf(last, sizeof last, "%s", state);
            }
            if (known && strcmp(state, "error") == 0) return 1;
            for (const char *candidate = wanted; known && *candidate != '\0'; candidate += strlen(candidate) + 1)
                if (strcmp(state, candidate) == 0) return 1;
        }
        pause_milliseconds(poll_milliseconds);
    }
    return 0;
}

int main(int argc, char **argv) {
    const char *scene = NULL, *socket_path = NULL, *client = NULL;
    for (int index = 1; index < argc; index += 2) {
        if (index + 1 >= argc) return usage();
        if (strcmp(argv[index], "--scene") == 0) scene = argv[index + 1];
        else if (strcmp(argv[index], "--socket") == 0) socket_path = argv[index + 1];
        else if (strcmp(argv[index], "--client") == 0) client = argv[index + 1];
        else return usage();
    }
    if (scene == NULL || socket_path == NULL || client == NULL) return usage();

    /* Blocked before the library starts its threads, so every thread inherits the mask and the
       signals wait for sigwait below. */
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    if (pthread_sigmask(SIG_BLOCK, &stopping, NULL) != 0) return 1;

    if (setenv("ZEF_PLATFORM_SCENE", scene, 1) != 0) return 1;
    struct library library;
    if (!load(&library)) return 1;

    char state[64], error[4096];
    library.start(socket_path, client);
    if (!await_state(&library, "ready\0", state, sizeof state, error, sizeof error)) {
        fputs("zef-demo-host: the host did not become ready in time\n", stderr);
        return 1;
    }
    if (strcmp(state, "error") == 0) {
        printf("%s\n", error);
        fflush(stdout);
        return 1;
    }

    /* Serves until a signal comes, looking at the state between two waits for it. */
    const struct timespec look = {0, poll_milliseconds * 1000000L};
    int failed = 0;
    for (;;) {
        if (sigtimedwait(&stopping, NULL, &look) >= 0) break;
        char *document = library.status();
        if (document == NULL) continue;
        const int known = member(document, "state", state, sizeof state);
        error[0] = '\0';
        (void)member(document, "error", error, sizeof error);
        library.release(document);
        if (known && strcmp(state, "failed") == 0) {
            printf("failed\n");
            fflush(stdout);
            fprintf(stderr, "zef-demo-host: the host failed: %s\n", error);
            failed = 1;
            break;
        }
    }
    library.stop();
    if (!await_state(&library, "stopped\0", state, sizeof state, error, sizeof error) ||
        strcmp(state, "stopped") != 0) {
        fputs("zef-demo-host: the host did not stop in time\n", stderr);
        return 1;
    }
    return failed ? 3 : 0;
}

#ifndef ZEF_DESKTOP_INTERFACE_H
#define ZEF_DESKTOP_INTERFACE_H

/* The C interface of libZefDesktop. Every string argument is NUL-terminated UTF-8 (ill-formed
   sequences are read as U+FFFD); a null argument makes the call do nothing. Every returned string
   is a new JSON document that the caller releases. No call reports an error code: failures
   appear in the status documents. */

#define ZEF_DESKTOP_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Starts (or restarts) the embedded host on the socket path `socket`, admitting only the client
   program signed as `client`. Returns at once; the status document follows the work. */
ZEF_DESKTOP_EXPORT void zef_desktop_start(const char *socket, const char *client);
/* Stops the embedded host and closes the folder picker. Returns at once; the state reads
   "stopped" within the host's drain time (1 s) of the work reaching it. Requests still running
   then are named by "leftRunning" in the status document; they keep the socket and its lease until
   they end, and a start on the same path meanwhile ends in "error". */
ZEF_DESKTOP_EXPORT void zef_desktop_stop(void);
/* The status document {"state", "error", "leftRunning", "accessibility", "screenRecording",
   "eventSynthesizing", "clipboardRead"}, "error" and "leftRunning" only when they say something;
   answers at once; null only when no memory is left. */
ZEF_DESKTOP_EXPORT char *zef_desktop_status(void);
/* Asks the system for one permission: "accessibility", "screenRecording" or
   "eventSynthesizing"; any other text does nothing. Returns at once. */
ZEF_DESKTOP_EXPORT void zef_desktop_permission(const char *kind);
/* Releases a string the library returned; null does nothing. */
ZEF_DESKTOP_EXPORT void zef_desktop_free(void *p);
/* Begins picking a project folder, starting in `path`; ignored while a pick is pending or the
   picker is closed. Returns at once; the panel opens on the main queue. */
ZEF_DESKTOP_EXPORT void zef_desktop_project_start(const char *path);

/* The picker's status document {"pending", "path", "error"}; null only when no memory is left. */
ZEF_DESKTOP_EXPORT char *zef_desktop_project_status(void);

#ifdef __cplusplus
}
#endif

#endif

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

/* Begins picking a project folder, starting in `path`; ignored while a pick is pending or the
   picker is closed. Returns at once; the panel opens on the main queue. */
ZEF_DESKTOP_EXPORT void zef_desktop_project_start(const char *path);

/* The picker's status document {"pending", "path", "error"}; null only when no memory is left. */
ZEF_DESKTOP_EXPORT char *zef_desktop_project_status(void);

#ifdef __cplusplus
}
#endif

#endif

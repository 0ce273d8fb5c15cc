// tovik-media-registry: brings GStreamer's plugin registry up to date for the process that starts
// it (the same registry file, through the same environment), so that the process itself can start
// GStreamer with registry updates switched off and never scans a plugin.
//
// GStreamer scans each new or changed plugin in its scanner helper (gst-plugin-scanner). When that
// helper cannot start, or fails once started, GStreamer loads the plugins into the scanning process
// instead: here, not in the caller, but the caller must still learn that its scanner does not work,
// so this program then fails. Exit status 0: the registry is current and no plugin was loaded here;
// otherwise its one line on standard output says why. Standard output carries that verdict alone:
// GStreamer's own warnings and debug log go to standard error, however much of it there is.

#include <gst/gst.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Platform/Media/RegistryHelper/PluginsLoadedHere.hpp"

int main() {
    GError* error = nullptr;
    // Initialising reads the registry file, scans what changed and writes the file back.
    if (gst_init_check(nullptr, nullptr, &error) == FALSE) {
        std::fprintf(stdout, "GStreamer could not start: %s\n",
                     error != nullptr && error->message != nullptr ? error->message : "unknown error");
        std::fflush(stdout);
        if (error != nullptr)
            g_error_free(error);
        return 1;
    }
    if (const std::string loaded = platform::media::detail::firstPluginLoadedHere(); !loaded.empty()) {
        std::fprintf(
            stdout,
            "GStreamer's plugin scanner failed, and the registry helper loaded the plugin %s itself\n",
            loaded.c_str());
        // Ends without running exit handlers: what the plugins loaded here left behind belongs to
        // their libraries, which nothing can unload.
        std::fflush(stdout);
        std::_Exit(2);
    }
    return 0;
}

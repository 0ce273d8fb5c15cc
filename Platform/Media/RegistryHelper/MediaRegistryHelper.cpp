// tovik-media-registry: brings GStreamer's plugin registry up to date for the process that starts
// it (the same registry file, through the same environment), so that the process itself can start
// GStreamer with registry updates switched off and never scans a plugin.
//
// GStreamer scans each new or changed plugin in its scanner helper (gst-plugin-scanner). When that
// helper cannot start, or fails once started, GStreamer loads the plugins into the scanning process
// instead: here, not in the caller, but the caller must still learn that its scanner does not work,
// so this program then fails. Exit status 0: the registry is current and no plugin was loaded here;
// otherwise the last line of standard error says why.

#include <gst/gst.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// GLib's casting macros are C casts.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace {

// The file of the first plugin that was loaded into this process, if any. A plugin read from the
// registry file is known by its details alone; one that GStreamer had to load here to learn them
// stays loaded.
std::string firstPluginLoadedHere() {
    std::string loaded;
    GList* plugins = gst_registry_get_plugin_list(gst_registry_get());
    for (GList* item = plugins; item != nullptr && loaded.empty(); item = item->next) {
        GstPlugin* plugin = GST_PLUGIN(item->data);
        // Plugins built into GStreamer itself have no file and count as loaded.
        const gchar* file = gst_plugin_get_filename(plugin);
        if (file != nullptr && gst_plugin_is_loaded(plugin))
            loaded = file;
    }
    gst_plugin_list_free(plugins);
    return loaded;
}

} // namespace

int main() {
    GError* error = nullptr;
    // Initialising reads the registry file, scans what changed and writes the file back.
    if (gst_init_check(nullptr, nullptr, &error) == FALSE) {
        std::fprintf(stderr, "GStreamer could not start: %s\n",
                     error != nullptr && error->message != nullptr ? error->message : "unknown error");
        if (error != nullptr)
            g_error_free(error);
        return 1;
    }
    if (const std::string loaded = firstPluginLoadedHere(); !loaded.empty()) {
        std::fprintf(
            stderr,
            "GStreamer's plugin scanner failed, and the registry helper loaded the plugin %s itself\n",
            loaded.c_str());
        // Ends without running exit handlers: what the plugins loaded here left behind belongs to
        // their libraries, which nothing can unload, and the verdict above stays the last line.
        std::fflush(stderr);
        std::_Exit(2);
    }
    return 0;
}

#pragma GCC diagnostic pop

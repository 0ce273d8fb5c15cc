#pragma once

// Whether GStreamer loaded a plugin into this process, shared by the registry helper and the media
// layer, which both ask it once GStreamer has started.

#include <gst/gst.h>

#include <string>

// GLib's casting macros are C casts.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace platform::media::detail {

// The file of the first plugin that GStreamer loaded into this process, or "" when none. A plugin
// read from the registry file is known by its details alone; one that GStreamer had to load here
// to learn them (a scan that ran in this process) stays loaded. Plugins built into GStreamer
// itself have no file and count as loaded.
inline std::string firstPluginLoadedHere() {
    std::string loaded;
    GList* plugins = gst_registry_get_plugin_list(gst_registry_get());
    for (GList* item = plugins; item != nullptr && loaded.empty(); item = item->next) {
        GstPlugin* plugin = GST_PLUGIN(item->data);
        const gchar* file = gst_plugin_get_filename(plugin);
        if (file != nullptr && gst_plugin_is_loaded(plugin))
            loaded = file;
    }
    gst_plugin_list_free(plugins);
    return loaded;
}

} // namespace platform::media::detail

#pragma GCC diagnostic pop

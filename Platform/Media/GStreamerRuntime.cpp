#include "Platform/Media/GStreamerRuntime.hpp"

#include <mutex>

#include "Platform/Media/MediaError.hpp"

// GLib's casting macros are C casts.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace platform::media::detail {

void ensureGStreamer() {
    static std::once_flag once;
    static std::string failure;
    std::call_once(once, [] {
        GError* error = nullptr;
        // gst_init would end the process on failure.
        if (gst_init_check(nullptr, nullptr, &error) == FALSE) {
            failure =
                error != nullptr && error->message != nullptr ? error->message : "GStreamer could not start";
            if (error != nullptr)
                g_error_free(error);
        }
    });
    if (!failure.empty())
        throw MediaError(failure);
}

GstElement* makeElement(const char* name) {
    ensureGStreamer();
    GstElement* element = gst_element_factory_make(name, nullptr);
    if (element == nullptr)
        throw MediaError(std::string("GStreamer element is not installed: ") + name);
    return element;
}

GstElement* makePipeline(std::initializer_list<const char*> names, std::vector<GstElement*>& elements) {
    elements.clear();
    try {
        for (const char* name : names)
            elements.push_back(makeElement(name));
    } catch (...) {
        for (GstElement* element : elements)
            gst_object_unref(element);
        elements.clear();
        throw;
    }
    GstElement* pipeline = gst_pipeline_new(nullptr);
    for (GstElement* element : elements)
        gst_bin_add(GST_BIN(pipeline), element);
    return pipeline;
}

std::string errorText(GstMessage* message) {
    GError* error = nullptr;
    gchar* debug = nullptr;
    gst_message_parse_error(message, &error, &debug);
    std::string text = GST_OBJECT_NAME(GST_MESSAGE_SRC(message));
    text += ": ";
    text += error != nullptr && error->message != nullptr ? error->message : "unknown error";
    if (error != nullptr)
        g_error_free(error);
    g_free(debug);
    return text;
}

} // namespace platform::media::detail

#pragma GCC diagnostic pop

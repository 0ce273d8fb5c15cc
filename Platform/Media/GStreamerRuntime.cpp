#include "Platform/Media/GStreamerRuntime.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <string_view>

#include "Platform/Core/Env/Environment.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Media/MediaError.hpp"

// GLib's casting macros are C casts.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace platform::media::detail {

namespace {

// Where this build's GStreamer keeps its plugins and its scanner helper.
constexpr std::string_view kPluginDirectory = TOVIK_GSTREAMER_PLUGINS_DIR;
constexpr std::string_view kInstalledPluginScanner = TOVIK_GSTREAMER_PLUGIN_SCANNER;

// The memory map of this process is a few hundred lines; a generous bound still ends the read.
constexpr std::int64_t kMaximumMapBytes = std::int64_t{64} << 20;

// The scanner GStreamer starts when it rebuilds its registry: the one the environment names
// (the versioned variable first), or the installed one.
std::string pluginScannerPath() {
    for (const char* name : {"GST_PLUGIN_SCANNER_1_0", "GST_PLUGIN_SCANNER"}) {
        if (auto value = env::get(name); value && !value->empty())
            return *value;
    }
    return std::string(kInstalledPluginScanner);
}

// Why the scan could not run in its helper, when it could not. GStreamer falls back to loading
// every installed plugin into this process when its helper is switched off or cannot start.
std::optional<std::string> scannerRefusal() {
    if (const auto fork = env::get("GST_REGISTRY_FORK"); fork && *fork == "no") {
        return std::string("GStreamer media is refused: GST_REGISTRY_FORK=no in the environment would scan "
                           "every installed plugin inside this process");
    }
    const std::string scanner = pluginScannerPath();
    std::string reason;
    try {
        const fs::UniqueFd fd = fs::openAt(fs::atCurrentDirectory, scanner, O_RDONLY | O_NONBLOCK);
        if (fs::statusOf(fd.get(), scanner).type != fs::FileType::regular)
            reason = "not a regular file";
        else if (::access(scanner.c_str(), X_OK) != 0)
            reason = "not executable";
    } catch (const Error& error) {
        reason = error.localizedDescription();
    }
    if (reason.empty())
        return std::nullopt;
    return "GStreamer media is refused: its plugin scanner " + scanner + " cannot be run (" + reason +
           "), so every installed plugin would be scanned inside this process";
}

// A library that only an in-process scan of every installed plugin brings in: any plugin (this
// layer loads its own six only when it makes their elements, after this check), or the
// codecs that other plugins link.
bool isScanOnlyObject(std::string_view path, std::string_view pluginDirectory) {
    if (path.starts_with(pluginDirectory) && path.size() > pluginDirectory.size() &&
        path[pluginDirectory.size()] == '/')
        return true;
    const std::string_view name = path.substr(path.rfind('/') + 1);
    constexpr std::array<std::string_view, 4> codecs = {"libavcodec", "libx264", "libx265", "libchromaprint"};
    for (const std::string_view codec : codecs) {
        if (name.starts_with(codec))
            return true;
    }
    return false;
}

// The first object of an in-process scan found mapped into this process (its path), if any.
std::optional<std::string> scanOnlyObjectMapped() {
    const Bytes maps = fs::readFileCapped("/proc/self/maps", kMaximumMapBytes);
    const std::string_view text(reinterpret_cast<const char*>(maps.data()), maps.size());
    // The kernel names each file by its path with every link resolved.
    const std::string pluginDirectory = fs::resolvingSymlinksInPath(std::string(kPluginDirectory));
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        // Address, permissions, offset, device and inode come before the path, which starts at
        // the first '/' after them.
        const std::size_t slash = line.find('/');
        if (slash == std::string_view::npos)
            continue;
        const std::string_view path = line.substr(slash);
        if (isScanOnlyObject(path, pluginDirectory))
            return std::string(path);
    }
    return std::nullopt;
}

} // namespace

void ensureGStreamer() {
    static std::once_flag once;
    static std::string failure;
    std::call_once(once, [] {
        if (auto refusal = scannerRefusal()) {
            failure = std::move(*refusal);
            return;
        }
        // Another part of the process may have switched the helper off.
        gst_registry_fork_set_enabled(TRUE);
        GError* error = nullptr;
        // gst_init would end the process on failure.
        if (gst_init_check(nullptr, nullptr, &error) == FALSE) {
            failure =
                error != nullptr && error->message != nullptr ? error->message : "GStreamer could not start";
            if (error != nullptr)
                g_error_free(error);
            return;
        }
        // The helper may still have failed once started, and GStreamer then scans here.
        try {
            if (auto mapped = scanOnlyObjectMapped()) {
                failure = "GStreamer media is refused: its plugin scan ran inside this process and mapped " +
                          *mapped;
            }
        } catch (const Error& unreadable) {
            failure = "GStreamer media is refused: this process's memory map could not be read (" +
                      unreadable.localizedDescription() + ")";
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

#include "Platform/Media/GStreamerRuntime.hpp"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Env/Environment.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Linux/ChildRunner.hpp"
#include "Platform/Media/GStreamerRuntimeTesting.hpp"
#include "Platform/Media/MediaError.hpp"
#include "Platform/Media/RegistryHelper/PluginsLoadedHere.hpp"

// GLib's casting macros are C casts.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace platform::media::detail {

namespace {

// Where this build's GStreamer keeps its plugins and its scanner helper.
constexpr std::string_view kPluginDirectory = TOVIK_GSTREAMER_PLUGINS_DIR;
constexpr std::string_view kInstalledPluginScanner = TOVIK_GSTREAMER_PLUGIN_SCANNER;
// Our program that brings the registry up to date before GStreamer starts here.
constexpr std::string_view kRegistryHelper = TOVIK_MEDIA_REGISTRY_HELPER;

// How long the registry helper may take. Its first run, and every run after GStreamer or a plugin
// was installed or updated, scans each plugin in GStreamer's scanner: tens of seconds for a full
// set on a slow or busy machine. Two minutes leaves room for that, and still ends a helper that
// will never end instead of holding media for ever.
constexpr std::chrono::seconds kRegistryHelperBound{120};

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

// Why a scan could not run in GStreamer's scanner, when it could not: GStreamer then loads every
// installed plugin into the scanning process instead (the registry helper, which then fails).
std::optional<std::string> scannerRefusal() {
    if (const auto fork = env::get("GST_REGISTRY_FORK"); fork && *fork == "no") {
        return std::string("GStreamer media is refused: GST_REGISTRY_FORK=no in the environment would load "
                           "every installed plugin instead of scanning it in GStreamer's plugin scanner");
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
           "), so every installed plugin would be loaded instead of scanned in it";
}

// A library that only a scan of every installed plugin brings in: any plugin (this layer loads
// its own six only when it makes their elements, after GStreamer started), or the codecs that
// other plugins link.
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

// The path of every file a memory map names, once each.
std::set<std::string_view> mappedFiles(std::string_view map) {
    std::set<std::string_view> files;
    std::size_t at = 0;
    while (at < map.size()) {
        const std::size_t end = std::min(map.find('\n', at), map.size());
        const std::string_view line = map.substr(at, end - at);
        at = end + 1;
        // Address, permissions, offset, device and inode come before the path, which starts at
        // the first '/' after them.
        if (const std::size_t slash = line.find('/'); slash != std::string_view::npos)
            files.insert(line.substr(slash));
    }
    return files;
}

// This process's memory map, or nothing when it cannot be read: it only names what a scan that ran
// here mapped.
std::optional<std::string> memoryMapIfReadable() {
    try {
        const Bytes map = fs::readFileCapped("/proc/self/maps", kMaximumMapBytes);
        return std::string(reinterpret_cast<const char*>(map.data()), map.size());
    } catch (const Error&) {
        return std::nullopt;
    }
}

// The last line of `output`, bounded, or "" when it holds none.
std::string lastLineOf(const Bytes& output) {
    std::string_view text(reinterpret_cast<const char*>(output.data()), output.size());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    text = text.substr(text.rfind('\n') + 1);
    constexpr std::size_t kMaximumLineBytes = 512;
    std::string line(text.substr(0, kMaximumLineBytes));
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    }
    return line;
}

// Why a failed helper says it failed: its verdict, the one line it writes on standard output, or,
// when it ended before writing one (a crash), the last line of its standard error, but only when
// all of it was kept: the last kept line of a longer one (GStreamer's debug log) is not its last.
std::string helperVerdict(const process::Child& helper) {
    if (std::string said = lastLineOf(helper.standardOutput()); !said.empty())
        return said;
    const Bytes error = helper.standardError();
    if (helper.standardErrorByteCount() > static_cast<std::int64_t>(error.size()))
        return "";
    return lastLineOf(error);
}

// Runs the registry helper until it ends, killing it once its bound passed: why the registry could
// not be brought up to date in it, or nothing when it was. GStreamer then has nothing left to scan
// here.
std::optional<std::string> registryHelperFailure(const GStreamerStart& start) {
    const std::string refused =
        "GStreamer media is refused: its plugin registry could not be brought up to date in "
        "the helper process " +
        start.registryHelper + " (";
    try {
        // Media is no part of the simulated desktop: like GStreamer's own scanner, this helper is
        // always the real program.
        linux_::ChildRunner runner;
        const auto child = runner.launch({.executablePath = start.registryHelper,
                                          .arguments = start.registryHelperArguments,
                                          .pipeStandardOutput = true,
                                          .pipeStandardError = true});
        const std::optional<process::Termination> end =
            child->waitUntilExit(Deadline::after(start.registryHelperBound));
        if (!end) {
            // Every media call of the process waits for this start: a helper that never ends (stopped,
            // its registry folder on a file system that stopped answering, a plugin whose set-up
            // blocks) must not hold them for ever. Its own GStreamer scanner, if any, ends with it.
            child->kill();
            return refused + "it did not end within " +
                   text::describe(std::chrono::duration<double>(start.registryHelperBound).count()) +
                   " seconds and was killed)";
        }
        if (*end == process::Termination::exited(0))
            return std::nullopt;
        std::string reason = end->reason == process::Termination::Reason::exit
                                 ? "exit status " + std::to_string(end->status)
                                 : "signal " + std::to_string(end->status);
        if (const std::string said = helperVerdict(*child); !said.empty())
            reason += ": " + said;
        return refused + reason + ")";
    } catch (const Error& error) {
        return refused + error.localizedDescription() + ")";
    }
}

// GStreamer's own options for the first argument vector it parses: this program's name (as
// GStreamer would read it without one) and registry updates switched off, which also leaves the
// environment of this process alone.
bool initialiseWithoutRegistryUpdates(GError** error) {
    std::string program = program_invocation_name != nullptr ? program_invocation_name : "";
    std::string disableUpdates = "--gst-disable-registry-update";
    std::array<char*, 3> arguments = {program.data(), disableUpdates.data(), nullptr};
    int count = 2;
    char** vector = arguments.data();
    return gst_init_check(&count, &vector, error) != FALSE;
}

// Why GStreamer may not be used in this process, or "" when it started and may.
std::string gstreamerStartFailure(const GStreamerStart& start) {
    if (auto refusal = scannerRefusal())
        return std::move(*refusal);
    if (auto refusal = registryHelperFailure(start))
        return std::move(*refusal);
    // The kernel names each file by its path with every link resolved.
    const std::string pluginDirectory = fs::resolvingSymlinksInPath(std::string(kPluginDirectory));
    const std::optional<std::string> before = memoryMapIfReadable();
    // Another part of the process may have switched the scanner off; it matters only should
    // the registry file vanish before GStreamer reads it.
    gst_registry_fork_set_enabled(TRUE);
    GError* error = nullptr;
    // gst_init would end the process on failure.
    if (!initialiseWithoutRegistryUpdates(&error)) {
        std::string failure =
            error != nullptr && error->message != nullptr ? error->message : "GStreamer could not start";
        if (error != nullptr)
            g_error_free(error);
        return failure;
    }
    if (start.afterStart)
        start.afterStart();
    // GStreamer itself tells whether its scan ran here (the registry file unreadable after all,
    // its scanner failing): a plugin it loaded stays loaded. Only then is what the memory map
    // gained charged to the start; without it, whatever appeared meanwhile is another thread's
    // own (a codec it opened itself), which refuses nothing.
    const std::string loaded = firstPluginLoadedHere();
    if (loaded.empty())
        return "";
    std::string failure =
        "GStreamer media is refused: its plugin scan ran inside this process and loaded the plugin " + loaded;
    const std::optional<std::string> after = memoryMapIfReadable();
    if (before && after) {
        const std::vector<std::string> appeared =
            scanOnlyObjectsMappedSince(*before, *after, pluginDirectory);
        if (!appeared.empty()) {
            failure += "; it mapped";
            for (const std::string& object : appeared)
                failure += " " + object;
        }
    }
    return failure;
}

} // namespace

std::vector<std::string> scanOnlyObjectsMappedSince(std::string_view before, std::string_view after,
                                                    std::string_view pluginDirectory) {
    const std::set<std::string_view> earlier = mappedFiles(before);
    std::vector<std::string> appeared;
    for (const std::string_view file : mappedFiles(after)) {
        if (!earlier.contains(file) && isScanOnlyObject(file, pluginDirectory))
            appeared.emplace_back(file);
    }
    return appeared;
}

GStreamerStart defaultGStreamerStart() {
    return {.registryHelper = std::string(kRegistryHelper),
            .registryHelperArguments = {},
            .registryHelperBound = kRegistryHelperBound,
            .afterStart = {}};
}

void ensureGStreamerStartingWith(const GStreamerStart& start) {
    static std::once_flag once;
    static std::string failure;
    std::call_once(once, [&start] { failure = gstreamerStartFailure(start); });
    if (!failure.empty())
        throw MediaError(failure);
}

void ensureGStreamer() {
    static const GStreamerStart start = defaultGStreamerStart();
    ensureGStreamerStartingWith(start);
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
    // The element's name is copied under its own lock: the pipeline may rename or name its
    // elements on another thread while the error is described.
    gchar* source = GST_MESSAGE_SRC(message) != nullptr ? gst_object_get_name(GST_MESSAGE_SRC(message)) : nullptr;
    // Freed however the text is made: without the memory for it too.
    const ScopeExit freeParsed([error, debug, source] {
        if (error != nullptr)
            g_error_free(error);
        g_free(debug);
        g_free(source);
    });
    std::string text = source != nullptr ? source : "unknown element";
    text += ": ";
    text += error != nullptr && error->message != nullptr ? error->message : "unknown error";
    return text;
}

std::exception_ptr postedError(GstMessage* message) noexcept {
    try {
        return std::make_exception_ptr(MediaError(errorText(message)));
    } catch (...) {
        return std::current_exception();
    }
}

PostedErrorMessage::PostedErrorMessage(const char* elementName, const char* text) {
    ensureGStreamer();
    GstElement* element = makeElement("fakesink");
    gst_object_set_name(GST_OBJECT(element), elementName);
    GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_NO_SPACE_LEFT, text);
    message_ = gst_message_new_error(GST_OBJECT(element), error, "posted by a test");
    g_error_free(error);
    element_ = element;
}

PostedErrorMessage::~PostedErrorMessage() {
    gst_message_unref(static_cast<GstMessage*>(message_));
    gst_object_unref(element_);
}

std::exception_ptr PostedErrorMessage::kept() const noexcept {
    return postedError(static_cast<GstMessage*>(message_));
}

void handOver(const void* object) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void*>(object));
#else
    (void)object;
#endif
}

void takeOver(const void* object) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(object));
#else
    (void)object;
#endif
}

} // namespace platform::media::detail

#pragma GCC diagnostic pop

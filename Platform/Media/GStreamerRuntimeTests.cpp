#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Env/Environment.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/RemoveTree.hpp"
#include "Platform/Graphics/Image.hpp"
#include "Platform/Media/GStreamerRuntimeTesting.hpp"
#include "Platform/Media/MediaError.hpp"
#include "Platform/Media/VideoFileReader.hpp"
#include "Platform/Media/VideoFileWriter.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "Platform/Testing/TestProgram.hpp"

namespace platform::media {
namespace {

// The directory of a test whose death-test children run in the threadsafe style. Such a child runs
// the test body again from its start, so it makes a directory of its own, and it ends with _Exit,
// which runs no destructor: the child removes its directory itself as it ends. TMPDIR names the
// test's directory meanwhile, so each child's is made inside it, and the test finds any one left.
class ChildrensDirectory {
public:
    ChildrensDirectory() { environment_.set("TMPDIR", dir_.path()); }
    ~ChildrensDirectory() {
        std::error_code unreadable;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path(), unreadable)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("tovik-test-", 0) == 0)
                ADD_FAILURE() << "a child left its directory " << name;
        }
    }
    ChildrensDirectory(const ChildrensDirectory&) = delete;
    ChildrensDirectory& operator=(const ChildrensDirectory&) = delete;

    const std::string& path() const { return dir_.path(); }
    std::string path(const std::string& name) const { return dir_.path(name); }

    // In a child: removes its directory and ends with `passed` as its exit status 0, else 1.
    [[noreturn]] void endChild(bool passed) const {
        fs::removeTree(dir_.path());
        std::_Exit(passed ? 0 : 1);
    }

private:
    testing::TempDir dir_;
    testing::ScopedEnv environment_;
};

std::vector<std::string> mappedObjectPaths() {
    std::vector<std::string> paths;
    dl_iterate_phdr(
        [](struct dl_phdr_info* info, std::size_t, void* out) {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
                static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
            }
            return 0;
        },
        &paths);
    return paths;
}

// The loader may name a file through another spelling of its directory (/lib for /usr/lib).
std::string runtimePluginDirectory() {
    return fs::resolvingSymlinksInPath(TOVIK_GSTREAMER_PLUGINS_DIR) + "/";
}

bool isScanCodec(const std::string& object) {
    return object.find("x264") != std::string::npos || object.find("x265") != std::string::npos ||
           object.find("avcodec") != std::string::npos || object.find("chromaprint") != std::string::npos;
}

// Every plugin and scan-only codec mapped here, one per line.
std::string mappedPluginsAndCodecs() {
    const std::string pluginDirectory = runtimePluginDirectory();
    std::string mapped;
    for (const std::string& path : mappedObjectPaths()) {
        const std::string object = fs::resolvingSymlinksInPath(path);
        if (object.rfind(pluginDirectory, 0) == 0 || isScanCodec(object))
            mapped += object + "\n";
    }
    return mapped;
}

// What a recording and a read map after GStreamer rebuilt its registry, in a process that
// starts GStreamer for the first time: the offending objects, one per line.
std::string unexpectedMediaObjects(const std::string& directory) {
    const std::string path = directory + "/probe.mp4";
    Bytes pixels(32 * 32 * 4, 200);
    const auto image = graphics::Image::make(32, 32, graphics::ImageAlphaInfo::noneSkipLast, 32 * 4, pixels);
    const auto writer = VideoFileWriter::make(path, 32, 32, 5);
    if (!writer->startWriting() || !writer->append(*image, MediaTime::zero()))
        return "recording failed";
    auto done = OneShot<bool>::make();
    writer->finishWriting([done] { done->deliver(true); });
    done->wait();
    if (VideoFileReader::open(path)->readAllFrames().size() != 1)
        return "reading failed";

    const std::set<std::string> plugins = {"libgstcoreelements.so",      "libgstapp.so",
                                           "libgstvideoconvertscale.so", "libgstopenh264.so",
                                           "libgstvideoparsersbad.so",   "libgstisomp4.so"};
    const std::string pluginDirectory = runtimePluginDirectory();
    std::string unexpected;
    for (const std::string& mapped : mappedObjectPaths()) {
        const std::string object = fs::resolvingSymlinksInPath(mapped);
        const bool plugin = object.rfind(pluginDirectory, 0) == 0;
        if (isScanCodec(object) || (plugin && !plugins.contains(object.substr(pluginDirectory.size()))))
            unexpected += object + "\n";
    }
    return unexpected;
}

TEST(GStreamerRuntimeTest, AFreshRegistryScanLoadsOnlyTheSixPluginsInThisProcess) {
    // A process of its own, so that GStreamer starts there against the new registry file.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ChildrensDirectory dir;
    testing::ScopedEnv environment;
    environment.set("GST_REGISTRY", dir.path("registry.bin"));
    EXPECT_EXIT(
        {
            const std::string unexpected = unexpectedMediaObjects(dir.path());
            std::fputs(unexpected.c_str(), stderr);
            dir.endChild(unexpected.empty());
        },
        ::testing::ExitedWithCode(0), "");
}

// The first use of media in a process: its refusal text, or "" when media started.
std::string firstMediaRefusal(const std::string& directory) {
    try {
        (void)VideoFileWriter::make(directory + "/refused.mp4", 32, 32, 5);
        return "";
    } catch (const MediaError& error) {
        return error.message();
    }
}

TEST(GStreamerRuntimeTest, AScanThatCouldNotRunInItsHelperRefusesMediaAndMapsNoPluginBeforehand) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ChildrensDirectory dir;
    const std::string missing = dir.path("no-such-scanner");
    struct Case {
        std::vector<std::pair<std::string, std::string>> environment;
        std::string refusal;
    };
    const std::string cannotRun =
        "GStreamer media is refused: its plugin scanner " + missing + " cannot be run (";
    const Case cases[] = {
        {{{"GST_REGISTRY_FORK", "no"}},
         "GStreamer media is refused: GST_REGISTRY_FORK=no in the environment would load every installed "
         "plugin instead of scanning it in GStreamer's plugin scanner"},
        {{{"GST_PLUGIN_SCANNER", missing}}, cannotRun},
        // GStreamer reads the versioned name first.
        {{{"GST_PLUGIN_SCANNER", TOVIK_GSTREAMER_PLUGIN_SCANNER}, {"GST_PLUGIN_SCANNER_1_0", missing}},
         cannotRun},
        {{{"GST_PLUGIN_SCANNER", dir.path()}},
         "GStreamer media is refused: its plugin scanner " + dir.path() +
             " cannot be run (not a regular file), so every installed plugin would be loaded instead of "
             "scanned in it"},
    };
    for (const Case& c : cases) {
        testing::ScopedEnv environment;
        // A new registry file, so that GStreamer has to scan.
        environment.set("GST_REGISTRY", dir.path("registry.bin"));
        for (const auto& [name, value] : c.environment)
            environment.set(name, value);
        EXPECT_EXIT(
            {
                const std::string refusal = firstMediaRefusal(dir.path());
                const std::string mapped = mappedPluginsAndCodecs();
                std::fprintf(stderr, "refusal: %s\nmapped:\n%s", refusal.c_str(), mapped.c_str());
                dir.endChild(refusal.rfind(c.refusal, 0) == 0 && mapped.empty());
            },
            ::testing::ExitedWithCode(0), "")
            << c.environment.back().first << "=" << c.environment.back().second;
    }
}

// Under the thread sanitizer, the processes of one test drop the mutex misuse reports of plugins'
// one-time set-up, which runs when GStreamer loads every installed plugin into the process that
// scans (the registry helper, once its scanner failed) and unlocks GLib mutexes the sanitizer never
// saw locked. Every other process of the suites still reports them. Elsewhere nothing changes.
void dropInProcessScanMutexReports([[maybe_unused]] testing::ScopedEnv& environment,
                                   [[maybe_unused]] const ChildrensDirectory& dir) {
#if defined(__SANITIZE_THREAD__)
    const std::string options = env::get("TSAN_OPTIONS").value_or("");
    // The suite's own suppressions stay: the sanitizer reads one file, the last one named.
    std::string suppressions;
    for (std::size_t at = options.find("suppressions="); at != std::string::npos;
         at = options.find("suppressions=", at + 1)) {
        const std::size_t start = at + std::string_view("suppressions=").size();
        std::ifstream file(options.substr(start, options.find(':', start) - start));
        suppressions.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    const std::string path = dir.path("tsan-in-process-scan.supp");
    std::ofstream(path) << suppressions << "\nmutex:gstreamer-1.0/libgst\n";
    environment.set("TSAN_OPTIONS", options + ":suppressions=" + path);
#endif
}

TEST(GStreamerRuntimeTest, AScannerThatFailsOnceStartedRefusesMediaWithNoPluginOrCodecMappedHere) {
    // A program that runs but never answers as the scanner: GStreamer then loads every plugin into
    // the process that scans, which must not be this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ChildrensDirectory dir;
    testing::ScopedEnv environment;
    environment.set("GST_REGISTRY", dir.path("registry.bin"));
    ASSERT_EQ(::access("/usr/bin/false", X_OK), 0);
    environment.set("GST_PLUGIN_SCANNER", "/usr/bin/false");
    dropInProcessScanMutexReports(environment, dir);
    EXPECT_EXIT(
        {
            const std::string refusal = firstMediaRefusal(dir.path());
            const std::string mapped = mappedPluginsAndCodecs();
            std::fprintf(stderr, "refusal: %s\nmapped:\n%s", refusal.c_str(), mapped.c_str());
            const bool refused =
                refusal.rfind(
                    "GStreamer media is refused: its plugin registry could not be brought up to date in "
                    "the helper process /",
                    0) == 0 &&
                refusal.find(
                    "tovik-media-registry (exit status 2: GStreamer's plugin scanner failed, and the "
                    "registry helper loaded the plugin /") != std::string::npos;
            // Refused for good: the second use answers the same.
            dir.endChild(refused && mapped.empty() && firstMediaRefusal(dir.path()) == refusal);
        },
        ::testing::ExitedWithCode(0), "");
}

// The first use of media in a process, starting GStreamer as `start` says: its refusal text, or ""
// when media started.
std::string refusalOfStart(const detail::GStreamerStart& start) {
    try {
        detail::ensureGStreamerStartingWith(start);
        return "";
    } catch (const MediaError& error) {
        return error.message();
    }
}

TEST(GStreamerRuntimeTest, ARegistryHelperThatFailsOrNeverEndsRefusesMediaWithWhatItSaid) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        std::vector<std::string> helper;
        std::chrono::nanoseconds bound;
        std::string reason;
    };
    const std::chrono::nanoseconds bound = detail::defaultGStreamerStart().registryHelperBound;
    const std::string longLog = "102400";
    const Case cases[] = {
        // Stopped for good: only the bound ends the wait, however short it is.
        {"never ends",
         {"raise", "19"},
         std::chrono::milliseconds(1),
         "it did not end within 0.001 seconds and was killed"},
        // GStreamer's debug log fills standard error long before the helper's verdict comes.
        {"verdict after a long log",
         {"stderr", longLog, "say", "GStreamer could not start: no registry", "exit", "1"},
         bound,
         "exit status 1: GStreamer could not start: no registry"},
        {"ended before a verdict",
         {"stderr", "100", "exit", "3"},
         bound,
         "exit status 3: " + std::string(100, 'e')},
        // What was kept of a longer standard error does not end with its last line.
        {"ended before a verdict after a long log", {"stderr", longLog, "exit", "3"}, bound, "exit status 3"},
    };
    for (const Case& c : cases) {
        ChildrensDirectory dir;
        const std::string expected =
            "GStreamer media is refused: its plugin registry could not be brought up to date in the helper "
            "process " +
            testing::testProgramPath() + " (" + c.reason + ")";
        const detail::GStreamerStart start = {.registryHelper = testing::testProgramPath(),
                                              .registryHelperArguments = c.helper,
                                              .registryHelperBound = c.bound,
                                              .afterStart = {}};
        EXPECT_EXIT(
            {
                const std::string refusal = refusalOfStart(start);
                std::fprintf(stderr, "refusal: %s\n", refusal.substr(0, 1024).c_str());
                // Refused for good: the ordinary first use answers the same, without a helper of its own.
                dir.endChild(refusal == expected && firstMediaRefusal(dir.path()) == refusal);
            },
            ::testing::ExitedWithCode(0), "")
            << c.name;
    }
}

TEST(GStreamerRuntimeTest, ACodecAnotherThreadMapsWhileGStreamerStartsLeavesMediaWorking) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ChildrensDirectory dir;
    testing::ScopedEnv environment;
    environment.set("GST_REGISTRY", dir.path("registry.bin"));
    // A plugin outside the six media uses, linking every codec a full scan would bring in, opened
    // right where another thread's own dlopen would land: between GStreamer's start and the look
    // at what it loaded.
    const std::string plugin = std::string(TOVIK_GSTREAMER_PLUGINS_DIR) + "/libgstchromaprint.so";
    EXPECT_EXIT(
        {
            void* own = nullptr;
            detail::GStreamerStart start = detail::defaultGStreamerStart();
            start.afterStart = [&] {
                std::thread opener([&] { own = ::dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL); });
                opener.join();
            };
            const std::string refusal = refusalOfStart(start);
            const std::string mapped = mappedPluginsAndCodecs();
            const std::string unexpected = refusal.empty() ? unexpectedMediaObjects(dir.path()) : "";
            std::fprintf(stderr, "opened: %s\nrefusal: %s\nmapped:\n%sunexpected:\n%s",
                         own != nullptr ? "yes" : "no", refusal.c_str(), mapped.c_str(), unexpected.c_str());
            const bool allMapped = mapped.find("libgstchromaprint.so") != std::string::npos &&
                                   mapped.find("libchromaprint") != std::string::npos &&
                                   mapped.find("libavcodec") != std::string::npos;
            // Recording and reading work, and bring in nothing beyond what was opened meanwhile.
            dir.endChild(own != nullptr && allMapped && refusal.empty() && unexpected == mapped);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(GStreamerRuntimeTest, AScanThatRanInThisProcessAfterAllRefusesMedia) {
    // A helper that leaves the registry unbuilt and a scanner that fails: GStreamer then scans here,
    // loading every plugin into this process, as it starts.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ChildrensDirectory dir;
    testing::ScopedEnv environment;
    environment.set("GST_REGISTRY", dir.path("registry.bin"));
    ASSERT_EQ(::access("/usr/bin/false", X_OK), 0);
    environment.set("GST_PLUGIN_SCANNER", "/usr/bin/false");
    dropInProcessScanMutexReports(environment, dir);
    detail::GStreamerStart start = detail::defaultGStreamerStart();
    start.registryHelper = testing::testProgramPath();
    start.registryHelperArguments = {"exit", "0"};
    EXPECT_EXIT(
        {
            const std::string refusal = refusalOfStart(start);
            std::fprintf(stderr, "refusal: %s\n", refusal.c_str());
            const bool refused =
                refusal.rfind(
                    "GStreamer media is refused: its plugin scan ran inside this process and loaded the "
                    "plugin /",
                    0) == 0 &&
                refusal.find("; it mapped /") != std::string::npos;
            dir.endChild(refused && firstMediaRefusal(dir.path()) == refusal);
        },
        ::testing::ExitedWithCode(0), "");
}

// The memory map of a process as the kernel writes it, one file per line.
std::string mapOf(std::initializer_list<const char*> files) {
    std::string map = "7ffd1000-7ffd2000 rw-p 00000000 00:00 0                          [stack]\n";
    for (const char* file : files)
        map += std::string("7f001000-7f002000 r-xp 00001000 08:01 4242                       ") + file + "\n";
    return map;
}

TEST(GStreamerRuntimeTest, OnlyScanObjectsThatAppearedWhileGStreamerStartedAreNamed) {
    const std::string_view plugins = "/usr/lib/gstreamer-1.0";
    struct Case {
        const char* name;
        std::string before;
        std::string after;
        std::vector<std::string> named;
    };
    const Case cases[] = {
        {"nothing new",
         mapOf({"/usr/lib/libglib-2.0.so.0"}),
         mapOf({"/usr/lib/libglib-2.0.so.0", "/usr/lib/libgstreamer-1.0.so.0"}),
         {}},
        {"the program's own codec and plugin",
         mapOf({"/usr/lib/libx264.so.164", "/usr/lib/gstreamer-1.0/libgstx265.so"}),
         mapOf({"/usr/lib/libx264.so.164", "/usr/lib/gstreamer-1.0/libgstx265.so",
                "/usr/lib/libgstreamer-1.0.so.0"}),
         {}},
        {"a scan beside the program's own codec",
         mapOf({"/usr/lib/libx264.so.164"}),
         mapOf({"/usr/lib/libx264.so.164", "/usr/lib/gstreamer-1.0/libgstchromaprint.so",
                "/usr/lib/libchromaprint.so.1", "/usr/lib/libavcodec.so.59", "/usr/lib/libx265.so.199",
                "/usr/lib/libx264.so.164"}),
         {"/usr/lib/gstreamer-1.0/libgstchromaprint.so", "/usr/lib/libavcodec.so.59",
          "/usr/lib/libchromaprint.so.1", "/usr/lib/libx265.so.199"}},
        // A sibling directory whose name only starts like the plugin directory holds no plugin.
        {"no plugin directory",
         mapOf({}),
         mapOf({"/usr/lib/gstreamer-1.0-extra/libgstfoo.so", "/usr/lib/gstreamer-1.0/sub/libgstbar.so"}),
         {"/usr/lib/gstreamer-1.0/sub/libgstbar.so"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detail::scanOnlyObjectsMappedSince(c.before, c.after, plugins), c.named) << c.name;
    }
}

TEST(GStreamerRuntimeTest, PluginsAndCodecsTheProgramMappedBeforeMediaStartedLeaveMediaWorking) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ChildrensDirectory dir;
    testing::ScopedEnv environment;
    environment.set("GST_REGISTRY", dir.path("registry.bin"));
    // A plugin outside the six media uses, linking every codec a full scan would bring in.
    const std::string plugin = std::string(TOVIK_GSTREAMER_PLUGINS_DIR) + "/libgstchromaprint.so";
    EXPECT_EXIT(
        {
            void* own = ::dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL);
            const std::string mapped = mappedPluginsAndCodecs();
            const std::string refusal = own == nullptr ? ::dlerror() : firstMediaRefusal(dir.path());
            const std::string unexpected = refusal.empty() ? unexpectedMediaObjects(dir.path()) : "";
            std::fprintf(stderr, "mapped before:\n%srefusal: %s\nunexpected:\n%s", mapped.c_str(),
                         refusal.c_str(), unexpected.c_str());
            const bool allMapped = mapped.find("libgstchromaprint.so") != std::string::npos &&
                                   mapped.find("libchromaprint") != std::string::npos &&
                                   mapped.find("libavcodec") != std::string::npos &&
                                   mapped.find("libx264") != std::string::npos;
            // Everything unexpected is what the program mapped itself.
            dir.endChild(allMapped && refusal.empty() && unexpected == mapped);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace platform::media

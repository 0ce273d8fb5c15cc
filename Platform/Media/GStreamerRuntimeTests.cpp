#include <gtest/gtest.h>

#include <link.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Graphics/Image.hpp"
#include "Platform/Media/MediaError.hpp"
#include "Platform/Media/VideoFileReader.hpp"
#include "Platform/Media/VideoFileWriter.hpp"
#include "Platform/Testing/ScopedEnv.hpp"
#include "Platform/Testing/TempDir.hpp"

namespace platform::media {
namespace {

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
    testing::TempDir dir;
    testing::ScopedEnv environment;
    environment.set("GST_REGISTRY", dir.path("registry.bin"));
    EXPECT_EXIT(
        {
            const std::string unexpected = unexpectedMediaObjects(dir.path());
            std::fputs(unexpected.c_str(), stderr);
            std::_Exit(unexpected.empty() ? 0 : 1);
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
    testing::TempDir dir;
    const std::string missing = dir.path("no-such-scanner");
    struct Case {
        std::vector<std::pair<std::string, std::string>> environment;
        std::string refusal;
    };
    const std::string cannotRun = "GStreamer media is refused: its plugin scanner " + missing + " cannot be run (";
    const Case cases[] = {
        {{{"GST_REGISTRY_FORK", "no"}},
         "GStreamer media is refused: GST_REGISTRY_FORK=no in the environment would scan every installed "
         "plugin inside this process"},
        {{{"GST_PLUGIN_SCANNER", missing}}, cannotRun},
        // GStreamer reads the versioned name first.
        {{{"GST_PLUGIN_SCANNER", TOVIK_GSTREAMER_PLUGIN_SCANNER}, {"GST_PLUGIN_SCANNER_1_0", missing}}, cannotRun},
        {{{"GST_PLUGIN_SCANNER", dir.path()}},
         "GStreamer media is refused: its plugin scanner " + dir.path() +
             " cannot be run (not a regular file), so every installed plugin would be scanned inside this "
             "process"},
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
                std::_Exit(refusal.rfind(c.refusal, 0) == 0 && mapped.empty() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << c.environment.back().first << "=" << c.environment.back().second;
    }
}

TEST(GStreamerRuntimeTest, AHelperThatFailsOnceStartedLeavesAnInProcessScanThatRefusesMedia) {
    // A program that runs but never answers as the scanner: GStreamer then scans here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    testing::TempDir dir;
    testing::ScopedEnv environment;
    environment.set("GST_REGISTRY", dir.path("registry.bin"));
    ASSERT_EQ(::access("/usr/bin/false", X_OK), 0);
    environment.set("GST_PLUGIN_SCANNER", "/usr/bin/false");
    EXPECT_EXIT(
        {
            const std::string refusal = firstMediaRefusal(dir.path());
            std::fprintf(stderr, "refusal: %s\n", refusal.c_str());
            std::_Exit(refusal.rfind("GStreamer media is refused: its plugin scan ran inside this process and "
                                     "mapped /",
                                     0) == 0
                           ? 0
                           : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace platform::media

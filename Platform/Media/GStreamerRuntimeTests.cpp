#include <gtest/gtest.h>

#include <link.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Graphics/Image.hpp"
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
    // The loader may name a file through another spelling of its directory (/lib for /usr/lib).
    const std::string pluginDirectory = fs::resolvingSymlinksInPath(TOVIK_GSTREAMER_PLUGINS_DIR) + "/";
    std::string unexpected;
    for (const std::string& mapped : mappedObjectPaths()) {
        const std::string object = fs::resolvingSymlinksInPath(mapped);
        const bool plugin = object.rfind(pluginDirectory, 0) == 0;
        const bool banned =
            object.find("x264") != std::string::npos || object.find("x265") != std::string::npos ||
            object.find("avcodec") != std::string::npos || object.find("chromaprint") != std::string::npos;
        if (banned || (plugin && !plugins.contains(object.substr(pluginDirectory.size()))))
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

} // namespace
} // namespace platform::media

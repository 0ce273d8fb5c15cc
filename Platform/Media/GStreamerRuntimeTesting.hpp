#pragma once

// For tests of how the media layer judges what starting GStreamer mapped into this process.

#include <string>
#include <string_view>
#include <vector>

namespace platform::media::detail {

// The objects that only a scan of every installed plugin brings in (a module of
// `pluginDirectory`, libavcodec, libx264, libx265 or libchromaprint) which the memory map `after`
// (text as /proc/self/maps gives it) names and the map `before` does not, once each, by path.
std::vector<std::string> scanOnlyObjectsMappedSince(std::string_view before, std::string_view after,
                                                    std::string_view pluginDirectory);

} // namespace platform::media::detail

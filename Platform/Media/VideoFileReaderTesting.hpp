#pragma once

// For tests of what a read does while GStreamer is still decoding.

#include <functional>
#include <memory>
#include <string>

#include "Platform/Media/VideoFileReader.hpp"

namespace platform::media::detail {

// Opens `path` as `VideoFileReader::open` does, with `beforeFrame` run on the streaming thread as
// each decoded frame arrives at the reader's sink, before the sink takes it: a `beforeFrame` that
// waits holds the decoding there, and with it every read in flight.
std::shared_ptr<VideoFileReader> openVideoFileReaderWatchingFrames(const std::string& path,
                                                                   std::function<void()> beforeFrame);

} // namespace platform::media::detail

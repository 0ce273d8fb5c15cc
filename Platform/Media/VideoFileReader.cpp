#include "Platform/Media/VideoFileReader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <cstring>

#include "Platform/Core/Error.hpp"
#include "Platform/Media/GStreamerRuntime.hpp"
#include "Platform/Media/MediaError.hpp"

// GLib's casting macros are C casts.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace platform::media {

struct VideoFileReader::State {
    int fd = -1;
    GstElement* pipeline = nullptr;
    GstElement* parse = nullptr;
    GstElement* sink = nullptr;

    ~State() {
        if (pipeline != nullptr) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
        }
        if (fd >= 0)
            ::close(fd);
    }
};

namespace {

// The demuxer's video pad appears once it has read the file's header.
void linkDemuxedVideo(GstElement*, GstPad* pad, gpointer parse) {
    GstPad* sinkPad = gst_element_get_static_pad(static_cast<GstElement*>(parse), "sink");
    if (!gst_pad_is_linked(sinkPad))
        gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
}

std::shared_ptr<const graphics::Image> imageOfSample(GstSample* sample) {
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample)))
        return nullptr;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ))
        return nullptr;
    const std::int64_t width = GST_VIDEO_FRAME_WIDTH(&frame);
    const std::int64_t height = GST_VIDEO_FRAME_HEIGHT(&frame);
    const std::int64_t stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    const auto* data = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    Bytes pixels(static_cast<std::size_t>(width * height * 4));
    for (std::int64_t y = 0; y < height; ++y) {
        std::memcpy(&pixels[static_cast<std::size_t>(y * width * 4)], data + y * stride,
                    static_cast<std::size_t>(width * 4));
    }
    gst_video_frame_unmap(&frame);
    return graphics::Image::make(width, height, graphics::ImageAlphaInfo::noneSkipLast, width * 4,
                                 std::move(pixels));
}

} // namespace

VideoFileReader::VideoFileReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
VideoFileReader::~VideoFileReader() = default;

std::shared_ptr<VideoFileReader> VideoFileReader::open(const std::string& path) {
    auto state = std::make_unique<State>();
    std::vector<GstElement*> elements;
    state->pipeline = detail::makePipeline(
        {"fdsrc", "qtdemux", "h264parse", "openh264dec", "videoconvert", "appsink"}, elements);
    state->parse = elements[2];
    state->sink = elements[5];
    state->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (state->fd < 0)
        throw PosixError::fromErrno("open", path);
    g_object_set(elements[0], "fd", static_cast<gint>(state->fd), nullptr);
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBx", nullptr);
    g_object_set(state->sink, "caps", caps, "sync", FALSE, nullptr);
    gst_caps_unref(caps);
    if (gst_element_link(elements[0], elements[1]) == FALSE ||
        gst_element_link_many(elements[2], elements[3], elements[4], elements[5], nullptr) == FALSE) {
        throw MediaError("The video decoding pipeline could not be linked");
    }
    g_signal_connect(elements[1], "pad-added", G_CALLBACK(linkDemuxedVideo), state->parse);
    return std::shared_ptr<VideoFileReader>(new VideoFileReader(std::move(state)));
}

std::vector<VideoFileReader::Frame> VideoFileReader::readAllFrames() {
    if (frames_)
        return *frames_;
    if (gst_element_set_state(state_->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        throw MediaError("The video decoder did not start");
    }
    std::vector<Frame> frames;
    GstAppSink* sink = GST_APP_SINK(state_->sink);
    GstBus* bus = gst_element_get_bus(state_->pipeline);
    for (;;) {
        if (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
            const std::string text = detail::errorText(message);
            gst_message_unref(message);
            gst_object_unref(bus);
            throw MediaError(text);
        }
        GstSample* sample = gst_app_sink_try_pull_sample(sink, 100 * GST_MSECOND);
        if (sample == nullptr) {
            if (gst_app_sink_is_eos(sink))
                break;
            continue;
        }
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        Frame frame{imageOfSample(sample), static_cast<std::int64_t>(GST_BUFFER_PTS(buffer)),
                    static_cast<std::int64_t>(GST_BUFFER_DURATION(buffer))};
        gst_sample_unref(sample);
        if (frame.image)
            frames.push_back(std::move(frame));
    }
    gst_object_unref(bus);
    gst_element_set_state(state_->pipeline, GST_STATE_NULL);
    frames_ = frames;
    return frames;
}

std::optional<VideoFileReader::Frame> VideoFileReader::imageAt(MediaTime time) {
    std::int64_t at = 0;
    if (!time.nanoseconds(at))
        return std::nullopt;
    std::optional<Frame> found;
    for (const Frame& frame : readAllFrames()) {
        if (frame.presentationNanoseconds > at)
            break;
        found = frame;
    }
    return found;
}

} // namespace platform::media

#pragma GCC diagnostic pop

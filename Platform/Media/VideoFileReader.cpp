#include "Platform/Media/VideoFileReader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>

#include "Platform/Core/Concurrency/OneShot.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Graphics/ImageSource.hpp"
#include "Platform/Media/GStreamerRuntime.hpp"
#include "Platform/Media/MediaError.hpp"
#include "Platform/Media/VideoFileReaderTesting.hpp"

// GLib's casting macros are C casts.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace platform::media {

VideoFileReader::~VideoFileReader() = default;

std::int64_t orientationOfImageOrientationTag(const std::string& tag) {
    if (tag == "rotate-90")
        return 6;
    if (tag == "rotate-180")
        return 3;
    if (tag == "rotate-270")
        return 8;
    return 1;
}

namespace {

// How long opening waits for the first frame before it gives the file up.
constexpr GstClockTime kOpenTimeout = 5 * GST_SECOND;

using SampleRef = std::shared_ptr<GstSample>;

SampleRef adoptSample(GstSample* sample) {
    return sample != nullptr ? SampleRef(sample, gst_sample_unref) : nullptr;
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

// The caller's path as it names it, links followed as any open of a file by its name does. Never
// waits: a FIFO or a device would hold the open, or the first read, for as long as nobody writes.
int openRegularVideoFile(const std::string& path) {
    fs::UniqueFd fd = fs::openAt(fs::atCurrentDirectory, path, O_RDONLY | O_NONBLOCK);
    if (fs::statusOf(fd.get()).type != fs::FileType::regular)
        throw MediaError("The video is not a regular file: " + path);
    return fd.release();
}

using detail::handOver;
using detail::takeOver;

// The reader goes to the streaming threads on its own object each time it starts them; what the
// callbacks did comes back on another object, acquired only where the streaming threads are
// joined (the pipeline set to NULL): a callback that merely finished earlier orders nothing, so
// the sanitizer still sees what the reader reads of a callback's work without a lock.
//
// A streaming thread's callback runs with the reader taken over, and hands what it did to the
// join when it ends.
class StreamingThreadTurn {
public:
    StreamingThreadTurn(const void* reader, const void* joined) : joined_(joined) { takeOver(reader); }
    ~StreamingThreadTurn() { handOver(joined_); }
    StreamingThreadTurn(const StreamingThreadTurn&) = delete;
    StreamingThreadTurn& operator=(const StreamingThreadTurn&) = delete;

private:
    const void* joined_;
};

// The demuxer's video pad appears once it has read the file's header.
void linkDemuxedVideo(GstElement*, GstPad* pad, gpointer parse) {
    GstPad* sinkPad = gst_element_get_static_pad(static_cast<GstElement*>(parse), "sink");
    if (!gst_pad_is_linked(sinkPad))
        gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
}

// One read: the frames it waits for, delivered once by the streaming thread (or failed by an
// error, a cancellation or the reader).
struct Read {
    Read(std::int64_t targetNanoseconds, bool everyFrame) : target(targetNanoseconds), all(everyFrame) {}

    const std::int64_t target;
    const bool all;
    // Frames before the seek's flush belong to the position left behind.
    std::atomic<bool> armed{false};
    std::shared_ptr<OneShot<std::vector<VideoFileReader::Frame>>> result =
        OneShot<std::vector<VideoFileReader::Frame>>::make();

    std::mutex lock;
    SampleRef previous;
    std::vector<VideoFileReader::Frame> frames;
};

class GStreamerVideoFileReader final : public VideoFileReader {
public:
    GStreamerVideoFileReader(const std::string& path, std::optional<std::int64_t> maximumSize,
                             std::function<void()> beforeFrame)
        : maximumSize_(maximumSize), beforeFrame_(std::move(beforeFrame)) {
        std::vector<GstElement*> elements;
        pipeline_ = detail::makePipeline(
            {"fdsrc", "qtdemux", "h264parse", "openh264dec", "videoconvert", "appsink"}, elements);
        sink_ = elements[5];
        try {
            fd_ = openRegularVideoFile(path);
        } catch (...) {
            gst_object_unref(pipeline_);
            throw;
        }
        g_object_set(elements[0], "fd", static_cast<gint>(fd_), nullptr);
        GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBx", nullptr);
        g_object_set(sink_, "caps", caps, "sync", FALSE, nullptr);
        gst_caps_unref(caps);
        if (gst_element_link(elements[0], elements[1]) == FALSE ||
            gst_element_link_many(elements[2], elements[3], elements[4], elements[5], nullptr) == FALSE) {
            release();
            throw MediaError("The video decoding pipeline could not be linked");
        }
        g_signal_connect(elements[1], "pad-added", G_CALLBACK(linkDemuxedVideo), elements[2]);

        GstAppSinkCallbacks callbacks{};
        callbacks.eos = &GStreamerVideoFileReader::onEndOfStream;
        callbacks.new_sample = &GStreamerVideoFileReader::onSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(sink_), &callbacks, this, nullptr);
        GstPad* sinkPad = gst_element_get_static_pad(sink_, "sink");
        gst_pad_add_probe(sinkPad, GST_PAD_PROBE_TYPE_EVENT_FLUSH, &GStreamerVideoFileReader::onFlush, this,
                          nullptr);
        if (beforeFrame_) {
            gst_pad_add_probe(sinkPad, GST_PAD_PROBE_TYPE_BUFFER, &GStreamerVideoFileReader::onFrameArriving,
                              this, nullptr);
        }
        gst_object_unref(sinkPad);
        GstBus* bus = gst_element_get_bus(pipeline_);
        gst_bus_set_sync_handler(bus, &GStreamerVideoFileReader::onMessage, this, nullptr);
        gst_object_unref(bus);

        try {
            pause();
        } catch (...) {
            release();
            throw;
        }
        gint64 duration = 0;
        if (gst_element_query_duration(pipeline_, GST_FORMAT_TIME, &duration) && duration >= 0)
            duration_ = MediaTime::make(duration, 1'000'000'000);
    }

    ~GStreamerVideoFileReader() override { release(); }

    MediaTime duration() const override { return duration_; }
    std::int64_t orientation() const override { return orientation_.load(); }

    std::vector<Frame> readAllFrames() override { return read(0, true); }

    std::optional<Frame> imageAt(MediaTime time) override {
        std::int64_t at = 0;
        if (!time.nanoseconds(at) || at < 0)
            return std::nullopt;
        auto frames = read(at, false);
        if (frames.empty())
            return std::nullopt;
        return std::move(frames.front());
    }

    void cancelAll() override {
        std::shared_ptr<Read> current;
        {
            std::lock_guard guard(lock_);
            current = current_;
        }
        if (current)
            current->result->fail(std::make_exception_ptr(CancellationError()));
    }

private:
    void release() {
        if (pipeline_ != nullptr) {
            // Stops the streaming threads before the callbacks' target goes.
            gst_element_set_state(pipeline_, GST_STATE_NULL);
            takeOver(&streamingJoined_);
            GstBus* bus = gst_element_get_bus(pipeline_);
            gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
            gst_object_unref(bus);
            gst_object_unref(pipeline_);
            pipeline_ = nullptr;
        }
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    // Brings the pipeline to paused with its first frame decoded.
    void pause() {
        handOver(this);
        const GstStateChangeReturn change = gst_element_set_state(pipeline_, GST_STATE_PAUSED);
        const GstStateChangeReturn settled =
            change == GST_STATE_CHANGE_FAILURE
                ? change
                : gst_element_get_state(pipeline_, nullptr, nullptr, kOpenTimeout);
        if (settled == GST_STATE_CHANGE_FAILURE) {
            std::lock_guard guard(lock_);
            throw MediaError(lastError_.empty() ? "The video could not be decoded" : lastError_);
        }
        if (settled == GST_STATE_CHANGE_ASYNC)
            throw MediaError("The video did not open in time");
    }

    // An error stops the streaming thread for good: start over from the beginning of the file.
    void recoverIfStopped() {
        {
            std::lock_guard guard(lock_);
            if (!stopped_)
                return;
            stopped_ = false;
            lastError_.clear();
        }
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        takeOver(&streamingJoined_);
        if (::lseek(fd_, 0, SEEK_SET) < 0)
            throw PosixError::fromErrno("lseek");
        pause();
    }

    std::vector<Frame> read(std::int64_t target, bool all) {
        std::lock_guard serial(readLock_);
        recoverIfStopped();
        auto read = std::make_shared<Read>(target, all);
        {
            std::lock_guard guard(lock_);
            current_ = read;
        }
        const ScopeExit done([&] {
            {
                std::lock_guard guard(lock_);
                current_.reset();
            }
            // Paused, the streaming threads live on: nothing is joined here.
            gst_element_set_state(pipeline_, GST_STATE_PAUSED);
        });
        const auto flags =
            all ? GST_SEEK_FLAG_FLUSH
                : GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT | GST_SEEK_FLAG_SNAP_BEFORE);
        handOver(this);
        if (gst_element_seek_simple(pipeline_, GST_FORMAT_TIME, flags, target) == FALSE) {
            // The demuxer snaps a time past the end to the last key frame, so a refusal means
            // the file cannot be positioned at all.
            read->result->fail(std::make_exception_ptr(MediaError("The video could not seek to the frame")));
        } else if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            read->result->fail(std::make_exception_ptr(MediaError("The video decoder did not start")));
        }
        read->result->waitForDelivery(Deadline::never());
        return read->result->wait();
    }

    Frame frameOf(GstSample* sample) const {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        std::shared_ptr<const graphics::Image> image = imageOfSample(sample);
        if (image)
            image = graphics::orientedImage(std::move(image), orientation_.load());
        if (image && maximumSize_)
            image = graphics::scaledToFit(std::move(image), *maximumSize_);
        const auto duration = GST_BUFFER_DURATION_IS_VALID(buffer) ? GST_BUFFER_DURATION(buffer) : 0;
        return Frame{std::move(image), static_cast<std::int64_t>(GST_BUFFER_PTS(buffer)),
                     static_cast<std::int64_t>(duration)};
    }

    std::shared_ptr<Read> currentRead() {
        std::lock_guard guard(lock_);
        return current_;
    }

    // One decoded frame on the streaming thread: kept when it covers the time asked for, or the
    // one before it once a later frame shows none does.
    void take(SampleRef sample) {
        const auto read = currentRead();
        if (!read || !read->armed.load() || read->result->isDelivered())
            return;
        GstBuffer* buffer = gst_sample_get_buffer(sample.get());
        if (!GST_BUFFER_PTS_IS_VALID(buffer))
            return;
        const auto pts = static_cast<std::int64_t>(GST_BUFFER_PTS(buffer));
        const auto duration =
            GST_BUFFER_DURATION_IS_VALID(buffer) ? static_cast<std::int64_t>(GST_BUFFER_DURATION(buffer)) : 0;
        std::lock_guard guard(read->lock);
        if (read->all) {
            Frame frame = frameOf(sample.get());
            if (frame.image)
                read->frames.push_back(std::move(frame));
            return;
        }
        if (pts > read->target) {
            deliverPrevious(*read);
            return;
        }
        if (read->target - pts < duration) {
            read->previous = std::move(sample);
            deliverPrevious(*read);
            return;
        }
        read->previous = std::move(sample);
    }

    void deliverPrevious(Read& read) const {
        std::vector<Frame> frames;
        if (read.previous) {
            Frame frame = frameOf(read.previous.get());
            if (frame.image)
                frames.push_back(std::move(frame));
        }
        read.result->deliverIfFirst(std::move(frames));
    }

    void end() {
        const auto read = currentRead();
        if (!read || !read->armed.load())
            return;
        std::lock_guard guard(read->lock);
        if (read->all)
            read->result->deliverIfFirst(read->frames);
        else
            deliverPrevious(*read);
    }

    void failCurrent(const std::string& text) {
        std::shared_ptr<Read> read;
        {
            std::lock_guard guard(lock_);
            stopped_ = true;
            lastError_ = text;
            read = current_;
        }
        if (read)
            read->result->fail(std::make_exception_ptr(MediaError(text)));
    }

    static StreamingThreadTurn turnOf(gpointer self) {
        return StreamingThreadTurn(self, &static_cast<GStreamerVideoFileReader*>(self)->streamingJoined_);
    }

    static GstFlowReturn onSample(GstAppSink* sink, gpointer self) {
        const StreamingThreadTurn turn = turnOf(self);
        static_cast<GStreamerVideoFileReader*>(self)->take(adoptSample(gst_app_sink_pull_sample(sink)));
        return GST_FLOW_OK;
    }

    static void onEndOfStream(GstAppSink*, gpointer self) {
        const StreamingThreadTurn turn = turnOf(self);
        static_cast<GStreamerVideoFileReader*>(self)->end();
    }

    static GstPadProbeReturn onFlush(GstPad*, GstPadProbeInfo* info, gpointer self) {
        const StreamingThreadTurn turn = turnOf(self);
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
        if (event != nullptr && GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) {
            if (const auto read = static_cast<GStreamerVideoFileReader*>(self)->currentRead())
                read->armed = true;
        }
        return GST_PAD_PROBE_OK;
    }

    // Outside the sink's own locks, so a test may hold the streaming thread there.
    static GstPadProbeReturn onFrameArriving(GstPad*, GstPadProbeInfo*, gpointer self) {
        const StreamingThreadTurn turn = turnOf(self);
        static_cast<GStreamerVideoFileReader*>(self)->beforeFrame_();
        return GST_PAD_PROBE_OK;
    }

    // Every message is handled where it is posted; none is left on the bus.
    static GstBusSyncReply onMessage(GstBus*, GstMessage* message, gpointer data) {
        const StreamingThreadTurn turn = turnOf(data);
        auto* self = static_cast<GStreamerVideoFileReader*>(data);
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR:
            self->failCurrent(detail::errorText(message));
            break;
        case GST_MESSAGE_TAG: {
            GstTagList* tags = nullptr;
            gst_message_parse_tag(message, &tags);
            gchar* value = nullptr;
            if (tags != nullptr && gst_tag_list_get_string(tags, GST_TAG_IMAGE_ORIENTATION, &value)) {
                self->orientation_ = orientationOfImageOrientationTag(value);
                g_free(value);
            }
            if (tags != nullptr)
                gst_tag_list_unref(tags);
            break;
        }
        default:
            break;
        }
        // A message the handler drops is its own to release; the bus frees only those it keeps.
        gst_message_unref(message);
        return GST_BUS_DROP;
    }

    const std::optional<std::int64_t> maximumSize_;
    const std::function<void()> beforeFrame_;
    int fd_ = -1;
    GstElement* pipeline_ = nullptr;
    GstElement* sink_ = nullptr;
    MediaTime duration_;
    std::atomic<std::int64_t> orientation_{1};

    std::mutex readLock_;
    std::mutex lock_;
    std::shared_ptr<Read> current_;
    bool stopped_ = false;
    std::string lastError_;
    // What the callbacks did, handed to the join (its address is all that counts).
    const char streamingJoined_ = 0;
};

} // namespace

std::shared_ptr<VideoFileReader> VideoFileReader::open(const std::string& path,
                                                       std::optional<std::int64_t> maximumSize) {
    return std::make_shared<GStreamerVideoFileReader>(path, maximumSize, nullptr);
}

std::shared_ptr<VideoFileReader>
detail::openVideoFileReaderWatchingFrames(const std::string& path, std::function<void()> beforeFrame) {
    return std::make_shared<GStreamerVideoFileReader>(path, std::nullopt, std::move(beforeFrame));
}

} // namespace platform::media

#pragma GCC diagnostic pop

#include "Platform/Media/VideoFileWriter.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gst/app/gstappsrc.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Concurrency/DetachedThread.hpp"
#include "Platform/Graphics/BitmapContext.hpp"
#include "Platform/Media/GStreamerRuntime.hpp"
#include "Platform/Media/MediaError.hpp"

// GLib's casting macros are C casts.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"

namespace platform::media {

namespace {

// OpenH264 refuses a side below 16 and drops an odd last column or row.
std::int64_t encodableSide(std::int64_t side) {
    return std::max<std::int64_t>(16, side + side % 2);
}

class GStreamerVideoFileWriter final : public VideoFileWriter {
public:
    GStreamerVideoFileWriter(std::string path, std::int64_t width, std::int64_t height, std::int32_t fps)
        : path_(std::move(path)), width_(width), height_(height), fps_(fps),
          encodedWidth_(encodableSide(width)), encodedHeight_(encodableSide(height)) {
        std::vector<GstElement*> elements;
        pipeline_ = detail::makePipeline(
            {"appsrc", "videoconvert", "openh264enc", "h264parse", "mp4mux", "fdsink"}, elements);
        source_ = elements[0];
        sink_ = elements[5];
        GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBx", "width",
                                            G_TYPE_INT, static_cast<gint>(encodedWidth_), "height",
                                            G_TYPE_INT, static_cast<gint>(encodedHeight_), "framerate",
                                            GST_TYPE_FRACTION, static_cast<gint>(fps_), 1, nullptr);
        g_object_set(source_, "caps", caps, "format", GST_FORMAT_TIME, "block", FALSE, "is-live", FALSE,
                     nullptr);
        gst_caps_unref(caps);
        // A key frame every second bounds what a frame-exact read decodes.
        g_object_set(elements[2], "gop-size", static_cast<guint>(fps_), nullptr);
        g_object_set(sink_, "sync", FALSE, nullptr);
        if (gst_element_link_many(elements[0], elements[1], elements[2], elements[3], elements[4],
                                  elements[5], nullptr) == FALSE) {
            gst_object_unref(pipeline_);
            throw MediaError("The video encoding pipeline could not be linked");
        }
        bus_ = gst_element_get_bus(pipeline_);
        // Any thread may post, a pooled streaming thread among them: the writer is handed to
        // them once built, and what they note comes back under `postedLock_`.
        detail::handOver(this);
        gst_bus_set_sync_handler(bus_, &GStreamerVideoFileWriter::onMessage, this, nullptr);
    }

    ~GStreamerVideoFileWriter() override {
        stopping_ = true;
        // Released from its own completion, the waiter has nothing left to do with the writer.
        if (waiter_.isCurrent())
            waiter_.releaseFromItself();
        else
            waiter_.join();
        gst_element_set_state(pipeline_, GST_STATE_NULL);
        gst_bus_set_sync_handler(bus_, nullptr, nullptr, nullptr);
        {
            // What a streaming thread noted is let go under the lock it was noted under: their
            // join above went through GStreamer's own locks, which order nothing for the checker.
            const std::lock_guard guard(postedLock_);
            postedError_ = nullptr;
        }
        gst_object_unref(bus_);
        gst_object_unref(pipeline_);
        if (fd_ >= 0)
            ::close(fd_);
    }

    const std::string& outputPath() const override { return path_; }

    Status status() const override {
        std::lock_guard guard(lock_);
        if (status_ == Status::writing)
            absorbBusErrors();
        return status_;
    }

    std::exception_ptr error() const override {
        std::lock_guard guard(lock_);
        return error_;
    }

    bool startWriting() override {
        std::lock_guard guard(lock_);
        if (status_ != Status::unknown)
            return false;
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            fail(std::make_exception_ptr(PosixError::fromErrno("open", path_)));
            return false;
        }
        g_object_set(sink_, "fd", static_cast<gint>(fd_), nullptr);
        if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            absorbBusErrors();
            if (status_ != Status::failed)
                fail(std::make_exception_ptr(MediaError("The video encoder did not start")));
            return false;
        }
        status_ = Status::writing;
        return true;
    }

    bool isReadyForMoreMediaData() const override {
        if (status() != Status::writing)
            return false;
        guint64 level = 0;
        guint64 maximum = 0;
        g_object_get(source_, "current-level-bytes", &level, "max-bytes", &maximum, nullptr);
        return level < maximum;
    }

    bool append(const graphics::Image& image, MediaTime presentationTime) override {
        std::int64_t pts = 0;
        if (status() != Status::writing || !presentationTime.nanoseconds(pts) || pts < 0)
            return false;
        const auto frame = encodedFrame(image);
        if (frame.empty())
            return false;
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, frame.size(), nullptr);
        gst_buffer_fill(buffer, 0, frame.data(), frame.size());
        GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(pts);
        GST_BUFFER_DURATION(buffer) = static_cast<GstClockTime>(1000000000 / fps_);
        return gst_app_src_push_buffer(GST_APP_SRC(source_), buffer) == GST_FLOW_OK;
    }

    void finishWriting(std::function<void()> completion) override {
        std::unique_lock guard(lock_);
        if (status_ != Status::writing || waiter_.joinable()) {
            guard.unlock();
            if (completion)
                completion();
            return;
        }
        // The waiter is in place before the lock is released, so a concurrent finish finds it; and
        // before the stream ends, so a writer left without one is still writing.
        waiter_ = Thread([this, completion = std::move(completion)] {
            awaitEnd();
            if (!completion)
                return;
            // The waiter's body must not throw, and what the caller's completion throws is the
            // caller's own: the process goes on.
            try {
                completion();
            } catch (...) {
            }
        });
        gst_app_src_end_of_stream(GST_APP_SRC(source_));
    }

    void cancelWriting() override {
        std::lock_guard guard(lock_);
        if (status_ != Status::writing && status_ != Status::unknown)
            return;
        status_ = Status::cancelled;
        stopping_ = true;
        gst_element_set_state(pipeline_, GST_STATE_NULL);
    }

private:
    // The frame drawn at the requested size, then raised to the encodable size by repeating the
    // last column and row; RGBx bytes of the premultiplied colour (the colour over black).
    platform::Bytes encodedFrame(const graphics::Image& image) const {
        auto context = graphics::BitmapContext::make(
            width_, height_, 8, 0, graphics::ColorSpace::deviceRGB,
            static_cast<std::uint32_t>(rawValue(graphics::ImageAlphaInfo::premultipliedLast)));
        if (!context)
            return {};
        context->setInterpolationQuality(graphics::InterpolationQuality::high);
        context->draw(image, Rect(0, 0, static_cast<double>(width_), static_cast<double>(height_)));
        const auto drawn = context->makeImage();
        if (!drawn)
            return {};
        platform::Bytes frame(static_cast<std::size_t>(encodedWidth_ * encodedHeight_ * 4));
        const platform::Bytes& pixels = drawn->data();
        for (std::int64_t y = 0; y < encodedHeight_; ++y) {
            const std::int64_t sourceY = std::min(y, height_ - 1);
            for (std::int64_t x = 0; x < encodedWidth_; ++x) {
                const std::int64_t sourceX = std::min(x, width_ - 1);
                const auto from = static_cast<std::size_t>(sourceY * drawn->bytesPerRow() + sourceX * 4);
                const auto to = static_cast<std::size_t>((y * encodedWidth_ + x) * 4);
                std::memcpy(&frame[to], &pixels[from], 3);
                frame[to + 3] = 255;
            }
        }
        return frame;
    }

    void fail(std::exception_ptr error) const {
        status_ = Status::failed;
        if (!error_)
            error_ = std::move(error);
    }

    // Takes in the first error the pipeline posted, needing no memory for it. Lock held. Nothing
    // is taken off the bus: the end of the stream and the error itself stay there for the
    // writer's waiter.
    void absorbBusErrors() const {
        std::lock_guard guard(postedLock_);
        if (postedError_)
            fail(postedError_);
    }

    // Notes an error where it is posted, on any thread, and leaves the message on the bus. Takes
    // only its own lock, never the writer's, which is held across state changes that post. It
    // runs inside the pipeline's own C code, which nothing may be thrown through: without the
    // memory to describe the error, the want of it is the error noted.
    static GstBusSyncReply onMessage(GstBus*, GstMessage* message, gpointer data) noexcept {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            auto* self = static_cast<GStreamerVideoFileWriter*>(data);
            detail::takeOver(self);
            std::exception_ptr posted = detail::postedError(message);
            std::lock_guard guard(self->postedLock_);
            if (!self->postedError_)
                self->postedError_ = std::move(posted);
        }
        return GST_BUS_PASS;
    }

    void awaitEnd() {
        for (;;) {
            if (stopping_)
                return;
            GstMessage* message = gst_bus_timed_pop_filtered(
                bus_, 20 * GST_MSECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
            if (message == nullptr)
                continue;
            std::lock_guard guard(lock_);
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
                // Without the memory to describe the pipeline's error, the want of it is the
                // failure kept: nothing is thrown out of the waiter's thread.
                fail(detail::postedError(message));
            } else if (status_ == Status::writing) {
                status_ = Status::completed;
            }
            gst_message_unref(message);
            gst_element_set_state(pipeline_, GST_STATE_NULL);
            if (fd_ >= 0) {
                ::close(fd_);
                fd_ = -1;
            }
            return;
        }
    }

    std::string path_;
    std::int64_t width_;
    std::int64_t height_;
    std::int32_t fps_;
    std::int64_t encodedWidth_;
    std::int64_t encodedHeight_;
    GstElement* pipeline_ = nullptr;
    GstElement* source_ = nullptr;
    GstElement* sink_ = nullptr;
    GstBus* bus_ = nullptr;
    int fd_ = -1;
    mutable std::mutex lock_;
    mutable Status status_ = Status::unknown;
    mutable std::exception_ptr error_;
    mutable std::mutex postedLock_;
    std::exception_ptr postedError_;
    std::atomic<bool> stopping_{false};
    // Started under `lock_`.
    Thread waiter_;
};

} // namespace

VideoFileWriter::~VideoFileWriter() = default;

std::shared_ptr<VideoFileWriter> VideoFileWriter::make(std::string path, std::int64_t width,
                                                       std::int64_t height, std::int32_t framesPerSecond) {
    if (width < 1 || height < 1 || framesPerSecond < 1)
        throw MediaError("Invalid video dimensions or frame rate");
    return std::make_shared<GStreamerVideoFileWriter>(std::move(path), width, height, framesPerSecond);
}

} // namespace platform::media

#pragma GCC diagnostic pop

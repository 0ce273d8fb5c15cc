#pragma once

// For tests of how the media layer starts GStreamer and judges what its start brought into this
// process.

#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::media::detail {

// The objects that only a scan of every installed plugin brings in (a module of
// `pluginDirectory`, libavcodec, libx264, libx265 or libchromaprint) which the memory map `after`
// (text as /proc/self/maps gives it) names and the map `before` does not, once each, by path.
std::vector<std::string> scanOnlyObjectsMappedSince(std::string_view before, std::string_view after,
                                                    std::string_view pluginDirectory);

// How the first use of media in a process starts GStreamer.
struct GStreamerStart {
    // The registry helper program, its arguments, and how long it may take before it is killed and
    // media refused.
    std::string registryHelper;
    std::vector<std::string> registryHelperArguments;
    std::chrono::nanoseconds registryHelperBound{};
    // Runs once GStreamer has started here, before the media layer asks what the start loaded.
    std::function<void()> afterStart;
};

// The start `ensureGStreamer` makes: our registry helper program, without arguments, within its
// bound, and nothing run after the start.
GStreamerStart defaultGStreamerStart();

// `ensureGStreamer`, starting GStreamer as `start` says when this is the first use of media in
// the process (a test's own child process); every later use answers as that start did.
void ensureGStreamerStartingWith(const GStreamerStart& start);

// A bus error message of an element named `elementName` telling `text`, for tests of what the
// pipeline's handlers keep of a posted error (`postedError`) without seeing GStreamer's types.
class PostedErrorMessage {
public:
    PostedErrorMessage(const char* elementName, const char* text);
    ~PostedErrorMessage();
    PostedErrorMessage(const PostedErrorMessage&) = delete;
    PostedErrorMessage& operator=(const PostedErrorMessage&) = delete;
    // What `postedError` keeps of it.
    std::exception_ptr kept() const noexcept;

private:
    void* element_;
    void* message_;
};

} // namespace platform::media::detail

#pragma once

#include <optional>
#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "ZefDesktop/Desktop/ClipboardPolicy.hpp"

namespace zef::desktop {

// The library's status document: the embedded host's state ("stopped", "starting", "ready",
// "stopping", "error" or "failed": a host that was ready and can no longer serve), the last start
// failure while the state is "error", why the host can no longer serve while it is "failed", what
// a stop left
// running when its requests outlived the drain time (only while the state is "stopped", until the
// next start or stop), and the process's desktop permissions.
struct Status {
    std::string state = "stopped";
    std::optional<std::string> error;
    std::optional<std::string> leftRunning;
    bool accessibility = false;
    bool screenRecording = false;
    bool eventSynthesizing = false;
    ClipboardPolicy clipboardRead;

    // The stored value with the permissions measured now; a stored event-synthesizing grant
    // stands without asking again.
    Status measured() const;

    friend bool operator==(const Status&, const Status&) = default;
};

} // namespace zef::desktop

// Written only: the host application reads it.
template <>
struct platform::json::Coding<zef::desktop::Status> {
    static void encode(Encoder& encoder, const zef::desktop::Status& value) {
        auto object = encoder.object();
        object.encode("state", value.state);
        // Absent, never null.
        object.encodeIfPresent("error", value.error);
        object.encodeIfPresent("leftRunning", value.leftRunning);
        object.encode("accessibility", value.accessibility);
        object.encode("screenRecording", value.screenRecording);
        object.encode("eventSynthesizing", value.eventSynthesizing);
        object.encode("clipboardRead", value.clipboardRead);
    }
};

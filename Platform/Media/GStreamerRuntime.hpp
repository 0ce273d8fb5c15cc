#pragma once

// The GStreamer runtime shared by the media layer (not part of its interface).

#include <gst/gst.h>

#include <exception>
#include <initializer_list>
#include <string>
#include <vector>

namespace platform::media::detail {

// Initialises GStreamer once per process without ever scanning a plugin here: the registry is
// first brought up to date by our registry helper program in a process of its own (GStreamer's
// scanner, never disabled, doing the scanning for it), and GStreamer then starts here with
// registry updates switched off. Media is refused, with MediaError naming the cause, when the
// scanner is switched off (GST_REGISTRY_FORK=no) or its program cannot be run, when the helper
// fails (its scanner failing once started among the causes) or does not end within its bound (it
// is killed then), and when GStreamer loaded a plugin into this process while it started (its scan
// ran here after all; what the program maps itself meanwhile is its own). Throws MediaError too
// when GStreamer cannot start.
void ensureGStreamer();

// A new element of the factory `name` (always by name, never by type finding). Throws MediaError
// "GStreamer element is not installed: <name>" when no such factory exists.
GstElement* makeElement(const char* name);

// A new pipeline holding one new element of each factory of `names`, in order; `elements`
// receives them. Nothing is left behind when one is missing (MediaError as above).
GstElement* makePipeline(std::initializer_list<const char*> names, std::vector<GstElement*>& elements);

// The text of a bus error message ("<element>: <message>").
std::string errorText(GstMessage* message);

// The error a bus error message tells, as MediaError with its text; without the memory to
// describe it, the want of memory. For the handlers GStreamer calls inside its own C code, which
// nothing may be thrown through.
std::exception_ptr postedError(GstMessage* message) noexcept;

// GStreamer hands an object of ours between the caller's thread and its streaming threads (pooled
// and reused) through GLib's futex locks, which the thread sanitizer cannot see. Each hand-over is
// therefore stated where it happens: the side that gives the object away releases it, the side
// that takes it acquires it. Without the sanitizer both are nothing.
void handOver(const void* object);
void takeOver(const void* object);

} // namespace platform::media::detail

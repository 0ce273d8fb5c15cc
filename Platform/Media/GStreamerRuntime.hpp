#pragma once

// The GStreamer runtime shared by the media layer (not part of its interface).

#include <gst/gst.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace platform::media::detail {

// Initialises GStreamer once per process. Its plugin registry is rebuilt, when stale, by
// GStreamer's own scanner helper process (never disabled: loading every plugin here would map
// codecs this library must not load). Media is refused, with MediaError naming the cause, when
// the helper is switched off (GST_REGISTRY_FORK=no) or its program cannot be run, and when a
// plugin or one of the codecs only a scan loads is found mapped here once GStreamer started.
// Throws MediaError too when GStreamer cannot start.
void ensureGStreamer();

// A new element of the factory `name` (always by name, never by type finding). Throws MediaError
// "GStreamer element is not installed: <name>" when no such factory exists.
GstElement* makeElement(const char* name);

// A new pipeline holding one new element of each factory of `names`, in order; `elements`
// receives them. Nothing is left behind when one is missing (MediaError as above).
GstElement* makePipeline(std::initializer_list<const char*> names, std::vector<GstElement*>& elements);

// The text of a bus error message ("<element>: <message>").
std::string errorText(GstMessage* message);

} // namespace platform::media::detail

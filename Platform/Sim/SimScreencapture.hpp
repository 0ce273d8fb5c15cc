#pragma once

#include <memory>

#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/SimProgram.hpp"

namespace platform::sim {

struct DesktopModel;

// The system screenshot tool as a simulated program: "-x" (no sound), "-D n" (the n-th active
// display, counted from 1, mirrors left out), "-R x,y,w,h" (global points, at the scale of the
// display holding the rectangle), "-l id" (one window alone), "-o" and "-a" (no shadow, no
// attached windows; the stand-in draws neither anyway), the output path last. Option values may
// follow their option or be glued to it ("-R10,20,30,40"). With no target the first display is
// captured. The PNG is written to the path without following a link, mode 0600, and the tool
// exits 0; a bad command line or a capture that cannot be made exits 1 with a message.
SimProgram makeScreencaptureProgram(std::weak_ptr<DesktopModel> model, Desktop::ScreencaptureFault fault);

} // namespace platform::sim

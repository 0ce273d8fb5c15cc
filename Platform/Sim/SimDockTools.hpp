#pragma once

#include <memory>

#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/SimProgram.hpp"

namespace platform::sim {

struct DesktopModel;

// The preferences tool over the desktop's Dock preferences: "read com.apple.dock autohide"
// prints 1 or 0, or exits 1 saying the pair does not exist; "write com.apple.dock autohide -bool
// <true|false|yes|no|1|0>"; "write com.apple.dock persistent-apps|persistent-others -array-add
// <tile>" appends the tile's `_CFURLString` (entities decoded). Anything else exits 1 with a
// message and changes nothing.
SimProgram makeDefaultsProgram(std::weak_ptr<DesktopModel> model, Desktop::DockToolFault fault);

// "killall <name>": ends every live process of that name (the Dock launched by `launchDock`
// starts again) and exits 0; with none, or without exactly one name, exits 1 with a message.
SimProgram makeKillallProgram(std::weak_ptr<DesktopModel> model, Desktop::DockToolFault fault);

} // namespace platform::sim

#pragma once

#include <optional>
#include <string>

#include "Platform/Desktop/InputGate.hpp"

namespace platform::testing {

// For tests of the events an input operation makes, apart from where they land: a gate at the
// HID tap whose proof always holds.
inline cg::InputGate::Proof anyTarget() {
    return [](const cg::Event&) { return std::optional<std::string>(); };
}
inline cg::InputGate anyTargetGate() {
    return cg::InputGate::desktop(anyTarget());
}

} // namespace platform::testing

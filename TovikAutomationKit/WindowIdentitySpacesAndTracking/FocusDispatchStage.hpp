#pragma once

#include <cstdint>

namespace tovik::automation {

// The stage of a focus run a guard check or a dispatch record is about; `unspecified` serves
// guards that are tied to no stage.
enum class FocusDispatchStage : std::uint8_t {
    applicationActivation,
    setMainWindow,
    raiseWindow,
    spaceTransition,
    unspecified
};

} // namespace tovik::automation

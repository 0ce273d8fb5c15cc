/*
 * Hands out process ids and adds programs to the model by path.
 */
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/DesktopModel.hpp"

namespace platform::sim {

std::int32_t DesktopModel::nextFreePid() {
    while (liveProcess(nextPid) != nullptr) ++nextPid;
    // With 500 and 501 live, a counter at 500 returns 502 and stays at 503.
    return nextPid++;
}

void Desktop::registerProgram(std::string path, SimProgram program) { model_->programs->add(std::move(path), std::move(program)); }

} // namespace platform::sim

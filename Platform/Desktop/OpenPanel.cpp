#include "Platform/Desktop/OpenPanel.hpp"

namespace platform::openpanel {

OpenPanel::~OpenPanel() = default;
Backend::~Backend() = default;

} // namespace platform::openpanel

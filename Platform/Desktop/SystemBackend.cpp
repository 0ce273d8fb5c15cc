/*
 * Forwards both event-posting permission questions to the event system installed at the time of
 * each call, keeping no answer here.
 */
#include "Platform/Desktop/SystemBackend.hpp"

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventSystem.hpp"

namespace platform::system {

bool Backend::preflightPostEventAccess() { return cg::eventSystem()->preflightPostEventAccess(); }

bool Backend::requestPostEventAccess() { return cg::eventSystem()->requestPostEventAccess(); }

} // namespace platform::system

/*
 * Accepts a set number of connections on a thread of its own and runs the script on them one after
 * another. An exception ends the loop and is kept for the caller, who collects it with `finish`,
 * or with `abandon` to break off the wait first.
 */
#include "Platform/Testing/ScriptedSocketHost.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/Core/Error.hpp"

namespace platform::testing {

namespace {

// Both ends of a fresh pipe, read end first.
std::pair<fs::UniqueFd, fs::UniqueFd> scriptedHostWakePipe() {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw PosixError::fromErrno("pipe2");
    return {fs::UniqueFd(ends[0]), fs::UniqueFd(ends[1])};
}

} // namespace

ScriptedSocketHost::ScriptedSocketHost(const std::string& path, Script script, std::int64_t connections)
    : socket_(path) {
    // The pipe must be in place before the thread starts, because the thread hands its read end to
    // `accept`.
    auto [wakeRead, wakeWrite] = scriptedHostWakePipe();
    wakeRead_ = std::move(wakeRead);
    wakeWrite_ = std::move(wakeWrite);
    thread_ = Thread([this, script = std::move(script), connections] {
        try {
            for (std::int64_t index = 0; index < connections; ++index) {
                const auto connection = socket_.accept(Deadline::afterSeconds(60), wakeRead_.get());
                if (!connection)
                    throw PosixError(ECANCELED, "accept", socket_.path());
                script(connection->get());
            }
        } catch (...) {
            // Needs no lock: `finish` reads it after joining the thread.
            failure_ = std::current_exception();
        }
    });
}

ScriptedSocketHost::~ScriptedSocketHost() { finish(); }

std::exception_ptr ScriptedSocketHost::finish() {
    if (thread_.joinable()) thread_.join();
    return failure_;
}

std::exception_ptr ScriptedSocketHost::abandon() {
    // Once joined, there is no thread to wake, and the kept failure is simply returned again.
    if (thread_.joinable()) {
        const char byte = 1;
        while (::write(wakeWrite_.get(), &byte, 1) < 0 && errno == EINTR) {
        }
    }
    return finish();
}

} // namespace platform::testing

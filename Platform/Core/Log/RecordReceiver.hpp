#pragma once

#include "Platform/Core/Log/Record.hpp"

namespace platform::log {

// Takes the records of the whole process in place of standard error while it is installed
// (the tests' log capture). Records below the minimum level never reach it.
class RecordReceiver {
public:
    virtual ~RecordReceiver() = default;

    // Called from whichever thread logs, possibly from several at once. Must not log.
    virtual void receive(const Record& record) = 0;
};

// While one or more receivers are installed, every record goes to all of them and nothing to
// standard error.
void installReceiver(RecordReceiver& receiver);

// Once this returns, no thread is inside the receiver's `receive` and none will enter it, so
// the receiver may be destroyed.
void removeReceiver(RecordReceiver& receiver);

} // namespace platform::log

#pragma once

#include <string>
#include <utility>

#include "Ulmark/AccessibilityCommandLayer/AXCommand.hpp"

namespace ulmark {

// The unit handed to the runner: the caller's identifier, echoed in the runner's log lines,
// and one command.
class AXCommandEnvelope {
public:
    AXCommandEnvelope(std::string commandID, AXCommand command)
        : commandID_(std::move(commandID)), command_(std::move(command)) {}

    const std::string& commandID() const { return commandID_; }
    const AXCommand& command() const { return command_; }

private:
    std::string commandID_;
    AXCommand command_;
};

} // namespace ulmark

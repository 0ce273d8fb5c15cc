#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Platform/Desktop/ChildProcess.hpp"
#include "Platform/Testing/TempDir.hpp"

namespace platform::testing {

// A real child that reports one text to the test before it goes on, and what it reported.
struct ReportingChild {
    std::shared_ptr<process::Child> child;
    // Everything the child wrote to the report socket, without a final newline.
    std::string report;
};

// Starts `executable` with `arguments` and, last, the path of a new socket in `dir` to which the
// child connects, writes its report and closes; returns once the report has been read whole,
// however long the child takes, and throws PosixError(ECHILD, "accept") when it ends without
// having connected. Standard input is piped, so that closing it lets the child go.
ReportingChild startReportingChild(const TempDir& dir, const std::string& executable, std::vector<std::string> arguments);

} // namespace platform::testing

#include "Platform/Testing/ReportingChild.hpp"

#include <atomic>

#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Linux/ChildRunner.hpp"
#include "Platform/Testing/ListeningSocket.hpp"

namespace platform::testing {

ReportingChild startReportingChild(const TempDir& dir, const std::string& executable, std::vector<std::string> arguments) {
    static std::atomic<int> sockets{0};
    ListeningSocket listener(dir.path("report" + std::to_string(++sockets) + ".sock"));
    arguments.push_back(listener.path());
    ReportingChild started;
    started.child = linux_::ChildRunner().launch({executable, std::move(arguments), true});
    const fs::UniqueFd connection = listener.accept(Deadline::afterSeconds(60));
    std::uint8_t buffer[4096];
    for (;;) {
        const auto count = fs::readSome(connection.get(), buffer, sizeof buffer);
        if (!count) continue;
        if (*count == 0) break;
        started.report.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(*count));
    }
    if (!started.report.empty() && started.report.back() == '\n') started.report.pop_back();
    return started;
}

} // namespace platform::testing

#include "Platform/Testing/ReportingChild.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Linux/ChildRunner.hpp"
#include "Platform/Testing/ListeningSocket.hpp"

namespace platform::testing {

namespace {

// A descriptor that becomes readable once `child` has ended (kept open by the child's end
// until it has been signalled).
std::shared_ptr<fs::UniqueFd> endOfChild(const process::Child& child) {
    auto ended = std::make_shared<fs::UniqueFd>(::eventfd(0, EFD_CLOEXEC));
    if (!*ended) throw PosixError::fromErrno("eventfd");
    child.exit()->whenDelivered([ended] {
        const std::uint64_t one = 1;
        (void)!::write(ended->get(), &one, sizeof one);
    });
    return ended;
}

} // namespace

ReportingChild startReportingChild(const TempDir& dir, const std::string& executable, std::vector<std::string> arguments) {
    static std::atomic<int> sockets{0};
    ListeningSocket listener(dir.path("report" + std::to_string(++sockets) + ".sock"));
    arguments.push_back(listener.path());
    ReportingChild started;
    started.child = linux_::ChildRunner().launch({executable, std::move(arguments), true});
    // As long as the child runs, on no clock: a loaded machine may take any time to start it,
    // and a child that ends without having connected fails the start.
    const auto ended = endOfChild(*started.child);
    const auto connection = listener.accept(Deadline::never(), ended->get());
    if (!connection) throw PosixError(ECHILD, "accept", listener.path());
    std::uint8_t buffer[4096];
    for (;;) {
        const auto count = fs::readSome(connection->get(), buffer, sizeof buffer);
        if (!count) continue;
        if (*count == 0) break;
        started.report.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(*count));
    }
    if (!started.report.empty() && started.report.back() == '\n') started.report.pop_back();
    return started;
}

} // namespace platform::testing

/*
 * Finds the warning that explains a missing application and words the reply that quotes it.
 */
#include "ZefDesktopClient/RequestAndReplyVocabulary/ApplicationLeftOut.hpp"

namespace zef::client {

std::optional<std::string> applicationLeftOut(const std::vector<std::string>& warnings, std::int32_t pid) {
    const std::string named = "PID " + std::to_string(pid);
    for (const std::string& warning : warnings) {
        if (warning.find("changed process generation") != std::string::npos)
            continue;
        // Each hit is tested for a digit behind it: for 812, "PID 8120" is passed over because 0
        // follows. The search then goes on one character later, so a true mention further along
        // the same warning is still found.
        for (auto at = warning.find(named); at != std::string::npos; at = warning.find(named, at + 1)) {
            const std::size_t end = at + named.size();
            if (end == warning.size() || warning[end] < '0' || warning[end] > '9')
                return warning;
        }
    }
    return std::nullopt;
}

std::string applicationNotAnsweringMessage(std::int32_t pid, const std::string& warning, std::string_view notDone) {
    return "Application PID " + std::to_string(pid) +
           " is not answering the host, which left it out of the application listing (" + warning + "), " +
           std::string(notDone) + ". Nothing was sent: try again once it answers.";
}

} // namespace zef::client

#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::sim {

// The rule that no call an application answers itself is made on the main actor. Such a call
// (an accessibility message to the process, a read of its running-application properties:
// termination, identity, name, bundle, activation policy, visibility, launch state) keeps its
// caller waiting for as long as the application hangs; made inside the main domain, one hung
// application would hold up every request of the host for good. So the simulated desktop ends
// the program when one is made there, whether the application answers at once or not, and the
// test that made it fails, naming the call and the functions on the stack.
//
// The paths known to break the rule still are listed by name (`knownCallers`): a call made with
// one of them on the stack is let through. Each entry names the function (or the type whose
// functions) making such calls and the path it belongs to; an entry goes once its path reads off
// the main actor.
class SimMainActorCalls {
public:
    SimMainActorCalls() = delete;

    struct KnownCaller {
        // Matched against the demangled names of the stack's functions: a name that holds its
        // pieces between '*'s, in their order.
        std::string_view function;
        std::string_view path;
    };

    static std::span<const KnownCaller> knownCallers();

    // Ends the program when the calling thread is inside the main domain and no known caller is
    // on its stack. `call` and `detail` name the call ("NSRunningApplication" "isTerminated",
    // "copyAttributeValue" "AXWindows").
    static void require(std::string_view call, std::int32_t pid, std::string_view detail);

    // The first known caller that one of `functions` matches, or nothing.
    static std::optional<KnownCaller> knownCaller(const std::vector<std::string>& functions);

    // Whether the name of `function` (without its parameter list) holds the pieces of `pattern`
    // between its '*'s, in their order: how a known caller's name is matched.
    static bool matches(std::string_view function, std::string_view pattern);
};

} // namespace platform::sim

#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "Platform/Core/Concurrency/DetachedThread.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Testing/ListeningSocket.hpp"

namespace platform::testing {

// A host on a real Unix socket at `path` for client tests: a thread of its own accepts
// `connections` connections one after the other and hands each to `script`, which talks to
// the client over the descriptor (closed after the script returns).
class ScriptedSocketHost {
public:
    using Script = std::function<void(std::int32_t fd)>;

    ScriptedSocketHost(const std::string& path, Script script, std::int64_t connections = 1);
    ~ScriptedSocketHost();
    ScriptedSocketHost(const ScriptedSocketHost&) = delete;
    ScriptedSocketHost& operator=(const ScriptedSocketHost&) = delete;

    // Waits until every connection was served; the first error of the host thread, if any.
    std::exception_ptr finish();
    // For a client that will connect no more (its call ended early): finishes the connection
    // being served and those already made, then stops waiting instead of waiting out the accept
    // deadline. The first error, PosixError(ECANCELED, "accept") when connections never came.
    std::exception_ptr abandon();

private:
    ListeningSocket socket_;
    // Written once by `abandon`; the host thread's accept watches the other end.
    platform::fs::UniqueFd wakeRead_;
    platform::fs::UniqueFd wakeWrite_;
    std::exception_ptr failure_;
    Thread thread_;
};

} // namespace platform::testing

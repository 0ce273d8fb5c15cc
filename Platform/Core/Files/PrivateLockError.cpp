/*
 * Turns a lock fault into an error number and a text by visiting whichever case is stored. The
 * text joins the owner's phrases to the path, so the wording the error points to must still exist
 * when it is asked for.
 */
#include "Platform/Core/Files/PrivateLockError.hpp"

#include <cerrno>
#include <cstring>

namespace platform::fs {

// A stored code of 0, the default for a file system fault, becomes EACCES, so a fault cannot be
// read as success.
std::int32_t PrivateLockError::errorNumber() const {
    return visit(Overloaded{
        [](const FileSystem& error) { return error.code != 0 ? error.code : EACCES; },
        [](const SystemCall& error) { return error.code != 0 ? error.code : EACCES; },
        [](const UnsafeDirectory&) { return EACCES; },
        [](const UnsafeLockFile&) { return EACCES; },
        [](const LockTimeout&) { return ETIMEDOUT; },
    });
}

// A system call's detail is looked up from its code here, while a file system fault brings its own
// message.
std::optional<std::string> PrivateLockError::errorDescription() const {
    const PrivateLockWording& words = wording();
    return visit(Overloaded{
        [&](const FileSystem& error) {
            return words.failedDuring + error.operation + words.place + error.path + ": " + error.message;
        },
        [&](const SystemCall& error) {
            return words.failedDuring + error.operation + words.place + error.path + ": " +
                   std::string(std::strerror(error.code));
        },
        [&](const UnsafeDirectory& error) { return words.unsafeDirectory + error.path; },
        [&](const UnsafeLockFile& error) { return words.unsafeLockFile + error.path; },
        [&](const LockTimeout& error) { return words.timedOut + error.path + "."; },
    });
}

} // namespace platform::fs

/*
 * Waits for the acknowledgement file to appear, takes its bytes in one checked pass and turns them
 * into a value. The order is fixed: file status first, then the bytes, then the status again, and
 * only bytes that passed all of it reach the key check and the decoder. System errors met on the
 * way become pre-release errors, so a caller sees why the run was not released and not which call
 * failed. Nothing is kept between calls.
 */
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionAcknowledgementReader.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Json/DecodingError.hpp"
#include "Platform/Core/Json/Text.hpp"
#include "Platform/Core/Json/Value.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionPreReleaseError.hpp"

namespace tovik::bridge::TovikBridgeAgentExecutionAcknowledgementReader {

namespace {

using AcknowledgementReadError = TovikBridgeAgentExecutionPreReleaseError;

// Keeps the errno's text and drops its number, so code that branches on the number, as `wait` does
// for ENOENT, must look at it before converting.
AcknowledgementReadError acknowledgementSystemError(int errorNumber) {
    return AcknowledgementReadError::invalidAcknowledgement(std::strerror(errorNumber));
}

AcknowledgementReadError acknowledgementNotPrivate() {
    return AcknowledgementReadError::invalidAcknowledgement("file is not exact private data");
}

AcknowledgementReadError acknowledgementChanged() {
    return AcknowledgementReadError::invalidAcknowledgement("file changed during read");
}

// Both size bounds are inclusive: 1 and 1,048,576 bytes pass, 0 and 1,048,577 do not. An empty
// file is therefore a refusal, not a reason to wait for more.
bool acknowledgementIsExactPrivateData(const platform::fs::FileStatus& status) {
    platform::fs::FileRequirements requirements = platform::fs::FileRequirements::userFile();
    requirements.exactPermissions = 0600;
    return !requirements.violation(status).has_value() && status.size >= 1 && status.size <= maximumFileBytes;
}

// Size alone would miss a rewrite of equal length. The modification time can be set back by the
// file's owner, but doing so moves the status change time, so both are compared.
bool acknowledgementUnchanged(const platform::fs::FileStatus& before, const platform::fs::FileStatus& after) {
    return before.sameFile(after) && before.size == after.size &&
           before.modificationTime == after.modificationTime &&
           before.statusChangeTime == after.statusChangeTime;
}

constexpr std::int64_t acknowledgementReadPiece = 16'384;
constexpr std::chrono::milliseconds acknowledgementPollInterval{10};

} // namespace

platform::Bytes stableRead(const std::string& path) {
    platform::fs::UniqueFd file;
    try {
        // Non-blocking, so a FIFO planted under the name cannot hold the host in the open; it then
        // fails the regular-file check like any other kind of file.
        file =
            platform::fs::openAt(platform::fs::atCurrentDirectory, path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    } catch (const platform::PosixError& error) {
        throw acknowledgementSystemError(error.errorNumber());
    }
    platform::fs::FileStatus opened;
    try {
        // Taken from the open descriptor, not from the path, so the checks speak of the very file
        // the loop below reads even if the name is given to another one meanwhile.
        opened = platform::fs::statusOf(file.get(), path);
    } catch (const platform::PosixError& error) {
        throw acknowledgementSystemError(error.errorNumber());
    }
    if (!acknowledgementIsExactPrivateData(opened))
        throw acknowledgementNotPrivate();

    // One piece beyond the size is enough to see a file that grew; more is never held.
    platform::Bytes bytes;
    std::uint8_t piece[acknowledgementReadPiece];
    while (true) {
        std::optional<std::int64_t> count;
        try {
            count = platform::fs::readSome(file.get(), piece, acknowledgementReadPiece, path);
        } catch (const platform::PosixError& error) {
            throw acknowledgementSystemError(error.errorNumber());
        }
        // An empty result is tried again; only a count of zero ends the loop.
        if (!count)
            continue;
        if (*count == 0)
            break;
        bytes.insert(bytes.end(), piece, piece + *count);
        // Checked after every piece, so a file that keeps growing cannot keep the loop going: with
        // 500 bytes at open, a read that brings the total to 600 ends it at once.
        if (static_cast<std::int64_t>(bytes.size()) > opened.size)
            throw acknowledgementChanged();
    }
    // The loop has already refused anything longer, so this catches a file cut short: 500 bytes at
    // open but end of file after 480.
    if (static_cast<std::int64_t>(bytes.size()) != opened.size)
        throw acknowledgementChanged();
    try {
        // The descriptor shows whether the content was touched, the path whether the name still
        // leads to the same file; a replacement renamed over it leaves the old content intact, so
        // only the second check sees it.
        if (!acknowledgementUnchanged(opened, platform::fs::statusOf(file.get(), path)) ||
            !opened.sameFile(platform::fs::statusAt(platform::fs::atCurrentDirectory, path)))
            throw acknowledgementChanged();
    } catch (const platform::PosixError&) {
        // The name is gone or no longer readable: not the file that was read.
        throw acknowledgementChanged();
    }
    return bytes;
}

ReadResult wait(const std::string& path, const platform::Deadline& deadline,
                const TovikBridgeAgentExecutionClock& clock) {
    while (true) {
        // Comes before the cancellation check and the look at the file: a run that is both late
        // and cancelled reports the time-out, and a file that appears after the deadline is not
        // read.
        if (clock.hasPassed(deadline))
            throw AcknowledgementReadError::acknowledgementTimedOut();
        if (platform::isCancelled())
            throw AcknowledgementReadError::cancelledBeforeRelease();
        try {
            (void)platform::fs::statusAt(platform::fs::atCurrentDirectory, path);
        } catch (const platform::PosixError& error) {
            // Only a missing entry is worth another poll. Anything else, such as a denied search
            // of the directory, ends the wait at once.
            if (error.errorNumber() != ENOENT)
                throw acknowledgementSystemError(error.errorNumber());
            clock.sleep(acknowledgementPollInterval);
            continue;
        }
        ReadResult result;
        // There is no second attempt once the name exists, so a file still being written fails the
        // run; the writer has to have it complete, with its final mode, when the name appears.
        result.bytes = stableRead(path);
        // Stands outside the `try` below, so what it throws, broken JSON included, leaves `wait`
        // unconverted. Running it before the decoder means that a wrong key set is reported as
        // such.
        validateExactKeys(result.bytes);
        try {
            result.value = platform::json::decode<TovikBridgeAgentExecutionAcknowledgement>(
                result.bytes, platform::json::CoderOptions::bridge());
        } catch (const platform::json::DecodingError& error) {
            throw AcknowledgementReadError::invalidAcknowledgement(error.description());
        }
        return result;
    }
}

} // namespace tovik::bridge::TovikBridgeAgentExecutionAcknowledgementReader

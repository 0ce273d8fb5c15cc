/*
 * Turns text, raw bytes, base64 or a file's contents into clipboard write requests, and expands a
 * leading tilde in typed paths. The in-memory builders check or decode their input and end in one
 * shared helper; they measure nothing and only pass allowLarge along. The file builder enforces a
 * limit itself: it takes the accompanying text off the limit, gives the reader the rest as a byte
 * budget, and checks the sum again. The reader stays on one open descriptor and compares its
 * status before and after, so a file whose size moves meanwhile is refused.
 */
#include "TovikAutomationKit/Clipboard/ClipboardPayloadBuilder.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <vector>

#include "Platform/Core/Base64.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardServiceError.hpp"

namespace tovik::automation {

namespace {

constexpr std::int64_t payloadChunkSize = 65'536;
// A sparse file may claim terabytes: the first reservation is capped, the rest grows with the bytes.
constexpr std::int64_t payloadInitialReservationCap = 64 * 1024 * 1024;
constexpr std::int64_t payloadMaximumSize = std::numeric_limits<std::int64_t>::max();

// Stops at the maximum where a plain signed addition would overflow. Neither size may be negative,
// since the test itself subtracts b: with a at the maximum and b = 1, a exceeds maximum - 1 and
// the maximum comes back.
std::int64_t saturatingPayloadSum(std::int64_t a, std::int64_t b) {
    return a > payloadMaximumSize - b ? payloadMaximumSize : a + b;
}

ClipboardServiceError payloadFileFailure(const std::string& what, int error) {
    return ClipboardServiceError::writeFailed(what + ": " + std::strerror(error) + ".");
}

ClipboardWriteRequest payloadRequest(std::vector<ClipboardRepresentation> representations,
                                     const std::optional<std::string>& alsoText, bool allowLarge) {
    return ClipboardWriteRequest{std::move(representations), alsoText, allowLarge};
}

// What the file-read checks compare before and after reading.
struct PayloadFileStatus {
    // Device and inode together identify a file, whatever its path says by then.
    dev_t device;
    ino_t inode;
    bool regular;
    std::int64_t size;
};

// Callers read errno after an empty result, so nothing that could change it belongs between the
// failed fstat and the return.
std::optional<PayloadFileStatus> payloadFileStatus(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return std::nullopt;
    return PayloadFileStatus{status.st_dev, status.st_ino, S_ISREG(status.st_mode), status.st_size};
}

} // namespace

ClipboardWriteRequest ClipboardPayloadBuilder::textRequest(const std::string& text,
                                                           const std::optional<std::string>& alsoText,
                                                           bool allowLarge) {
    // Only the main text is checked here; alsoText goes on unchecked.
    if (!platform::text::isValidUTF8(text))
        throw ClipboardServiceError::writeFailed("Unable to encode text as UTF-8.");
    return payloadRequest(ClipboardWriteRequest::textRepresentations(platform::bytesOf(text)), alsoText,
                          allowLarge);
}

ClipboardWriteRequest ClipboardPayloadBuilder::dataRequest(const platform::Bytes& data,
                                                           const platform::UTType& uti,
                                                           const std::optional<std::string>& alsoText,
                                                           bool allowLarge) {
    return dataRequest(data, uti.identifier(), alsoText, allowLarge);
}

ClipboardWriteRequest ClipboardPayloadBuilder::dataRequest(const platform::Bytes& data,
                                                           const std::string& utiIdentifier,
                                                           const std::optional<std::string>& alsoText,
                                                           bool allowLarge) {
    // The identifier is taken as given, without checking that it names a known type.
    return payloadRequest({ClipboardRepresentation{utiIdentifier, data}}, alsoText, allowLarge);
}

ClipboardWriteRequest ClipboardPayloadBuilder::base64Request(const std::string& base64,
                                                             const std::string& utiIdentifier,
                                                             const std::optional<std::string>& alsoText,
                                                             bool allowLarge) {
    const auto decoded = platform::base64Decode(base64);
    if (!decoded)
        throw ClipboardServiceError::writeFailed("Invalid base64 payload.");
    return dataRequest(*decoded, utiIdentifier, alsoText, allowLarge);
}

ClipboardWriteRequest ClipboardPayloadBuilder::dataRequest(const platform::Url& fileURL,
                                                           const std::optional<platform::UTType>& uti,
                                                           const std::optional<std::string>& alsoText,
                                                           bool allowLarge, std::int64_t sizeLimit) {
    // The accompanying text counts against the same limit as the file: with a limit of 100 and 30
    // bytes of text, the file may have 70.
    const auto textBytes = static_cast<std::int64_t>(alsoText ? alsoText->size() : 0);
    std::optional<std::int64_t> budget;
    if (!allowLarge) {
        // Keeps the budget from going negative. Text that exactly fills the limit passes with a
        // budget of 0, which still admits an empty file.
        if (sizeLimit < 0 || textBytes > sizeLimit)
            throw ClipboardServiceError::sizeExceeded(textBytes, sizeLimit);
        budget = sizeLimit - textBytes;
    }
    FileContents contents;
    try {
        contents = readFile(fileURL, budget, ClipboardFileReadHooks::none());
    } catch (const ClipboardServiceError& error) {
        // The reader knows only its budget, so its error is restated for the whole request: an
        // 80-byte file against a budget of 70 becomes 110 against 100 once 30 bytes of text are
        // counted.
        if (const auto* exceeded = error.as<ClipboardServiceError::SizeExceeded>())
            throw ClipboardServiceError::sizeExceeded(saturatingPayloadSum(textBytes, exceeded->current),
                                                      sizeLimit);
        throw;
    }
    // With allowLarge there is no budget, so the addition below needs its own overflow check.
    if (contents.size > payloadMaximumSize - textBytes)
        throw ClipboardServiceError::sizeExceeded(payloadMaximumSize, sizeLimit);
    const std::int64_t total = textBytes + contents.size;
    if (!allowLarge && total > sizeLimit)
        throw ClipboardServiceError::sizeExceeded(total, sizeLimit);
    // An explicit type wins; otherwise the extension decides, but only if its type conforms to
    // public.data, which is also the fallback.
    std::string type = "public.data";
    if (uti) {
        type = uti->identifier();
    } else if (const auto data = platform::UTType::make("public.data")) {
        const std::string path = fileURL.path();
        const auto slash = path.find_last_of('/');
        const auto dot = path.find_last_of('.');
        // The dot must lie in the last component and not start it: "/a/b.txt" gives "txt", while
        // "/a/.profile" and "/a.d/file" give no extension.
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1))
            if (const auto guessed = platform::UTType::fromFilenameExtension(path.substr(dot + 1));
                guessed && guessed->conforms(*data))
                type = guessed->identifier();
    }
    return payloadRequest({ClipboardRepresentation{type, std::move(contents.data)}}, alsoText, allowLarge);
}

ClipboardPayloadBuilder::FileContents
ClipboardPayloadBuilder::readFile(const platform::Url& url, std::optional<std::int64_t> maximumBytes,
                                  const ClipboardFileReadHooks& hooks) {
    const std::string path = url.path();
    // Links are followed; the open does not wait on a FIFO, which is then refused as irregular.
    const platform::fs::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        throw payloadFileFailure("Unable to open file", errno);
    // The hooks run at fixed points: this one with the file open but not inspected, the next with
    // its size accepted but nothing read.
    if (hooks.afterOpen)
        hooks.afterOpen();
    // Asked of the descriptor, not the path, so it describes the file being read even if the path
    // is replaced.
    const auto before = payloadFileStatus(fd.get());
    if (!before)
        throw payloadFileFailure("Unable to inspect opened file", errno);
    if (!before->regular)
        throw ClipboardServiceError::writeFailed("Path is not a regular file.");
    if (before->size < 0)
        throw ClipboardServiceError::writeFailed("Opened file has an invalid size.");
    // Refuses early on the claimed size; growth during the read is caught further down.
    if (maximumBytes && *maximumBytes < before->size)
        throw ClipboardServiceError::sizeExceeded(before->size, *maximumBytes);
    if (hooks.beforeRead)
        hooks.beforeRead();

    FileContents contents;
    std::int64_t reservation = std::min(before->size, payloadInitialReservationCap);
    // One byte over the budget, because the loop may read that much to detect an excess.
    if (maximumBytes)
        reservation = std::min(reservation, saturatingPayloadSum(*maximumBytes, 1));
    contents.data.reserve(static_cast<std::size_t>(reservation));
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(payloadChunkSize), 0);
    bool reachedEnd = false;
    for (;;) {
        const auto sofar = static_cast<std::int64_t>(contents.data.size());
        // Leaves reachedEnd false, which is reported as an exceeded size after the loop.
        if (maximumBytes && sofar > *maximumBytes)
            break;
        std::int64_t ask = payloadChunkSize;
        // Asks for one byte more than is left, to tell an exact fit from an excess. With a budget
        // of 70 and 70 bytes read, the next call asks for 1: getting 0 means the end, getting 1
        // means too large.
        if (maximumBytes)
            ask = std::min(ask, saturatingPayloadSum(*maximumBytes - sofar, 1));
        std::optional<std::int64_t> got;
        try {
            got = platform::fs::readSome(fd.get(), chunk.data(), ask, path);
        } catch (const platform::PosixError& error) {
            throw payloadFileFailure("Unable to read opened file", error.errorNumber());
        }
        if (!got)
            continue; // interrupted by a signal: ask again
        if (*got == 0) {
            reachedEnd = true;
            break;
        }
        // A read may be short, and the chunk still holds older bytes past the count, so only the
        // first *got are appended.
        contents.data.insert(contents.data.end(), chunk.begin(), chunk.begin() + *got);
    }
    const auto after = payloadFileStatus(fd.get());
    if (!after)
        throw payloadFileFailure("Unable to inspect opened file after reading", errno);
    if (!after->regular || after->device != before->device || after->inode != before->inode ||
        after->size < 0)
        throw ClipboardServiceError::writeFailed("Opened file changed identity while being read.");
    // Comes before the size comparison, so that a file growing past the budget is reported as too
    // large and not as changed. The reported size is at least one over the budget, even if the
    // file has shrunk again; at the maximum that addition would overflow, so the maximum is used.
    if (maximumBytes && (!reachedEnd || after->size > *maximumBytes))
        throw ClipboardServiceError::sizeExceeded(*maximumBytes == payloadMaximumSize
                                                      ? payloadMaximumSize
                                                      : std::max(after->size, *maximumBytes + 1),
                                                  *maximumBytes);
    // Growth or truncation after the last read shows up here, as the bytes held must match the
    // final size.
    if (static_cast<std::int64_t>(contents.data.size()) != after->size)
        throw ClipboardServiceError::writeFailed("Opened file changed size while being read.");
    contents.size = after->size;
    return contents;
}

platform::Url ClipboardPathResolver::fileURL(const std::string& from) {
    // filePath returns nothing only when given nothing, so a string always yields a value to
    // dereference.
    return platform::Url::fileURL(*filePath(from));
}

std::optional<std::string> ClipboardPathResolver::filePath(const std::optional<std::string>& from) {
    if (!from)
        return std::nullopt;
    const std::string& path = *from;
    if (path.empty() || path[0] != '~')
        return path;
    const auto slash = path.find('/');
    // Splits "~user/x" into "user" and "/x", the slash staying with the rest; "~/x" gives an empty
    // user, and a bare "~" an empty rest as well.
    const std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    const std::string rest = slash == std::string::npos ? std::string() : path.substr(slash);
    if (user.empty())
        return platform::fs::physicalHomeDirectory() + rest;
    if (const auto home = platform::fs::physicalHomeDirectory(user))
        return *home + rest;
    return path; // an unknown user: left as typed
}

} // namespace tovik::automation

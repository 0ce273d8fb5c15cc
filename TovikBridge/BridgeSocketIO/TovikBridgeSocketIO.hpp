#pragma once

#include <cstdint>
#include <optional>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgePeerAuditIdentity.hpp"

namespace tovik::bridge {

// The blocking functions over raw Unix-domain socket descriptors that every bridge connection
// uses. The descriptor always belongs to the caller: nothing here closes or shuts it down.
// Every failure is a platform::PosixError carrying one errno code (EIO when the C library's
// code is not a known one); no partial result survives a failure. The waiting functions block
// their thread at most until the deadline and are called through TovikBridgeBlockingIO.
class TovikBridgeSocketIO {
public:
    static void setCloseOnExec(std::int32_t fd);
    // Close-on-exec and non-blocking; no socket option is set.
    static void configureConnectedSocket(std::int32_t fd);
    // Completes a non-blocking connect that did not complete at once; throws its pending error.
    static void finishConnect(std::int32_t fd, const platform::Deadline& deadline);
    // Everything up to end of file. EMSGSIZE once more than `maxBytes` bytes arrived, ETIMEDOUT
    // when the deadline passes first.
    static platform::Bytes readAll(std::int32_t fd, std::int64_t maxBytes, const platform::Deadline& deadline);
    // The same, except that a connection reset after the first byte ends the stream like an end of
    // file: a peer that answered and closed with what it was sent still unread resets the
    // connection behind its answer. A reset before any byte is ECONNRESET.
    static platform::Bytes readAllBeforeReset(std::int32_t fd, std::int64_t maxBytes,
                                              const platform::Deadline& deadline);
    // Everything up to end of file, as `readAll`, every byte of it sent by the process `sender`:
    // EACCES ("recvmsg") once a byte arrives that another process sent or that carries no sender
    // (it was sent before the socket asked for senders, SO_PASSCRED; set on a listening socket, its
    // connections ask from their first byte), EBADMSG once bytes come with descriptors, which are
    // closed unread. The kernel names the sending process of each byte, whoever holds a
    // descriptor of the peer's end, so a process that only inherited or was handed the
    // connection cannot speak for the one that connected.
    static platform::Bytes readAllSentBy(std::int32_t fd, std::int32_t sender, std::int64_t maxBytes,
                                         const platform::Deadline& deadline);
    // All of `data`, or ETIMEDOUT when the deadline has passed before a write. A peer that is
    // gone is an error (EPIPE), never a signal.
    static void writeAll(std::int32_t fd, const platform::Bytes& data, const platform::Deadline& deadline);
    // The kernel's token of the peer; EPROTO when it names no process here.
    static TovikBridgePeerAuditIdentity peerAuditIdentity(std::int32_t fd);
    // Whether a reply can still reach the peer. A peer that only shut down its write side is
    // still there.
    static bool peerCanReceiveResponse(std::int32_t fd);

private:
    static platform::Bytes readUntilEnd(std::int32_t fd, std::int64_t maxBytes, const platform::Deadline& deadline,
                                        bool resetAfterDataEnds, std::optional<std::int32_t> sender = std::nullopt);
    // Polls until `events` (or an error or hang-up) is reported; returns the reported bits.
    static std::int16_t wait(std::int32_t fd, std::int16_t events, const platform::Deadline& deadline);
};

} // namespace tovik::bridge

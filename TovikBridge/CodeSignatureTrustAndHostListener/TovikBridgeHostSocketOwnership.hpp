#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Linux/BoundSocketOwners.hpp"

// How a bridge host owns its socket path across processes of the same user. An exclusive
// `flock` on a lease file beside the socket ("<socket path>.lock") excludes every other host
// for as long as this one serves; the lease records the device and inode of the socket its
// holder published, so the next holder recognises a socket that a dead host left behind. A
// socket is replaced only when it provably belongs to a dead owner, the new socket is published
// by an exclusive rename or an atomic exchange and re-checked by device and inode, and at
// shutdown only the very socket this host published is removed, never a name that may by now
// hold another host's socket.
//
// Every routine is synchronous (blocking file-system calls), runs on the host's serialised
// executor and throws TovikBridgeHostError; nothing here logs except the replacement of a
// stale socket.

namespace tovik::bridge {

class TovikBridgeHostSocketOwnership {
public:
    // One bound socket file, independent of its name. The device is st_dev as this system
    // reports it, which is 64 bits wide.
    struct SocketIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        friend bool operator==(const SocketIdentity&, const SocketIdentity&) = default;
    };

    // What a lease file held when it was locked.
    class LeaseMarkerSnapshot {
    public:
        struct Empty {
            friend bool operator==(const Empty&, const Empty&) = default;
        };
        struct Incomplete {
            friend bool operator==(const Incomplete&, const Incomplete&) = default;
        };
        struct Invalid {
            friend bool operator==(const Invalid&, const Invalid&) = default;
        };
        struct Identity {
            SocketIdentity identity;
            friend bool operator==(const Identity&, const Identity&) = default;
        };
        static LeaseMarkerSnapshot empty() { return LeaseMarkerSnapshot(Empty{}); }
        static LeaseMarkerSnapshot incomplete() { return LeaseMarkerSnapshot(Incomplete{}); }
        static LeaseMarkerSnapshot invalid() { return LeaseMarkerSnapshot(Invalid{}); }
        static LeaseMarkerSnapshot identity(SocketIdentity value) { return LeaseMarkerSnapshot(Identity{value}); }
        PLATFORM_PAYLOAD_ACCESSORS(LeaseMarkerSnapshot, Empty, Incomplete, Invalid, Identity)
    };

    // The taken lease: the open, locked lease file (closing it gives the lease up) and the
    // socket its previous holder recorded, if the file held a complete record.
    struct SocketLease {
        platform::fs::UniqueFd fileDescriptor;
        std::optional<SocketIdentity> recoverableIdentity;
    };

    // A socket at the path that may be replaced, as lstat reported it.
    struct SocketStatus {
        SocketIdentity identity;
        std::uint32_t mode = 0;
        std::uint32_t ownerUID = 0;
        friend bool operator==(const SocketStatus&, const SocketStatus&) = default;
    };

    // The published listening socket: its non-blocking, close-on-exec descriptor and the
    // identity of the socket file at the path.
    struct ListeningSocket {
        platform::fs::UniqueFd fileDescriptor;
        SocketIdentity identity;
    };

    // Whether some live socket still listens on the socket file at the path.
    using LegacySocketOwnerState = platform::linux_::BoundSocketOwnerState;

    static constexpr std::string_view leaseMarker = "tovik-bridge-lease-v1";
    // The whole content of the placeholder a removal puts at the socket path for a moment.
    static constexpr std::string_view placeholderMarker = "tovik-bridge-socket-placeholder-v1\n";
    // sun_path holds 108 bytes here; the limit of the platform this host was made for stays.
    static constexpr std::size_t maximumSocketPathBytes = 103;

    // Refuses, before anything is touched, a socket path that would not name a file: an empty
    // one (the lease would land in the working directory and bind would autobind) or one with a
    // NUL byte (cut short by the C calls, or reaching the abstract namespace). Throws
    // systemCallFailed("bind", path, EINVAL).
    static void requireSocketFilePath(const std::string& path);

    // The lease. Opens (creating it when missing) the lease file without following a link,
    // requires a single-link regular file of the effective user, locks it exclusively without
    // waiting and reads its record. A lease another host holds is socketAlreadyOwned(path);
    // a link, foreign or hard-linked file, or content that is no lease record, is
    // unsafeLeaseFile(lease path). A lease file its holder removed between the open and the lock
    // is opened again. `betweenOpenAndLock` runs after each open of the file, before its lock is
    // tried: where a test lets another host give the lease up.
    static SocketLease acquireLease(const std::string& path, const std::function<void()>& betweenOpenAndLock = {});
    // Empties the lease file (truncate, then fsync). `path` is the socket path.
    static void clearLeaseIdentity(std::int32_t fd, const std::string& path);
    // Gives the lease up: an empty lease file (no socket of its holder stands at the path) is
    // removed while it is still locked and still has its name, then the descriptor is closed. A
    // lease that still records a socket stays for the next host. Never throws.
    static void giveUpLease(platform::fs::UniqueFd& fd, const std::string& path) noexcept;
    // Writes the record of `identity` into the empty lease file, then fsyncs it.
    static void recordLeaseIdentity(const SocketIdentity& identity, std::int32_t fd, const std::string& path);

    // The lease of one open of the lease file, or nothing when its name no longer stands for the
    // file once it is locked.
    static std::optional<SocketLease> acquireNamedLease(const std::string& path, const std::string& leasePath,
                                                        const std::function<void()>& betweenOpenAndLock);

    static LeaseMarkerSnapshot readLeaseMarker(std::int32_t fd, const std::string& path);
    // One record line: the marker, the device and the inode, separated by whitespace.
    static std::optional<SocketIdentity> parseLeaseIdentity(std::string_view line);
    // Whether `line` is what a record torn by a crash mid-write can look like.
    static bool isIncompleteLeaseRecord(std::string_view line);

    // Publication. Binds a new socket under a temporary sibling name, sets it to 0600, listens,
    // moves it to `path` (exchanging it with a stale socket that may be replaced) and records
    // its identity in the lease. On failure the lease is emptied, the half-published socket is
    // removed and nothing else is touched.
    static ListeningSocket makeListeningSocket(const std::string& path,
                                               const std::optional<SocketIdentity>& recoverableIdentity,
                                               std::int32_t leaseFD);
    // Removes the socket at `path` only when it is the socket with `expectedIdentity`: true
    // when the path no longer holds it, false when it holds something else (left in place).
    static bool removeOwnedSocket(const std::string& path, const SocketIdentity& expectedIdentity);
    // Sets the socket file at `path` to 0600 through a descriptor of that file opened without
    // following a link, once it is shown to be the socket with `identity` (socketAlreadyOwned
    // otherwise): a name swapped for a link or another file meanwhile changes nothing else.
    static void restrictSocketToOwner(const std::string& path, const SocketIdentity& identity);

    // The socket at `path` that may be replaced, nothing when the path is free; throws
    // socketAlreadyOwned or socketPathIsNotSocket otherwise. A socket is replaceable when it is
    // the one the lease recorded, or, without a record, when it belongs to the effective user
    // and no live socket listens on it. The one thing other than a socket that is replaceable is
    // what a host killed in the middle of its socket's removal leaves at the path: a regular file
    // of the effective user with one link, mode 0600, holding `placeholderMarker` and nothing
    // else (the lease, taken, says no host serves).
    static std::optional<SocketStatus> recoverableSocketStatus(
        const std::string& path, const std::optional<SocketIdentity>& recoverableIdentity,
        const platform::linux_::BoundUnixSocketQuery& query = platform::linux_::boundUnixSockets);
    // `unowned` only when the kernel's complete list of bound sockets has none on this file and
    // a connect to the path is refused (ECONNREFUSED) while the path still names the file: the
    // kernel's list covers this network namespace only. Any doubt is `indeterminate`.
    static LegacySocketOwnerState legacySocketOwnerState(
        const std::string& path, const SocketIdentity& targetIdentity,
        const platform::linux_::BoundUnixSocketQuery& query = platform::linux_::boundUnixSockets);
    // A free sibling name of at most 16 characters that keeps the whole path within 103 bytes:
    // the tag of `path` (six characters drawn from a digest of its last component, the same for
    // every host of the path), then random ones. A name of fewer than ten characters carries no
    // tag.
    static std::string temporarySocketPath(const std::string& path);

    // Refuses, before anything is made or taken for it, a path no host could publish at: one
    // that names no file (as `requireSocketFilePath`), is longer than 103 bytes or leaves no room
    // for a sibling name (socketPathTooLong), or holds something that is neither a socket nor the
    // placeholder of a host killed mid-removal (socketPathIsNotSocket). A missing folder on the
    // way is no refusal.
    static void requirePublishablePath(const std::string& path);
    // The names in the socket's folder that carry the tag of `path`'s temporary names.
    static std::vector<std::string> leftTemporaryNames(const std::string& path);
    // For the holder of the lease of `path`, which no other host can hold meanwhile: removes what
    // a host of the path killed mid-step left under its temporary names, each only while it is
    // still what such a step leaves (a socket of the user on which nothing listens, or a
    // placeholder). Anything else, and every other name, stays. Never throws.
    static void removeLeftTemporaries(
        const std::string& path,
        const platform::linux_::BoundUnixSocketQuery& query = platform::linux_::boundUnixSockets) noexcept;
};

} // namespace tovik::bridge

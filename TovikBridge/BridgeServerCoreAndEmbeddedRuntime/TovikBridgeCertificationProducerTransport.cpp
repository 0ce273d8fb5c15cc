#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeCertificationProducerTransport.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <exception>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Crypto/SecureRandom.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Core/Url.hpp"
#include "Platform/Desktop/CodeSigningBackend.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionExecutable.hpp"
#include "TovikBridge/BridgeSocketIO/TovikBridgeSocketIO.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCertificationValidation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostAuthentication.hpp"
#include "TovikBridge/PeerAndCodeIdentity/TovikBridgeCodeSignatureIdentity.hpp"

namespace tovik::bridge {

namespace json = platform::json;
namespace codesign = platform::codesign;
namespace certificationValidation = TovikBridgeCertificationValidation;
using ProducerTransport = TovikBridgeCertificationProducerTransport;

namespace {

// The platform's socket address holds 104 path bytes, its terminating NUL included.
constexpr std::size_t kProducerSocketPathCapacity = 104;

// A refusal of what the producer or its endpoint showed; passes the failed-closed rule as it is.
[[noreturn]] void refuseProducerEvidence(std::string message) {
    throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::invalidRequest, std::move(message));
}

// A failed system call of the exchange: the current errno, EIO when the C library does not
// know it.
[[noreturn]] void failProducerTransport(const char* operation) {
    const int code = errno;
    throw platform::PosixError(::strerrordesc_np(code) != nullptr ? code : EIO, operation);
}

bool isOwnerPrivate(const platform::fs::FileStatus& status, bool (*hasType)(mode_t)) {
    return hasType(static_cast<mode_t>(status.mode)) &&
           status.owner == static_cast<std::uint32_t>(::geteuid()) && (status.permissions & 077) == 0;
}

bool isSocketMode(mode_t mode) {
    return S_ISSOCK(mode);
}
bool isDirectoryMode(mode_t mode) {
    return S_ISDIR(mode);
}

std::optional<platform::fs::FileStatus> producerEndpointStatus(const std::string& path) {
    try {
        return platform::fs::statusAt(AT_FDCWD, path);
    } catch (const platform::Error&) {
        return std::nullopt;
    }
}

const std::string* producerTextEntry(const platform::Value& dictionary, std::string_view key) {
    const platform::Value* entry = dictionary.find(key);
    return entry == nullptr ? nullptr : entry->stringValue();
}

// The main executable's path as a file URL names it; a URL value is the only form here.
std::optional<std::string> producerMainExecutablePath(const platform::Value& information) {
    const platform::Value* entry = information.find(codesign::kSecCodeInfoMainExecutable);
    const std::string* text = entry == nullptr ? nullptr : entry->urlValue();
    if (text == nullptr)
        return std::nullopt;
    const auto url = platform::Url::make(*text);
    if (!url || !url->isFileURL())
        return std::nullopt;
    return url->path();
}

} // namespace

const ProducerTransport::CodeIdentity& ProducerTransport::CodeIdentity::live() {
    static const auto* identity = new CodeIdentity{
        [](std::int32_t fd) { return TovikBridgeHostAuthentication::live().liveIdentity(fd); },
        [](const TovikBridgePeerAuditIdentity& audit) {
            return TovikBridgeCodeSignatureIdentity::signingInformation(audit);
        },
        [](const TovikBridgePeerAuditIdentity& audit, std::uint64_t start, const std::string& path) {
            return TovikBridgeCodeSignatureIdentity::validatedCodeSignatureHash(audit, start, path);
        },
        nullptr,
    };
    return *identity;
}

TovikBridgeCertificationProducerAttestationResponse
ProducerTransport::perform(const TovikBridgeCertificationProducerAttestationRequest& request,
                           const TovikBridgeListenerAttestation& listenerAttestation,
                           const std::optional<std::string>& makerTeamID) {
    return perform(request, listenerAttestation, makerTeamID, CodeIdentity::live());
}

TovikBridgeCertificationProducerAttestationResponse
ProducerTransport::perform(const TovikBridgeCertificationProducerAttestationRequest& request,
                           const TovikBridgeListenerAttestation& listenerAttestation,
                           const std::optional<std::string>& makerTeamID, const CodeIdentity& identity) {
    request.validate();
    listenerAttestation.validateSignature();
    const SocketIdentity identity0 = requireOwnerPrivateSocket(request.producerSocketPath);
    platform::fs::UniqueFd producerSocket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!producerSocket)
        failProducerTransport("socket");

    // From here on nothing but a fully checked response or an envelope leaves, and the socket
    // is closed on every path.
    try {
        auto response =
            exchange(producerSocket.get(), request, listenerAttestation, makerTeamID, identity, identity0);
        producerSocket.reset();
        return response;
    } catch (const TovikBridgeErrorEnvelope&) {
        throw;
    } catch (...) {
        throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::internalError,
                                       "Certification producer attestation failed closed",
                                       platform::descriptionOf(std::current_exception()));
    }
}

TovikBridgeCertificationProducerAttestationResponse ProducerTransport::exchange(
    std::int32_t fd, const TovikBridgeCertificationProducerAttestationRequest& request,
    const TovikBridgeListenerAttestation& listenerAttestation, const std::optional<std::string>& makerTeamID,
    const CodeIdentity& identity, const SocketIdentity& identity0) {
    // Close-on-exec and non-blocking. A peer that went away cannot raise SIGPIPE here: every
    // write of the socket services sends with MSG_NOSIGNAL, which is what SO_NOSIGPIPE is for
    // on platforms that have it.
    TovikBridgeSocketIO::configureConnectedSocket(fd);
    const platform::Deadline deadline =
        platform::Deadline::after(std::chrono::milliseconds(request.timeoutMilliseconds));

    const SocketAddress address = socketAddress(request.producerSocketPath);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
        if (errno != EINPROGRESS && errno != EAGAIN && errno != EALREADY)
            failProducerTransport("connect");
        TovikBridgeSocketIO::finishConnect(fd, deadline);
    }
    if (identity.connected)
        identity.connected();
    if (requireOwnerPrivateSocket(request.producerSocketPath) != identity0)
        refuseProducerEvidence("Certification producer socket changed during connection");

    const CapturedProducer producer =
        captureProducer(fd, request.expectedProducer, request.kind, makerTeamID, identity);

    const TovikBridgeCertificationProducerChallenge challenge{
        1,
        request.kind,
        request.executionNonce,
        request.monitorInstanceID,
        randomChallenge(),
        listenerAttestation.listenerInstanceID,
        TovikBridgeCertificationProducerAttestationResponse::listenerPublicKeyDigest(listenerAttestation)};
    TovikBridgeSocketIO::writeAll(fd, record(challenge), deadline);
    if (::shutdown(fd, SHUT_WR) != 0)
        failProducerTransport("shutdown");

    const platform::Bytes data = TovikBridgeSocketIO::readAll(fd, request.maximumResponseBytes + 1, deadline);
    const TovikBridgeCertificationProducerWireResponse wire =
        decodeOneRecord(data, request.maximumResponseBytes);

    const bool echoed =
        wire.schemaVersion == 1 && wire.kind == request.kind && wire.payload.kind() == request.kind &&
        wire.executionNonce == request.executionNonce &&
        wire.monitorInstanceID == request.monitorInstanceID && wire.challenge == challenge.challenge &&
        wire.listenerInstanceID == challenge.listenerInstanceID &&
        wire.listenerPublicKeySHA256 == challenge.listenerPublicKeySHA256;
    if (!echoed)
        refuseProducerEvidence("Certification producer response did not echo the exact challenge");

    if (requireOwnerPrivateSocket(request.producerSocketPath) != identity0)
        refuseProducerEvidence("Certification producer socket changed while evidence was read");
    revalidateProducer(producer.live, request.expectedProducer, producer.executable, request.kind,
                       makerTeamID, identity);
    wire.payload.validate({request, producer.authorization, listenerAttestation}, makerTeamID);

    return TovikBridgeCertificationProducerAttestationResponse{
        1,
        request.kind,
        request.executionNonce,
        request.monitorInstanceID,
        challenge.challenge,
        challenge.listenerInstanceID,
        challenge.listenerPublicKeySHA256,
        producer.authorization,
        wire.payload,
        platform::WallClock::system()->now().millisecondsSince1970Floor().value_or(0)};
}

ProducerTransport::SocketIdentity ProducerTransport::requireOwnerPrivateSocket(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        refuseProducerEvidence("Certification producer socket path is not canonical");
    const std::string directory = slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = path.substr(slash + 1);
    const std::string joined = directory == "/" ? "/" + name : directory + "/" + name;
    if (name.empty() || TovikBridgeAgentExecutionExecutable::canonicalPath(directory) != directory ||
        joined != path)
        refuseProducerEvidence("Certification producer socket path is not canonical");

    const auto socketStatus = producerEndpointStatus(path);
    const auto directoryStatus = producerEndpointStatus(directory);
    if (!socketStatus || !isOwnerPrivate(*socketStatus, isSocketMode) || !directoryStatus ||
        !isOwnerPrivate(*directoryStatus, isDirectoryMode))
        refuseProducerEvidence("Certification producer endpoint is not owner-private");
    return SocketIdentity{socketStatus->device, socketStatus->inode};
}

ProducerTransport::SocketAddress ProducerTransport::socketAddress(const std::string& path) {
    if (path.size() + 1 > kProducerSocketPathCapacity)
        throw platform::PosixError(ENAMETOOLONG, "socket address", path);
    SocketAddress result;
    result.address.sun_family = AF_UNIX;
    std::memcpy(result.address.sun_path, path.data(), path.size());
    result.address.sun_path[path.size()] = '\0';
    // The address has no length byte here: its length is the path's offset, the path and its NUL.
    result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return result;
}

std::string ProducerTransport::randomChallenge() {
    platform::Bytes bytes;
    try {
        bytes = platform::crypto::randomBytes(32);
    } catch (const platform::Error&) {
        refuseProducerEvidence("Bridge could not create a certification challenge");
    }
    return platform::crypto::hexEncode(bytes);
}

platform::Bytes ProducerTransport::record(const TovikBridgeCertificationProducerChallenge& challenge) {
    platform::Bytes bytes = TovikBridgeOperationReceiptCoding::canonicalData(challenge);
    bytes.push_back('\n');
    return bytes;
}

TovikBridgeCertificationProducerWireResponse ProducerTransport::decodeOneRecord(const platform::Bytes& data,
                                                                                std::int64_t maximumBytes) {
    const auto size = static_cast<std::int64_t>(data.size());
    bool oneRecord = size >= 2 && size <= maximumBytes && data.back() == '\n';
    for (std::size_t index = 0; oneRecord && index + 1 < data.size(); ++index)
        oneRecord = data[index] != '\r' && data[index] != '\n';
    if (!oneRecord)
        refuseProducerEvidence("Certification producer returned an invalid response record");
    const platform::Bytes body(data.begin(), data.end() - 1);
    return json::decode<TovikBridgeCertificationProducerWireResponse>(body, json::CoderOptions::bridge());
}

ProducerTransport::CapturedProducer ProducerTransport::captureProducer(
    std::int32_t fd, const TovikBridgeCertificationProducerExpectation& expected,
    TovikBridgeCertificationProducerAttestationKind kind, const std::optional<std::string>& makerTeamID) {
    return captureProducer(fd, expected, kind, makerTeamID, CodeIdentity::live());
}

ProducerTransport::CapturedProducer ProducerTransport::captureProducer(
    std::int32_t fd, const TovikBridgeCertificationProducerExpectation& expected,
    TovikBridgeCertificationProducerAttestationKind kind, const std::optional<std::string>& makerTeamID,
    const CodeIdentity& identity) {
    TovikBridgeLivePeerIdentity live = identity.liveIdentity(fd);
    auto executable = authorizedExecutable(live, expected, kind, makerTeamID, identity);
    if (!executable)
        refuseProducerEvidence("Certification producer identity is not authorized");
    TovikBridgeCertificationProducerAuthorization authorization{
        expected.processIdentifier,    live.processIdentifierVersion,
        expected.processStartIdentity, *live.codeSignatureHash,
        executable->signingIdentifier, executable->teamIdentifier,
        executable->sourceCommit,      executable->sha256};
    return CapturedProducer{std::move(live), std::move(*executable), std::move(authorization)};
}

void ProducerTransport::revalidateProducer(const TovikBridgeLivePeerIdentity& live,
                                           const TovikBridgeCertificationProducerExpectation& expected,
                                           const ExecutableIdentity& executable,
                                           TovikBridgeCertificationProducerAttestationKind kind,
                                           const std::optional<std::string>& makerTeamID) {
    revalidateProducer(live, expected, executable, kind, makerTeamID, CodeIdentity::live());
}

void ProducerTransport::revalidateProducer(const TovikBridgeLivePeerIdentity& live,
                                           const TovikBridgeCertificationProducerExpectation& expected,
                                           const ExecutableIdentity& executable,
                                           TovikBridgeCertificationProducerAttestationKind kind,
                                           const std::optional<std::string>& makerTeamID,
                                           const CodeIdentity& identity) {
    const auto current = authorizedExecutable(live, expected, kind, makerTeamID, identity);
    if (!current)
        refuseProducerEvidence("Certification producer identity is not authorized");
    if (*current != executable)
        refuseProducerEvidence("Certification producer identity changed during attestation");
}

std::optional<ProducerTransport::ExecutableIdentity> ProducerTransport::authorizedExecutable(
    const TovikBridgeLivePeerIdentity& live, const TovikBridgeCertificationProducerExpectation& expected,
    TovikBridgeCertificationProducerAttestationKind kind, const std::optional<std::string>& makerTeamID,
    const CodeIdentity& identity) {
    using Executable = TovikBridgeAgentExecutionExecutable;
    if (live.effectiveUserIdentifier != static_cast<std::uint32_t>(::geteuid()) ||
        live.processIdentifier != expected.processIdentifier ||
        live.processStartIdentity != expected.processStartIdentity || !live.codeSignatureHash ||
        *live.codeSignatureHash != expected.codeSignatureHash)
        return std::nullopt;
    const auto audit = live.auditIdentity();
    if (!audit)
        return std::nullopt;
    const auto information = identity.signingInformation(*audit);
    if (!information)
        return std::nullopt;

    const std::string* identifier = producerTextEntry(*information, codesign::kSecCodeInfoIdentifier);
    if (identifier == nullptr || *identifier != certificationValidation::requiredSigningIdentifier(kind))
        return std::nullopt;
    const std::string* team = producerTextEntry(*information, codesign::kSecCodeInfoTeamIdentifier);
    if (team == nullptr || !makerTeamID || *team != *makerTeamID)
        return std::nullopt;
    const platform::Value* plist = information->find(codesign::kSecCodeInfoPList);
    const std::string* commit = plist == nullptr || plist->dictionaryValue() == nullptr
                                    ? nullptr
                                    : producerTextEntry(*plist, "TovikSourceCommit");
    if (commit == nullptr || !certificationValidation::isLowerHex(*commit, 40))
        return std::nullopt;

    const auto mainExecutable = producerMainExecutablePath(*information);
    const auto path = mainExecutable ? Executable::canonicalPath(*mainExecutable) : std::nullopt;
    if (!path)
        return std::nullopt;
    const auto running = Executable::canonicalProcessPath(live.processIdentifier);
    if (!running || *running != *path)
        return std::nullopt;
    std::string digest;
    try {
        digest = Executable::stableExecutableSHA256(*path);
    } catch (const platform::Error&) {
        return std::nullopt;
    }
    if (identity.validatedCodeSignatureHash(*audit, expected.processStartIdentity, *path) !=
        expected.codeSignatureHash)
        return std::nullopt;
    return ExecutableIdentity{*path, std::move(digest), *commit, *identifier, *team};
}

} // namespace tovik::bridge

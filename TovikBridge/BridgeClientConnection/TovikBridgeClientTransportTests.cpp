/*
 * Drives the blocking Bridge client over real Unix-domain sockets, with the serving end played by
 * scripts in the same process. The fixture builds a request aimed at a socket in a temporary
 * directory, and a test then adjusts that copy before sending it. The recurring question is
 * whether a failure comes before dispatch, as a plain POSIX, cancellation or mismatch error, or
 * after it, wrapped in a post-dispatch failure. Identity hooks on the request let tests act
 * between connecting and writing. What a script recorded may be read only once its host has
 * finished.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Event.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Testing/ListeningSocket.hpp"
#include "Platform/Testing/ScriptedSocketHost.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgePostDispatchFailure.hpp"
#include "TovikBridge/BridgeSocketIO/PeerProcessTesting.hpp"
#include "TovikBridge/BridgeWireModel/ReceiptTestFixtures.hpp"

namespace tovik::bridge {
namespace {

using platform::Bytes;
using platform::Deadline;

Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A scripted host on a real socket whose every error fails the test.
class FakeHost {
public:
    FakeHost(const std::string& path, platform::testing::ScriptedSocketHost::Script script,
             std::int64_t connections = 1)
        : host_(path, std::move(script), connections) {}
    // Scripts capture test locals by reference, so a test declares those locals before its host:
    // destruction runs in reverse, and this wait then ends before they go away.
    ~FakeHost() { finish(); }

    // Waits until the host served every connection, so what it recorded can be read.
    void finish() {
        if (const auto failure = host_.finish())
            ADD_FAILURE() << "fake host: " << platform::localizedDescriptionOf(failure);
    }

private:
    platform::testing::ScriptedSocketHost host_;
};

// Reads the whole request (the client half-closes) and answers `reply`.
std::function<void(std::int32_t)> answering(std::string reply, Bytes* received = nullptr) {
    // `received` is a borrowed pointer that must outlive the host. Each connection overwrites it,
    // so after two requests it holds the second.
    return [reply = std::move(reply), received](std::int32_t fd) {
        const Bytes request = TovikBridgeSocketIO::readAll(fd, 1 << 24, Deadline::afterSeconds(60));
        if (received) *received = request;
        TovikBridgeSocketIO::writeAll(fd, bytes(reply), Deadline::afterSeconds(60));
    };
}

class TovikBridgeClientTransport : public ::testing::Test {
protected:
    TovikBridgeBlockingRequest request(const std::string& path, std::string data = R"({"ping":{}})") const {
        TovikBridgeBlockingRequest blocking;
        blocking.socketPath = path;
        blocking.requestData = bytes(data);
        blocking.maxResponseBytes = 1 << 20;
        blocking.deadline = Deadline::afterSeconds(60);
        blocking.hostAuthentication = TovikBridgeClientHostAuthentication::live();
        return blocking;
    }

    // The cancellation made here is never triggered; tests that cancel call sendBlocking with
    // their own.
    static TovikBridgeBlockingResponse send(const TovikBridgeBlockingRequest& blocking) {
        TovikBridgeClientConnectionCancellation cancellation;
        return TovikBridgeClient::sendBlocking(blocking, cancellation);
    }

    // The POSIX error of a pre-dispatch failure.
    static std::string preDispatchSymbol(const std::function<void()>& exchange) {
        // Exceptions of other types pass through to the test. The two fallback strings are no
        // errno names, so comparing the result with "EINVAL" also shows that the error came before
        // dispatch.
        try {
            exchange();
        } catch (const platform::PosixError& error) {
            return error.symbol();
        } catch (const TovikBridgePostDispatchFailure&) {
            return "post-dispatch";
        }
        return "none";
    }

    const platform::ScopedBackends installed_{testing::peerBackends({})};
    platform::testing::TempDir dir_;
};

TEST_F(TovikBridgeClientTransport, ExchangesOneRequestAndNamesTheHostWhenAsked) {
    const auto path = dir_.path("host.sock");
    Bytes received;
    std::vector<TovikBridgePeerAuditIdentity> asked;
    // The host expects two connections, one for each send below; with fewer sends, finish() would
    // be left waiting for the missing one.
    FakeHost host(path, answering(R"({"ok":{}})", &received), 2);

    const auto plain = send(request(path));
    EXPECT_EQ(plain.data, bytes(R"({"ok":{}})"));
    EXPECT_EQ(plain.connectedHost, std::nullopt);

    auto authenticating = request(path);
    authenticating.authenticatesInitialListener = true;
    const TovikBridgeHost::PeerSigningIdentity signing{"app.tovik.host", "TEAMID1234", "ab", "c0ffee"};
    // The hook replaces the real signing lookup and records whom it was asked about, so the test
    // can check that the lookup concerned the same process as the live identity.
    authenticating.hostAuthentication.signingIdentity = [&](const TovikBridgePeerAuditIdentity& audit) {
        asked.push_back(audit);
        return std::optional(signing);
    };
    const auto named = send(authenticating);
    ASSERT_TRUE(named.connectedHost.has_value());
    // The host is this very process.
    EXPECT_EQ(named.connectedHost->liveIdentity.processIdentifier, static_cast<std::int32_t>(::getpid()));
    EXPECT_EQ(named.connectedHost->signingIdentity, signing);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].processIdentifier, named.connectedHost->liveIdentity.processIdentifier);
    host.finish();
    EXPECT_EQ(received, bytes(R"({"ping":{}})"));
}

TEST_F(TovikBridgeClientTransport, RepliesAreBoundedAndAnEmptyReplyIsNoError) {
    const auto path = dir_.path("host.sock");
    const std::string reply(64, 'x');
    // The limit is inclusive: a 64-byte reply passes with a limit of 64 and is refused with 63.
    // The refusal counts as post-dispatch because the host answers only after reading the whole
    // request.
    const FakeHost host(path, answering(reply), 2);
    auto exact = request(path);
    exact.maxResponseBytes = 64;
    EXPECT_EQ(send(exact).data, bytes(reply));

    auto smaller = request(path);
    smaller.maxResponseBytes = 63;
    try {
        send(smaller);
        ADD_FAILURE() << "a reply beyond the limit was accepted";
    } catch (const TovikBridgePostDispatchFailure& failure) {
        EXPECT_EQ(platform::errorAs<platform::PosixError>(failure.underlying())->symbol(), "EMSGSIZE");
    }

    const auto emptyPath = dir_.path("empty.sock");
    // Writing an empty string sends no bytes, so the client sees the stream end at once and must
    // return empty data.
    const FakeHost silent(emptyPath, answering(""));
    EXPECT_TRUE(send(request(emptyPath)).data.empty());
}

TEST_F(TovikBridgeClientTransport, SocketPathsAreRefusedBeforeConnecting) {
    // The longest name that fits, inside the test's own directory.
    std::string path = dir_.path("p");
    // Also guards the padding below: 103 - path.size() is unsigned and would wrap to a huge count
    // for a path longer than 103. A 40-byte path, for example, gets 63 more letters.
    ASSERT_LT(path.size(), 100u);
    path += std::string(103 - path.size(), 'p');
    ASSERT_EQ(path.size(), 103u);
    // The padding only lengthened the last component, so the parent directory still exists and the
    // host can bind there.
    ASSERT_EQ(platform::fs::deletingLastPathComponent(path), dir_.path());
    const FakeHost host(path, answering(R"({"ok":{}})"));
    EXPECT_EQ(send(request(path)).data, bytes(R"({"ok":{}})"));

    // One byte more makes 104. Linux has room for 108 bytes in sun_path, so this refusal is the
    // client's own and not the kernel's.
    EXPECT_EQ(preDispatchSymbol([&] { send(request(path + "q")); }), "ENAMETOOLONG");
    EXPECT_EQ(preDispatchSymbol([&] { send(request("")); }), "EINVAL");
    // As a C string this path would end at the NUL and name the socket "a" instead, hence EINVAL
    // rather than a silent cut.
    EXPECT_EQ(preDispatchSymbol([&] { send(request(dir_.path("a") + std::string(1, '\0') + "b")); }), "EINVAL");
}

TEST_F(TovikBridgeClientTransport, AFullBacklogTimesOutBeforeDispatch) {
    const auto path = dir_.path("busy.sock");
    // Nothing in this test accepts from the listener, so completed connects stay queued.
    platform::testing::ListeningSocket listener(path);
    // Fill the backlog: a connect that would have to wait is refused without connecting.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    std::vector<platform::fs::UniqueFd> waiting;
    for (bool full = false; !full;) {
        // Bounds the loop in case the backlog never reports itself full.
        ASSERT_LT(waiting.size(), 1000u);
        // SOCK_NONBLOCK turns a connect that would wait for a queue slot into EAGAIN; a blocking
        // socket would hang here.
        platform::fs::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ASSERT_EQ(errno, EAGAIN);
            full = true;
        }
        waiting.push_back(std::move(fd));
    }
    auto blocking = request(path);
    blocking.deadline = Deadline::afterSeconds(0.2);
    EXPECT_EQ(preDispatchSymbol([&] { send(blocking); }), "ETIMEDOUT");
}

TEST_F(TovikBridgeClientTransport, AHostThatClosesBeforeTheWriteGivesAPosixError) {
    const auto path = dir_.path("host.sock");
    platform::Latch closed(1);
    const FakeHost host(path, [&](std::int32_t fd) {
        ::shutdown(fd, SHUT_RDWR);
        closed.countDown();
    });
    // Asking for the host's identity gives the test a step between connect and write. The hook
    // below waits there until the host has shut the socket down, so the write is certain to meet a
    // closed peer.
    auto blocking = request(path, std::string(1 << 20, 'x'));
    blocking.authenticatesInitialListener = true;
    // Copied out first, because the lambda that takes this member's place still has to call the
    // original.
    const auto live = blocking.hostAuthentication.liveIdentity;
    blocking.hostAuthentication.liveIdentity = [&, live](std::int32_t fd) {
        closed.wait();
        return live(fd);
    };
    // The write fails as an error, not as a signal, and nothing was dispatched.
    const std::string symbol = preDispatchSymbol([&] { send(blocking); });
    EXPECT_TRUE(symbol == "EPIPE" || symbol == "ECONNRESET") << symbol;
}

TEST_F(TovikBridgeClientTransport, CancellationBeforeTheWriteIsPreDispatch) {
    TovikBridgeClientConnectionCancellation early;
    early.cancel();
    // No host listens at this path, so a client that tried to connect first would report a POSIX
    // error instead of the cancellation.
    EXPECT_THROW(TovikBridgeClient::sendBlocking(request(dir_.path("none.sock")), early), platform::CancellationError);

    const auto path = dir_.path("host.sock");
    TovikBridgeClientConnectionCancellation beforeWrite;
    // The placeholder separates "the host read nothing" from "the script never ran": only a
    // finished read can leave this empty.
    Bytes receivedBeforeWrite = bytes("unset");
    {
        const FakeHost host(path, [&](std::int32_t fd) {
            receivedBeforeWrite = TovikBridgeSocketIO::readAll(fd, 1 << 20, Deadline::afterSeconds(60));
        });
        auto identifying = request(path);
        identifying.authenticatesInitialListener = true;
        const auto live = identifying.hostAuthentication.liveIdentity;
        identifying.hostAuthentication.liveIdentity = [&, live](std::int32_t fd) {
            // Cancels while the client is already connected, then still returns the true identity,
            // so cancellation is the only reason left to stop before writing.
            beforeWrite.cancel();
            return live(fd);
        };
        EXPECT_THROW(TovikBridgeClient::sendBlocking(identifying, beforeWrite), platform::CancellationError);
    }
    EXPECT_TRUE(receivedBeforeWrite.empty());
}

TEST_F(TovikBridgeClientTransport, CancellationDuringTheReadIsAPostDispatchCancellation) {
    const auto path = dir_.path("host.sock");
    TovikBridgeClientConnectionCancellation cancellation;
    platform::Event clientDone;
    const FakeHost host(path, [&](std::int32_t fd) {
        TovikBridgeSocketIO::readAll(fd, 1 << 20, Deadline::afterSeconds(60));
        // The whole request arrived; the host stalls while the client's task is cancelled.
        cancellation.cancel();
        // Keeps the connection open. If the script returned here, the stream could end and the
        // client might take that for an empty reply instead of noticing the cancellation.
        clientDone.wait(Deadline::afterSeconds(60));
    });
    try {
        TovikBridgeClient::sendBlocking(request(path), cancellation);
        ADD_FAILURE() << "a cancelled read returned";
    } catch (const TovikBridgePostDispatchFailure& failure) {
        EXPECT_TRUE(platform::errorAs<platform::CancellationError>(failure.underlying()) != nullptr);
    }
    // Reached on both outcomes of the try. Without it the host's destructor would wait for the
    // script's 60-second deadline.
    clientDone.set();
}

TEST_F(TovikBridgeClientTransport, AnotherProcessThanTheExpectedHostGetsNoByteOfTheRequest) {
    const auto path = dir_.path("host.sock");
    std::vector<Bytes> received;
    FakeHost host(
        path,
        [&](std::int32_t fd) {
            received.push_back(TovikBridgeSocketIO::readAll(fd, 1 << 20, Deadline::afterSeconds(60)));
            // An empty read means the client hung up without sending; answering then could fail on
            // the closed socket and be reported as a host error.
            if (!received.back().empty())
                TovikBridgeSocketIO::writeAll(fd, bytes(R"({"ok":{}})"), Deadline::afterSeconds(60));
        },
        4);

    // The first exchange learns the real identity of this process, from which the matching and the
    // mismatching expectations below are built.
    auto first = request(path);
    first.authenticatesInitialListener = true;
    const auto reached = send(first).connectedHost;
    ASSERT_TRUE(reached.has_value());
    ASSERT_TRUE(reached->liveIdentity.codeSignatureHash.has_value());

    auto listenerPayload = testing::listenerPayload();
    listenerPayload.host = TovikBridgeOperationProcessIdentity{reached->liveIdentity.processIdentifier,
                                                               reached->liveIdentity.processStartIdentity,
                                                               *reached->liveIdentity.codeSignatureHash};
    const TovikBridgeExpectedListener listener{testing::signedListener(listenerPayload), reached->liveIdentity};

    auto attested = request(path);
    attested.expectedHost = TovikBridgeExpectedHost::attested(listener);
    EXPECT_EQ(send(attested).data, bytes(R"({"ok":{}})"));

    // The same socket, now served by another process generation.
    const auto live = attested.hostAuthentication.liveIdentity;
    // The process identifier stays the same and only the start identity moves by one, as when an
    // identifier is reused by a later process.
    attested.hostAuthentication.liveIdentity = [live](std::int32_t fd) {
        auto identity = live(fd);
        identity.processStartIdentity += 1;
        return identity;
    };
    testing::expectError([&] { send(attested); }, TovikBridgeOperationReceiptError::peerIdentityMismatch(),
                         "replaced listener");

    auto receiptless = request(path);
    auto otherHost = *reached;
    // Here the live identity matches and only the signing identity differs, which must be enough
    // to refuse.
    otherHost.signingIdentity = TovikBridgeHost::PeerSigningIdentity{"app.other", "OTHERTEAM1", "00", std::nullopt};
    receiptless.expectedHost = TovikBridgeExpectedHost::authenticated(otherHost);
    testing::expectError([&] { send(receiptless); }, TovikBridgeOperationReceiptError::peerIdentityMismatch(),
                         "receiptless host");

    host.finish();
    // Entries follow the order of the sends: 0 learns the identity, 1 is the attested match, 2 the
    // changed start identity, 3 the other signer. The refused two connected but sent nothing.
    ASSERT_EQ(received.size(), 4u);
    EXPECT_FALSE(received[1].empty());
    EXPECT_TRUE(received[2].empty());
    EXPECT_TRUE(received[3].empty());
}

} // namespace
} // namespace tovik::bridge

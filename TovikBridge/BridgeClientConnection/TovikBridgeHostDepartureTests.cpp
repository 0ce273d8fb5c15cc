/*
 * Puts a client through the ways a host can go and compares the complete error it reports. Each
 * round of the two table tests makes a fresh client with reach(), lets a row of departures()
 * arrange the loss, sends one request through failureOf and checks the result against the account
 * that row predicts. A gate shared with the client's liveIdentity hook runs one step after the
 * connection is open and before the host is identified, which lets a row force an order of events
 * or an identity error. The last test calls the classifiers directly, mostly with errors that must
 * not count.
 */
#include "TovikBridge/BridgeClientConnection/TovikBridgeHostDeparture.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/PollDescriptor.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Testing/ScriptedSocketHost.hpp"
#include "TovikBridge/BridgeClientConnection/ScriptedBridgeHost.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"

namespace tovik::bridge {
namespace {

using DepartureOutcome = DesktopActionOutcome;

// A request that changes the desktop and one that only reads. Which of them is sent decides
// whether the client reports a DesktopActionFailure or an error envelope.
const std::string kDepartedClick =
    R"({"click":{"_0":{"target":{"kind":"elementId","value":"e1"},"clickType":"single"}}})";
const std::string kDepartedRead = R"({"permissionsStatus":{}})";

// A client of the scripted host that has negotiated an attested session with it, and whose view
// of the host's process can be held or made to fail at the next request.
class TovikBridgeHostDepartureTest : public testing::ScriptedHostTest {
public:
    // A fresh client that has just reached the host.
    void reach() {
        auto authentication = presented->authentication(presented);
        // The capture copies the original function before the assignment replaces it, so the
        // wrapper calls the original and not itself. The gate is captured as a shared pointer, so
        // the hook and the fixture see the same pending step.
        authentication.liveIdentity = [live = authentication.liveIdentity, gate = gate](std::int32_t fd) {
            std::function<void()> before;
            {
                // The step is taken out under the lock but run after its release, because it may
                // wait for a host thread or throw. Exchanging it for null makes it run once, so
                // later identifications go straight to live(fd).
                const std::scoped_lock held(gate->lock);
                before = std::exchange(gate->beforeIdentity, nullptr);
            }
            if (before)
                before();
            return live(fd);
        };
        client = TovikBridgeClientTesting::make(socketPath, {testing::kTrustedTeam}, std::nullopt, authentication);
        // Has to come before the handshake, because the session records the identity presented at
        // that moment, and the row that replaces the host alters that shared identity.
        presented->reset();
        testing::ScriptedBridgeHost host(socketPath, [&](const std::string&, std::int64_t) { return handshakeReply(); });
        handshake();
        // From here nobody serves the path until a row starts another host, while the client keeps
        // its session. The "no longer listens" row relies on exactly this state.
        host.finish();
    }

    // What the next identification of the host does first (once).
    void beforeNextIdentity(std::function<void()> step) {
        // Call this after reach(), since a step set earlier could be used up by the handshake's
        // own identification. A second call before the next request replaces the first step.
        const std::scoped_lock held(gate->lock);
        gate->beforeIdentity = std::move(step);
    }

    std::shared_ptr<testing::PresentedHost> presentedHost() const { return presented; }

protected:
    // Returns the exception untouched, so each test can ask for the type it expects. If the
    // request is answered, a test failure is recorded and the result is null.
    std::exception_ptr failureOf(const std::string& request) {
        try {
            (void)client->sendCarryingActionOutcome(testing::decodedRequest(request), std::nullopt, true,
                                                    TovikBridgeOperationReceiptRequirement::optional, true);
        } catch (...) {
            return std::current_exception();
        }
        ADD_FAILURE() << "the request was answered";
        return nullptr;
    }

    // The id of the attested request the client sends next.
    std::string nextRequestID() const {
        // Works the ID out from the session ID and the next sequence number, so it must be called
        // before the request is sent. It is put in lower case because the failure message prints
        // it that way.
        const auto session = TovikBridgeClientTesting::session(*client);
        return platform::text::lowercased(
            TovikBridgeOperationReceiptCoding::deterministicRequestID(session->attestation.sessionID,
                                                                     session->nextSequence)
                .uuidString());
    }

private:
    struct Gate {
        std::mutex lock;
        std::function<void()> beforeIdentity;
    };
    // Shared and not a plain member because the hook inside the client's authentication holds it
    // too.
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
};

// How the host goes under the next request: each arranges it and answers the account the client
// gives of it, and whether the request was all written first.
struct Departure {
    // More than a label for the trace: both table tests expect "Connection reset" when this text
    // starts with "resets" and "EOF" otherwise, so rewording a row can change what is expected of
    // it.
    const char* how;
    // Selects the expectations in both tests: true for a lost answer, false for a request that
    // never reached a host in full.
    bool dispatched;
    // The result keeps the row's host alive for the round. The void pointer lets rows return
    // different host types, each still destroyed as its own type, or null when no host is to run.
    std::function<std::shared_ptr<void>(TovikBridgeHostDepartureTest&, const std::string& path)> arrange;
    // Takes the operation name because the same row serves the read and the click. Rows whose
    // account does not mention the operation ignore it.
    std::function<std::string(const std::string& path, const std::string& operation)> account;
};

// A host that reads what comes and answers nothing.
std::shared_ptr<void> departedSilentHost(const std::string& path) {
    return std::make_shared<testing::ScriptedBridgeHost>(path,
                                                         [](const std::string&, std::int64_t) { return std::string(); });
}

// Two rows lose the host after dispatch and five before it. The last two share the kind
// endedWhileIdentified but reach it by different evidence.
std::vector<Departure> departures() {
    using Test = TovikBridgeHostDepartureTest;
    return {
        {"closes the connection without answering", true,
         [](Test&, const std::string& path) -> std::shared_ptr<void> {
             return departedSilentHost(path);
         },
         [](const std::string& path, const std::string& operation) {
             return "The host at " + path + " closed the connection without answering " + operation +
                    ": it stopped, or was stopped, while it served the request, or could not serve it.";
         }},
        {"resets the connection with the request unread", true,
         [](Test&, const std::string& path) -> std::shared_ptr<void> {
             // Closed once the whole request is in, none of it read.
             ::unlink(path.c_str());
             // The host waits for the client to finish writing, which POLLRDHUP reports, and reads
             // nothing. Closing a Unix socket with unread data makes the peer's read fail with
             // ECONNRESET instead of seeing an end of file. The loop only repeats a poll that
             // timed out. The old socket file is unlinked first because bind fails on an existing
             // path.
             return std::make_shared<platform::testing::ScriptedSocketHost>(path, [](std::int32_t fd) {
                 while (platform::fs::pollDescriptor(fd, POLLRDHUP, 60000).ready <= 0) {
                 }
             });
         },
         [](const std::string& path, const std::string& operation) {
             return "The host at " + path + " reset the connection without answering " + operation +
                    " (read: ECONNRESET): it stopped, or was stopped, while it served the request.";
         }},
        {"closes the connection before reading the request", false,
         [](Test& test, const std::string& path) -> std::shared_ptr<void> {
             // Shared between the host's handler and the client's identity step, either of which
             // may finish last.
             auto closed = std::make_shared<platform::Latch>(1);
             ::unlink(path.c_str());
             auto host = std::make_shared<platform::testing::ScriptedSocketHost>(path, [closed](std::int32_t fd) {
                 ::shutdown(fd, SHUT_RDWR);
                 // Counted down only after the shutdown, so the client cannot pass its identity
                 // step while the connection is still open. Otherwise the small request might be
                 // written in full, and the row would show a lost answer instead of EPIPE on send.
                 closed->countDown();
             });
             // The request is written only once the host has closed its end.
             test.beforeNextIdentity([closed] { closed->wait(); });
             return host;
         },
         [](const std::string& path, const std::string& operation) {
             return "The host at " + path + " closed the connection before it read the whole " + operation +
                    " request (send: EPIPE): it stopped, or was stopped.";
         }},
        {"no longer listens", false, [](Test&, const std::string&) -> std::shared_ptr<void> { return nullptr; },
         [](const std::string& path, const std::string&) {
             // The socket of the host that answered the handshake is still there; nobody serves it.
             return "The host at " + path +
                    " that this client reached before no longer listens there (connect: ECONNREFUSED): it stopped, "
                    "or was stopped.";
         }},
        {"is replaced by another process", false,
         [](Test& test, const std::string& path) -> std::shared_ptr<void> {
             // Only the start identity moves, by one, after the session has recorded the old
             // value. The client must therefore notice a new process even when everything else
             // about the peer looks the same.
             test.beforeNextIdentity([presented = test.presentedHost()] {
                 const std::scoped_lock held(presented->lock);
                 presented->live.processStartIdentity += 1;
             });
             // A host has to listen here although it never gets the request: without one the
             // connect would fail first, and the identity would not be looked at.
             return departedSilentHost(path);
         },
         [](const std::string& path, const std::string& operation) {
             return "The process that listens at " + path +
                    " now is not the host this client reached there before (Connected Bridge peer does not match "
                    "the attested process generation): that host stopped, or its socket was replaced, and nothing "
                    "of the " + operation + " request was sent to the process there.";
         }},
        {"ends while it is identified", false,
         [](Test& test, const std::string& path) -> std::shared_ptr<void> {
             // The exception leaves the liveIdentity hook before live(fd) is called, so the client
             // sees it as a failed identification of the connected process.
             test.beforeNextIdentity([] { throw platform::PosixError(EPROTO, "processStartIdentity"); });
             return departedSilentHost(path);
         },
         [](const std::string& path, const std::string&) {
             return "The process that listened at " + path +
                    " ended while this client identified it (processStartIdentity: EPROTO): the host stopped, or "
                    "was stopped.";
         }},
        {"has ended when it is identified", false,
         [](Test& test, const std::string& path) -> std::shared_ptr<void> {
             // The classifier accepts fixed pairs of call and errno, so ESRCH has to come from
             // getsockopt here. The same number from processStartIdentity would be no departure.
             test.beforeNextIdentity([] { throw platform::PosixError(ESRCH, "getsockopt"); });
             return departedSilentHost(path);
         },
         [](const std::string& path, const std::string&) {
             return "The process that listened at " + path +
                    " ended while this client identified it (getsockopt: ESRCH): the host stopped, or was stopped.";
         }},
    };
}

TEST_F(TovikBridgeHostDepartureTest, AReadWhoseHostWentAwaySaysSoAndThatAskingAgainIsSafe) {
    for (const Departure& departure : departures()) {
        SCOPED_TRACE(departure.how);
        // Each round needs its own session, because the loss arranged in the previous one leaves
        // that client's connection and recorded identity in an unknown state.
        reach();
        const std::string account = departure.account(socketPath, "permissionsStatus");
        // Kept in a named variable until the round ends. A discarded result would destroy the host
        // before the request is sent, and the row would no longer show the loss it describes.
        const std::shared_ptr<void> host = departure.arrange(*this, socketPath);
        const auto error = failureOf(kDepartedRead);
        const auto* envelope = platform::errorAs<TovikBridgeErrorEnvelope>(error);
        ASSERT_NE(envelope, nullptr) << platform::localizedDescriptionOf(error);
        EXPECT_EQ(envelope->errorCode(), TovikBridgeErrorCode::internalError);
        const std::string again =
            "nothing changed; asking again is safe once a host listens at " + socketPath + ".";
        if (departure.dispatched) {
            EXPECT_EQ(envelope->message(), "Bridge host returned no response");
            const std::string met = std::string(departure.how).starts_with("resets") ? "Connection reset" : "EOF";
            // For the first row this reads "EOF while reading response for permissionsStatus.", a
            // blank line, the account, and then the assurance that a read changed nothing.
            EXPECT_EQ(envelope->details(), met + " while reading response for permissionsStatus.\n\n" + account +
                                               " permissionsStatus only reads, so " + again);
        } else {
            EXPECT_EQ(envelope->message(), "Bridge host went away before the request reached it");
            // No line about reading a response is expected here, since the request did not reach a
            // host in full.
            EXPECT_EQ(envelope->details(),
                      account + " Nothing of permissionsStatus reached a host, so " + again);
        }
    }
}

TEST_F(TovikBridgeHostDepartureTest, AChangeWhoseHostWentAwaySaysWhetherItMayHaveHappened) {
    for (const Departure& departure : departures()) {
        SCOPED_TRACE(departure.how);
        reach();
        const std::string account = departure.account(socketPath, "click");
        // Taken before the click is sent, while the session's next sequence number is still the
        // one the click will use.
        const std::string requestID = nextRequestID();
        const std::shared_ptr<void> host = departure.arrange(*this, socketPath);
        const auto error = failureOf(kDepartedClick);
        const auto* failure = platform::errorAs<DesktopActionFailure>(error);
        ASSERT_NE(failure, nullptr) << platform::localizedDescriptionOf(error);
        if (departure.dispatched) {
            // Compares the whole outcome, so the missing values matter as well as the evidence: a
            // lost response must not claim to know more about the action.
            EXPECT_EQ(failure->outcome(), DepartureOutcome::indeterminate(DepartureOutcome::Route::bridge, std::nullopt,
                                                                 DepartureOutcome::IndeterminateEvidence::responseLost,
                                                                 std::nullopt));
            // A reset is worded as "closed the connection" here too. The difference between the
            // two dispatched rows shows only in the cause checked below.
            EXPECT_EQ(failure->message(), "Bridge host at " + socketPath +
                                              " closed the connection after click was dispatched, without "
                                              "answering; click may have been carried out; outcome is "
                                              "indeterminate; do not retry; request_id=" + requestID);
            EXPECT_EQ(failure->hint(), "Observe the target before retrying this operation.");
            const std::string met = std::string(departure.how).starts_with("resets") ? "Connection reset" : "EOF";
            EXPECT_EQ(failure->causeDescription(), met + " while reading response for click. " + account);
        } else {
            EXPECT_EQ(failure->outcome().refusalReason(), DepartureOutcome::RefusalReason::transportSessionUnavailable);
            // Together with the refusal reason this is what makes a retry acceptable: the outcome
            // itself, and not just the text, records that nothing was dispatched.
            EXPECT_TRUE(failure->outcome().dispatchState().is<DepartureOutcome::DispatchState::None>());
            EXPECT_EQ(failure->message(),
                      "Bridge host at " + socketPath + " went away before click reached it; click was not dispatched.");
            EXPECT_EQ(failure->hint(), "Nothing was carried out; retrying is safe once a host listens at " +
                                           socketPath + " again.");
            // The cause is the account alone, with no "while reading response" sentence before it,
            // because the client never came to wait for an answer.
            EXPECT_EQ(failure->causeDescription(), account);
        }
    }
}

// What is no departure passes as the transport met it: a first contact with nobody at the path
// (the client program names that as no host listening), and a host that answers.
TEST(TovikBridgeHostDeparture, OnlyAHostOnceReachedCanBeSeenToGo) {
    // The same refused connect is judged twice, and only the expectedHost flag differs. The errors
    // are built by hand, so nothing connects to the path they carry.
    const auto refused = std::make_exception_ptr(platform::PosixError(ECONNREFUSED, "connect", "/s"));
    EXPECT_FALSE(TovikBridgeHostDeparture::beforeDispatch(refused, false));
    EXPECT_EQ(TovikBridgeHostDeparture::beforeDispatch(refused, true)->kind(),
              TovikBridgeHostDeparture::Kind::noLongerListening);
    // Each of these misses an accepted pair by its errno: connect with a time-out or a denied
    // access, send with a time-out, and getsockopt with EPROTO where ESRCH is required. The flag
    // is true, so it cannot be what turns them down.
    for (const auto& other : {platform::PosixError(ETIMEDOUT, "connect", "/s"), platform::PosixError(ETIMEDOUT, "send"),
                              platform::PosixError(EACCES, "connect", "/s"), platform::PosixError(EPROTO, "getsockopt")}) {
        EXPECT_FALSE(TovikBridgeHostDeparture::beforeDispatch(std::make_exception_ptr(other), true))
            << other.localizedDescription();
        // None of them is ECONNRESET, the one number that counts once the request has been
        // dispatched.
        EXPECT_FALSE(TovikBridgeHostDeparture::afterDispatch(std::make_exception_ptr(other)))
            << other.localizedDescription();
    }
    // Running out of time while waiting for an answer does not show that the host has gone, as it
    // may still be serving the request.
    EXPECT_FALSE(TovikBridgeHostDeparture::afterDispatch(
        std::make_exception_ptr(platform::PosixError(ETIMEDOUT, "poll"))));
}

} // namespace
} // namespace tovik::bridge

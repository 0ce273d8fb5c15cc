#pragma once

// Typed client methods against the scripted host: each case scripts the one reply under test and
// reads back the request the host received. Nothing here is used outside tests.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikBridge/BridgeClientConnection/ScriptedBridgeHost.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"

namespace tovik::bridge::testing {

class ScriptedOperationsTest : public ScriptedHostTest {
protected:
    // A successful handshake with a host below listener attestation. Without outcome projection
    // replies arrive exactly as the host wrote them.
    void negotiateReceiptless(bool projection = false, TovikBridgeProtocolVersion version = {1, 28},
                              std::vector<std::string> capabilities = {}) {
        auto response = handshakeResponse(version, std::nullopt);
        response.operationAttestation = std::nullopt;
        response.operationSessionAttestation = std::nullopt;
        if (projection)
            capabilities.push_back("desktopActionOutcomeProjection");
        response.hostCapabilities = std::move(capabilities);
        negotiate(std::move(response));
    }

    // A successful handshake with a host that attests its listener, grants `granted` and projects
    // outcomes, advertising `capabilities` beside receipts and projection. Answers the session
    // the client installed: `granted`, naming the session the handshake replaced, if any.
    TovikBridgeOperationSessionAttestation
    negotiateAttested(const TovikBridgeOperationSessionAttestation& granted,
                      TovikBridgeProtocolVersion version = {1, 43},
                      const std::vector<std::string>& capabilities = {}) {
        auto response = handshakeResponse(version, granted);
        response.hostCapabilities->insert(response.hostCapabilities->end(), capabilities.begin(),
                                          capabilities.end());
        return *negotiate(std::move(response)).operationSessionAttestation;
    }

    // Runs `call` against a host answering each connection in turn with `replies`; returns the
    // requests the host read.
    std::vector<std::string> exchange(const std::vector<std::string>& replies,
                                      const std::function<void()>& call) {
        ScriptedBridgeHost host(
            socketPath,
            [&](const std::string&, std::int64_t index) {
                return replies.at(static_cast<std::size_t>(index));
            },
            static_cast<std::int64_t>(replies.size()));
        call();
        host.finish();
        return host.requests();
    }
    std::string exchange(const std::string& reply, const std::function<void()>& call) {
        return exchange(std::vector<std::string>{reply}, call).at(0);
    }

    // The error `call` ends with.
    template <typename E> static E thrown(const std::function<void()>& call) {
        try {
            call();
        } catch (const E& error) {
            return error;
        } catch (...) {
            ADD_FAILURE() << "other error: " << platform::localizedDescriptionOf(std::current_exception());
            throw;
        }
        ADD_FAILURE() << "call passed";
        throw std::logic_error("call passed");
    }

    // The unexpected-response envelope: `invalidRequest`, the text, and nothing more.
    static void expectUnexpectedResponse(const TovikBridgeErrorEnvelope& envelope, const std::string& text) {
        EXPECT_EQ(envelope.errorCode(), TovikBridgeErrorCode::invalidRequest);
        EXPECT_EQ(envelope.message(), text);
        EXPECT_FALSE(envelope.operationMayHaveCompleted());
        EXPECT_FALSE(envelope.isLocalHostAuthenticationFailure());
        EXPECT_EQ(envelope.details(), std::nullopt);
        EXPECT_EQ(envelope.kind(), std::nullopt);
        EXPECT_EQ(envelope.context(), std::nullopt);
        EXPECT_EQ(envelope.actionOutcome(), std::nullopt);
    }

    // An `error` reply carrying a canonical refusal.
    static std::string refusalReply(const std::string& message) {
        const auto failure = DesktopActionFailure::refused(
            DesktopActionOutcome::Route::bridge, DesktopActionOutcome::RefusalReason::runtimeIncompatible,
            message, "try later", std::nullopt);
        return encoded(TovikBridgeResponse::error(
            TovikBridgeErrorEnvelope(TovikBridgeErrorCode::invalidRequest, failure)));
    }

    static std::string okReply() { return encoded(TovikBridgeResponse::ok()); }

    // A client whose transport records the deadline of every request it carries.
    void recordDeadlines(double requestTimeoutSec) {
        client = TovikBridgeClientTesting::make(
            socketPath, {kTrustedTeam}, presented->authentication(presented), requestTimeoutSec,
            [recorded = recorded](const platform::Deadline& deadline, TovikBridgeBlockingIO::Job job) {
                {
                    const std::scoped_lock held(recorded->lock);
                    recorded->deadlines.push_back(deadline);
                }
                TovikBridgeBlockingIO::enqueue(std::move(job));
            });
    }

    // Runs `call` and expects the time-out its last request was given to be `seconds`, within
    // the span the call took.
    void expectTimeout(const std::function<void()>& call, double seconds) {
        const auto before = platform::ContinuousClock::now();
        call();
        const auto after = platform::ContinuousClock::now();
        const std::scoped_lock held(recorded->lock);
        ASSERT_FALSE(recorded->deadlines.empty());
        const auto instant = *recorded->deadlines.back().instant();
        const auto span =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
        EXPECT_GE(instant, before + span);
        EXPECT_LE(instant, after + span);
    }

    struct RecordedDeadlines {
        std::mutex lock;
        std::vector<platform::Deadline> deadlines;
    };
    std::shared_ptr<RecordedDeadlines> recorded = std::make_shared<RecordedDeadlines>();

private:
    // A handshake of a client that holds a session names it as replaced, and the client accepts
    // only a successor naming it back: so the session granted is signed again as that successor,
    // as a real host does. Answers the response the host sent.
    TovikBridgeHandshakeResponse negotiate(TovikBridgeHandshakeResponse response) {
        const auto operations = platform::allCases<TovikBridgeOperation>();
        response.supportedOperations.assign(operations.begin(), operations.end());
        const auto version = response.negotiatedVersion;
        ScriptedBridgeHost host(socketPath, [&](const std::string& request, std::int64_t) {
            const auto replacing = decodedRequest(request)
                                       .as<TovikBridgeRequest::Handshake>()
                                       ->value.replacingOperationSessionID;
            if (response.operationSessionAttestation && replacing) {
                auto payload = response.operationSessionAttestation->unsignedPayload();
                payload.predecessorSessionID = replacing;
                response.operationSessionAttestation = signedSession(payload);
            }
            return encoded(TovikBridgeResponse::handshake(response));
        });
        handshake(std::nullopt, version);
        host.finish();
        return response;
    }

protected:
    static std::string boolReply(bool value) { return encoded(TovikBridgeResponse::bool_(value)); }
};

} // namespace tovik::bridge::testing

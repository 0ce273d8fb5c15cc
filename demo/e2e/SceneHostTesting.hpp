#pragma once

// A case on a scene of its own: the demo host serving it, stopped cleanly at the end, and the
// client's replies read as the outcome words and the host's native outcome they carry.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo/e2e/EndToEndTesting.hpp"

namespace zef::e2e {

// One reply of a client run that exited 0, with the words a change answers with.
struct SceneHostAnswer {
    platform::json::Value reply;
    std::string output;

    const platform::json::Value& data() const { return documentMember(reply, "data"); }
    std::string word() const { return stringMember(data(), "outcome"); }
    const platform::json::Value& native() const { return documentMember(data(), "native_outcome"); }
    std::string state() const { return stringMember(native(), "state"); }
    std::string dispatch() const { return stringMember(native(), "dispatch_state"); }
};

class SceneHostEndToEndTest : public EndToEndTest {
protected:
    // Starts the host on the scene file at `scene` and waits until it serves.
    void start(const std::string& scene) {
        host.emplace(scene, socket(), ZEF_CLIENT_IDENTIFIER);
        ASSERT_TRUE(host->awaitLine("ready")) << testing::PrintToString(host->lines()) << host->errors();
    }
    void TearDown() override {
        if (host) {
            EXPECT_EQ(host->stop(), platform::process::Termination::exited(0)) << host->errors();
        }
    }

    // One run of `command` that must exit 0; a null reply when it printed nothing.
    SceneHostAnswer run(const std::string& command, std::vector<std::string> arguments = {},
                        const std::string& input = {}) const {
        arguments.insert(arguments.begin(), command);
        const auto ran = client(std::move(arguments), input);
        EXPECT_EQ(ran.termination, platform::process::Termination::exited(0)) << ran.output << ran.errors;
        return SceneHostAnswer{ran.output.empty() ? platform::json::Value() : replyDocument(ran), ran.output};
    }

    std::optional<DemoHost> host;
};

} // namespace zef::e2e

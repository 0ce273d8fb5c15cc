#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::bridge {

// The complete environment an agent child starts with, and its commitment. The mapping holds
// the host's model-provider keys: only `names` and `environmentSHA256` ever leave the host, and
// the value has no text form that shows a variable's value.
struct TovikBridgeAgentExecutionEnvironment {
    std::int64_t policyVersion = 3;
    std::map<std::string, std::string> environment;
    // Ascending by byte.
    std::vector<std::string> names;
    std::string environmentSHA256;

    static constexpr std::int64_t currentPolicyVersion = 3;
    static constexpr std::string_view fixedPath = "/usr/bin:/bin:/usr/sbin:/sbin";
    // Copied from the host when present there, in this order: the general names, then the
    // model-provider keys.
    static constexpr std::array<std::string_view, 20> copiedNames = {"HOME",
                                                                     "LANG",
                                                                     "LC_ALL",
                                                                     "LC_CTYPE",
                                                                     "LOGNAME",
                                                                     "SSL_CERT_DIR",
                                                                     "SSL_CERT_FILE",
                                                                     "TMPDIR",
                                                                     "TZ",
                                                                     "USER",
                                                                     "ANTHROPIC_API_KEY",
                                                                     "GEMINI_API_KEY",
                                                                     "GOOGLE_API_KEY",
                                                                     "GROK_API_KEY",
                                                                     "MINIMAX_API_KEY",
                                                                     "MOONSHOT_API_KEY",
                                                                     "OPENAI_API_KEY",
                                                                     "OPENROUTER_API_KEY",
                                                                     "X_AI_API_KEY",
                                                                     "XAI_API_KEY"};
    // Set by the host for every run.
    static constexpr std::array<std::string_view, 5> runNames = {
        "TOVIK_OPERATION_RECEIPT_DIRECTORY", "TOVIK_AGENT_EXECUTION_GATE_FD",
        "TOVIK_AGENT_EXECUTION_GATE_CHALLENGE", "TOVIK_AGENT_EXECUTION_LOCKDOWN_FD",
        "TOVIK_AGENT_EXECUTION_PROCESS_LIMIT"};

    // Throws `invalidRequest` "allowlisted environment value contains NUL" for a copied value
    // holding a NUL byte; an encoding failure of the digest passes through.
    static TovikBridgeAgentExecutionEnvironment make(const std::string& operationReceiptDirectoryPath,
                                                     std::int32_t releaseGateDescriptor,
                                                     std::int32_t lockdownReadinessDescriptor,
                                                     const std::string& releaseChallenge,
                                                     const std::map<std::string, std::string>& source);

    // What a test failure prints: the names and the digest, never a value.
    friend void PrintTo(const TovikBridgeAgentExecutionEnvironment& environment, std::ostream* out);
};

} // namespace tovik::bridge

#pragma once

#include <optional>
#include <string_view>

namespace tovik::bridge {

class TovikBridgeRequest;
class TovikBridgeRequestPlan;
struct TovikBridgeAttestedOperationRequest;

// The carriage rules of the two wrappers, answered without throwing so that unwrapping can ask
// them on every plan build; the wrappers' validations throw the same answers. Every rule that
// the carried request's case decides is decided before any plan is built, so judging a wrapper
// never unwraps the request it carries a second time.
namespace TovikBridgeRequestCarriage {

// Why `inner` may not travel as a projected action; nothing when it may.
std::optional<std::string_view> projectedActionRefusal(const TovikBridgeRequest& inner);

// The attested carriage rules that `inner`'s case decides alone.
struct CaseVerdict {
    enum class Kind { accepted, refused, needsPlan };
    Kind kind;
    std::string_view message;
};
CaseVerdict attestedCarriageByCase(const TovikBridgeRequest& inner);
// The rule for an ordinary request, from its plan: only what cannot change the desktop travels
// without an action outcome.
std::optional<std::string_view> attestedCarriageByPlan(const TovikBridgeRequestPlan& plan);

bool hasValidEnvelope(const TovikBridgeAttestedOperationRequest& request);

} // namespace TovikBridgeRequestCarriage

} // namespace tovik::bridge

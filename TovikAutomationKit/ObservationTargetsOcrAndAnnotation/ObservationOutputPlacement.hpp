#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/TaskLocal.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationOutputFile.hpp"

namespace tovik::automation {

// The screenshot files of one answer, held under their hidden names until whoever gives the
// answer knows that it is a success, and then put in place together. What is still held when the
// holder lets go is removed, and a file handed over after that (by an observation that went on
// after its caller was answered, a time-out say) is removed at once.
//
// A placement is bound for a call with `deferring` and seen by everything that call runs, the
// tasks it starts included; the output writer hands its files to the innermost one instead of
// placing them itself. Used in the main domain.
class ObservationOutputPlacement {
public:
    // Runs `body` with a new placement bound for it; what the placement still holds when `body`
    // returns or throws is removed.
    template <typename F> static std::invoke_result_t<F&, ObservationOutputPlacement&> deferring(F&& body) {
        auto placement = std::make_shared<ObservationOutputPlacement>();
        const platform::ScopeExit letGo([&placement]() noexcept { placement->release(); });
        return binding().withValue(placement, [&] { return body(*placement); });
    }

    // The innermost placement bound for the current task, if any.
    static std::shared_ptr<ObservationOutputPlacement> current();
    // Where the file a bound placement holds for `path` stands until it is placed; `path` when
    // none is held for it.
    static std::string currentLocation(const std::string& path);

    // Holds `file` until `place`. Once this placement was let go, removes it and throws
    // CancellationError.
    void hold(std::unique_ptr<ObservationOutputFile> file);
    // Puts the held files in place in the order they came. When one cannot be, it and the rest
    // are removed (with the folders made for them) and its error is thrown; the ones before it
    // stay placed.
    void place();
    // Removes what is held and refuses what comes later. Never throws.
    void release() noexcept;
    bool holdsFiles() const;

    // Whether the answer being given is one whose files go in place: set when the answer is made,
    // taken back when another answer takes its place.
    void approve() { approved_ = true; }
    void withdraw() { approved_ = false; }
    bool isApproved() const { return approved_; }

private:
    static const platform::TaskLocal<std::shared_ptr<ObservationOutputPlacement>>& binding();

    std::vector<std::unique_ptr<ObservationOutputFile>> held_;
    bool released_ = false;
    bool approved_ = false;
};

} // namespace tovik::automation

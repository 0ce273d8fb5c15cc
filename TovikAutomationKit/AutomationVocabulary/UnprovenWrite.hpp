#pragma once

#include <exception>
#include <string>

#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik::automation {

// A write the application was handed and answered unsupported: whatever a read-back showed
// right after, the change may still land. A road that falls back to another after it carries
// it, so that a fallback turned away before it sent anything of its own is told unknown and
// unsafe to retry, never refused: the earlier write went out.
class UnprovenWrite {
public:
    // `write` names what was written as the opening of a sentence ("The select-all write
    // (AXSelectedTextRange)"); `fallback` names the road that followed ("the key chord").
    UnprovenWrite(std::string write, std::string fallback, DesktopActionOutcome::Delivery delivery);

    // What the fallback threw, as the reply must tell it: an error that already says something
    // of the fallback's own went out (or may have) stays as it is; any other becomes an
    // indeterminate failure that names this write and why the fallback sent nothing.
    std::exception_ptr carried(const std::exception_ptr& fallbackError) const;

    // Runs the fallback, its errors `carried`.
    template <typename Fallback> auto carriedThrough(const Fallback& fallback) const -> decltype(fallback()) {
        try {
            return fallback();
        } catch (...) {
            std::rethrow_exception(carried(std::current_exception()));
        }
    }

private:
    std::string write_;
    std::string fallback_;
    DesktopActionOutcome::Delivery delivery_;
};

} // namespace tovik::automation

/*
 * Builds an updated copy of a window from freshly given accessibility values, keeping the window's
 * own fields and its mutation identity in step.
 */
#include "TovikAutomationKit/AutomationVocabulary/ServiceWindowInfo.hpp"

namespace tovik::automation {

ServiceWindowInfo ServiceWindowInfo::withExactAXState(const std::string& title_, const platform::Rect& bounds_,
                                                      bool isMinimized_) const {
    ServiceWindowInfo copy = *this;
    if (!title_.empty())
        copy.title = title_;
    copy.bounds = bounds_;
    copy.isMinimized = isMinimized_;
    // Works one way: a window that is not minimized keeps the visibility flags it had.
    if (isMinimized_) {
        copy.isOffScreen = true;
        copy.isOnScreen = false;
    }
    if (copy.mutationIdentity) {
        copy.mutationIdentity->capturedBounds = bounds_;
        copy.mutationIdentity->isMinimized = isMinimized_;
    }
    copy.mutationPostconditionEvidence = std::nullopt;
    return copy;
}

} // namespace tovik::automation

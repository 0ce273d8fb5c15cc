#include "TovikAutomationKit/AutomationVocabulary/RetryPolicy.hpp"

namespace tovik::automation {

const std::set<StandardErrorCode>& RetryPolicy::defaultRetryableErrors() {
    static const std::set<StandardErrorCode> codes{StandardErrorCode::timeout, StandardErrorCode::captureFailed,
                                                   StandardErrorCode::interactionFailed, StandardErrorCode::fileIOError,
                                                   StandardErrorCode::aiProviderUnavailable};
    return codes;
}

const RetryPolicy& RetryPolicy::standard() {
    static const RetryPolicy policy{3, 0.1, 2.0, 5.0, defaultRetryableErrors()};
    return policy;
}

const RetryPolicy& RetryPolicy::aggressive() {
    static const RetryPolicy policy{5, 0.05, 2.0, 5.0, defaultRetryableErrors()};
    return policy;
}

const RetryPolicy& RetryPolicy::conservative() {
    static const RetryPolicy policy{2, 0.5, 2.0, 5.0, defaultRetryableErrors()};
    return policy;
}

const RetryPolicy& RetryPolicy::noRetry() {
    static const RetryPolicy policy{1, 0.1, 2.0, 5.0, defaultRetryableErrors()};
    return policy;
}

} // namespace tovik::automation

#pragma once

#include <cstdint>
#include <set>

#include "TovikFoundation/SharedVocabulary/StandardErrorCode.hpp"

namespace tovik::automation {

// How often and how patiently an operation is retried, and which failures (by standard code)
// are worth retrying.
struct RetryPolicy {
    // Every attempt counts, the first included; below 1 is taken as 1.
    std::int64_t maxAttempts = 1;
    // Seconds before the second attempt.
    double initialDelay = 0;
    // Each later wait is the previous one times this, up to `maxDelay` seconds.
    double delayMultiplier = 1;
    double maxDelay = 0;
    std::set<StandardErrorCode> retryableErrors;

    // Time-outs, capture, interaction and file failures and an unavailable AI provider. The
    // interaction failure is included because retries wrap captures, never mutations.
    static const std::set<StandardErrorCode>& defaultRetryableErrors();

    // 3 attempts from 0.1 s; 5 from 0.05 s; 2 from 0.5 s; a single attempt. All double their
    // wait up to 5 s and retry the default codes.
    static const RetryPolicy& standard();
    static const RetryPolicy& aggressive();
    static const RetryPolicy& conservative();
    static const RetryPolicy& noRetry();

    friend bool operator==(const RetryPolicy&, const RetryPolicy&) = default;
};

} // namespace tovik::automation

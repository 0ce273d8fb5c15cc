#pragma once

namespace ulmark {

// The bounds of one tree walk: its time budget in seconds, whether the criteria search descends
// into every element or only into container roles, and whether it ends at the first match.
struct AXTraversalOptions {
    double timeout = 30.0;
    bool scanAll = false;
    bool stopAtFirstMatch = true;

    // 30 s, containers only, first match.
    static AXTraversalOptions standard() { return {}; }

    friend bool operator==(const AXTraversalOptions&, const AXTraversalOptions&) = default;
};

// The process-wide defaults that every search without options of its own reads, once per search.
// Any thread; the lock is held only to copy or replace a field, so a change takes effect at the
// next search and never in the middle of one. A fresh process reads 30.0, false and true.
double ulmkTraversalTimeout();
void setUlmkTraversalTimeout(double timeout);
bool ulmkScanAll();
void setUlmkScanAll(bool scanAll);
bool ulmkStopAtFirstMatch();
void setUlmkStopAtFirstMatch(bool stopAtFirstMatch);
// All three defaults in one hold of the lock.
AXTraversalOptions ulmkTraversalDefaults();

} // namespace ulmark

// Timing on a busy machine: the contenders of one comparison take turns, one
// run each per round, so that a burst of load elsewhere hits them alike, and
// each one's median over the rounds is kept.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace bench {

struct Contender {
    std::string name;
    std::function<bool()> run;       // the timed work; false when it cannot do it
    std::function<void()> prepare;   // untimed, before every run; may be empty
};

struct Timing {
    double medianSeconds = 0;
    bool available = false;  // false when the contender failed its first run
};

// One untimed warm-up round, then `rounds` timed rounds; the first contender
// of each round rotates.
std::vector<Timing> timeInterleaved(const std::vector<Contender>& contenders, int rounds);

} // namespace bench

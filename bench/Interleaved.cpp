/*
 * Times several contenders in turn within each round, so that slow drifts in machine speed fall on
 * all of them alike. An untimed first run of each decides whether it is available, and only
 * available ones are sampled and given a median.
 */
#include "Interleaved.h"

#include <algorithm>
#include <chrono>

namespace bench {

namespace {

// Needs at least one value. An even count averages the middle two: 1, 2, 3, 10 gives 2.5.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

std::vector<Timing> timeInterleaved(const std::vector<Contender>& contenders, int rounds)
{
    const std::size_t count = contenders.size();
    std::vector<Timing> timings(count);
    std::vector<std::vector<double>> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (contenders[i].prepare) {
            contenders[i].prepare();
        }
        timings[i].available = contenders[i].run();
    }
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t turn = 0; turn < count; ++turn) {
            // The starting contender moves on each round: with three, round 1 runs 1, 2, 0.
            const std::size_t i = (turn + static_cast<std::size_t>(round)) % count;
            if (!timings[i].available) {
                continue;
            }
            // Preparation stays outside the timed span.
            if (contenders[i].prepare) {
                contenders[i].prepare();
            }
            const auto start = std::chrono::steady_clock::now();
            contenders[i].run();
            const auto stop = std::chrono::steady_clock::now();
            samples[i].push_back(std::chrono::duration<double>(stop - start).count());
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (timings[i].available && !samples[i].empty()) {
            timings[i].medianSeconds = median(samples[i]);
        }
    }
    return timings;
}

} // namespace bench

#pragma once

// The median and the largest of a benchmark's samples.
#include <algorithm>
#include <vector>

namespace benchfigures {

struct Figures {
    double median = 0;
    double max = 0;
};

inline Figures figures(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? Figures{} : Figures{samples[samples.size() / 2], samples.back()};
}

}  // namespace benchfigures

#pragma once
// What the plain-main benchmarks share: nearest-rank percentiles, medians, the machine line
// (with the load average, since the machine is shared), and the rows of the report that
// scripts/bench.sh gathers. A row is one figure next to the baseline measured in the same run.

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace talvane::bench {

// Nearest rank; p in (0, 1]. 0 for no samples.
inline double percentile(std::vector<double> samples, double p) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    const auto i = static_cast<std::size_t>(std::max(1.0, std::ceil(p * static_cast<double>(samples.size()))));
    return samples[std::min(i, samples.size()) - 1];
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Median over batches of a[i] / b[i].
inline double medianRatio(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> r;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (b[i] > 0) r.push_back(a[i] / b[i]);
    return median(std::move(r));
}

// A percentile taken per batch, then the medians over batches of the figure, of the baseline
// and of their per-batch ratio: a burst of load that spoils a few batches moves none of them.
struct BatchedPercentile {
    double figure = 0;
    double baseline = 0;
    double ratio = 0;
};

inline BatchedPercentile batchedPercentile(const std::vector<std::vector<double>>& figureBatches,
                                           const std::vector<std::vector<double>>& baselineBatches, double p) {
    std::vector<double> a;
    std::vector<double> b;
    for (std::size_t i = 0; i < figureBatches.size() && i < baselineBatches.size(); ++i) {
        a.push_back(percentile(figureBatches[i], p));
        b.push_back(percentile(baselineBatches[i], p));
    }
    return {median(a), median(b), medianRatio(a, b)};
}

inline std::string loadAverage() {
    double load[3] = {0, 0, 0};
    ::getloadavg(load, 3);
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

inline void printMachine() {
    utsname u{};
    ::uname(&u);
    std::string cpu = "?";
    std::ifstream info("/proc/cpuinfo");
    for (std::string line; std::getline(info, line);) {
        if (line.rfind("model name", 0) == 0) {
            cpu = line.substr(line.find(':') + 2);
            break;
        }
    }
    std::printf("Machine: %ld CPUs online, %s, Linux %s; load average %s\n", ::sysconf(_SC_NPROCESSORS_ONLN),
                cpu.c_str(), u.release, loadAverage().c_str());
}

// One row of the report table, printed when `enabled`:
// | what | figure | baseline | ratio | goal | met? | load at the end of the measurement |
// The ratio is figure / baseline; `goal` is the largest ratio wanted (0: none).
struct ReportRow {
    std::string what;
    std::string figure;
    std::string baseline;
    double ratio = 0;
    double goal = 0;
};

inline void printReportRow(const ReportRow& row) {
    char ratio[32] = "-";
    if (row.ratio > 0) std::snprintf(ratio, sizeof ratio, "%.2fx", row.ratio);
    char goal[32] = "-";
    if (row.goal > 0) std::snprintf(goal, sizeof goal, "<= %.1fx", row.goal);
    const char* met = row.goal <= 0 ? "-" : row.ratio <= row.goal ? "met" : "missed";
    std::printf("REPORT | %s | %s | %s | %s | %s | %s | %s |\n", row.what.c_str(), row.figure.c_str(),
                row.baseline.empty() ? "-" : row.baseline.c_str(), ratio, goal, met, loadAverage().c_str());
}

inline std::string microseconds(double us) {
    char text[32];
    std::snprintf(text, sizeof text, us >= 100 ? "%.0f us" : "%.1f us", us);
    return text;
}

// The rows of a pulse-width comparison, errors in us: p50 and p99 against the baseline's
// (per batch, medians over batches), and the smallest error, which must never be negative.
inline void printPulseRows(const std::string& what, const std::string& versus,
                           const std::vector<std::vector<double>>& figureBatches,
                           const std::vector<std::vector<double>>& baselineBatches, double p99Goal) {
    const BatchedPercentile p50 = batchedPercentile(figureBatches, baselineBatches, 0.50);
    const BatchedPercentile p99 = batchedPercentile(figureBatches, baselineBatches, 0.99);
    printReportRow({what + " error p50 vs " + versus, microseconds(p50.figure), microseconds(p50.baseline), p50.ratio, 0});
    printReportRow(
        {what + " error p99 vs " + versus, microseconds(p99.figure), microseconds(p99.baseline), p99.ratio, p99Goal});
    double smallest = 0;
    bool any = false;
    for (const auto& batch : figureBatches)
        for (const double v : batch) {
            smallest = any ? std::min(smallest, v) : v;
            any = true;
        }
    char text[48];
    std::snprintf(text, sizeof text, "%+.1f us (%s)", smallest, smallest < 0 ? "EARLY" : "never early");
    printReportRow({what + " smallest error", text, "", 0, 0});
}

}  // namespace talvane::bench

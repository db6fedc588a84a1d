// A console reporter that also keeps each benchmark's real time per iteration, so a
// benchmark program can print ratios against the peer it ran in the same process.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace vatcore::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        seconds_[run.run_name.function_name] = seconds;
        seconds_[run.benchmark_name()] = seconds;  // with its arguments: "BM_Name/2000"
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  bool Has(const std::string& name) const { return seconds_.count(name) != 0; }
  double Seconds(const std::string& name) const { return seconds_.at(name); }

  // Prints "<label>: <a / b>" when both ran.
  void PrintRatio(const std::string& label, const std::string& a, const std::string& b) const {
    if (!Has(a) || !Has(b)) return;
    std::printf("  %-58s %8.2fx  (%.2f ms / %.2f ms)\n", label.c_str(), Seconds(a) / Seconds(b), Seconds(a) * 1e3,
                Seconds(b) * 1e3);
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace vatcore::bench

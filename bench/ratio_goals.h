// Ratio goals, measured side by side and judged without flattery.
//
// A goal is a bound on a ratio of two things measured in one pair, one right after the
// other, in turn first and second. A measuring process reports one ratio per pair; a run
// is several such processes, one after another (at least three). Each goal is shown as
// the median of all its per-pair ratios with their min and max, and the spread: the least
// and the greatest of the processes' own medians. The verdict is taken from the spread:
//   met                              every process's median meets the goal;
//   NOT met                          no process's median meets it;
//   undecided: spread too wide       the processes' medians lie on both sides of it;
//   failed: ...                      a measurement went wrong (an install that did not
//                                    succeed, a count that differs); the figures mean
//                                    nothing then.
// Nothing is measured again, dropped or chosen: a run that a busy machine disturbed shows
// as a wide spread and an undecided verdict.
//
// Protocol between a run and its processes: a process writes lines "ratio GOAL VALUE" and
// "failure GOAL TEXT" to its standard output (its standard error is passed on as it is).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/stats.h"

extern char** environ;

namespace bench {

// The build these figures belong to.
inline const char* BuildName() {
  return sizeof(void*) == 4 ? "i686" : "x86_64";
}

struct Goal {
  std::string id;    // one word: how the processes name it
  std::string what;  // the ratio, for the table: "install call / one plain read"
  double bound = 0;
  bool atMost = true;  // else at least

  std::string BoundText() const {
    char text[32];
    std::snprintf(text, sizeof text, "%s %g", atMost ? "<=" : ">=", bound);
    return text;
  }
  bool MetBy(double ratio) const { return atMost ? ratio <= bound : ratio >= bound; }
};

// What the processes of a run reported for one goal.
struct GoalFigures {
  std::vector<std::vector<double>> processes;  // per-pair ratios, per process
  std::vector<std::string> failures;
};

// ---- in a measuring process ------------------------------------------------------------

inline void ReportRatio(const std::string& goal, double ratio) {
  std::printf("ratio %s %.9g\n", goal.c_str(), ratio);
  std::fflush(stdout);
}

inline void ReportFailure(const std::string& goal, const std::string& text) {
  std::string oneLine = text;
  std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
  std::printf("failure %s %s\n", goal.c_str(), oneLine.c_str());
  std::fflush(stdout);
}

// ---- the run ---------------------------------------------------------------------------

// Runs argv with its standard output read into the figures, as process number `index` of
// the run (its ratios go to that slot of every goal it names). Its standard error is ours.
// False when it could not be run or did not end with status 0.
inline bool RunMeasuringProcess(const std::vector<std::string>& argv, size_t index,
                                std::map<std::string, GoalFigures>& figures) {
  int out[2];
  if (pipe(out) != 0)
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return false;
  }
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      break;
    text.append(buffer, static_cast<size_t>(got));
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string kind, goal;
    words >> kind >> goal;
    GoalFigures& goalFigures = figures[goal];
    if (goalFigures.processes.size() <= index)
      goalFigures.processes.resize(index + 1);
    if (kind == "ratio") {
      double ratio = 0;
      if (words >> ratio)
        goalFigures.processes[index].push_back(ratio);
    } else if (kind == "failure") {
      std::string rest;
      std::getline(words >> std::ws, rest);
      goalFigures.failures.push_back(rest);
    }
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs argv as `processes` measuring processes one after another, into figures; a process
// that ends with an error fails every one of goals. Each is announced on standard error as
// "BUILD[ what,] measuring process N of M:".
inline void RunMeasuringProcesses(const std::vector<std::string>& argv, int processes,
                                  const std::string& what, const std::vector<Goal>& goals,
                                  std::map<std::string, GoalFigures>& figures) {
  for (int process = 0; process < processes; ++process) {
    std::fprintf(stderr, "%s%s measuring process %d of %d:\n", BuildName(),
                 what.empty() ? "" : (" " + what + ",").c_str(), process + 1, processes);
    if (!RunMeasuringProcess(argv, static_cast<size_t>(process), figures)) {
      for (const Goal& goal : goals)
        figures[goal.id].failures.push_back("measuring process " + std::to_string(process + 1) +
                                            " ended with an error");
    }
  }
}

// One row of a goal table.
struct GoalRow {
  std::string goal;     // build, ratio and bound
  std::string ratio;    // "1.23 (1.01-2.40)"
  std::string spread;   // "1.20-1.26"
  std::string verdict;  // see the top of this file
  bool met = false;
};

inline GoalRow JudgeGoal(const Goal& goal, const GoalFigures& figures) {
  GoalRow row;
  row.goal = std::string(BuildName()) + " " + goal.what + " " + goal.BoundText();
  std::vector<double> all, medians;
  for (const std::vector<double>& ratios : figures.processes) {
    all.insert(all.end(), ratios.begin(), ratios.end());
    if (!ratios.empty())
      medians.push_back(Median(ratios));
  }
  char text[96];
  if (!all.empty()) {
    const Spread pooled = SpreadOf(all);
    std::snprintf(text, sizeof text, "%.3f (%.3f-%.3f)", pooled.median, pooled.min, pooled.max);
    row.ratio = text;
    const Spread spread = SpreadOf(medians);
    std::snprintf(text, sizeof text, "%.3f-%.3f", spread.min, spread.max);
    row.spread = text;
  }
  const size_t metBy = static_cast<size_t>(
      std::count_if(medians.begin(), medians.end(), [&](double m) { return goal.MetBy(m); }));
  if (!figures.failures.empty()) {
    row.verdict = "failed: " + figures.failures.front();
    if (figures.failures.size() > 1)
      row.verdict += " (and " + std::to_string(figures.failures.size() - 1) + " more)";
  } else if (medians.size() < 3 || medians.size() < figures.processes.size()) {
    row.verdict = "failed: " + std::to_string(medians.size()) + " of " +
                  std::to_string(figures.processes.size()) + " processes measured it";
  } else if (metBy == medians.size()) {
    row.verdict = "met";
    row.met = true;
  } else if (metBy == 0) {
    row.verdict = "NOT met";
  } else {
    row.verdict = "undecided: spread too wide";
  }
  return row;
}

// The table of a run's goals, as Markdown rows (scripts/bench-all.sh gathers the rows of
// every benchmark into one table). Returns whether every goal was met.
inline bool PrintGoalTable(const std::vector<Goal>& goals,
                           const std::map<std::string, GoalFigures>& figures) {
  std::printf(
      "\n| goal | ratio median (min-max) | spread of process medians | verdict |\n"
      "|---|---|---|---|\n");
  bool allMet = true;
  for (const Goal& goal : goals) {
    auto found = figures.find(goal.id);
    const GoalRow row = JudgeGoal(goal, found == figures.end() ? GoalFigures{} : found->second);
    std::printf("| %s | %s | %s | %s |\n", row.goal.c_str(), row.ratio.c_str(), row.spread.c_str(),
                row.verdict.c_str());
    allMet = allMet && row.met;
  }
  std::fflush(stdout);
  return allMet;
}

}  // namespace bench

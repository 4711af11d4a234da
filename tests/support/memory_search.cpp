// Test kit: a road's edges under address-space limits found by search, and
// the runs around them judged (see memory_search.h).
#include "support/memory_search.h"

#include "support/datadir.h"
#include "support/zip_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <sstream>

namespace nntest {
namespace {

// Exit 127 and a line: the dynamic loader could not map a library, or make
// the first thread's storage, or ran out of memory itself. The programs
// never exit 127 themselves.
bool LoaderFailed(const FaultResult& r) { return r.exitCode == 127 && !r.err.empty(); }

// Highest limit tried while an edge is sought (64 GB): a road that loads or
// completes nowhere below it has no edge.
constexpr std::size_t kHighestKb = std::size_t{64} << 20;

// The end of a text: what tells how a run ended.
std::string Tail(const std::string& text, std::size_t bytes = 1500) {
  return text.size() <= bytes ? text : "..." + text.substr(text.size() - bytes);
}

std::string Describe(const MemoryRoad& road, const LimitRun& r) {
  std::ostringstream s;
  s << road.name << " at " << r.kb << " KB: exit " << r.run.exitCode << ", signal " << r.run.signal
    << (r.run.timedOut ? ", timed out" : "") << "\n--- stderr\n"
    << Tail(r.run.err) << "\n--- stdout\n"
    << Tail(r.run.out);
  return s.str();
}

// The runs of one road: each limit run once and judged right after it,
// before the next run resets what it left.
class RoadRuns {
 public:
  RoadRuns(const MemoryRoad& road, const MemoryPlan& plan)
      : road_(road), plan_(plan), free_(RunRoad(road, 0)), seen_(road.ownLines.size(), false) {
    EXPECT_TRUE(free_.loaded && free_.run.signal == 0 && free_.run.exitCode == 0 && !free_.run.timedOut)
        << "the free run falls short: " << Describe(road_, free_);
  }

  bool FreeRunWhole() const { return free_.run.signal == 0 && free_.run.exitCode == 0 && !free_.run.timedOut; }

  bool Loads(std::size_t kb) { return Run(kb).loaded; }
  bool IsWhole(std::size_t kb) { return Run(kb).whole; }

  // The edges, each found by bisection.
  MemoryEdges Edges() {
    MemoryEdges edges;
    edges.loads = LoadsEdge();
    const auto whole = [&](std::size_t kb) { return IsWhole(kb); };
    if (whole(edges.loads)) {
      edges.whole = edges.loads;
      return edges;
    }
    std::size_t span = 8192;
    while (!whole(edges.loads + span) && span < kHighestKb) span *= 2;
    edges.whole = Lowest(edges.loads, edges.loads + span, plan_.wholeResolution, whole);
    return edges;
  }

  std::size_t LoadsEdge() {
    const auto loads = [&](std::size_t kb) { return Loads(kb); };
    std::size_t high = 32768;
    while (!loads(high) && high < kHighestKb) high *= 2;
    // Down from there by halving, to a limit at which the loader itself
    // says that it failed: the bisection starts there. A limit on the way
    // at which the program ran and ended as programs end is judged as any
    // other and narrows the bisection from above. Further below, the
    // kernel cannot even start the loader (the program gets a signal, or
    // exit 127 and nothing said): such limits are not judged.
    std::size_t low = high;
    while (low > 1024) {
      low /= 2;
      // Tried already (on the way up): the program did not load there.
      const auto tried = runs_.find(low);
      if (tried != runs_.end()) {
        if (tried->second.loaderSaid) break;
        continue;
      }
      const LimitRun r = RunRoad(road_, low);
      if (LoaderFailed(r.run)) break;
      if (r.loaded && r.run.signal == 0 && !r.run.timedOut) {
        Keep(r);
        high = low;
      }
    }
    Outcome& below = runs_[low];
    below.loaded = false;
    below.loaderSaid = true;
    below.shows.assign(road_.ownLines.size(), false);
    return Lowest(low, high, plan_.loadsResolution, loads);
  }

  // The limits tried from low to high.
  std::vector<std::size_t> Tried(std::size_t low, std::size_t high) const {
    std::vector<std::size_t> tried;
    for (auto at = runs_.lower_bound(low); at != runs_.end() && at->first <= high; ++at) tried.push_back(at->first);
    return tried;
  }

  // Near its edge the loader fails at some limits and not at others (where
  // the libraries land moves from run to run); a loader that fails a band's
  // width above the edge is something else.
  void CheckLoaderEdge(std::size_t loads) {
    for (const auto& [kb, outcome] : runs_) {
      EXPECT_TRUE(outcome.loaded || kb < loads + plan_.loadsBand)
          << road_.name << " at " << kb << " KB: exit 127 well above the lowest limit that loads (" << loads << " KB)";
    }
  }

  // Sought beyond the planned limits, within [low, high]: for a line with
  // a line before it, up from the lowest limit that shows that one, a page
  // at a time; for another, at the midpoint of the widest gap between
  // limits tried, until it is seen.
  void SeekOwnLines(std::size_t low, std::size_t high) {
    for (std::size_t i = 0; i < seen_.size(); ++i) {
      const OwnLine& own = road_.ownLines[i];
      if (seen_[i] || own.after.empty()) continue;
      const auto reached = [&](std::size_t kb) { return Run(kb).shows[i]; };
      if (reached(low) || !reached(high)) continue;
      const std::size_t from = Lowest(low, high, 4, reached);
      for (std::size_t kb = from, tries = 0; !seen_[i] && kb <= high && tries < plan_.ownLineTries; kb += 4, ++tries) {
        Run(kb);
      }
    }
    for (std::size_t tries = 0; !AllSeen() && tries < plan_.ownLineTries; ++tries) {
      std::size_t from = 0, width = 0, previous = low;
      for (const auto& entry : runs_) {
        if (entry.first < low || entry.first > high) continue;
        if (entry.first - previous > width) {
          width = entry.first - previous;
          from = previous;
        }
        previous = entry.first;
      }
      if (high - previous > width) {
        width = high - previous;
        from = previous;
      }
      if (width < 2) break;
      Run(from + width / 2);
    }
    for (std::size_t i = 0; i < seen_.size(); ++i) {
      EXPECT_TRUE(seen_[i]) << road_.name << ": no limit from " << low << " to " << high
                            << " KB showed its own line \"" << road_.ownLines[i].line << "\"";
    }
  }

  bool Failed() const { return failed_; }
  bool AllSeen() const { return std::find(seen_.begin(), seen_.end(), false) == seen_.end(); }

  // Runs (once) and judges the road at kb.
  struct Outcome {
    bool loaded = true;
    bool whole = false;
    bool loaderSaid = false;  // exit 127 with the loader's line
    std::vector<bool> shows;  // per own line: whether its line before it was shown
  };
  const Outcome& Run(std::size_t kb) {
    auto found = runs_.find(kb);
    if (found != runs_.end()) return found->second;
    return Keep(RunRoad(road_, kb));
  }

 private:
  // Judges a run and keeps its outcome.
  const Outcome& Keep(const LimitRun& r) {
    Outcome outcome;
    outcome.loaded = r.loaded;
    outcome.loaderSaid = LoaderFailed(r.run);
    outcome.whole = r.loaded && r.run.signal == 0 && !r.run.timedOut && r.run.exitCode == 0 &&
                    !(road_.stoppedShort && road_.stoppedShort(r.run)) && r.bytes == free_.bytes;
    for (const OwnLine& own : road_.ownLines) outcome.shows.push_back(!own.after.empty() && ShowsLine(r.run, {own.after}));
    Judge(r);
    return runs_.emplace(r.kb, outcome).first->second;
  }

  // Lowest limit of (low, high] at which test holds, given that it does
  // not at low and does at high, to a step of resolution.
  template <typename Test>
  static std::size_t Lowest(std::size_t low, std::size_t high, std::size_t resolution, Test test) {
    while (high - low > resolution) {
      const std::size_t mid = low + (high - low) / 2;
      if (test(mid)) {
        high = mid;
      } else {
        low = mid;
      }
    }
    return high;
  }

  void Judge(const LimitRun& r) {
    if (!r.loaded) return;
    SCOPED_TRACE(Describe(road_, r));
    for (std::size_t i = 0; i < road_.ownLines.size(); ++i) {
      if (ShowsLine(r.run, {road_.ownLines[i].line})) seen_[i] = true;
    }
    EXPECT_EQ(r.run.signal, 0) << "ended on a signal";
    EXPECT_FALSE(r.run.timedOut) << "hung";
    if (r.run.signal != 0 || r.run.timedOut) return;
    const bool shortRun = road_.stoppedShort && road_.stoppedShort(r.run);
    if (r.run.exitCode == 0 && !shortRun) {
      if (road_.stopWhen) {
        EXPECT_TRUE(r.run.killed) << "the task ended by itself, with exit 0";
      }
      EXPECT_TRUE(r.bytes == free_.bytes) << "exit 0 with a result other than the free run's: "
                                          << Difference(r.bytes, free_.bytes);
      return;
    }
    failed_ = true;
    if (!shortRun) {
      EXPECT_EQ(r.run.exitCode, 1);
    }
    EXPECT_TRUE(ShowsNewLine(r.run, free_.run, road_.failureLines))
        << "no line names the failure (one that a run without a limit shows names none)";
    if (road_.checkFailed) road_.checkFailed(free_.bytes);
  }

  const MemoryRoad& road_;
  const MemoryPlan& plan_;
  LimitRun free_;
  std::map<std::size_t, Outcome> runs_;
  std::vector<bool> seen_;
  bool failed_ = false;
};

// Limits from low to high (both kept) at step.
void AddSweep(std::set<std::size_t>& limits, std::size_t low, std::size_t high, std::size_t step) {
  for (std::size_t kb = low; kb <= high; kb += step) limits.insert(kb);
}

}  // namespace

std::vector<std::string> OutOfMemoryLines() {
  return {"out of memory", "Out of memory", "Insufficient memory", "Memory ran out"};
}

std::string Masked(std::string bytes, const std::vector<Mask>& masks) {
  for (const Mask& m : masks) {
    for (std::size_t at = bytes.find(m.after); at != std::string::npos; at = bytes.find(m.after, at)) {
      at += m.after.size();
      const std::size_t end = bytes.find(m.until, at);
      const std::size_t stop = end == std::string::npos ? bytes.size() : end;
      bytes.replace(at, stop - at, "#");
      at += 1;
    }
  }
  return bytes;
}

bool ShowsLine(const FaultResult& run, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (run.out.find(line) != std::string::npos || run.err.find(line) != std::string::npos) return true;
  }
  return false;
}

bool ShowsNewLine(const FaultResult& run, const FaultResult& free, const std::vector<std::string>& lines) {
  const auto linesOf = [](const FaultResult& r) {
    std::set<std::string> all;
    for (const std::string* text : {&r.out, &r.err}) {
      std::istringstream in(*text);
      for (std::string line; std::getline(in, line);) all.insert(line);
    }
    return all;
  };
  const std::set<std::string> shown = linesOf(free);
  for (const std::string& line : linesOf(run)) {
    if (shown.count(line) != 0) continue;
    for (const std::string& wanted : lines) {
      if (line.find(wanted) != std::string::npos) return true;
    }
  }
  return false;
}

LimitRun RunRoad(const MemoryRoad& road, std::size_t kb) {
  if (road.reset) road.reset();
  LimitRun r;
  r.kb = kb;
  r.run = RunWithFault({.argv = road.argv, .env = road.env, .workDir = road.workDir, .memoryLimitKb = kb,
                        .killWhen = road.stopWhen, .killSignal = SIGTERM});
  // The loader names the library it could not map; an exec the kernel
  // could not make says nothing.
  r.loaded = r.run.exitCode != 127;
  if (r.loaded) r.bytes = Masked((road.stdoutIsResult ? r.run.out : std::string()) + (road.result ? road.result() : ""), road.masks);
  return r;
}

MemoryEdges CheckMemoryRoad(const MemoryRoad& road, const MemoryPlan& plan) {
  RoadRuns runs(road, plan);
  if (!runs.FreeRunWhole()) return {};
  const MemoryEdges edges = runs.Edges();
  std::set<std::size_t> limits;
  AddSweep(limits, edges.loads, std::min(edges.loads + plan.loadsBand, edges.whole), plan.loadsStep);
  const std::size_t bandLow = std::max(edges.loads, edges.whole - std::min(edges.whole, plan.wholeBelow));
  AddSweep(limits, bandLow, edges.whole + plan.wholeAbove, plan.wholeStep);
  const std::size_t gapLow = edges.loads + plan.loadsBand;
  if (bandLow > gapLow) {
    // Between the bands no two limits tried lie farther apart than
    // plan.between limits spread evenly would lie; the searches for the
    // edges have mostly tried some there already.
    const std::size_t widest = (bandLow - gapLow + plan.between) / (plan.between + 1);
    std::vector<std::size_t> tried = runs.Tried(gapLow, bandLow);
    tried.insert(tried.begin(), gapLow);
    tried.push_back(bandLow);
    for (std::size_t i = 1; i < tried.size(); ++i) {
      const std::size_t gap = tried[i] - tried[i - 1];
      const std::size_t parts = (gap + widest - 1) / widest;
      for (std::size_t k = 1; k < parts; ++k) limits.insert(tried[i - 1] + gap * k / parts);
    }
  }
  for (const std::size_t kb : limits) runs.Run(kb);
  runs.SeekOwnLines(edges.loads, edges.whole);
  runs.CheckLoaderEdge(edges.loads);
  // At least one limit reaches the road's failure, or the table shows
  // nothing of it.
  EXPECT_TRUE(runs.Failed()) << "no limit made " << road.name << " fail";
  return edges;
}

MemoryEdges CheckStartUp(const MemoryRoad& road, std::size_t span, std::size_t step) {
  const MemoryPlan plan;
  RoadRuns runs(road, plan);
  if (!runs.FreeRunWhole()) return {};
  MemoryEdges edges;
  edges.loads = runs.LoadsEdge();
  for (std::size_t kb = edges.loads; kb <= edges.loads + span; kb += step) runs.Run(kb);
  runs.CheckLoaderEdge(edges.loads);
  return edges;
}

std::string Difference(const std::string& got, const std::string& whole) {
  const auto at = std::mismatch(got.begin(), got.end(), whole.begin(), whole.end());
  const std::size_t offset = static_cast<std::size_t>(at.first - got.begin());
  std::ostringstream s;
  // From the start of the line in which they part.
  const std::size_t line = offset == 0 ? 0 : got.rfind('\n', offset - 1) + 1;
  s << got.size() << " bytes where the free run made " << whole.size() << "; they part at byte " << offset
    << ":\n  this run: " << got.substr(line, offset - line + 120) << "\n  free run: " << whole.substr(line, offset - line + 120);
  return s.str();
}

std::vector<std::string> ResolvedIn(const std::string& dir, std::vector<std::string> args) {
  for (std::string& a : args) {
    const std::size_t at = a.find('@');
    if (at != std::string::npos && (at == 0 || a[at - 1] == ':')) a = a.substr(0, at) + dir + "/" + a.substr(at + 1);
  }
  return args;
}

std::string RowName(const char* name) {
  std::string row;
  for (const char* c = name; *c != '\0'; ++c) row += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return row;
}

std::string FileBytes(const std::string& folder, const std::string& name) {
  if (name.size() > 5 && name.compare(name.size() - 5, 5, ".epub") == 0) {
    const ZipProbeResult zip = ProbeZip(folder + "/" + name, folder);
    std::string entries = "== " + name + (zip.ok ? " (zip)\n" : " (no zip: " + zip.error + ")\n");
    for (const ZipProbeEntry& e : zip.entries) {
      entries += "- " + e.name + " (" + std::to_string(e.method) + ", " + std::to_string(e.bytes.size()) + " bytes)\n" + e.bytes + "\n";
    }
    return entries;
  }
  const std::string bytes = ReadTextFile(folder + "/" + name);
  return "== " + name + " (" + std::to_string(bytes.size()) + " bytes)\n" + bytes + "\n";
}

std::vector<std::string> FileNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const std::string& left : FilesLeft(folder)) names.push_back(left.substr(0, left.rfind(':')));
  return names;
}

std::string FolderBytes(const std::string& folder) {
  std::string bytes;
  for (const std::string& name : FileNames(folder)) bytes += FileBytes(folder, name);
  return bytes;
}

} // namespace nntest

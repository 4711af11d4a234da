// Test kit: a program's road under lowered address-space limits (`ulimit
// -v`, set in the child only), with the limits found by search on the
// machine at hand, never fixed numbers. At every limit at which the
// program loads at all, a run either does the whole job (exit 0 and the
// very bytes of a run without a limit) or exits 1 with a line that names
// the failure and leaves only what the road allows; it never ends on a
// signal.
//
// The search finds two edges of a road:
//   loads  the lowest limit at which the program gets past the dynamic
//          loader. Below it the loader fails, exit 127 with its own line
//          ("error while loading shared libraries", "cannot allocate TLS
//          data structures", "out of memory"), or the kernel could not
//          start the program (exit 127 and nothing said); no program of
//          ours exits 127. Found by bisection, to a step of
//          MemoryPlan::loadsResolution, from a limit at which the loader
//          says that it failed (further below, the kernel ends the program
//          on a signal before the loader runs: such limits are not judged).
//   whole  the lowest limit from which the road gives the free run's
//          result. Found by bisection between loads and a limit found by
//          doubling, to a step of MemoryPlan::wholeResolution.
// It then runs the road in a dense band above loads (the start-up: the
// first allocations of every kind fail one after another), in a dense band
// around whole (the last allocations of the job), and at a few limits in
// between.
//
// A row of a table is a MemoryRoad:
//
//   MemoryRoad road;
//   road.name = "rtdump --html";                      // for the trace
//   road.argv = {NN_RTDUMP, "--html", "m.nsf", "0x54", "Body"};
//   road.env = {"NOTESINI=" + dir + "/notes.ini"};
//   road.workDir = dir;
//   road.reset = [&] { ... };     // before every run: the state before any run
//   road.result = [&] { ... };    // after a run: the bytes of what it made
//                                 // besides standard output ("" for none)
//   road.stdoutIsResult = true;   // standard output is part of the result
//   road.masks = {{"boundary=\"", "\""}};  // bytes that differ run to run
//   road.checkFailed = [&](const std::string& whole) { ... };
//                                 // after a run that exited 1: what it left
//                                 // (whole: the free run's masked result)
//   road.ownLines = {{"it is left out of the export"}};
//                                 // lines of the road's own failure
//                                 // handling: each is seen at one limit
//   CheckMemoryRoad(road);        // gtest failures for every limit that
//                                 // falls short; returns the edges found
//
// Only argv is required. masks apply to standard output and to result()
// alike: the bytes after each `after` up to the next `until` become "#"
// (say in the row what they are: a boundary, a date). failureLines (by
// default the out-of-memory lines of the platform and of the programs' one
// wrapper) are the lines of which a run that exits 1 must show one, on
// standard output or standard error, on a line the free run did not show.
// A server task sets stopWhen: it is stopped with SIGTERM once that answers
// true, as its operator stops it, and stoppedShort tells a run that exited
// 0 but stopped short of its job and says so (it is then judged as a
// failed run).
//
// CheckStartUp(road) is the start-up sweep: every 100 KB from loads to
// 4 MB above it, no signal, exit 0 with the free run's bytes or exit 1
// with an out-of-memory line.
#pragma once

#include "support/fault_kit.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace nntest {

// The lines that name an allocation that failed: the programs' wrapper
// ("PROGRAM: out of memory; the run stopped before its end"), the
// platform's status text ("Insufficient memory") and the engine's own
// "out of memory" lines.
std::vector<std::string> OutOfMemoryLines();

// Bytes that differ from run to run (a MIME boundary, a date).
struct Mask {
  std::string after;
  std::string until;
};

// The bytes with every mask applied.
std::string Masked(std::string bytes, const std::vector<Mask>& masks);

// A line of the road's own failure handling, sought until one limit shows
// it. Where the step that fails with it is narrow, after names a line the
// road shows just before that step: the search then finds by bisection the
// lowest limit at which after is shown and goes up from there a page at a
// time.
struct OwnLine {
  std::string line;
  std::string after = "";
};

struct MemoryRoad {
  std::string name;
  std::vector<std::string> argv;  // argv[0] is a path
  std::vector<std::string> env{};
  std::string workDir{};
  std::function<void()> reset{};
  std::function<std::string()> result{};
  bool stdoutIsResult = true;
  std::vector<Mask> masks{};
  std::function<void(const std::string& whole)> checkFailed{};
  std::vector<std::string> failureLines = OutOfMemoryLines();
  std::vector<OwnLine> ownLines{};
  std::function<bool()> stopWhen{};
  std::function<bool(const FaultResult&)> stoppedShort{};
};

// Where the search looks (KB).
struct MemoryPlan {
  std::size_t loadsResolution = 16;
  std::size_t wholeResolution = 256;
  std::size_t loadsBand = 1024;  // swept above loads ...
  std::size_t loadsStep = 128;   // ... at this step
  std::size_t wholeBelow = 512;  // swept below whole ...
  // ... and above it (one step: the search already found every limit it
  // tried above whole to give the whole result) ...
  std::size_t wholeAbove = 128;
  std::size_t wholeStep = 128;   // ... at this step
  // Between the two bands, no two limits tried farther apart than this
  // many limits spread evenly would lie (the searches for the edges have
  // mostly tried some there already).
  std::size_t between = 6;
  // Most limits tried while an own line is sought beyond the bands.
  std::size_t ownLineTries = 16;
};

struct MemoryEdges {
  std::size_t loads = 0;  // lowest limit at which the program loads
  std::size_t whole = 0;  // lowest limit from which it gives the free run's result
};

// One run of a road at a limit (0: none).
struct LimitRun {
  std::size_t kb = 0;
  FaultResult run;
  bool loaded = true;  // false: exit 127, the loader (or the kernel) could not start it
  std::string bytes;   // masked result: standard output (when counted), then result()
};

// Runs the road once at kb (0: no limit): reset, run, result.
LimitRun RunRoad(const MemoryRoad& road, std::size_t kb);

// Whether the run's standard output or error holds one of lines.
bool ShowsLine(const FaultResult& run, const std::vector<std::string>& lines);

// Whether the run shows one of lines on a line of its own: one that free
// (the run without a limit) did not show: a line every run shows names no
// failure of this one.
bool ShowsNewLine(const FaultResult& run, const FaultResult& free, const std::vector<std::string>& lines);

// The whole check of a road (see the top of this file). Adds a gtest
// failure for every limit that falls short; returns the edges found.
MemoryEdges CheckMemoryRoad(const MemoryRoad& road, const MemoryPlan& plan = {});

// The start-up sweep: every step KB from the lowest limit that loads to
// span KB above it. Returns the edges (whole is not sought: 0).
MemoryEdges CheckStartUp(const MemoryRoad& road, std::size_t span = 4096, std::size_t step = 100);

// Where a run's result parts from the free run's: both sizes and the bytes
// from the first that differs.
std::string Difference(const std::string& got, const std::string& whole);

// The tables' rows. "@name", alone or after a colon, names a file of the
// folder dir.
std::vector<std::string> ResolvedIn(const std::string& dir, std::vector<std::string> args);

// A test's name from a row's: letters and digits, "_" for the rest.
std::string RowName(const char* name);

// What a road left in a folder, for comparing with the free run: each file
// named with its size, then its bytes, so that a file cut short is no chunk
// of a whole run's result. A zip archive (an ePub book) by its entries,
// since its headers carry the time each was written.
std::string FileBytes(const std::string& folder, const std::string& name);
std::vector<std::string> FileNames(const std::string& folder);
std::string FolderBytes(const std::string& folder);

} // namespace nntest

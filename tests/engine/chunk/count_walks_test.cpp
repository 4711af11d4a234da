// GetCount of clauses with a scope word (Inside, Outside, Before, After,
// Ends With) over items built with the CD kit: every count, the first
// target counter and the status word it leaves equal what walks for one
// index after another give, in nested scopes, where nothing matches, and
// when the interrupt hook ends the walks.
#include "pass_fixture.h"

#include "NurvoRTChunk.h"
#include "chunk/pass_context.h"
#include "nnotes/status.h"
#include "session/session_globals.h"
#include "support/cd_builder.h"

#include <string>

namespace nntest {
namespace {

constexpr DWORD kPlain = 0x0A000001;  // 10 pt, face 1

struct CountCase {
  const char* within;
  const char* counted;
  LONG count;
};

class CountWalksTest : public PassTest {
 protected:
  // The count, its first target counter and status word against the walks
  // for one index after another.
  void ExpectCounts(const CountCase& c) {
    const std::string label = std::string(c.within) + " / " + c.counted;
    const Walked walked = WalkIndexByIndex(Item(), c.within, c.counted);
    auto chunk = Define(c.within);
    ASSERT_NE(chunk, nullptr) << label;
    EXPECT_EQ(chunk->GetCount(c.counted), c.count) << label;
    EXPECT_EQ(walked.count, c.count) << label;
    EXPECT_EQ(Session()->Globals->Pass.FirstTarget, walked.lastFirst) << label;
    EXPECT_EQ(chunk->StatusWord, walked.status) << label;
  }

  // How often the host was shown text so far.
  int Reports(const std::string& text) const {
    const std::string shown = HostMessages();
    int n = 0;
    for (std::size_t at = shown.find(text); at != std::string::npos; at = shown.find(text, at + 1)) ++n;
    return n;
  }
};

// Tables in tables, rows stored out of order (so that one row index is met
// before the lower ones that a range of walks also selects), a hotspot
// holding text, and paragraphs with and without text.
TEST_F(CountWalksTest, NestedScopesCountAsTheirWalks) {
  CdBuilder b;
  b.PabDef(1).PabRef(1).Text(kPlain, "intro").Paragraph().PabRef(1);
  b.TableBegin();
  b.TableCell(2, 0).Text(kPlain, "row 3");
  b.TableCell(0, 0).Text(kPlain, "row 1");
  b.TableBegin(0x00CF);
  b.TableCell(0, 0, 0x00D0).Text(kPlain, "nested 1").TableCell(1, 0, 0x00D0).Text(kPlain, "nested 2");
  b.TableEnd(0x00D1);
  b.TableCell(1, 0).Text(kPlain, "row 2").TableCell(1, 1).Text(kPlain, "row 2, 2");
  b.TableEnd().Paragraph().PabRef(1);
  b.HotspotBegin(1, 0, "").Text(kPlain, "in hotspot").HotspotEnd().Text(kPlain, "tail");
  b.Paragraph().PabRef(1).Paragraph().PabRef(1);
  Store(b);
  const CountCase cases[] = {
      {"Everything", "Inside Table", 2},      {"Everything", "After Table", 0},
      {"Everything", "Inside Table 2", 2},    {"Everything", "Table *; Inside Row", 3},
      {"Table 1", "Inside Row", 3},           {"Table 1", "Inside Row 1-3", 1},
      {"Table 1", "After Row 2-3", 2},        {"Table 1; Row 2", "Inside Column", 2},
      {"Table 2", "Inside Row", 2},           {"Everything", "Inside Hotspot", 1},
      {"Everything", "Inside Text 2-4", 9},   {"Everything", "After Text", 9},
      {"Everything", "Inside Paragraph", 3},  {"Everything", "After Paragraph 2,4", 3},
      {"Everything", "Outside Table", 1},     {"Everything", "Outside Text 2", 2},
      {"Everything", "Before Table 2", 2},    {"Everything", "Before Paragraph", 0},
      {"Everything", "Ends With Text", 1},    {"Table 1", "Ends With Row 2", 2},
  };
  for (const CountCase& c : cases) ExpectCounts(c);
}

// Where nothing matches: no tables, no text, bare paragraphs with nothing
// inside them.
TEST_F(CountWalksTest, NothingToMatchCountsAsTheirWalks) {
  CdBuilder b;
  for (int i = 0; i < 5; ++i) b.Paragraph();
  Store(b);
  const CountCase cases[] = {
      {"Everything", "Inside Table", 0},     {"Everything", "After Text", 0},
      {"Everything", "Inside Paragraph", 0}, {"Everything", "After Paragraph", 2},
      {"Everything", "Before Paragraph", 0}, {"Everything", "Outside Table", 1},
      {"Everything", "Before Text 3", 3},    {"Everything", "Ends With Table", 1},
      {"Paragraph 2", "Inside Text", 0},     {"Paragraph 9", "After Paragraph", 0},
  };
  for (const CountCase& c : cases) ExpectCounts(c);
}

// The interrupt hook ends every walk at the record it answers for: the count
// ends at the first index whose walk it ends, with that walk's status and
// one report, whether the walks part from a shared walk or are noted by it
// (the walks of a Before or Outside clause end before it).
TEST_F(CountWalksTest, AnInterruptionEndsTheCountAtItsWalk) {
  CdBuilder b;
  b.PabDef(1).PabRef(1);
  for (int i = 0; i < 80; ++i) b.Text(kPlain, "run " + std::to_string(i)).Paragraph().PabRef(1);
  Store(b);
  UserInterruptHook = [](DWORD record, DWORD, DWORD, ChunkPassContext*) -> WORD { return record >= 101 ? 1 : 0; };
  struct HookReset {
    ~HookReset() { UserInterruptHook = nullptr; }
  } reset;
  const struct {
    CountCase count;
    STATUS status;
    int reports;
  } cases[] = {
      {{"Everything", "Inside Text", 33}, nnstatus::kGeneralFailure, 1},
      {{"Everything", "After Text", 33}, nnstatus::kGeneralFailure, 1},
      {{"Everything", "Text", 33}, nnstatus::kGeneralFailure, 1},
      {{"Everything", "Inside Text 40", 0}, nnstatus::kGeneralFailure, 1},
      {{"Everything", "Before Text 2", 2}, NOERROR, 0},
      {{"Everything", "Outside Paragraph", 2}, NOERROR, 0},
  };
  const std::string report = "LARIM: Interrupted by user!";
  for (const auto& c : cases) {
    const std::string label = std::string(c.count.within) + " / " + c.count.counted;
    // The walks one after another report once, at the walk that ends the count.
    int before = Reports(report);
    const Walked walked = WalkIndexByIndex(Item(), c.count.within, c.count.counted);
    EXPECT_EQ(Reports(report) - before, c.reports) << label;
    before = Reports(report);
    auto chunk = Define(c.count.within);
    ASSERT_NE(chunk, nullptr) << label;
    EXPECT_EQ(chunk->GetCount(c.count.counted), c.count.count) << label;
    EXPECT_EQ(walked.count, c.count.count) << label;
    EXPECT_EQ(chunk->StatusWord, c.status) << label;
    EXPECT_EQ(Session()->Globals->Pass.FirstTarget, walked.lastFirst) << label;
    EXPECT_EQ(Reports(report) - before, c.reports) << label;
  }
}

} // namespace
} // namespace nntest

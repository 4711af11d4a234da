// The parts of one text run as the record list holds it, and the writers
// that put text back in the run's own parts or in a changed font. Shared by
// the text-run operations and the matching operations, which split runs
// around what they change.
//
// A run is a CDTEXT alone, or a CDBEGIN for text with everything up to its
// CDEND: an effect record carrying the run's real font, the text, a colour
// record, language span records.
#pragma once

#include "nnotes/global.h"
#include "records/color_value.h"

#include <string>

struct ChunkPassContext;
struct RecordNode;
struct RecordWriterState;

struct RunParts {
  RecordNode* Text = nullptr;
  RecordNode* Effect = nullptr;
  RecordNode* Colour = nullptr;
  RecordNode* Begin = nullptr;
  RecordNode* End = nullptr;
  RecordNode* SpanBegin = nullptr;
  RecordNode* SpanEnd = nullptr;
  RecordNode* Last = nullptr;
};

// A run's font changed by the pass's font change: the font, its colour
// value and which parts it needs.
struct ChangedRun {
  DWORD Font = 0;
  ColorValue Colour{};
  DWORD ColourInUse = 0;
  DWORD Effect = 0;
};

// The parts of the run from node on; false when no text record comes first.
bool ScanTextRun(RecordNode* node, RunParts* run);
// The run's font: its effect record's, else its text record's.
DWORD RunFontOf(const RunParts& run);
// The run's font and colour changed by the pass's font change (element 0).
ChangedRun RunChangeOf(ChunkPassContext* context, const RunParts& run);
// Writes the run's records from the cursor's to its last, but the two
// skipped ones (null for none); the last failure.
STATUS CopyTextRun(ChunkPassContext* context, const RunParts& run, RecordNode* skipA, RecordNode* skipB);
// count bytes of text in the changed font, with the effect and colour
// records the change needs.
STATUS WriteRunChanged(const BYTE* text, DWORD count, const RunParts& run, const ChangedRun& changed,
                       RecordWriterState* writer);
// count bytes of text in the run's own parts: its effect, CDBEGIN, font,
// colour, CDEND.
STATUS WriteRunOwn(const BYTE* text, DWORD count, const RunParts& run, RecordWriterState* writer);
// Text in the run's own parts, as several runs of at most 32000 bytes when
// it is longer (each cut on a character boundary); an empty text still
// writes one run.
STATUS WriteRunOwnPieces(const std::string& text, const RunParts& run, ChunkPassContext* context);

/*
 * Reads, rewrites or copies text runs as the record walk reaches them, and changes the font of
 * section bars and buttons. PrepareTextRunPass comes first: for the font operations it parses the
 * change into element 0 of NewTextFont and the filter into element 1. ApplyTextRunOperation then
 * takes the record at the cursor and hands the start of a run to ProcessTextRun, which scans it
 * into RunParts, picks the step for the operation and copies the run if a rewriting pass has
 * written nothing for it. Output goes through the pass's Writer, and ConsumeMark names the last
 * record of the run dealt with.
 */
#include "chunk/text_runs.h"
#include "chunk/text_run_parts.h"
#include "chunk/matching_operations.h"

#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "chunk/chunk_pass.h"
#include "chunk/pass_context.h"
#include "chunk/record_descriptions.h"
#include "chunk/text_replacement.h"
#include "compose/record_writer.h"
#include "htmlimport/font_color_change.h"
#include "htmlimport/font_filters.h"
#include "htmlimport/text_search.h"
#include "session/session_globals.h"
#include "records/record_list.h"
#include "records/signatures.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace cdsig;

constexpr WORD kSpanBegin = 0x006F;
constexpr WORD kSpanEnd = 0x006E;
// Offset of the font in an effect record: 2 bytes of signature, 2 of length, then 4 of font, 8 in
// all as WriteRunChanged builds it.
constexpr DWORD kEffectFont = 4;  // CDTEXTEFFECT: FONTID


// The signature a CDBEGIN encloses, or 0 when the record is too short to hold one, so a short
// CDBEGIN is not taken for the start of a text run.
WORD EnclosedOf(const RecordNode* n) {
  if (n->Length < cdoff::kBeginWrapped + 2) return 0;
  WORD v;
  std::memcpy(&v, n->Data + cdoff::kBeginWrapped, 2);
  return v;
}

} // namespace

// Notes the parts in one walk down the list. The run must come in with its fields null, since
// Begin and Text are taken only while unset. The parts point into the record list and are not
// owned.
bool ScanTextRun(RecordNode* node, RunParts* run) {
  for (RecordNode* n = node; n != nullptr; n = n->Next) {
    run->Last = n;
    const WORD s = n->Signature;
    // A CDEND closes the run whether or not text was seen; without text the answer is false and
    // ProcessTextRun fails.
    if (s == kEnd) {
      run->End = n;
      return run->Text != nullptr;
    }
    if (s == kSpanBegin) run->SpanBegin = n;
    if (s == kSpanEnd) run->SpanEnd = n;
    if (s == kColor) run->Colour = n;
    if (s == kBegin && run->Begin == nullptr) run->Begin = n;
    // Only a record long enough for the font counts, so RunFontOf can read it without a check of
    // its own.
    if (s == kTextEffect && n->Length >= kEffectFont + 4) run->Effect = n;
    // The length test keeps Length - kTextStart from wrapping below 0 in the code that later takes
    // the text's size.
    if (IsTextRecord(s) && n->Length >= cdoff::kTextStart && run->Text == nullptr) {
      run->Text = n;
      // Bare text is the whole run, together with an effect record before it; after a CDBEGIN the
      // walk goes on to the CDEND to find the colour and the spans.
      if (run->Begin == nullptr) return true;
    }
  }
  return false;
}

// Valid only after ScanTextRun returned true: without an effect record it reads run.Text, which
// would otherwise be null.
DWORD RunFontOf(const RunParts& run) {
  const RecordNode* n = run.Effect != nullptr ? run.Effect : run.Text;
  DWORD font;
  std::memcpy(&font, n->Data + (run.Effect != nullptr ? kEffectFont : cdoff::kTextFont), 4);
  return font;
}

// The run's colour value: the colour record's first, null without one.
static const ColorValue* ColourOf(const RunParts& run, ColorValue* value) {
  // The value starts after 2 header bytes; a record too short for it counts as no colour, the same
  // test WriteRunChanged makes.
  if (run.Colour == nullptr || run.Colour->Length < 2 + sizeof(ColorValue)) return nullptr;
  std::memcpy(value, run.Colour->Data + 2, sizeof(ColorValue));
  return value;
}

// Writes the run's records from the cursor's to its last, but skip.
STATUS CopyTextRun(ChunkPassContext* x, const RunParts& run, RecordNode* skipA, RecordNode* skipB) {
  STATUS status = NOERROR;
  for (RecordNode* n = x->Cursor; n != nullptr; n = n->Next) {
    if (n != skipA && n != skipB) {
      // A failed write does not stop the copy; the last failure is what the caller gets.
      const STATUS s = WriteCDRecord(n->Data, n->Signature, n->Length, &x->Writer);
      if (s != NOERROR) status = s;
    }
    if (n == run.Last) break;
  }
  return status;
}

ChangedRun RunChangeOf(ChunkPassContext* x, const RunParts& run) {
  ChangedRun c;
  c.Font = RunFontOf(run);
  const bool hasColour = ColourOf(run, &c.Colour) != nullptr;
  // A local copy, so nothing done to it here reaches the pass's own change, which later runs still
  // need.
  FontChangeSpec change = x->NewTextFont[0];
  ApplyFontChangeWithColor(&c.Font, hasColour ? &c.Colour : nullptr, &c.ColourInUse, &c.Effect, change,
                           x->NewTextGiven[0]);
  // Without a colour record the value comes from the change alone. For example ColorFlags 1,
  // ColorFlagsToAdd 4 and ColorFlagsToRemove 1 give (1 | 4) & ~1 = 4. It is written only if
  // ColourInUse is set.
  if (!hasColour) {
    c.Colour.Flags = static_cast<WORD>((change.ColorFlags | change.ColorFlagsToAdd) & ~change.ColorFlagsToRemove);
    c.Colour.Red = change.Red;
    c.Colour.Green = change.Green;
    c.Colour.Blue = change.Blue;
  }
  return c;
}

// A status kept across writes: the last failure, the rest still written.
static void Note(STATUS* status, STATUS s) {
  if (s != NOERROR) *status = s;
}

// The header length covers the CDTEXT alone, the text's length going separately. count is narrowed
// to a WORD, so callers must keep it at 65535 or less.
static STATUS WriteText(const BYTE* text, DWORD count, DWORD font, RecordWriterState* w) {
  CDTEXT header{};
  header.Header.Signature = kText;
  header.Header.Length = sizeof(CDTEXT);
  header.FontID = font;
  return WriteTextRecord(reinterpret_cast<const char*>(text), static_cast<WORD>(count), &header, w);
}

// Text in the changed font with the parts the change needs.
STATUS WriteRunChanged(const BYTE* text, DWORD count, const RunParts& run, const ChangedRun& c, RecordWriterState* w) {
  STATUS status = NOERROR;
  if (c.Effect) {
    BYTE effect[8] = {};
    const WORD signature = kTextEffect, length = 8;
    std::memcpy(effect, &signature, 2);
    std::memcpy(effect + 2, &length, 2);
    std::memcpy(effect + kEffectFont, &c.Font, 4);
    Note(&status, WriteCDRecord(effect, kTextEffect, 8, w));
  }
  // The colour follows the text, so both need a CDBEGIN and CDEND around them: ScanTextRun ends a
  // bare run at its text and would never reach the colour.
  if (c.ColourInUse) Note(&status, WriteBeginRecord(kText, 0, w));
  Note(&status, WriteText(text, count, c.Font, w));
  if (c.ColourInUse) {
    if (run.Colour != nullptr && run.Colour->Length >= 2 + sizeof(ColorValue)) {
      // Only the value is replaced in a copy of the run's colour record; any bytes after it are
      // kept, and the list's record stays as it was.
      std::vector<BYTE> colour(run.Colour->Data, run.Colour->Data + run.Colour->Length);
      std::memcpy(colour.data() + 2, &c.Colour, sizeof(ColorValue));
      Note(&status, WriteCDRecord(colour.data(), kColor, run.Colour->Length, w));
    } else {
      // A new record of 8 bytes: signature, length 8, then the value from offset 2, which has to
      // fit in the remaining 6.
      BYTE colour[8] = {static_cast<BYTE>(kColor), 8};
      std::memcpy(colour + 2, &c.Colour, sizeof(ColorValue));
      Note(&status, WriteCDRecord(colour, kColor, 8, w));
    }
    Note(&status, WriteEndRecord(kText, 0, w));
  }
  return status;
}

// Text with the run's own parts: its effect, CDBEGIN, font, colour, CDEND.
STATUS WriteRunOwn(const BYTE* text, DWORD count, const RunParts& run, RecordWriterState* w) {
  STATUS status = NOERROR;
  auto copy = [&](const RecordNode* n) {
    if (n != nullptr) Note(&status, WriteCDRecord(n->Data, n->Signature, n->Length, w));
  };
  // The text record's own font, not RunFontOf: the effect record is copied beside it and carries
  // the real font, so each keeps its value.
  DWORD font;
  std::memcpy(&font, run.Text->Data + cdoff::kTextFont, 4);
  copy(run.Effect);
  copy(run.Begin);
  Note(&status, WriteText(text, count, font, w));
  copy(run.Colour);
  copy(run.End);
  return status;
}

// Text in the run's own parts, as several runs of at most 32000 bytes
// when it is longer (each cut on a character boundary); an empty text
// still writes one run.
STATUS WriteRunOwnPieces(const std::string& text, const RunParts& run, ChunkPassContext* x) {
  constexpr DWORD kPiece = 32000;
  NLS_PINFO info = x->Session != nullptr && x->Session->Globals != nullptr ? x->Session->Globals->CharsetInfo : nullptr;
  const BYTE* bytes = reinterpret_cast<const BYTE*>(text.data());
  const DWORD n = static_cast<DWORD>(text.size());
  STATUS status = NOERROR;
  DWORD at = 0;
  // Every piece is a complete run with its own effect, CDBEGIN, colour and CDEND. 70000 bytes of
  // one-byte characters become runs of 32000, 32000 and 6000.
  do {
    DWORD piece = WholeCharacterBytes(bytes + at, n - at, kPiece, info);
    // A piece of 0 with text left would never move on, so the cut then falls back to plain bytes.
    if (piece == 0) piece = std::min(n - at, kPiece);
    Note(&status, WriteRunOwn(bytes + at, piece, run, &x->Writer));
    at += piece;
  } while (at < n);
  return status;
}

namespace {

// The run rewritten with the occurrences of the search text highlighted;
// *wrote stays false when there is nothing to search for.
STATUS HighlightRun(ChunkPassContext* x, const RunParts& run, bool* wrote) {
  const char* pattern = x->Text2;
  // The length is the first number capped at 65535 and at the pattern's NUL. A first number of 0
  // therefore means no pattern, and ProcessTextRun copies the run.
  const WORD patternLength =
      pattern != nullptr ? static_cast<WORD>(strnlen(pattern, std::min<DWORD>(x->Number1, 0xFFFF))) : 0;
  if (patternLength == 0 || x->Session == nullptr || x->Session->Globals == nullptr) return NOERROR;
  *wrote = true;
  DWORD textFont;
  std::memcpy(&textFont, run.Text->Data + cdoff::kTextFont, 4);
  if (x->CurrentText != nullptr) x->CurrentText->FontID = textFont;
  const ChangedRun c = RunChangeOf(x, run);
  const TextSearchSwitches switches = ChunkSearchSwitches(x->Chunk, pattern, patternLength);
  const BYTE* text = run.Text->Data + cdoff::kTextStart;
  // The search takes its length as a WORD, so the text is capped where the cast would wrap.
  const DWORD length = std::min<DWORD>(run.Text->Length - cdoff::kTextStart, 0xFFFF);
  RecordWriterState* w = &x->Writer;
  STATUS status = NOERROR;
  DWORD at = 0;
  while (at < length) {
    WORD matched = 0;
    const long found = FindTextInRun(text + at, static_cast<WORD>(length - at), reinterpret_cast<const BYTE*>(pattern),
                                     patternLength, switches, &matched, x->Session->Globals->CharsetInfo);
    // An empty match would leave the position unchanged and loop forever, so it ends the search as
    // no match does.
    if (found < 0 || matched == 0) break;
    // With text abcXYde and pattern XY, found is 3 and matched 2: abc goes out in the run's own
    // parts, XY in the changed font, and de is left for the write after the loop.
    if (found > 0) Note(&status, WriteRunOwn(text + at, static_cast<DWORD>(found), run, w));
    Note(&status, WriteRunChanged(text + at + found, matched, run, c, w));
    at += static_cast<DWORD>(found) + matched;
  }
  // Nothing is left when the text ends in a match, so no empty run is added; a text that was empty
  // from the start still gets its run.
  if (at < length || length == 0) Note(&status, WriteRunOwn(text + at, length - at, run, w));
  if (x->Item != nullptr) x->Item->Modified = 1;
  return status;
}

// ReplaceTextQuick on a run: each occurrence replaced. With the permanent
// pen on the replacements take its font and the text around them the
// run's own; else the whole text keeps the run's own parts. A run with no
// occurrence is left to be copied.
STATUS ReplaceRun(ChunkPassContext* x, const RunParts& run, bool* wrote) {
  WORD searchLength = 0;
  const char* search = PassSearchText(x, &searchLength);
  // Returning with wrote still false makes ProcessTextRun copy the run unchanged.
  if (search == nullptr || !ReplacesInTextRuns(x) || x->Session == nullptr || x->Session->Globals == nullptr) {
    return NOERROR;
  }
  NLS_PINFO info = x->Session->Globals->CharsetInfo;
  const TextReplacement r = PassReplacement(x);
  const TextSearchSwitches switches = ChunkSearchSwitches(x->Chunk, search, searchLength);
  const bool pen = x->Item != nullptr && x->Item->PermanentPen != 0;
  const ChangedRun c = pen ? RunChangeOf(x, run) : ChangedRun{};
  const BYTE* text = run.Text->Data + cdoff::kTextStart;
  const DWORD length = std::min<DWORD>(run.Text->Length - cdoff::kTextStart, 0xFFFF);
  // Stands in for a missing replacement, so append gets a valid pointer.
  const char* replacement = r.Replacement != nullptr ? reinterpret_cast<const char*>(r.Replacement) : "";
  std::string own;  // not yet written, in the run's own parts
  STATUS status = NOERROR;
  bool any = false;
  DWORD at = 0;
  while (at < length) {
    WORD matched = searchLength;
    const long found = FindTextInRun(text + at, static_cast<WORD>(length - at), r.Search, searchLength, switches,
                                     &matched, info);
    if (found < 0 || matched == 0) break;
    any = true;
    const BYTE* match = text + at + found;
    // Leaves the match in work buffer 1, cut to whole characters with room for the NUL. Each match
    // overwrites the one before, so the last one stays.
    const DWORD copied = WholeCharacterBytes(match, matched, LSXLsiSession::kScratchBufferSize - 1, info);
    std::memcpy(x->Session->ScratchBuffer1, match, copied);
    x->Session->ScratchBuffer1[copied] = '\0';
    own.append(reinterpret_cast<const char*>(text + at), static_cast<std::size_t>(found));
    // When the match's length is kept, a match of 4 bytes and a replacement of 6 put 4 bytes;
    // otherwise all 6 go in.
    const WORD put = r.KeepMatchLength ? std::min(matched, r.ReplacementLength) : r.ReplacementLength;
    if (pen) {
      // The text before the match has to go out first, or the replacement would come ahead of it
      // in the output.
      if (!own.empty()) Note(&status, WriteRunOwnPieces(own, run, x));
      own.clear();
      Note(&status, WriteRunChanged(reinterpret_cast<const BYTE*>(replacement), put, run, c, &x->Writer));
    } else {
      // Without the pen everything gathers in one string, which may outgrow a single record;
      // WriteRunOwnPieces splits it at the end.
      own.append(replacement, put);
    }
    at += static_cast<DWORD>(found) + matched;
  }
  // Writes happen only after a match, so at this point the output is untouched and the run can
  // still be copied whole.
  if (!any) return NOERROR;
  own.append(reinterpret_cast<const char*>(text + at), length - at);
  // Without the pen a text replaced by nothing still leaves an empty run with its parts; with the
  // pen an empty rest is dropped, as the replacements are already written.
  if (!own.empty() || !pen) Note(&status, WriteRunOwnPieces(own, run, x));
  if (x->Item != nullptr) x->Item->Modified = 1;
  *wrote = true;
  return status;
}

// ChangeFont with a non-zero sub-code: the font of a section bar or a button.
STATUS ChangeRecordFont(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  const DWORD at = s == kBar ? 8 : cdoff::kButtonFont;
  // A record too short to hold the font is written back as it is.
  if (length < at + 4) return WriteCDRecord(data, s, length, &x->Writer);
  DWORD font;
  std::memcpy(&font, data + at, 4);
  if (FontIdMatchesFilter(font, x->NewTextFont[1], x->NewTextGiven[1]) == 0) {
    return WriteCDRecord(data, s, length, &x->Writer);
  }
  FontChangeSpec change = x->NewTextFont[0];
  DWORD inUse = 0;
  ApplyFontChangeWithColor(&font, nullptr, &inUse, nullptr, change, x->NewTextGiven[0]);
  std::vector<BYTE> record(data, data + length);
  std::memcpy(record.data() + at, &font, 4);
  if (x->Item != nullptr) x->Item->Modified = 1;
  const BYTE index = static_cast<BYTE>((font >> 16) & 0xFF);
  // For a bar, a non-zero byte in bits 16 to 23 of the new font also asks for a colour record:
  // font 0x00020304 gives 2. For a button only the change's Rgb counts.
  const bool colour = s == kBar ? (change.Rgb != 0 || index != 0) : change.Rgb != 0;
  const RecordNode* before = x->Cursor != nullptr ? x->Cursor->Prev : nullptr;
  // A record straight after a CDBEGIN is already enclosed, so it is written alone instead of being
  // wrapped a second time.
  if (!colour || before == nullptr || before->Signature == kBegin) {
    return WriteCDRecord(record.data(), s, length, &x->Writer);
  }
  STATUS status = NOERROR;
  Note(&status, WriteBeginRecord(s, 0, &x->Writer));
  Note(&status, WriteCDRecord(record.data(), s, length, &x->Writer));
  Note(&status, WriteColorRecord(kColor, change.Rgb, 0, &x->Writer));
  Note(&status, WriteEndRecord(s, 0, &x->Writer));
  return status;
}

} // namespace

// The replacement operations 2392 and 2399 are not named here, although ProcessTextRun has cases
// for them.
bool IsTextRunOperation(WORD op) {
  return op == kOpFontProperty || op == kOpRunFontInUse || op == kOpClearLanguage || op == kOpChangeFont ||
         op == kOpHighlight || op == kOpHighlightText || IsMatchingOperation(op);
}

STATUS PrepareTextRunPass(ChunkPassContext* x) {
  FaceNameList faces = FacesOf(x->Item);
  switch (x->Op) {
    case kOpRunFontInUse: {
      // The filter is element 1, as for a change.
      const char* spec = x->Text1 != nullptr ? x->Text1 : "";
      // The one text serves as change and filter; the pass then reads only element 1. The parser's
      // status is returned here, while the change and highlight cases return NOERROR.
      return ParseFontSpec(spec, spec, &faces, x->NewTextFont, x->NewTextGiven);
    }
    case kOpChangeFont:
      ParseFontSpec(x->Text1 != nullptr ? x->Text1 : "", x->Text2, &faces, x->NewTextFont, x->NewTextGiven);
      return NOERROR;
    case kOpHighlight:
    case kOpHighlightText: {
      const char* spec = x->Item != nullptr && x->Item->HighlightFont != nullptr ? x->Item->HighlightFont
                                                                               : NurvoRTItem::kDefaultHighlightFont;
      ParseFontSpec(spec, nullptr, &faces, x->NewTextFont, x->NewTextGiven);
      return NOERROR;
    }
    default:
      return PrepareMatchingPass(x);
  }
}

STATUS ProcessTextRun(ChunkPassContext* x) {
  // Cleared first, so that a run without text consumes nothing.
  x->ConsumeMark = 0;
  RunParts run;
  if (x->Cursor == nullptr || !ScanTextRun(x->Cursor, &run)) {
    AddInLogMessageText("Text run at record %lu has no text before its end", nnstatus::kGeneralFailure,
                        static_cast<unsigned long>(x->RecordNumber));
    return nnstatus::kGeneralFailure;
  }
  STATUS status = NOERROR;
  bool written = false;
  switch (x->Op) {
    case kOpFontProperty:
      if (x->Session != nullptr) {
        char text[kFontTextSize];
        DescribeFont(RunFontOf(run), run.Colour != nullptr ? run.Colour->Data : nullptr,
                     run.Colour != nullptr ? run.Colour->Length : 0, x->Item, text, static_cast<WORD>(x->SubCode));
        std::memcpy(x->Session->ScratchBuffer3, text, std::strlen(text) + 1);
      }
      // One run is enough: ApplyTextRunOperation no longer hands over runs once this is set.
      x->OnceFlag = 1;
      break;
    case kOpRunFontInUse: {
      ColorValue value{};
      if (x->Session != nullptr && FontMatchesFilter(RunFontOf(run), ColourOf(run, &value), x->NewTextFont[1],
                                                     x->NewTextGiven[1]) != 0) {
        std::strcpy(x->Session->ScratchBuffer1, "1");
        // Set only on a match, so runs that fail the filter leave the search going.
        x->OnceFlag = 1;
      }
      break;
    }
    case kOpChangeFont:
    case kOpHighlight: {
      ColorValue value{};
      if (!x->Rewrite ||
          FontMatchesFilter(RunFontOf(run), ColourOf(run, &value), x->NewTextFont[1], x->NewTextGiven[1]) == 0) {
        break;
      }
      const ChangedRun c = RunChangeOf(x, run);
      status = WriteRunChanged(run.Text->Data + cdoff::kTextStart, run.Text->Length - cdoff::kTextStart, run, c,
                            &x->Writer);
      if (x->Item != nullptr) x->Item->Modified = 1;
      written = true;
      break;
    }
    case kOpHighlightText:
      if (x->Rewrite) status = HighlightRun(x, run, &written);
      break;
    case kOpReplaceTextQuick:
    case kOpReplaceKeepLength:
      if (x->Rewrite) status = ReplaceRun(x, run, &written);
      break;
    case kOpMatching:
    case kOpWikiNames:
      // Rewrite is not tested here, unlike in the other writing cases; the call is made on reading
      // passes too.
      status = MatchTextRun(x, run, &written);
      break;
    case kOpClearLanguage:
      // Both span records must be there; a run with only one of them is copied whole by the
      // fallback below.
      if (run.SpanBegin != nullptr && run.SpanEnd != nullptr && x->Rewrite) {
        status = CopyTextRun(x, run, run.SpanBegin, run.SpanEnd);
        if (x->Item != nullptr) x->Item->Modified = 1;
        written = true;
      }
      break;
    default:
      break;
  }
  // On a rewriting pass each case that wrote nothing ends here, so the run is not lost from the
  // output.
  if (!written && x->Rewrite) status = CopyTextRun(x, run, nullptr, nullptr);
  x->ConsumeMark = run.Last->Number;
  return status;
}

STATUS ApplyTextRunOperation(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  // A CDBEGIN counts only when it encloses text; one around a button, say, is handled as an
  // ordinary record.
  const bool runStart = IsTextRecord(s) || s == kTextEffect ||
                        (s == kBegin && x->Cursor != nullptr && EnclosedOf(x->Cursor) == kText);
  // Once stopped, the records of later runs are copied one by one below. Clearing the language
  // ignores the flag and goes on through the runs.
  const bool stopped = x->OnceFlag != 0 && x->Op != kOpClearLanguage;
  if (runStart && !stopped) return ProcessTextRun(x);
  if ((x->Op == kOpChangeFont || x->Op == kOpHighlight) && x->SubCode != 0 && x->Rewrite &&
      (s == kBar || s == kButton)) {
    return ChangeRecordFont(data, s, length, x);
  }
  if (!x->Rewrite) return NOERROR;
  // What an earlier matching pass wrote keeps its mark when written again.
  const bool keepMark = IsMatchingOperation(x->Op) && x->Cursor != nullptr && (x->Cursor->Flags & kNodeNewMark) != 0 &&
                        x->Session != nullptr && x->Session->Globals != nullptr;
  if (!keepMark) return WriteCDRecord(data, s, length, &x->Writer);
  // The mark is on for this one write and off again before returning, so records written later do
  // not pick it up.
  x->Session->Globals->MarkNewRecords = 1;
  const STATUS status = WriteCDRecord(data, s, length, &x->Writer);
  x->Session->Globals->MarkNewRecords = 0;
  return status;
}

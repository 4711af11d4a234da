// The document frame of the record-list renderer: the pre-scan of the range
// (table and layer depths, cell border rules, paragraph definitions), the
// style block with one rule per paragraph style, "<body>", and the reset of
// the per-document counters.
#include "writer/render_steps.h"

#include "NurvoRTItem.h"
#include "records/record_fields.h"
#include "records/color_value.h"
#include "item/item_state.h"
#include "session/conversion_context.h"
#include "session/memory_pool.h"
#include "session/text_format.h"
#include "records/record_list.h"
#include "writer/open_tags.h"
#include "writer/output_buffer.h"
#include "writer/paragraph_css.h"
#include "writer/font_tags.h"
#include "writer/paragraph_css.h"
#include "writer/paragraph_style_map.h"
#include "writer/record_renderer.h"
#include "records/signatures.h"
#include "records/table_records.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <new>
#include <vector>

using namespace cdsig;
using table::BordersOf;
using table::CellBorders;

namespace {

// The font of a new document: face 1 (255 when the sans-serif face list
// names several faces), no attributes, colour 0, 10 points.
constexpr DWORD kDocumentFontSize = 10;
// Bytes of the closing tags a style mapping keeps.
constexpr DWORD kMappingCloseSize = 32;
constexpr char kStyleOpener[] = "<style type=\"text/css\">";
// Cell record fields.
constexpr DWORD kCellLeftMargin = 4;
constexpr DWORD kCellRightMargin = 6;
// Rules after which the style block runs the flush rule: the 1st, 101st, ...
constexpr WORD kRulesPerFlush = 100;
// Bytes of one border rule text.
constexpr int kBorderRuleSize = 200;

} // namespace

void ComposeBorderKey(const CellBorders& w, char* key, std::size_t size) {
  // Four one-digit widths (nearly every cell's): their digits.
  if (size >= 5 && unsigned(w.Top) <= 9 && unsigned(w.Right) <= 9 && unsigned(w.Bottom) <= 9 && unsigned(w.Left) <= 9) {
    key[0] = static_cast<char>('0' + w.Top);
    key[1] = static_cast<char>('0' + w.Right);
    key[2] = static_cast<char>('0' + w.Bottom);
    key[3] = static_cast<char>('0' + w.Left);
    key[4] = '\0';
    return;
  }
  const bool wide = w.Top > 9 || w.Right > 9 || w.Bottom > 9 || w.Left > 9;
  const int sides[] = {w.Top, w.Right, w.Bottom, w.Left};
  bool small = true;
  for (int v : sides) small = small && v >= 0 && v <= 99;
  if (!small || size == 0) {
    FormatText(key, size, wide ? "%d_%d_%d_%d" : "%d%d%d%d", w.Top, w.Right, w.Bottom, w.Left);
    return;
  }
  // Widths of one or two digits (every cell's are): written here, as the
  // format would write them, once per cell.
  char text[16];
  std::size_t n = 0;
  for (int v : sides) {
    if (wide && n != 0) text[n++] = '_';
    if (v > 9) text[n++] = static_cast<char>('0' + v / 10);
    text[n++] = static_cast<char>('0' + v % 10);
  }
  if (n > size - 1) n = size - 1;
  std::memcpy(key, text, n);
  key[n] = '\0';
}

void ComposeBorderDeclarations(const CellBorders& w, char* rule, std::size_t size) {
  int n = 0;
  rule[0] = '\0';
  auto add = [&](const char* format, int value) {
    if (n >= 0 && static_cast<std::size_t>(n) < size) n += FormatText(rule + n, size - n, format, value);
  };
  if (w.AllEqual()) {
    add(w.Top != 0 ? "border:%dpx solid black" : "border:none; ", w.Top);
    return;
  }
  const struct {
    int width;
    const char* some;
    const char* none;
  } sides[] = {{w.Top, "border-top:%dpx solid black; ", "border-top:none; "},
               {w.Left, "border-left:%dpx solid black; ", "border-left:none; "},
               {w.Right, "border-right: %dpx solid black; ", "border-right:none; "},
               {w.Bottom, "border-bottom: %dpx solid black; ", "border-bottom:none; "}};
  for (const auto& side : sides) add(side.width != 0 ? side.some : side.none, side.width);
  // The four-sides form ends without its last semicolon and blank.
  std::size_t length = std::strlen(rule);
  if (length >= 2) rule[length - 2] = '\0';
}

namespace {

// What one pre-scan made, by what it was made from: the paragraph rules'
// declarations, and the cell widths whose border rule is in the table
// (the same widths give the same key), so that most cells compose no key.
struct PrescanMade {
  PabDeclarationCache Declarations;
  CellBorders Borders[kMaxBorderRules];
  int BorderCount = 0;

  bool Known(const CellBorders& w) const {
    for (int i = 0; i < BorderCount; ++i) {
      const CellBorders& k = Borders[i];
      if (k.Top == w.Top && k.Right == w.Right && k.Bottom == w.Bottom && k.Left == w.Left) return true;
    }
    return false;
  }
  void Remember(const CellBorders& w) {
    if (BorderCount < kMaxBorderRules) Borders[BorderCount++] = w;
  }
};

// A cell's border rule, once per distinct key and at most 20 a document.
void NoteCellBorders(ConversionContext* c, const RecordNode* cell, PrescanMade* made) {
  RendererState& f = c->Writer.Frame;
  CellBorders w = BordersOf(cell);
  if (made->Known(w)) return;
  char key[kBorderKeySize];
  ComposeBorderKey(w, key, sizeof key);
  for (int i = 0; i < f.BorderRuleCount; ++i) {
    if (std::strcmp(f.BorderRules[i].Key, key) == 0) {
      made->Remember(w);
      return;
    }
  }
  if (f.BorderRuleCount >= kMaxBorderRules) return;
  char rule[kBorderRuleSize];
  int head = FormatText(rule, sizeof rule, "td.brdr%s {", key);
  ComposeBorderDeclarations(w, rule + head, sizeof rule - head);
  std::size_t n = std::strlen(rule) + 1;
  char* copy = static_cast<char*>(NurvoAlloc(c->Session, __LINE__, "rtproc5", static_cast<DWORD>(n), 0));
  if (copy == nullptr) return;
  std::memcpy(copy, rule, n);
  BorderRule& entry = f.BorderRules[f.BorderRuleCount++];
  std::memcpy(entry.Key, key, sizeof key);
  entry.Rule = copy;
  made->Remember(w);
}

// A text run of the range with the font it is written in: what the style
// mappings are made from.
struct FontRun {
  RecordNode* Node;
  DWORD Font;
};

// Reads the range's records in order and tells the text runs that carry
// text: in the font of a text effect record right before them, else in
// their own.
class FontRunReader {
 public:
  bool Next(RecordNode* node, FontRun* run) {
    if (node->Signature == kTextEffect) {
      effectFont_ = recfield::Dword(node->Data, node->Length, 4);
      haveEffect_ = true;
      return false;
    }
    if ((node->Signature != kText && node->Signature != kBidiText) || node->Length <= kPrescanEmptyText) return false;
    *run = FontRun{node, haveEffect_ ? effectFont_ : recfield::Dword(node->Data, node->Length, 4)};
    haveEffect_ = false;
    return true;
  }

 private:
  DWORD effectFont_ = 0;
  bool haveEffect_ = false;
};

// The text runs of the range, gathered by the pre-scan's walk so that the
// style mappings need no walk of their own. Complete is false when memory
// ran out; the mappings then walk the range themselves.
struct RangeFontRuns {
  FontRunReader Reader;
  std::vector<FontRun> Runs;
  bool Complete = true;

  [[gnu::always_inline]] void See(RecordNode* node) {
    FontRun run;
    if (!Complete || !Reader.Next(node, &run)) return;
    if (Runs.size() < Runs.capacity()) {
      Runs.push_back(run);  // no allocation
      return;
    }
    Add(run);
  }
  // Room for n runs (at most the records handed to See).
  void Expect(std::size_t n) {
    try {
      Runs.reserve(n);
    } catch (const std::bad_alloc&) {
    }
  }

 private:
  void Add(const FontRun& run) {
    try {
      Runs.push_back(run);
    } catch (const std::bad_alloc&) {
      Complete = false;
      Runs.clear();
    }
  }
};

// The pre-scan's step at one record: depths, border rules, paragraph
// definitions. Returns the last record it dealt with: a hidden paragraph's
// records are passed over (never back).
RecordNode* PrescanRecord(ConversionContext* c, RecordNode* node, PrescanMade* made) {
  RendererState& f = c->Writer.Frame;
  const ConversionOptions& o = c->Options;
  switch (node->Signature) {
    case kTableBegin:
    case kNestedTableBegin:
      if (f.TableDepth < kMaxRenderTableDepth) {
        ++f.TableDepth;
        f.TableWord8[f.TableDepth] = recfield::Word(node, 8);
        f.TableWord10[f.TableDepth] = recfield::Word(node, 10);
      }
      break;
    case kTableEnd:
    case kNestedTableEnd:
      if (f.TableDepth > 0) --f.TableDepth;
      break;
    case kBegin:
      if (recfield::Wrapped(node) == kLayer) ++f.LayerDepth;
      break;
    case kEnd:
      if (recfield::Wrapped(node) == kLayer && f.LayerDepth > 0) --f.LayerDepth;
      break;
    case kTableCell:
    case kNestedTableCell:
      if (o.CSSBorders && !o.StandardFontTags) {
        NoteCellBorders(c, node, made);
        f.CellRightMargin = recfield::Word(node, kCellRightMargin);
        f.CellLeftMargin = recfield::Word(node, kCellLeftMargin);
        f.CellDepth = f.TableDepth;
      }
      break;
    case kPabDefinition:
      if (IsCanonicalPabId(c, recfield::Word(node, 4))) {
        RecordNode* last = PrescanParagraphDefinition(c, node, f.TableDepth, f.LayerDepth, &made->Declarations);
        if (last != nullptr && last->Number > node->Number) return last;
      }
      break;
    default:
      break;
  }
  return node;
}

// Walks the range without writing (PrescanRecord); and gathers its text
// runs, also those of hidden paragraphs. A range from the first record of
// the list the style map was built from takes the records the map's walk
// kept for it, in place of a walk of every record: the others are no
// step's concern and carry no text run.
void Prescan(ConversionContext* c, RangeFontRuns* runs) {
  c->Writer.Paragraph.FormulaReferences = kFormulaReferencesUnknown;
  PrescanMade kept;
  PrescanMade* made = &kept;
  const PabStyleMap& map = c->Writer.Pab;
  if (map.Records != nullptr && c->Writer.CurrentRecord != nullptr && c->Writer.CurrentRecord == map.ListHead) {
    // The text runs and effects: each in the range, passed over or not.
    const std::vector<RecordNode*>& texts = map.Records->Runs;
    runs->Expect(texts.size());
    for (RecordNode* node : texts) {
      if (PastRange(c, node)) break;
      runs->See(node);
    }
    const std::vector<RecordNode*>& kept = map.Records->Prescan;
    for (std::size_t i = 0; i < kept.size() && !PastRange(c, kept[i]); ++i) {
      // The records passed over lie within the range.
      const RecordNode* last = PrescanRecord(c, kept[i], made);
      while (i + 1 < kept.size() && kept[i + 1]->Number <= last->Number) ++i;
    }
  } else {
    for (RecordNode* node = c->Writer.CurrentRecord; !PastRange(c, node); node = node->Next) {
      runs->See(node);
      RecordNode* last = PrescanRecord(c, node, made);
      while (node != last && !PastRange(c, node->Next)) {
        node = node->Next;
        runs->See(node);
      }
      node = last;
    }
  }
  c->Writer.Paragraph.FormulaReferences = kFormulaReferencesUnused;
}

// Removes text from the end of the output when the output ends with it.
void RemoveTrailing(ConversionContext* c, const char* text) {
  DWORD length = OutputLength(c);
  DWORD n = static_cast<DWORD>(std::strlen(text));
  if (length < n || std::memcmp(c->Render.OutputBuffer + length - n, text, n) != 0) return;
  OutTruncate(c, length - n);
}

const char* RuleElement(const ConversionContext* c, WORD id) {
  if (FindNumberedListDefinition(c, id) != nullptr) return "ol";
  if (FindBulletListDefinition(c, id) != nullptr) return "ul";
  return c->Options.UsePTags ? "p" : "div";
}

// The cell border rules ("td.brdr" and the widths), each closed.
void WriteBorderRules(ConversionContext* c, bool newlines) {
  const RendererState& f = c->Writer.Frame;
  for (int i = 0; i < f.BorderRuleCount && i < kMaxBorderRules; ++i) {
    if (f.BorderRules[i].Rule == nullptr) continue;
    OutPrintf(c, kSelectOutput, "%s}", f.BorderRules[i].Rule);
    if (newlines) OutAppend(c, kSelectOutput, "\n");
  }
}

// One rule per paragraph style; the flush rule after the 1st, 101st, ...
STATUS WriteStyleRules(ConversionContext* c) {
  const ConversionOptions& o = c->Options;
  const RendererState& f = c->Writer.Frame;
  const bool newlines = (o.MainFlags & (kMainCrLfLineEnds | kMainLfLineEnds)) != 0 &&
                        (o.EncodingFlags & kEncodeQuotedPrintable) == 0;
  if (newlines) OutAppend(c, kSelectOutput, "\n");
  STATUS status = NOERROR;
  for (WORD i = 0; i < f.ParagraphRuleCount && i < kMaxParagraphRules; ++i) {
    const WORD id = f.ParagraphRuleId[i];
    const char* text = f.ParagraphRuleText[i] != nullptr ? f.ParagraphRuleText[i] : "";
    OutPrintf(c, kSelectOutput, "%s.pabid%d {%s}", RuleElement(c, id), id, text);
    if (newlines) OutAppend(c, kSelectOutput, "\n");
    if (i % kRulesPerFlush == 0 && status == NOERROR) status = ApplyFlushRule(c);
  }
  WriteBorderRules(c, newlines);
  OutAppend(c, kSelectOutput, "</style>");
  return status;
}

STATUS WriteStyleBlock(ConversionContext* c) {
  const ConversionOptions& o = c->Options;
  if (!o.StandardFontTags) {
    const RendererState& f = c->Writer.Frame;
    if (!o.MoveStylesInline && (f.ParagraphRuleCount > 0 || f.BorderRuleCount > 0)) return WriteStyleRules(c);
    RemoveTrailing(c, kStyleOpener);
    return NOERROR;
  }
  const char* scratch = c->Render.ScratchText2;
  if (!o.HybridFontTags && scratch != nullptr && scratch[0] != '\0') {
    OutAppend(c, kSelectOutput, "</style>");
    return NOERROR;
  }
  RemoveTrailing(c, kStyleOpener);
  return NOERROR;
}

// The current font of the running text, and the item's default font.
void ResetRunFont(ConversionContext* c) {
  const BYTE face = std::strchr(c->Options.FontFamilies[0], ',') != nullptr ? 255 : 1;
  const DWORD font = DWORD(face) | kDocumentFontSize << 24;
  c->Writer.Text.BaseFont = font;
  NurvoRTItem* item = c->Writer.Frame.Item;
  if (item != nullptr && item->State != nullptr) item->State->DefaultText.FontID = font;
}

// The colour value of a colour record right after a run, when there is one.
bool FollowingColor(const RecordNode* run, ColorValue* color) {
  const RecordNode* next = run->Next;
  if (next == nullptr || next->Signature != kColor) return false;
  *color = ColorValue{recfield::Word(next, 2), recfield::Byte(next->Data, next->Length, 4),
                      recfield::Byte(next->Data, next->Length, 5), recfield::Byte(next->Data, next->Length, 6), 0};
  return true;
}

// A font without a user style mapping gets an internal one: its start
// markup and the closing tags it owes. A font mapped once is not mapped
// again. True when the font had a mapping already.
bool MapFontRun(ConversionContext* c, NurvoRTItem* item, const FontRun& run) {
  const DWORD font = run.Font;
  if (item->GetStyleMappingByFontID(font, 0) != nullptr || item->GetStyleMappingByFontID(font, 1) != nullptr) {
    return true;
  }
  ColorValue color{};
  const bool colored = FollowingColor(run.Node, &color);
  const OpenTagMark mark = MarkOpenTags(c, kMainStack);
  WriteFontStartTags(font, colored ? &color : nullptr, nullptr, c, 1, 0, run.Node->Signature == kBidiText, 0, 0);
  char closing[kMappingCloseSize] = "";
  UnwindTagStack(c, kMainStack, mark, closing, sizeof closing);
  item->CreateInternalStyleMapping(c->Session->ScratchBuffer2, closing, font);
  return false;
}

// Fonts found mapped, by a hash of the font: the runs of a document use a
// few fonts many times, and a mapping, once there, stays while the
// mappings are made, so a font found mapped needs no second search of the
// mappings. A font the cache does not hold is looked up as usual.
class MappedFonts {
 public:
  bool Has(DWORD font) const {
    const unsigned h = Slot(font);
    return used_[h] && fonts_[h] == font;
  }
  void Add(DWORD font) {
    const unsigned h = Slot(font);
    fonts_[h] = font;
    used_[h] = true;
  }

 private:
  static unsigned Slot(DWORD font) { return (font * 0x9E3779B1u) >> (32 - kBits); }
  static constexpr unsigned kBits = 6;
  std::array<DWORD, 1u << kBits> fonts_{};
  std::array<bool, 1u << kBits> used_{};
};

void MapFontRunOnce(ConversionContext* c, NurvoRTItem* item, const FontRun& run, MappedFonts* known) {
  if (known->Has(run.Font)) return;
  if (MapFontRun(c, item, run)) known->Add(run.Font);
}

// The style mappings of each text run of the range, in order.
void BuildStyleMappings(ConversionContext* c, const RangeFontRuns& runs) {
  NurvoRTItem* item = c->Writer.Frame.Item;
  if (item == nullptr) return;
  MappedFonts known;
  if (runs.Complete) {
    for (const FontRun& run : runs.Runs) MapFontRunOnce(c, item, run, &known);
  } else {
    FontRunReader reader;
    FontRun run;
    for (RecordNode* node = c->Writer.CurrentRecord; !PastRange(c, node); node = node->Next) {
      if (reader.Next(node, &run)) MapFontRunOnce(c, item, run, &known);
    }
  }
  c->Writer.Text.LastFont = 0;
}

} // namespace

STATUS WriteDocumentFrame(ConversionContext* context) {
  RendererState& f = context->Writer.Frame;
  if (!context->Options.MoveStylesInline) OutAppend(context, kSelectOutput, kStyleOpener);
  f.TableDepth = 0;
  f.LayerDepth = 0;
  f.CellDepth = 0;
  BeginParagraphPrescan(context);
  RenderTrace("PrXMLStr - Step 3");
  RangeFontRuns runs;
  Prescan(context, &runs);
  STATUS status = WriteStyleBlock(context);
  // An ePub page's head holds the style block.
  if (context->Options.EPubRendering) OutAppend(context, kSelectOutput, "</head>");
  if (context->Options.EPubRendering && context->Options.PageColor[0] != '\0') {
    const std::string body = std::string("<body style=\"background-color:") + context->Options.PageColor + "\">";
    OutAppend(context, kSelectOutput, body.c_str());
  } else {
    OutAppend(context, kSelectOutput, "<body>");
  }
  ResetRunFont(context);
  BuildStyleMappings(context, runs);
  DiscardOpenTags(&context->Writer.MainStack);
  f.TableDepth = 0;
  f.LayerDepth = 0;
  f.SectionCounter = 0;
  f.SectionLevel = 0;
  std::memset(f.OpenSections, 0, sizeof f.OpenSections);
  std::memset(f.LineWidth, 0, sizeof f.LineWidth);
  std::memset(f.TableWord8, 0, sizeof f.TableWord8);
  std::memset(f.TableWord10, 0, sizeof f.TableWord10);
  // Table numbers restart with each document.
  std::memset(f.Tables, 0, sizeof f.Tables);
  f.TableCounter = 0;
  f.TabStripCounter = 0;
  f.IdTableCounter = 0;
  f.EncapsulatingWritten = 0;
  f.DeepTableLogged = 0;
  return status;
}

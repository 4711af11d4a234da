// Form controls as read-only markup (see form_controls.h for the records).
#include "writer/form_controls.h"

#include "NurvoRTItem.h"
#include "item/item_state.h"
#include "records/color_value.h"
#include "records/record_fields.h"
#include "records/record_header.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/conversion_context.h"
#include "writer/font_tags.h"
#include "writer/open_tags.h"
#include "writer/output_buffer.h"
#include "writer/render_steps.h"
#include "writer/style_mappings.h"
#include "writer/text_escape.h"
#include "writer/writer_services.h"

#include "nnotes/lmbcs.h"
#include "nnotes/log.h"
#include "nnotes/nls.h"
#include "nnotes/status.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

using namespace cdsig;
using namespace cdoff;

namespace {

// Data types that ProcessXMLField accepts. The first takes the path that only fills the scratch
// text, the other two write an input element, and a field of another type gets no markup.
constexpr WORD kDataRichText = 1;
constexpr WORD kDataText = 1280;
constexpr WORD kDataTextList = 1281;
constexpr WORD kControlTypeEditBox = 0;
constexpr WORD kControlTypeChoice = 1;
constexpr WORD kControlTypeChoices = 2;
constexpr WORD kControlTypeLine = 3;
constexpr WORD kHotspotEmbeddedControl = 28;
// Read from the control's flags, not from its style record. It turns an edit box into a text area,
// and makes a choice control of the several-choices type show all its entries instead of the
// chosen ones.
constexpr DWORD kControlMultiLine = 0x1;
constexpr DWORD kStylePercent = 0x1;
constexpr DWORD kStyleScroll = 0x8;
constexpr DWORD kStyleHeight = 0x4000;
constexpr WORD kColorUsed = 0x1;
constexpr WORD kColorUnset = 0x8;
// Mapping flags: 0x04 applies to text, unless 0x02 is set too.
constexpr DWORD kTwipsPerInch = 1440;
// Written once for each em space that TabEmSpaces asks for when a label holds a tab.
constexpr const char kEmSpace[] = "&#8195;";

// Inline, so that a literal's length is known where it is put.
[[gnu::always_inline]] inline void Put(ConversionContext* c, const char* text) { OutWrite(c, kSelectOutput, text, static_cast<DWORD>(std::strlen(text))); }

// The end of an empty element: " />", or ">" in HTML 4.01.
const char* VoidEnd(const ConversionContext* c) { return c->Options.OutputLanguage == kLanguageHtml ? ">" : " />"; }

// The escaping function takes a 16-bit length. A longer text is cut at 65535 bytes; a plain cast
// would wrap, so that 65537 would become 1.
WORD Clip(DWORD n) { return n > 0xFFFF ? 0xFFFF : static_cast<WORD>(n); }

// A stored text as an attribute value (quotes, apostrophes, ampersands and
// angle brackets as references; line breaks dropped).
void PutAttribute(ConversionContext* c, const BYTE* text, DWORD length) {
  AppendEscapedHTMLText(c, reinterpret_cast<const char*>(text), Clip(length), nullptr, 0, 1, 0, 0, 0);
}
// A stored text as running text.
void PutText(ConversionContext* c, const BYTE* text, DWORD length) {
  AppendEscapedHTMLText(c, reinterpret_cast<const char*>(text), Clip(length), nullptr, 0, 0, 0, 0, 1);
}

// The depth serves as a mark: a caller takes it before pushing tags and later closes down to it,
// without having to know which tags were pushed in between.
int StackDepth(const ConversionContext* c) {
  int n = 0;
  for (const OpenTagNode* t = c->Writer.MainStack; t != nullptr; t = t->Next) ++n;
  return n;
}
// Closes (writing) what was pushed since the stack had depth nodes.
void CloseDownTo(ConversionContext* c, int depth) {
  // The depth is counted once, so the loop relies on each call with a null tag removing exactly
  // one node. With a mark of 2 and 5 nodes on the stack it makes three calls. When nothing was
  // pushed it makes none.
  for (int n = StackDepth(c); n > depth; --n) CloseTagsThrough(c, kMainStack, nullptr, 1, 0, 0, 0, 0);
}

// -- colours of the font tags -------------------------------------------------------------

struct FontColors {
  ColorValue color{};
  ColorValue background{};
  // The flags are needed because an all-zero colour is a valid value (black). They decide whether
  // WriteControlFont passes a pointer or null.
  bool hasColor = false;
  bool hasBackground = false;
};

constexpr DWORD kColorRecordLength = 8;  // header, flags, red, green, blue, spare

// Does no length check of its own: the six bytes from the given offset must lie inside the record,
// which TakeColor makes sure of first.
void ReadColorValue(const RecordNode* n, DWORD at, ColorValue* v) {
  v->Flags = recfield::Word(n, at);
  v->Red = recfield::Byte(n, at + 2);
  v->Green = recfield::Byte(n, at + 3);
  v->Blue = recfield::Byte(n, at + 4);
  v->Component4 = recfield::Byte(n, at + 5);
}

// Keeps the first record of each kind: later ones are ignored once the flag is set. Records that
// are too short or of another signature are passed over, so callers may hand in whatever record
// comes next.
void TakeColor(const RecordNode* n, FontColors* out) {
  if (n->Length < kColorRecordLength) return;
  if (n->Signature == kColor && !out->hasColor) {
    ReadColorValue(n, kColorValue, &out->color);
    out->hasColor = true;
  } else if (n->Signature == kBackgroundColor && !out->hasBackground) {
    ReadColorValue(n, kColorValue, &out->background);
    out->hasBackground = true;
  }
}

// Passed as the predicate to IsBeginOf and IsEndOf, so that only a BEGIN or END belonging to a
// text record bounds the colour search.
bool WrapsText(WORD s) { return s == kText || s == kBidiText; }

// The colour (210) and background (114) records of a control's font: each
// the next record or the one after it; after a BEGIN of a text record, any
// record up to its END.
FontColors ColorsAfter(const ConversionContext* c, const RecordNode* record) {
  // Starts with both colours absent, which is also the result when the control is the last record
  // of the range.
  FontColors out;
  const RecordNode* next = record->Next;
  if (PastRange(c, next)) return out;
  if (IsBeginOf(next, WrapsText)) {
    for (const RecordNode* n = next->Next; !PastRange(c, n) && !IsEndOf(n, WrapsText); n = n->Next) TakeColor(n, &out);
    return out;
  }
  TakeColor(next, &out);
  // The second record is looked at even when the first was no colour, so colour and background are
  // found in either order, or with one other record before a single colour.
  if (!PastRange(c, next->Next)) TakeColor(next->Next, &out);
  return out;
}

// The font tags of a control's font; the closers they push are the top of
// the main stack.
void WriteControlFont(ConversionContext* c, DWORD font, const FontColors& colors) {
  WriteFontStartTags(font, colors.hasColor ? &colors.color : nullptr,
                     colors.hasBackground ? &colors.background : nullptr, c, 0, 0, 0, 0, 0);
}

// -- keyword fields -----------------------------------------------------------------------

struct KeywordEntries {
  // The offsets count from the start of the record's data and mean something only after
  // ReadKeyword returned true. After that the entries can be read without further bounds checks.
  DWORD count = 0;
  DWORD lengthsAt = 0;  // offset of the first length word
  DWORD textsAt = 0;    // offset of the first text
};

// The entry table of a keyword record, checked against the record's end.
bool ReadKeyword(const RecordNode* k, KeywordEntries* out) {
  if (k->Data == nullptr || k->Length < kKeywordStates) {
    NN_CORRUPT_RECORD(k->Signature, 0, "keyword record shorter than its fixed part");
    return false;
  }
  // Three runs follow one another: one state byte per entry, one length word per entry, then the
  // texts end to end. With 3 entries the lengths start 3 bytes after kKeywordLengths and the texts
  // 6 bytes after that. The sums are held in 64 bits, so a large count cannot wrap past the
  // checks.
  const std::uint64_t n = recfield::Word(k, kKeywordCount);
  const std::uint64_t lengthsAt = kKeywordLengths + n;
  const std::uint64_t textsAt = lengthsAt + 2 * n;
  if (textsAt > k->Length) {
    NN_CORRUPT_RECORD(k->Signature, kKeywordCount, "keyword entry count passes the record");
    return false;
  }
  std::uint64_t sum = 0;
  // The lengths are read only after the check above has shown that all the length words lie inside
  // the record.
  for (std::uint64_t j = 0; j < n; ++j) sum += recfield::Word(k, static_cast<DWORD>(lengthsAt + 2 * j));
  // Cannot underflow, since textsAt is at most the record length here. Bytes left over after the
  // last text are accepted.
  if (sum > k->Length - textsAt) {
    NN_CORRUPT_RECORD(k->Signature, static_cast<DWORD>(lengthsAt), "keyword entry lengths pass the record");
    return false;
  }
  out->count = static_cast<DWORD>(n);
  out->lengthsAt = static_cast<DWORD>(lengthsAt);
  out->textsAt = static_cast<DWORD>(textsAt);
  return true;
}

// Borrows bytes from the record's data: it owns nothing and the text has no terminator, so the
// length must go along with the pointer everywhere.
struct Slice {
  const BYTE* text = nullptr;
  DWORD length = 0;
};

// "label|value": the label before the first "|" without trailing blanks,
// the value after it without leading blanks; without "|", or with "|"
// first, both are the whole text.
void SplitEntry(Slice entry, Slice* label, Slice* value) {
  *label = entry;
  *value = entry;
  // For "Red | 1" the bar is at 4 of 7 bytes. The label's 4 bytes shrink to "Red", the value's 2
  // bytes to "1". An empty entry skips the search and stays empty in both results.
  const void* bar = entry.length > 0 ? std::memchr(entry.text, '|', entry.length) : nullptr;
  if (bar == nullptr || bar == entry.text) return;
  const DWORD at = static_cast<DWORD>(static_cast<const BYTE*>(bar) - entry.text);
  label->length = at;
  while (label->length > 0 && label->text[label->length - 1] == ' ') --label->length;
  value->text = entry.text + at + 1;
  value->length = entry.length - at - 1;
  while (value->length > 0 && value->text[0] == ' ') {
    ++value->text;
    --value->length;
  }
}

// Name and number are joined into the name attribute, for example "option3". Radio buttons must
// share the number to form one group in the browser, while checkboxes get one each.
void PutChoice(ConversionContext* c, const char* type, const char* name, unsigned long number, Slice value,
               bool checked) {
  OutPrintf(c, kSelectOutput, "<input disabled=\"disabled\" type=\"%s\" name=\"%s%lu\" value=\"", type, name,
            number);
  PutAttribute(c, value.text, value.length);
  Put(c, "\"");
  if (checked) Put(c, " checked=\"checked\"");
  Put(c, VoidEnd(c));
}

// -- buttons ------------------------------------------------------------------------------

// The button's font tags; a text that repeats, byte for byte, the text
// right before it is taken back with exactly the closers it pushed. With a
// background the font writer opens a button element of that colour itself:
// not inside the element the caller opened (buttons do not nest).
void WriteButtonFont(ConversionContext* c, const RecordNode* button, DWORD font) {
  FontColors colors = ColorsAfter(c, button);
  // Only the background is dropped; the text colour still applies inside the button that is
  // already open.
  if (IsTagOpen(c, kMainStack, "</button>", 0) != 0) colors.hasBackground = false;
  // Position and depth are both taken before the font is written, because undoing a repeated font
  // needs the old write position as well as the old stack mark.
  char* start = c->Render.OutputBuffer;
  char* before = OutWritePosition(c, kSelectOutput);
  const int depth = StackDepth(c);
  WriteControlFont(c, font, colors);
  char* after = OutWritePosition(c, kSelectOutput);
  if (start == nullptr || before == nullptr || after == nullptr || after <= before) return;
  const std::size_t n = static_cast<std::size_t>(after - before);
  // The size test comes first so that the comparison never reads before the start of the buffer:
  // with 10 bytes written earlier and 24 new ones there can be no repeat, and the new text stays.
  if (static_cast<std::size_t>(before - start) < n || std::memcmp(before - n, before, n) != 0) return;
  // Here the closers are dropped without being written, unlike in CloseDownTo, because the start
  // tags they belong to are removed from the output just below.
  for (int k = StackDepth(c); k > depth; --k) CloseTagsThrough(c, kMainStack, nullptr, 0, 0, 0, 0, 0);
  // The pushes counted by the font writer have just been undone, so the count must not survive
  // them.
  c->Writer.Text.FontTagPushes = 0;
  *before = '\0';
  // Moving the write position back is what removes the repeated text; the terminator keeps the
  // buffer a valid string up to that point.
  c->Render.WritePosition = before;
}

bool IsDigit(BYTE b) { return b >= '0' && b <= '9'; }

// Bytes of the character at p as its lead byte declares them, even when
// fewer than that are left (a character cut by the end of its record).
DWORD CharLength(const BYTE* p, DWORD left) {
  // Never returns 0, because the label loop advances by this value and would otherwise stand
  // still.
  const std::size_t n = nn::LmbcsDeclaredLength(p, left);
  return n == 0 ? 1 : static_cast<DWORD>(n);
}

// The label, character by character.
void WriteLabel(ConversionContext* c, const BYTE* text, DWORD length) {
  char reference[kReferenceSize];
  // Handed to TabEmSpaces as the distance already covered. It counts characters, not bytes, so a
  // multi-byte character adds 1.
  DWORD column = 0;  // characters since the last tab stop
  for (DWORD i = 0; i < length;) {
    const BYTE* p = text + i;
    const DWORD left = length - i;
    const DWORD n = CharLength(p, left);
    // Must come before the multi-byte branch, which reads all n bytes of the character.
    if (n > left) break;  // a character cut by the record's end is not written
    const BYTE b = *p;
    if (b != '\t') ++column;
    // Everything outside 7-bit single bytes is written as a character reference, so the switch
    // below sees only plain ASCII and control codes.
    if (n > 1 || b >= 0x80) {
      OutWrite(c, kSelectOutput, reference,
               static_cast<DWORD>(CharacterReference(c, p, static_cast<WORD>(n), reference)));
      i += n;
      FlushWhenFull(c);
      continue;
    }
    switch (b) {
      case '\0':
        WriteLineBreak(c, 0, 0);
        break;
      case '\t': {
        const DWORD count = TabEmSpaces(c, column, text, length);
        // A tab still leaves a visible gap when no em spaces are due for it.
        if (count == 0) Put(c, " ");
        for (DWORD k = 0; k < count; ++k) Put(c, kEmSpace);
        column = 0;
        break;
      }
      case ' ':
        // Browsers collapse runs of blanks, so a blank next to another blank, or the last one of
        // the label, becomes non-breaking. In "a b" the blank stays plain; in "a  b" both are
        // replaced.
        if (c->Options.PreserveSpaces && (left == 1 || p[1] == ' ' || (i > 0 && p[-1] == ' '))) {
          Put(c, NonBreakingSpace(c));
        } else {
          Put(c, " ");
        }
        break;
      case '"':
        Put(c, "&quot;");
        break;
      case '&':
        Put(c, "&amp;");
        break;
      case '<':
        Put(c, "&lt;");
        break;
      case '>':
        Put(c, "&gt;");
        break;
      case '-':
        if (left > 1 && IsDigit(p[1])) {
          // A hyphen between digits, as in "10-20", becomes a figure dash; before a digit but not
          // after one, as in "-5", it becomes a minus sign. Other hyphens stay as they are.
          Put(c, i > 0 && IsDigit(p[-1]) ? "&#8210;" : "&#8722;");
        } else {
          Put(c, "-");
        }
        break;
      default:
        if (b < 0x20 || b == 0x7F) {
          OutWrite(c, kSelectOutput, reference, static_cast<DWORD>(ControlReference(c, b, reference)));
        } else {
          OutWrite(c, kSelectOutput, reinterpret_cast<const char*>(p), 1);
        }
        break;
    }
    ++i;
    // Checked after every character, because a label can be long and each byte may grow into a
    // reference of several characters.
    FlushWhenFull(c);
  }
}

// The note after the label in italics (as plain text inside an open "i").
void WriteNote(ConversionContext* c, const char* note) {
  // The tags are written directly and not pushed on the stack, so they must be closed here, before
  // the caller unwinds the font tags around them.
  const bool italic = IsTagOpen(c, kMainStack, "</i>", 0) == 0;
  if (italic) Put(c, "<i>");
  Put(c, note);
  if (italic) Put(c, "</i>");
}

// -- embedded controls ------------------------------------------------------------------

// Records that end a control's walk: table cells and ends, hotspot ends.
bool EndsControl(WORD s) { return IsTableCell(s) || IsTableEnd(s) || s == kHotspotEnd || s == kV4HotspotEnd; }

// A result above 0 also guarantees that the data pointer is set and that the text start lies
// inside the record. Callers rely on this before adding kTextStart.
DWORD TextLength(const RecordNode* n) {
  return n->Data != nullptr && n->Length > kTextStart ? n->Length - kTextStart : 0;
}

// Both conditions count: flags 0x1 give a usable colour, 0x9 and 0x0 do not.
bool ColorUsed(WORD flags) { return (flags & kColorUsed) != 0 && (flags & kColorUnset) == 0; }

void PutStyle(ConversionContext* c, const RecordNode* style) {
  char css[256] = "";
  std::size_t used = 0;
  auto add = [&](const char* format, auto... args) {
    int n = std::snprintf(css + used, sizeof css - used, format, args...);
    // snprintf returns the length it wanted, not what it wrote. Capping it at 255 keeps the offset
    // inside the buffer and on the terminator when a declaration is cut.
    if (n > 0) used = std::min(sizeof css - 1, used + static_cast<std::size_t>(n));
  };
  const DWORD flags = recfield::Dword(style, kControlStyleFlags);
  if (ColorUsed(recfield::Word(style, kControlStyleText)))
    add("color:rgb(%d,%d,%d);", recfield::Byte(style, kControlStyleText + 2),
        recfield::Byte(style, kControlStyleText + 3), recfield::Byte(style, kControlStyleText + 4));
  if (ColorUsed(recfield::Word(style, kControlStyleBackground)))
    add("background-color:rgb(%d,%d,%d);", recfield::Byte(style, kControlStyleBackground + 2),
        recfield::Byte(style, kControlStyleBackground + 3), recfield::Byte(style, kControlStyleBackground + 4));
  const WORD width = recfield::Word(style, kControlStyleWidth);
  // The percent flag chooses the unit. With it, 50 gives "width:50%" and 100 is written as 99%,
  // while values above 100 are left out. Without it the width is in twips: 2880 gives
  // "width:2.00in", and 100 or less writes nothing.
  if ((flags & kStylePercent) != 0 && width <= 100) {
    add("width:%ld%%;", static_cast<long>(width == 100 ? 99 : width));
  } else if ((flags & kStylePercent) == 0 && width > 100) {
    add("width:%4.2fin;", static_cast<double>(width) / kTwipsPerInch);
  }
  const WORD height = recfield::Word(style, kControlStyleHeight);
  if ((flags & kStyleHeight) != 0 && height != 0) add("height:%4.2fin;", static_cast<double>(height) / kTwipsPerInch);
  if ((flags & kStyleScroll) != 0) add("%s", "overflow-y:scroll;");
  // Without any declaration the style attribute is left out altogether.
  if (used == 0) return;
  Put(c, " style=\"");
  Put(c, css);
  Put(c, "\"");
}

// An edit box: a disabled input whose value holds the hotspot's texts, or
// in text-area mode a read-only text area holding them.
void WriteEditBox(ConversionContext* c, const RecordNode* begin, bool textArea) {
  Put(c, textArea ? "<textarea readonly=\"readonly\" rows=\"1\" cols=\"60\"" : "<input type=\"text\" disabled=\"disabled\"");
  // The style is only remembered during the walk, because a value attribute may be open when its
  // record turns up. It is written once that attribute is closed, and the first style record wins.
  const RecordNode* style = nullptr;
  bool value = false;
  for (const RecordNode* n = begin->Next; !PastRange(c, n) && !EndsControl(n->Signature); n = n->Next) {
    if (n->Signature == kControlStyle && style == nullptr) style = n;
    if (textArea || !IsTextRecord(n->Signature) || TextLength(n) == 0) continue;
    // One value attribute holds every text.
    if (!value) Put(c, " value=\"");
    value = true;
    PutAttribute(c, n->Data + kTextStart, TextLength(n));
  }
  if (value) Put(c, "\"");
  if (style != nullptr) PutStyle(c, style);
  if (!textArea) {
    Put(c, VoidEnd(c));
    return;
  }
  Put(c, ">");
  // A second walk is needed for the text area: its attributes, style included, must be complete
  // before ">", and the texts belong after it.
  for (const RecordNode* n = begin->Next; !PastRange(c, n) && !EndsControl(n->Signature); n = n->Next) {
    if (IsTextRecord(n->Signature) && TextLength(n) > 0) PutText(c, n->Data + kTextStart, TextLength(n));
  }
  Put(c, "</textarea>");
}

// For controls that can be read but make no sense. Unlike damaged records, which are logged and
// passed over with NOERROR, these hand a failure status back to the caller.
STATUS RefuseControl(const RecordNode* control, WORD type, const char* problem) {
  AddInLogMessageText("rtproc5: embedded control (record %lu, type %u): %s; nothing written",
                      nnstatus::kGeneralFailure, static_cast<unsigned long>(control->Number),
                      static_cast<unsigned>(type), problem);
  return nnstatus::kGeneralFailure;
}

}  // namespace

STATUS ProcessXMLKeyword(ConversionContext* context, const RecordNode* keyword, WORD mode) {
  if (context == nullptr) return NOERROR;
  // A null keyword means that the record walk itself reached the keyword. The mode is then
  // ignored: every entry is written as a box with its label.
  const bool fromWalk = keyword == nullptr;
  const RecordNode* k = fromWalk ? context->Writer.CurrentRecord : keyword;
  if (k == nullptr || k->Signature != kKeyword) return NOERROR;
  KeywordEntries entries;
  if (!ReadKeyword(k, &entries)) return NOERROR;
  const FontColors colors = ColorsAfter(context, k);
  const DWORD font = recfield::Dword(k, kKeywordFont);
  const bool radio = (recfield::Word(k, kKeywordFlags) & 0x1) != 0;
  // Entries shown as text carry no label. This also holds for radio buttons written in that mode.
  const bool labels = fromWalk || mode == kKeywordChosenAsBoxes || mode == kKeywordAllAsBoxes;
  DWORD textAt = entries.textsAt;
  for (DWORD j = 0; j < entries.count; ++j) {
    Slice entry{k->Data + textAt, recfield::Word(k, entries.lengthsAt + 2 * j)};
    // Advances before any of the branches below can skip the entry, since the texts lie end to end
    // and the next one starts after this one even when it is not shown.
    textAt += entry.length;
    const bool chosen = recfield::Byte(k, kKeywordStates + j) == '1';
    Slice label, value;
    SplitEntry(entry, &label, &value);
    // Radio buttons ignore the mode when choosing entries: all are written, and the chosen one is
    // marked. The record number makes the group name, so the buttons of one keyword exclude each
    // other without touching those of another.
    if (radio) {
      PutChoice(context, "radio", "grp", k->Number, value, chosen);
    } else if (fromWalk || mode == kKeywordAllAsBoxes || (mode == kKeywordChosenAsBoxes && chosen)) {
      PutChoice(context, "checkbox", "option", j + 1UL, value, chosen);
    } else if (mode == kKeywordChosenAsText && chosen) {
      OutPrintf(context, kSelectOutput, "<input disabled=\"disabled\" type=\"text\" name=\"option%lu\" value=\"",
                static_cast<unsigned long>(j + 1));
      PutAttribute(context, value.text, value.length);
      Put(context, "\"");
      Put(context, VoidEnd(context));
      Put(context, " ");
      continue;
    } else {
      continue;
    }
    if (!labels) continue;
    // Each entry opens and closes its own font tags, so none of them reach around the next input
    // element.
    const int depth = StackDepth(context);
    WriteControlFont(context, font, colors);
    PutText(context, label.text, label.length);
    Put(context, " ");
    CloseDownTo(context, depth);
    // The line break goes between entries only: three entries get two breaks.
    if (!fromWalk && mode == kKeywordAllAsBoxes && j + 1 < entries.count)
      Put(context, context->Options.OutputLanguage == kLanguageHtml ? "<br>" : "<br />");
  }
  return NOERROR;
}

STATUS ProcessXMLField(ConversionContext* context, WORD /*stopSignature*/) {
  if (context == nullptr) return NOERROR;
  const RecordNode* f = context->Writer.CurrentRecord;
  if (f == nullptr || f->Signature != kField || f->Data == nullptr) return NOERROR;
  // Every writer of the scratch texts ends what it writes with a
  // terminator, and their readers stop there: emptying them is enough.
  OutReset(context, kSelectScratch1, 0);
  OutReset(context, kSelectScratch2, 0);
  const WORD type = recfield::Word(f, kFieldDataType);
  if (type != kDataRichText && type != kDataText && type != kDataTextList) return NOERROR;
  // The name is stored behind three texts of variable length. With lengths 10, 4 and 6 it starts
  // 20 bytes after kFieldTexts.
  const std::uint64_t nameAt = std::uint64_t{kFieldTexts} + recfield::Word(f, kFieldDefaultLength) +
                               recfield::Word(f, kFieldTranslationLength) + recfield::Word(f, kFieldValidationLength);
  const DWORD nameLength = recfield::Word(f, kFieldNameLength);
  if (f->Length < kFieldTexts || nameAt + nameLength > f->Length) {
    NN_CORRUPT_RECORD(f->Signature, kFieldNameLength, "field formulas and name pass the record");
    return NOERROR;
  }
  const BYTE* name = f->Data + nameAt;
  // A rich text field writes nothing to the output here. Only the attribute text is left in
  // scratch buffer 1, without an element around it.
  if (type == kDataRichText) {
    // The caller makes what it needs of the attribute text.
    char* scratch = context->Render.ScratchText1;
    if (scratch == nullptr) return NOERROR;
    OutAppend(context, kSelectScratch1, "name=\"");
    AppendEscapedHTMLText(context, reinterpret_cast<const char*>(name), Clip(nameLength), scratch, kScratchTextSize,
                          1, 0, 0, 0);
    OutAppend(context, kSelectScratch1, "\" rows=\"7\" cols=\"50\"");
    return NOERROR;
  }
  Slice hint;
  // Looks for the first hint that is not empty, up to the next END or text record. A damaged hint
  // is logged and ends the search, and the field is then written without a placeholder.
  for (const RecordNode* n = f->Next; !PastRange(context, n) && n->Signature != kEnd && n->Signature != kText;
       n = n->Next) {
    if (n->Signature != kFieldHint) continue;
    const DWORD length = recfield::Word(n, kFieldHintLength);
    if (n->Data == nullptr || n->Length < kFieldHintText || length > n->Length - kFieldHintText) {
      NN_CORRUPT_RECORD(n->Signature, kFieldHintLength, "field hint passes the record");
      break;
    }
    if (length == 0) continue;
    hint = Slice{n->Data + kFieldHintText, length};
    break;
  }
  Put(context, "<input name=\"");
  PutAttribute(context, name, nameLength);
  Put(context, "\"");
  if (hint.length > 0) {
    Put(context, " placeholder=\"");
    PutAttribute(context, hint.text, hint.length);
    Put(context, "\"");
  }
  Put(context, " value=\"\" disabled=\"disabled\"");
  Put(context, VoidEnd(context));
  return NOERROR;
}

STATUS ProcessXMLButton(ConversionContext* context, WORD /*signature*/) {
  if (context == nullptr) return NOERROR;
  const RecordNode* b = context->Writer.CurrentRecord;
  if (b == nullptr || b->Signature != kButton || b->Data == nullptr) return NOERROR;
  RenderTrace("ProcessXMLButton - IN");
  OutReset(context, kSelectScratch1, 0);
  OutReset(context, kSelectScratch2, 0);
  const DWORD font = recfield::Dword(b, kButtonFont);
  ApplyStyleMappings(context, font);
  // Taken after the style mappings are applied, so that tags they opened are not closed together
  // with the button's font.
  const int depth = StackDepth(context);
  RenderTrace("ProcessXMLButton - About to check color value");
  WriteButtonFont(context, b, font);
  if (b->Length > kButtonLabel) {
    WriteLabel(context, b->Data + kButtonLabel, b->Length - kButtonLabel);
    WriteNote(context, " (disabled)");
  } else {
    WriteNote(context, "(disabled button)");
  }
  // The font tags must be closed before the button, as they were opened inside it.
  CloseDownTo(context, depth);
  // A button element still open at this point lies below the mark, so the unwinding above did not
  // reach it. It is closed by name, and the mappings are pruned afterwards because tags they may
  // refer to have left the stack.
  if (IsTagOpen(context, kMainStack, "</button>", 0) != 0) {
    CloseTagsThrough(context, kMainStack, "</button>", 1, 1, 0, 0, 0);
    PruneMappings(context);
  }
  RenderTrace("ProcessXMLButton - OUT");
  return NOERROR;
}

STATUS ProcessXMLEmbeddedCtl(ConversionContext* context, WORD /*signature*/) {
  if (context == nullptr) return NOERROR;
  const RecordNode* begin = context->Writer.CurrentRecord;
  if (begin == nullptr || begin->Signature != kV4HotspotBegin ||
      recfield::Word(begin, kHotspotType) != kHotspotEmbeddedControl) {
    return NOERROR;
  }
  RenderTrace("ProcessXMLEmbeddedCtl - IN");
  const RecordNode* keyword = nullptr;
  const RecordNode* control = nullptr;
  // The walk ends at the control record, so a keyword counts only when it comes before it. Without
  // a control record nothing is written and the status stays NOERROR.
  for (const RecordNode* n = begin->Next; !PastRange(context, n) && !EndsControl(n->Signature); n = n->Next) {
    if (n->Signature == kKeyword && keyword == nullptr) keyword = n;
    if (n->Signature == kEmbeddedControl) {
      control = n;
      break;
    }
  }
  STATUS status = NOERROR;
  if (control != nullptr && control->Length < kControlType + 2) {
    NN_CORRUPT_RECORD(control->Signature, kControlType, "embedded control shorter than its type");
  } else if (control != nullptr) {
    const WORD type = recfield::Word(control, kControlType);
    const DWORD flags = recfield::Dword(control, kControlFlags);
    switch (type) {
      case kControlTypeChoice:
      case kControlTypeChoices:
        if (keyword == nullptr) {
          status = RefuseControl(control, type, "a choice control without its keyword record");
          break;
        }
        // The keyword is passed explicitly because the current record is the hotspot's BEGIN,
        // which the keyword writer would turn down.
        status = ProcessXMLKeyword(context, keyword,
                                   type == kControlTypeChoice                ? kKeywordChosenAsText
                                   : (flags & kControlMultiLine) != 0 ? kKeywordAllAsBoxes
                                                                               : kKeywordChosenAsBoxes);
        break;
      case kControlTypeEditBox:
      case kControlTypeLine:
        if (keyword != nullptr) {
          status = RefuseControl(control, type, "an edit box with a keyword record");
          break;
        }
        // Only the edit box type can become a text area; the line type gives a single input
        // whatever its flags say.
        WriteEditBox(context, begin, type == kControlTypeEditBox && (flags & kControlMultiLine) != 0);
        break;
      default:
        status = RefuseControl(control, type, "an unknown control type");
        break;
    }
  }
  RenderTrace("ProcessXMLEmbeddedCtl - OUT");
  return status;
}

// ProcessXMLImageMap and the map name the picture's usemap refers to.
#include "writer/image_map.h"

#include "NurvoRTItem.h"
#include "records/record_fields.h"
#include "records/record_header.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/conversion_context.h"
#include "session/messages.h"
#include "writer/html_attributes.h"
#include "writer/output_buffer.h"
#include "writer/render_steps.h"
#include "writer/text_escape.h"

#include "nnotes/log.h"
#include "nnotes/nsfdb.h"
#include "nnotes/nsfnote.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

using namespace cdsig;

namespace {

constexpr WORD kShapeRect = 1;
constexpr WORD kShapeCircle = 2;
constexpr WORD kShapePolygon = 3;
constexpr WORD kShapeDefault = 4;
// Resource links of kind 1 hold an address.
constexpr WORD kLinkAddress = 1;

// Reads n without a null test, so callers check the pointer first, as each loop here does before
// calling it.
bool IsEndOrParagraph(const RecordNode* n) { return n->Signature == kEnd || n->Signature == kParagraph; }

// The replica ID of the database the rendered note lives in; zeros when
// there is none. The rendering's own note has it read once per rendering.
void ReplicaOf(ConversionContext* c, DWORD out[2]) {
  // Zeroed before anything can return early, so a missing item, note, database or replica ID gives
  // the caller two zero words. ImageMapName then prints sixteen "0" digits.
  out[0] = out[1] = 0;
  const NurvoRTItem* item = c->Writer.Frame.Item;
  if (item == nullptr || item->NoteHandle == NULLHANDLE) return;
  // The rendering's own note takes its ID from Render.ReplicaId, and only after
  // RenderedReplicaKnown has agreed. A different note must not use that value, so it goes on to
  // ask its own database below.
  if (c->Render.ReplicaNote == item->NoteHandle) {
    if (!RenderedReplicaKnown(c)) return;
    out[0] = c->Render.ReplicaId.Innards[0];
    out[1] = c->Render.ReplicaId.Innards[1];
    return;
  }
  DBHANDLE db = NULLHANDLE;
  NSFNoteGetInfo(item->NoteHandle, _NOTE_DB, &db);
  DBREPLICAINFO info{};
  if (db == NULLHANDLE || NSFDbReplicaInfoGet(db, &info) != NOERROR) return;
  out[0] = info.ID.Innards[0];
  out[1] = info.ID.Innards[1];
}

// A text of a record at [at, at + length), checked against its end.
bool TextOf(const RecordNode* n, DWORD at, DWORD length, const char** text) {
  // Length is compared with at before the subtraction, because the unsigned difference would wrap
  // for a record that ends before at. With Length 20, at 12 and length 10, the 8 bytes left are
  // too few and the text is refused. *text is set only on success.
  if (n->Data == nullptr || n->Length < at || n->Length - at < length) {
    NN_CORRUPT_RECORD(n->Signature, at, "text passes the record's end");
    return false;
  }
  *text = reinterpret_cast<const char*>(n->Data) + at;
  return true;
}

void EscapedAttribute(ConversionContext* c, const char* name, const char* text, WORD length) {
  // The attribute name goes out as it is, so it has to be a literal of this code. Only the value
  // passes through the escaper.
  OutPrintf(c, kSelectOutput, " %s=\"", name);
  AppendEscapedHTMLText(c, text, length, nullptr, 0, 1, 0, 0, 1);
  OutAppend(c, kSelectOutput, "\"");
}

// An attribute whose text follows a length word at 4 and starts at start.
void LengthTextAttribute(ConversionContext* c, const RecordNode* n, const char* name, DWORD start) {
  if (n->Length < start) {
    NN_CORRUPT_RECORD(n->Signature, 0, "record shorter than its fixed part");
    return;
  }
  const WORD length = recfield::Word(n, cdoff::kAltTextLength);
  const char* text = nullptr;
  // Nothing of the attribute has been written yet, so a bad length leaves the whole attribute out
  // and never an opened quote.
  if (!TextOf(n, start, length, &text)) return;
  EscapedAttribute(c, name, text, length);
}

// The address of a link record of kind 1.
void Href(ConversionContext* c, const RecordNode* n) {
  if (n->Length < cdoff::kResourceFixed) {
    NN_CORRUPT_RECORD(n->Signature, 0, "record shorter than its fixed part");
    return;
  }
  if (recfield::Word(n, cdoff::kResourceType) != kLinkAddress) return;
  // The address follows the fixed part and both hints, so hints of 5 and 7 bytes put it 12 bytes
  // after the fixed part. No replica ID is skipped here, unlike in ImageResourceName, which steps
  // over 8 more bytes for links that name a resource.
  const DWORD at = cdoff::kResourceFixed + DWORD{recfield::Word(n, cdoff::kResourceServerHint)} +
                   recfield::Word(n, cdoff::kResourceFileHint);
  const WORD length = recfield::Word(n, cdoff::kResourceNameLength);
  const char* text = nullptr;
  if (!TextOf(n, at, length, &text)) return;
  // The stored address is data: blanks and controls are percent-encoded
  // and the rest escaped, so that it cannot end the attribute.
  OutAppend(c, kSelectOutput, " href=\"");
  for (WORD i = 0; i < length; ++i) {
    // The byte is taken as unsigned because a signed char from 0x80 up would compare as below 0x20
    // and be percent-encoded. A blank becomes %20 and a tab %09.
    const unsigned char ch = static_cast<unsigned char>(text[i]);
    if (ch <= 0x20 || ch == 0x7F) {
      OutPrintf(c, kSelectOutput, "%%%02X", ch);
    } else {
      AppendEscapedHTMLText(c, text + i, 1, nullptr, 0, 1, 0, 0, 1);
    }
  }
  OutAppend(c, kSelectOutput, "\"");
}

void Shape(ConversionContext* c, const RecordNode* area) {
  const WORD shape = recfield::Word(area, cdoff::kAreaShape);
  // The default region covers what the others leave, so it has no coordinates and returns before
  // the length checks that the other shapes need.
  if (shape == kShapeDefault) {
    OutAppend(c, kSelectOutput, " shape=\"default\"");
    return;
  }
  const DWORD at = cdoff::kAreaData;
  if (shape == kShapePolygon) {
    if (area->Length < at + 2) {
      NN_CORRUPT_RECORD(area->Signature, at, "polygon without its point count");
      return;
    }
    const DWORD count = recfield::Word(area, at);
    // Each point takes 8 bytes after the count word, and the check above keeps this subtraction
    // from wrapping. If 20 bytes follow a count of 3, usable is 2: the mismatch is logged and the
    // two whole points are still written.
    DWORD usable = (area->Length - at - 2) / 8;
    if (count > usable) {
      NN_CORRUPT_RECORD(area->Signature, at, "polygon points pass the record's end");
    } else {
      usable = count;
    }
    OutAppend(c, kSelectOutput, " shape=\"poly\" coords=\"");
    for (DWORD i = 0; i < usable; ++i) {
      // Coordinates are stored as DWORDs but are signed: 0xFFFFFFFF is written as -1.
      const LONG x = static_cast<LONG>(recfield::Dword(area, at + 2 + i * 8));
      const LONG y = static_cast<LONG>(recfield::Dword(area, at + 6 + i * 8));
      OutPrintf(c, kSelectOutput, "%s%ld,%ld", i == 0 ? "" : ",", static_cast<long>(x), static_cast<long>(y));
    }
    OutAppend(c, kSelectOutput, "\"");
    return;
  }
  if (shape != kShapeRect && shape != kShapeCircle) {
    NN_CORRUPT_RECORD(area->Signature, cdoff::kAreaShape, "unknown region shape");
    return;
  }
  if (area->Length < at + 16) {
    NN_CORRUPT_RECORD(area->Signature, at, "region without its bounding box");
    return;
  }
  const long left = static_cast<LONG>(recfield::Dword(area, at));
  const long top = static_cast<LONG>(recfield::Dword(area, at + 4));
  const long right = static_cast<LONG>(recfield::Dword(area, at + 8));
  const long bottom = static_cast<LONG>(recfield::Dword(area, at + 12));
  if (shape == kShapeRect) {
    OutPrintf(c, kSelectOutput, " shape=\"rect\" coords=\"%ld,%ld,%ld,%ld\"", left, top, right, bottom);
    return;
  }
  // The centre is the middle of the box and the radius comes from its width alone. A box of
  // 10,20,50,60 gives "30,40,20".
  const long x = (left + right) / 2;
  const long y = (top + bottom) / 2;
  OutPrintf(c, kSelectOutput, " shape=\"circle\" coords=\"%ld,%ld,%ld\"", x, y, right - x);
}

// Keys the writers put into an element themselves; the free attribute
// text of a record loses them, so that each attribute is written once.
constexpr const char* kOwnKeys[] = {"shape=", "coords=", "href=", "alt=", "target=", "style=",
                                    "id=", "name=", "class=", "title="};

// The attribute records of a region, up to its END or a paragraph; its
// style text is collected into style (kRegionStyleSize bytes).
constexpr DWORD kRegionStyleSize = 1024;
void RegionAttributes(ConversionContext* c, const RecordNode* area, char* style) {
  bool alt = false;
  bool attributes = false;
  for (const RecordNode* n = area->Next; n != nullptr && !IsEndOrParagraph(n); n = n->Next) {
    switch (n->Signature) {
      case kIdName: {
        // Only the first attribute record of a region counts. The flag is set before the texts are
        // read, so a damaged first record is not replaced by a later one.
        if (attributes) break;
        attributes = true;
        HtmlAttributeTexts t{};
        if (!ReadHtmlAttributeTexts(n, &t)) {
          NN_CORRUPT_RECORD(n->Signature, 0, "HTML attribute lengths pass the record's end");
          break;
        }
        std::string other = WithoutAttributeKeys(std::string(t.Text[kAttrOther], t.Length[kAttrOther]), kOwnKeys,
                                                 std::size(kOwnKeys));
        WriteHtmlAttributes(n, c, other.data(), style, kRegionStyleSize);
        break;
      }
      case kAltText:
      case kAreaAltText:
        if (!alt) LengthTextAttribute(c, n, "alt", cdoff::kAltTextStart);
        alt = true;
        break;
      case kTarget:
        LengthTextAttribute(c, n, "target", cdoff::kAltTextStart);
        break;
      case kHref:
        Href(c, n);
        break;
      default:
        break;
    }
  }
  // Every area carries an alternate text; XHTML requires it.
  if (!alt) OutAppend(c, kSelectOutput, " alt=\"\"");
}

} // namespace

// The search has two stages: first through the picture's own records up to their END, then at the
// one record or BEGIN group directly after that END. A text record or the end of the list in the
// first stage means there is no map.
const RecordNode* FindImageMap(const RecordNode* first) {
  const RecordNode* n = first;
  for (; n != nullptr && n->Signature != kEnd && !IsTextRecord(n->Signature); n = n->Next) {
    if (n->Signature == kMapElement) return n;
    // first may itself be the graphic record, so only a later one counts as the next picture,
    // whose map must not be taken for this one.
    if (n != first && n->Signature == kGraphic) return nullptr;  // the next picture
  }
  if (n == nullptr || n->Signature != kEnd) return nullptr;
  n = n->Next;
  if (n != nullptr && n->Signature == kMapElement) return n;
  if (!IsBeginOf(n, kMapElement)) return nullptr;
  for (n = n->Next; n != nullptr && n->Signature != kEnd; n = n->Next) {
    if (n->Signature == kMapElement) return n;
  }
  return nullptr;
}

// Called for the map element here and again by PXMLGr for the picture's usemap. Both calls must
// give the same text or the picture loses its map, so the name depends only on the record, the
// item and the replica ID.
std::string ImageMapName(ConversionContext* c, const RecordNode* map) {
  if (map->Length < cdoff::kMapName) {
    NN_CORRUPT_RECORD(map->Signature, 0, "image map shorter than its fixed part");
    return "";
  }
  const WORD length = recfield::Word(map, cdoff::kMapNameLength);
  if (length != 0) {
    const char* text = nullptr;
    if (!TextOf(map, cdoff::kMapName, length, &text)) return "";
    // The name ends at its first zero byte. One that starts with a zero byte comes out empty, and
    // then neither the map nor the usemap is written.
    return std::string(text, strnlen(text, length));
  }
  DWORD replica[2];
  ReplicaOf(c, replica);
  const NurvoRTItem* item = c->Writer.Frame.Item;
  // "m", the replica ID as sixteen lower-case hex digits, "-item-number",
  // cut to the size of the name's buffer.
  static constexpr char kHex[] = "0123456789abcdef";
  // Seventeen letters are laid down; the first stays and the loop overwrites the other sixteen
  // with digits.
  std::string name(17, 'm');
  for (int w = 0; w < 2; ++w) {
    // The high word replica[1] comes first, each word from its top four bits down. Words
    // 0x1234ABCD (low) and 0x85256789 (high) give "m852567891234abcd", and with item Body and
    // record number 12 the name ends in "-Body-12".
    for (int d = 0; d < 8; ++d) name[1 + w * 8 + d] = kHex[(replica[1 - w] >> (28 - 4 * d)) & 0xF];
  }
  name += '-';
  name += item != nullptr ? item->ItemName.c_str() : "";
  name += '-';
  name += std::to_string(static_cast<long>(map->Number));
  // At most 299 characters remain. The cut falls on the end, so a very long item name costs the
  // record number first.
  if (name.size() > kMapNameSize - 1) name.resize(kMapNameSize - 1);
  return name;
}

STATUS ProcessXMLImageMap(ConversionContext* c, const RecordNode* map, WORD signature, WORD depth) {
  (void)signature;
  (void)depth;
  if (JournalDebugLevel > 2) AddInLogMessageText("PXMLL - IN", NOERROR);
  if (map == nullptr) return NOERROR;
  if (IsBeginOf(map, kMapElement)) {
    const RecordNode* n = map->Next;
    while (n != nullptr && n->Signature != kEnd && n->Signature != kMapElement) n = n->Next;
    // The group ended without a map record, which counts as nothing to write and not as an error.
    if (n == nullptr || n->Signature != kMapElement) return NOERROR;
    map = n;
  }
  if (map->Signature != kMapElement) return NOERROR;
  const std::string name = ImageMapName(c, map);
  // A map without a name could not be referred to, so none of it is written.
  if (name.empty()) return NOERROR;
  OutAppend(c, kSelectOutput, "<map");
  EscapedAttribute(c, "name", name.data(), static_cast<WORD>(name.size()));
  EscapedAttribute(c, "id", name.data(), static_cast<WORD>(name.size()));
  OutAppend(c, kSelectOutput, ">");
  const bool xhtml = c->Options.OutputLanguage != kLanguageHtml;
  // Each turn handles one region, bare or framed by a BEGIN record. The first record that is
  // neither ends the map, as does a paragraph.
  for (const RecordNode* n = map->Next; n != nullptr && n->Signature != kParagraph; n = n->Next) {
    const RecordNode* area = n;
    if (IsBeginOf(n, kAreaElement)) {
      area = n->Next;
      while (area != nullptr && area->Signature != kAreaElement && !IsEndOrParagraph(area)) area = area->Next;
      if (area == nullptr || area->Signature != kAreaElement) break;
    } else if (n->Signature != kAreaElement) {
      break;
    }
    OutAppend(c, kSelectOutput, "<area");
    Shape(c, area);
    // Cleared for each region, so that one region's style does not carry over to the next.
    char style[kRegionStyleSize] = "";
    RegionAttributes(c, area, style);
    // The region's own style follows the cursor and gets a closing semicolon if it lacks one:
    // "color:red" becomes "cursor:pointer;color:red;". Without a style only the cursor is written.
    OutPrintf(c, kSelectOutput, " style=\"cursor:pointer;%s%s\"", style,
              style[0] != '\0' && !EndsStyleDeclaration(style, std::strlen(style)) ? ";" : "");
    OutAppend(c, kSelectOutput, xhtml ? "/>" : ">");
    // On to the record after the region's END.
    n = area;
    while (n->Next != nullptr && !IsEndOrParagraph(n->Next)) n = n->Next;
    if (n->Next != nullptr && n->Next->Signature == kEnd) n = n->Next;
  }
  OutAppend(c, kSelectOutput, "</map>");
  // The writes above are not checked one by one; the status kept in the context answers for them
  // all. PXMLGr stops before the picture when it is not zero.
  return c->Writer.OverflowStatus;
}

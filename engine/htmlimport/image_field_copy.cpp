// The last resort of a picture's address: the picture of another note's
// rich-text field, copied with the element's size, text and alignment, or
// else the address kept as a picture that loads from it later.
#include "htmlimport/image_internal.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "compose/border_info.h"
#include "compose/identity_record.h"
#include "compose/image_records.h"
#include "compose/record_writer.h"
#include "htmlimport/convert_image.h"
#include "htmlimport/graphic_composer.h"
#include "htmlimport/import_context.h"
#include "htmlimport/style_lookups.h"
#include "htmlparse/html_tree.h"
#include "item/item_faces.h"
#include "item/item_state.h"
#include "nnotes/log.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"
#include "records/host_bytes.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/database_helpers.h"
#include "session/option_string.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace picture {

namespace {

using hostbytes::Put16;

// Copy accepts this signature beside cdsig::kGraphic when it looks for the record an address
// names; WebPosition takes its offset from another kind of side data.
constexpr WORD kOldGraphic = 149;
// The Begin and End records around a graphic carry the graphic's own signature, which is how
// IsBeginOf and IsEndOf tell this pair from others.
constexpr WORD kEnclosed = cdsig::kGraphic;
constexpr WORD kPairVersion = 1;
constexpr std::size_t kFieldNameMax = 31;
constexpr std::size_t kOptionsSize = 1024;
constexpr DWORD kResizeOffset = 24;
constexpr BYTE kGraphicVersion2 = 2;
constexpr WORD kAltText = 0xFFCA;
constexpr WORD kHtmlAttributes = 0xFF7A;
constexpr WORD kVerticalAlign = 223;
constexpr WORD kFloat = 224;

// An empty part is found in every text, so callers test that a position or base path is not empty
// before they ask.
bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

bool Named(const HtmlNode* n, const char* name) {
  return n != nullptr && n->element != nullptr && strcasecmp(n->element, name) == 0;
}

// The enclosed signature is the word at offset 4, hence the least length of 6. Null is accepted
// because Copy passes the Prev of a record that may be the first.
bool IsBeginOf(const RecordNode* n, WORD enclosed) {
  WORD inside = 0;
  if (n == nullptr || n->Signature != cdsig::kBegin || n->Length < 6) return false;
  std::memcpy(&inside, n->Data + 4, 2);
  return inside == enclosed;
}

bool IsEndOf(const RecordNode* n, WORD enclosed) {
  WORD inside = 0;
  if (n == nullptr || n->Signature != cdsig::kEnd || n->Length < 6) return false;
  std::memcpy(&inside, n->Data + 4, 2);
  return inside == enclosed;
}

// The address a rendering gives a graphic of the field: "<field>/<piece>.<offset>?".
std::string WebPosition(const RecordNode* n, const std::string& field) {
  // The piece is written in decimal and the offset in hexadecimal: field Body, piece 0, offset
  // 0x1A2 gives "Body/0.1a2?". The closing question mark matters because Copy searches for this
  // text inside the address: without it, offset 1a would also match an address that names 1a2.
  char text[64];
  if (n->Signature == cdsig::kGraphic && n->SideData != nullptr) {
    const auto* side = static_cast<const GraphicSide*>(n->SideData);
    std::snprintf(text, sizeof text, "/%d.%x?", side->PieceNumber, static_cast<unsigned>(side->ListSize));
  } else if (n->Signature == kOldGraphic && n->SideData != nullptr) {
    const auto* side = static_cast<const RecordOffsetSide*>(n->SideData);
    std::snprintf(text, sizeof text, "/%d.%x?", side->PieceNumber, static_cast<unsigned>(side->Offset));
  } else {
    return {};
  }
  return field + text;
}

// The other note's field, read: the field name and its records (null when
// the address names none or it cannot be read).
struct OtherField {
  // ReadOtherField fills these in place and may stop at any step, so each member starts as null
  // and the destructor releases what was reached. Records go first, then the item, then the note
  // they were read from. The struct must not be copied, or both copies would release the same
  // handles.
  std::string name;
  NOTEHANDLE note = NULLHANDLE;
  NurvoRTItem* item = nullptr;
  ItemRecords* records = nullptr;
  LSXLsiSession* session = nullptr;
  ~OtherField() {
    if (records != nullptr) FreeItemRecords(session, records);
    delete item;
    if (note != NULLHANDLE) NSFNoteClose(note);
  }
};

bool SameUnid(const UNID& a, const UNID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Reads the note and field out of an address of the form ".../0/<32 digits>/<field>/..." and loads
// that field's records. There is no status: every failure leaves records null, which is what the
// caller tests.
void ReadOtherField(ImportPass* pass, const std::string& src, OtherField* other) {
  const std::size_t zero = src.find("/0/");
  UNID unid{};
  // In "/db.nsf/0/<32 digits>/Body/0.1a2?OpenElement" the mark is found at 7, the digits start at
  // 10, the slash after them is at 42 and the field name starts at 43. The size test comes before
  // the index at zero + 35, so a short address is never read past its end.
  if (zero == std::string::npos || zero + 3 + 32 >= src.size() || src[zero + 35] != '/' || !UnidAt(src, zero + 3, &unid)) {
    return;
  }
  const std::size_t begin = zero + 36;
  const std::size_t end = src.find('/', begin);
  if (end == std::string::npos) return;
  other->name = src.substr(begin, std::min(end - begin, kFieldNameMax));
  if (other->name.empty() || pass->Item == nullptr || pass->Item->DatabaseHandle == NULLHANDLE) return;
  // The item being written is read from nowhere else.
  if (pass->Item->NoteHandle != NULLHANDLE && strcasecmp(other->name.c_str(), pass->Item->ItemName.c_str()) == 0) {
    // Name and UNID must both agree before the field is refused: another field of this note, or a
    // field of the same name in another note, may still be read.
    ORIGINATORID oid{};
    NSFNoteGetInfo(pass->Item->NoteHandle, _NOTE_OID, &oid);
    UNID own{};
    own.File = oid.File;
    own.Note = oid.Note;
    if (SameUnid(own, unid)) return;
  }
  if (OpenNoteByUnid(pass->Item->DatabaseHandle, &unid, &other->note, 0, 0, nullptr) != NOERROR) {
    // Reset so that the destructor does not close a handle from an open that failed.
    other->note = NULLHANDLE;
    return;
  }
  // Set before the records are loaded, because the destructor frees them through this session.
  other->session = pass->Session;
  other->item = new NurvoRTItem(pass->Session);
  if (other->item->ConnectBackend(other->note, other->name.c_str(), 0) != NOERROR) return;
  other->records = LoadItemRecords(other->item, 0, nullptr, other->note, other->name.c_str());
}

// Copies one graphic: Copy finds it, Write passes its records on with the element's values put in,
// and Additions supplies what the source had no record for. The flags are not reset, so an object
// serves one Copy. It keeps a reference to the Picture, which must outlive it.
class GraphicCopy {
 public:
  GraphicCopy(ImportPass* pass, HtmlImportContext* context, const Picture& p) : pass_(pass), context_(context), p_(p) {}

  // Copies the graphic the address names; false when none matches.
  bool Copy(const OtherField& field) {
    // The first record in item order whose position occurs in the address wins. Nothing is written
    // before a match, so a false return leaves the caller free to write the reference instead.
    const RecordNode* found = nullptr;
    for (RecordNode* n = NextRecord(field.records, nullptr); n != nullptr; n = NextRecord(field.records, n)) {
      if (n->Signature != cdsig::kGraphic && n->Signature != kOldGraphic) continue;
      const std::string position = WebPosition(n, field.name);
      if (!position.empty() && Has(p_.src, position.c_str())) {
        found = n;
        break;
      }
    }
    if (found == nullptr) return false;
    // A match on the old kind of graphic is traced back to the nearest cdsig::kGraphic before it,
    // so that the copy starts with that header. With none before it, the copy starts at the match
    // itself.
    const RecordNode* graphic = found;
    while (graphic != nullptr && graphic->Signature != cdsig::kGraphic) graphic = graphic->Prev;
    if (graphic == nullptr) graphic = found;
    // A graphic already in a pair is copied from its Begin up to, not including, its End. One
    // without a pair gets a new Begin and runs until a record that Stops names. Both ways share
    // the single End added after the branches.
    if (IsBeginOf(graphic->Prev, kEnclosed)) {
      Trace(context_, pass_, "%s: %s", "Looking for graphic record #1");
      for (const RecordNode* n = graphic->Prev; n != nullptr && !IsEndOf(n, kEnclosed); n = n->Next) Write(n);
      Additions(true);
    } else {
      Trace(context_, pass_, "%s: %s", "Looking for graphic record #3");
      AppendBeginRecord(kEnclosed, kPairVersion, &context_->queue);
      for (const RecordNode* n = graphic; n != nullptr && !Stops(n); n = n->Next) Write(n);
      Additions(false);
    }
    AppendEndRecord(kEnclosed, kPairVersion, &context_->queue);
    return true;
  }

 private:
  // Without an End to look for, the copy of an unpaired graphic must stop where other content
  // begins, or the text after the picture would be copied with it.
  static bool Stops(const RecordNode* n) {
    static const WORD kStops[] = {cdsig::kText, cdsig::kParagraph, 170, cdsig::kV4HotspotEnd, 0xFF68,
                                  cdsig::kBidiText, 0xFFF4};
    for (WORD s : kStops) {
      if (n->Signature == s) return true;
    }
    return IsBeginOf(n, 0xFFF4);
  }

  void Write(const RecordNode* n) {
    // The changes are made on a copy, so the loaded records stay as read. Signatures without a
    // case below pass through unchanged.
    std::vector<BYTE> record(n->Data, n->Data + n->Length);
    bool keep = true;
    switch (n->Signature) {
      case cdsig::kGraphic:
        // One dimension alone does not replace the stored size: width 120 with height 0 leaves the
        // graphic as it was, unless allowZeroSize lets the zero be written. The word at
        // kResizeOffset becomes 1 only when both are nonzero.
        if ((p_.width != 0 && p_.height != 0) || context_->allowZeroSize != 0) {
          if (record.size() > cdoff::kGraphicFlags) {
            Put16(record.data() + cdoff::kGraphicDestWidth, p_.width);
            Put16(record.data() + cdoff::kGraphicDestHeight, p_.height);
            Put16(record.data() + kResizeOffset, p_.width != 0 && p_.height != 0 ? 1 : 0);
            record[cdoff::kGraphicVersion] = kGraphicVersion2;
            record[cdoff::kGraphicFlags] |= cdoff::kGraphicPixels;
          }
        }
        break;
      case kAltText:
        // The element's own text replaces the first, and only, one.
        if (p_.hasAlt) {
          keep = false;
          if (!altWritten_) WriteAltTextRecord(pass_->Writer, p_.alt.c_str());
        }
        altWritten_ = true;
        break;
      case cdsig::kBorderInfo:
        // The style word is at 8 and the four widths at 10 to 16, hence 18 bytes. With border="2"
        // a style of 0 becomes 1 and another style is kept; with border="0", or text that is no
        // number, style and widths all become 0.
        if (p_.hasBorder && !borderAdjusted_ && record.size() >= 18) {
          const long width = std::strtol(p_.border.c_str(), nullptr, 10);
          const WORD w = static_cast<WORD>(width < 0 ? 0 : width > 0xFFFF ? 0xFFFF : width);
          WORD style = 0;
          std::memcpy(&style, record.data() + 8, 2);
          if (style == 0 && w != 0) Put16(record.data() + 8, 1);
          if (w == 0) Put16(record.data() + 8, 0);
          for (DWORD at : {10u, 12u, 14u, 16u}) Put16(record.data() + at, w);
        }
        // Set even when the source's border was kept as it is, so that Additions does not write a
        // second border record.
        borderAdjusted_ = true;
        break;
      case kVerticalAlign:
        // The first record is rewritten in place, or dropped when the element's alignment is not a
        // vertical one, such as "left"; later ones are dropped. The float case below mirrors this,
        // so "top" removes a source float and Additions can then write the vertical alignment.
        if (valignSeen_ || (p_.hasAlign && !AlignValue(record))) keep = false;
        valignSeen_ = true;
        break;
      case kFloat:
        if (floatSeen_ || (p_.hasAlign && !FloatValue(record))) keep = false;
        floatSeen_ = true;
        break;
      case kHtmlAttributes:
        attributesSeen_ = true;
        break;
      default:
        break;
    }
    if (keep) WriteCDRecord(record.data(), n->Signature, static_cast<DWORD>(record.size()), pass_->Writer);
  }

  // Puts the element's alignment into the word at offset 2. False means the word is not one of the
  // four vertical ones, and tells Write to drop the record; "baseline" is accepted with value 0.
  bool AlignValue(std::vector<BYTE>& record) {
    WORD value = 0;
    if (strcasecmp(p_.align.c_str(), "top") == 0) {
      value = 2;
    } else if (strcasecmp(p_.align.c_str(), "middle") == 0) {
      value = 1;
    } else if (strcasecmp(p_.align.c_str(), "bottom") == 0) {
      value = 5;
    } else if (strcasecmp(p_.align.c_str(), "baseline") != 0) {
      return false;
    }
    if (record.size() >= 4) Put16(record.data() + 2, value);
    return true;
  }

  bool FloatValue(std::vector<BYTE>& record) {
    const WORD value = strcasecmp(p_.align.c_str(), "left") == 0 ? 1 : strcasecmp(p_.align.c_str(), "right") == 0 ? 2 : 0;
    if (value == 0 || record.size() < 4) return false;
    Put16(record.data() + 2, value);
    return true;
  }

  // What the copy lacked of the element: its text, border, alignment and
  // spacing.
  void Additions(bool pair) {
    // Must run after the last Write, when the flags tell which records the source had; each test
    // on them prevents a second record of the same kind.
    RecordWriterState* w = pass_->Writer;
    if (p_.hasAlt && !p_.alt.empty() && !altWritten_) WriteAltTextRecord(w, p_.alt.c_str());
    if (!borderAdjusted_ && (p_.hasBorder || !p_.borderSet.empty())) {
      BYTE border[kBorderInfoSize] = {};
      Put16(border, cdsig::kBorderInfo);
      Put16(border + 2, kBorderInfoSize);
      if (p_.hasBorder) {
        const long width = std::strtol(p_.border.c_str(), nullptr, 10);
        const WORD n = static_cast<WORD>(width < 0 ? 0 : width > 0xFFFF ? 0xFFFF : width);
        Put16(border + 8, n != 0 ? 1 : 0);
        for (DWORD at : {10u, 12u, 14u, 16u}) Put16(border + at, n);
      }
      // The border set is laid over the buffer. The last argument is 0 when the border attribute
      // has already filled in style and widths, and 1 when the buffer holds only its header.
      if (!p_.borderSet.empty()) ComposeBorderInfo(cdsig::kBorderInfo, border, p_.borderSet.c_str(), p_.hasBorder ? 0 : 1);
      WriteCDRecord(border, cdsig::kBorderInfo, kBorderInfoSize, w);
    }
    const bool floats = strcasecmp(p_.align.c_str(), "left") == 0 || strcasecmp(p_.align.c_str(), "right") == 0;
    if (p_.hasAlign && !floats && !valignSeen_) WriteWrapRecord(p_.align, w);
    // In a copied pair, the source's own attribute record takes the place of the element's
    // spacing. An unpaired copy writes the spacing in either case.
    if ((p_.hasHspace || p_.hasVspace) && (!pair || !attributesSeen_)) {
      std::string other;
      if (p_.hasHspace) other += "hspace=\"" + p_.hspace + "\" ";
      if (p_.hasVspace) other += "vspace=\"" + p_.vspace + "\" ";
      std::vector<char> options(other.size() + 64, '\0');
      AppendOptionPair(options.data(), options.size(), "ImageHTMLOther=", other.c_str());
      std::vector<BYTE> identity = NewIdNameRecord();
      BuildIdNameRecord(&identity, "Image", options.data(), nullptr);
      WriteBuiltIdNameRecord(&identity, w);
    }
    if (p_.hasAlign && floats && !floatSeen_) WriteWrapRecord(p_.align, w);
  }

  ImportPass* pass_;
  HtmlImportContext* context_;
  const Picture& p_;
  // These flags mean that a record of the kind has come through Write, whether it was kept,
  // changed or dropped.
  bool altWritten_ = false;
  bool borderAdjusted_ = false;
  bool valignSeen_ = false;
  bool floatSeen_ = false;
  bool attributesSeen_ = false;
};

// The width of the cell the picture stands in: its width attribute, else
// its own style width; percentages give none.
WORD CellWidth(const HtmlImportContext* context, const HtmlNode* node, const HtmlNode** cell) {
  // Climbs to the nearest td or th. Reaching a tr or table first means the picture stands in no
  // cell of its own, so an outer table's cell is not taken by mistake.
  for (const HtmlNode* a = node->parent; a != nullptr; a = a->parent) {
    if (Named(a, "tr") || Named(a, "table")) return 0;
    if (!Named(a, "td") && !Named(a, "th")) continue;
    *cell = a;
    // The cell is handed back before its width is known, so the caller may get a cell with width
    // 0. A percentage here falls through to the style, while a percentage in the style ends with
    // 0.
    const char* width = NodeAttributeValue(a, "width");
    if (width != nullptr && std::strchr(width, '%') == nullptr) {
      const long n = std::strtol(width, nullptr, 10);
      return static_cast<WORD>(n < 0 ? 0 : n > 0xFFFF ? 0xFFFF : n);
    }
    const char* style = NodeAttributeValue(a, "style");
    const char* at = style != nullptr ? FindNoCase(style, "width") : nullptr;
    if (at == nullptr) return 0;
    at = std::strchr(at, ':');
    if (at == nullptr) return 0;
    // The value runs from the colon to the next semicolon: "width: 60px; color: red" gives "
    // 60px".
    std::string value(at + 1, std::strcspn(at + 1, ";"));
    if (value.find('%') != std::string::npos) return 0;
    return ImageLengthToPixels(context, value.c_str(), 0);
  }
  return 0;
}

}  // namespace

STATUS FromFieldOrReference(ImportPass* pass, HtmlImportContext* context, HtmlNode* node, const Picture& p) {
  const std::string base = context->basePathname;
  bool copied = false;
  if (Has(p.src, "?OpenElement") && Has(p.src, "FieldElemFormat") && !base.empty() && Has(p.src, base.c_str())) {
    Trace(context, pass, "%s: %s", "Resolved another way #1");
    // The field's records live until the end of this block, so the copy has to finish inside it.
    OtherField field;
    ReadOtherField(pass, p.src, &field);
    Trace(context, pass, "%s: %s", "Resolved another way #2");
    if (field.records != nullptr) {
      Trace(context, pass, "%s: %s", "Resolved another way #3");
      GraphicCopy copy(pass, context, p);
      copied = copy.Copy(field);
    }
    Trace(context, pass, "%s: Resolved another way #4 found=%s", copied ? "True" : "False");
  }
  // A field that could not be read and a graphic that was not found are no errors; both go on to
  // the reference below.
  if (copied) return NOERROR;

  // The address kept: the picture loads from it later.
  char options[kOptionsSize] = {};
  std::string load = OptionValueText(context->parse.optionCopy, "LoadType=");
  if (load.empty()) load = "Deferred";
  AppendOptionPair(options, sizeof options, "LoadType=", load.c_str(), true);
  WORD width = p.width;
  WORD height = p.height;
  const char* cls = nullptr;
  if (width == 0 && context->tableDepth >= 1) {
    const HtmlNode* cell = nullptr;
    const WORD cellWidth = CellWidth(context, node, &cell);
    const bool only = cell != nullptr && cell->firstChild == node && node->next == nullptr;
    // A cell of 1 to 99 lends its width to any picture without one; from 100 on, the picture must
    // be the cell's only child. A picture without a size in a cell of 80 becomes 80 by 80 with
    // class NBase, but beside text in a cell of 200 it stays without a size.
    if ((cellWidth >= 1 && cellWidth <= 99) || (cellWidth >= 100 && only)) {
      width = cellWidth;
      if (height == 0) {
        height = cellWidth;
        cls = "NBase;";
      }
    }
  }
  // Declared outside the branches because cls may point into it until the class is appended.
  char number[48];
  // The class records which side was known: width 120 alone gives "WBase120;", height 80 alone
  // "HBase80;", neither "NBase;". With both known there is no class, except the one set for a cell
  // above.
  if (cls == nullptr) {
    if (width != 0 && height == 0) {
      std::snprintf(number, sizeof number, "WBase%d;", width);
      cls = number;
    } else if (height != 0 && width == 0) {
      std::snprintf(number, sizeof number, "HBase%d;", height);
      cls = number;
    } else if (width == 0 && height == 0) {
      cls = "NBase;";
    }
  }
  if (cls != nullptr) AppendOptionPair(options, sizeof options, "ImageHTMLClass=", cls, true);
  std::size_t n = std::strlen(options);
  // snprintf returns the length it wanted, which can exceed the room left, so n is compared with
  // the size before each later write. A dimension given as 0 is still written, as '0'.
  if (width != 0 || p.widthGiven) n += std::snprintf(options + n, sizeof options - n, "ImageWidth='%d' ", width);
  if (n < sizeof options && (height != 0 || p.heightGiven)) {
    n += std::snprintf(options + n, sizeof options - n, "ImageHeight='%d' ", height);
  }
  // The border set goes in whole or not at all: its length, the blank and the terminator must fit
  // in what is left.
  if (n < sizeof options - 1 && !p.borderSet.empty() && n + p.borderSet.size() + 2 < sizeof options) {
    std::strcat(options, p.borderSet.c_str());
    std::strcat(options, " ");
  }
  if (p.hasAlt && !p.alt.empty()) AppendOptionPair(options, sizeof options, "AltText=", p.alt.c_str(), true);
  const CDTEXT* text =
      pass->Item != nullptr && pass->Item->State != nullptr ? &pass->Item->State->DefaultText : nullptr;
  const FaceNameList faces = FacesOf(pass->Item);
  return ComposeGraphic(kGraphicSourceUrl, p.src.c_str(), options, pass->Writer, text, &faces);
}

}  // namespace picture

/*
 * Changes the properties of one element in a rich-text record stream while a walk passes over its
 * records. SubCode picks the kind of element (graphic, paragraph, rule, layer or URL link) and
 * Text1 holds the wanted settings as Key=value text. ApplyTargetPropertySet takes one record at a
 * time and passes it to that element's handler, which keeps the record or writes a changed copy.
 * TargetSetFlags carries what was met or written from record to record, so that an absent record
 * can be added once. AppendTargetPropertySet has to follow the last record: it adds what is still
 * missing, closes a wrapper opened here and clears the flags.
 */
#include "chunk/target_property_set.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "chunk/pass_context.h"
#include "chunk/record_descriptions.h"
#include "compose/border_info.h"
#include "compose/identity_record.h"
#include "compose/image_records.h"
#include "compose/record_writer.h"
#include "htmlimport/graphic_composer.h"
#include "htmlimport/layer_composer.h"
#include "item/item_faces.h"
#include "records/record_fields.h"
#include "records/record_header.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/css_lengths.h"
#include "session/option_string.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

using namespace cdsig;

// Element types of the sub-code.
constexpr DWORD kTypeGraphicOld = 4;
constexpr DWORD kTypeGraphic = 15;
constexpr DWORD kTypeRule = 27;
constexpr DWORD kTypeLayer = 29;
constexpr DWORD kTypeUrlLink = 31;

// What the record step met or wrote (TargetSetFlags).
constexpr DWORD kWrapperOpened = 0x01;
constexpr DWORD kCaptionSeen = 0x02;
constexpr DWORD kHtmlSeen = 0x04;
constexpr DWORD kAltTextSeen = 0x08;
constexpr DWORD kBorderSeen = 0x10;
constexpr DWORD kTargetSeen = 0x20;

// Compared both with a record's own signature and with the signature that an open BEGIN encloses.
constexpr WORD kLayerBackground = 0x0063;
// A layer's background picture: a named element (resource type 3) of the
// image class, its name after the hints and a replica id.
constexpr WORD kNamedElement = 3;
constexpr WORD kImageResourceClass = 19;
constexpr DWORD kReplicaIdSize = 8;
constexpr DWORD kBackgroundRepeatByte = 2;
// Layer size record: width and height as length values.
constexpr DWORD kBoxWidth = 8;
// A size record has to reach byte 50 (32 + 18) before its height may be read or changed.
constexpr DWORD kBoxHeight = 32;
// Layer position record.
constexpr DWORD kPositionScheme = 2;
constexpr DWORD kPositionZIndex = 4;
constexpr DWORD kPositionTop = 8;
constexpr DWORD kPositionLeft = 32;
constexpr DWORD kPositionBrowserLeft = 104;
constexpr DWORD kPositionBrowserRight = 112;
// The last field is an 8-byte number at 112, so 120 bytes cover every offset above and one length
// test is enough.
constexpr DWORD kPositionSize = 120;
// The flags are at +0, the number at +8 and the unit at +16.
constexpr DWORD kLengthValueSize = 18;  // flags, spare, the number, the unit

// These types are handled alike: border settings are the only ones applied to them.
bool IsParagraphType(DWORD type) { return type == 21 || type == 36 || (type >= 40 && type <= 42); }
bool IsGraphicType(DWORD type) { return type == kTypeGraphicOld || type == kTypeGraphic; }

// A null text reads as empty, so the searches below always get a valid string.
const char* Text(const ChunkPassContext* x) { return x->Text1 != nullptr ? x->Text1 : ""; }

void MarkModified(ChunkPassContext* x) {
  if (x->Item != nullptr) x->Item->Modified = 1;
}

// With Rewrite off, an unchanged record is not written and the call still succeeds. Changed
// records go to the writer without this test.
STATUS Keep(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  return x->Rewrite ? WriteCDRecord(data, s, length, &x->Writer) : NOERROR;
}

// A rebuilt record, its length made even with a zero pad byte; a record
// that did not change is kept as it was.
STATUS Rewritten(std::vector<BYTE>* r, const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  // Equal bytes must not mark the item as modified, so this test comes before anything else.
  if (r->size() == length && std::memcmp(r->data(), data, length) == 0) return Keep(data, s, length, x);
  if (r->size() % 2 != 0) r->push_back(0);
  // A record too long for the writer falls back to the old one, so one oversized value does not
  // fail the whole pass.
  if (r->size() > kMaxWriterRecord) return Keep(data, s, length, x);
  const WORD size = static_cast<WORD>(r->size());
  // The stored length counts the pad byte: a rebuilt record of 41 bytes becomes 42, and 42 is
  // stored. Signatures from 0xFF00 up hold it as a word at byte 2; lower ones, such as 0x0063,
  // hold it in byte 1.
  if (s >= 0xFF00) {
    std::memcpy(r->data() + 2, &size, 2);
  } else if (size <= 0xFF) {
    (*r)[1] = static_cast<BYTE>(size);
  }
  MarkModified(x);
  return WriteCDRecord(r->data(), s, size, &x->Writer);
}

// A damaged record is reported and passed on as it was, so it loses only its own change and the
// walk goes on.
STATUS Short(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x, const char* what) {
  NN_CORRUPT_RECORD(s, 0, what);
  return Keep(data, s, length, x);
}

// The signature the innermost open BEGIN encloses; 0 outside any.
WORD InnermostBegin(const ChunkPassContext* x) {
  // The innermost entry sits at the index equal to the depth. Nesting deeper than kBeginStackDepth
  // also gives 0, so such records count as outside any BEGIN.
  return x->BeginDepth > 0 && x->BeginDepth <= kBeginStackDepth ? x->BeginStack[x->BeginDepth] : 0;
}

// A case-sensitive search for a substring: it finds the word anywhere in the text, also as the
// start of a longer key.
bool Has(const ChunkPassContext* x, const char* word) { return std::strstr(Text(x), word) != nullptr; }

// With outer set, a text containing "Outer" counts as a border request too. Paragraphs pass false,
// and graphics pass true for type 15 only.
bool AsksForBorder(const ChunkPassContext* x, bool outer) {
  return Has(x, "BorderStyle=") || Has(x, "BorderColor=") || Has(x, "BorderEffects=") ||
         Has(x, "BorderThickness") || (outer && Has(x, "Outer"));
}

// An identity record rebuilt from the keys, written when it changed; one
// too long for a record keeps the old one (logged by the writer).
STATUS RebuiltIdentity(std::vector<BYTE>* r, const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  // Stored records carry a pad byte after odd texts: compared as written.
  if (r->size() % 2 != 0 && r->size() < kMaxWriterRecord) {
    r->push_back(0);
    // The length word has to count the pad byte as well; otherwise an unchanged record would
    // differ from the stored one at byte 2 and be taken for a change.
    const WORD size = static_cast<WORD>(r->size());
    std::memcpy(r->data() + 2, &size, 2);
  }
  if (r->size() == length && std::memcmp(r->data(), data, length) == 0) return Keep(data, s, length, x);
  MarkModified(x);
  const STATUS status = WriteBuiltIdNameRecord(r, &x->Writer);
  return status == nnstatus::kMissingArgument ? Keep(data, s, length, x) : status;
}

// The identity record rebuilt from the keys of prefix ("Graphic", "HR",
// "Layer") when the text names one of them.
STATUS IdentityRecord(const BYTE* data, WORD s, DWORD length, const char* prefix, ChunkPassContext* x) {
  // The prefix "HR" gives "HRHTML", which matches every key that begins that way.
  const std::string marker = std::string(prefix) + "HTML";
  if (!Has(x, marker.c_str())) return Keep(data, s, length, x);
  // Tells the closing steps that an identity record exists, so they do not add a second one.
  x->TargetSetFlags |= kHtmlSeen;
  std::vector<BYTE> r(data, data + length);
  BuildIdNameRecord(&r, prefix, Text(x), nullptr);
  return RebuiltIdentity(&r, data, s, length, x);
}

STATUS BorderRecord(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  // Set before the length test, so that a damaged border still counts as met and no new one is
  // added beside it.
  x->TargetSetFlags |= kBorderSeen;
  if (length < kBorderInfoSize) return Short(data, s, length, x, "border record shorter than its fixed part");
  std::vector<BYTE> r(data, data + length);
  // The last argument is 0 for a border that exists and 1 for the new one made in WriteNewBorder.
  ComposeBorderInfo(s, r.data(), Text(x), 0);
  return Rewritten(&r, data, s, length, x);
}

// A new border record from the border keys.
STATUS WriteNewBorder(ChunkPassContext* x) {
  // The buffer starts as zeros; the signature and size are put in here, and ComposeBorderInfo
  // works on the rest.
  BYTE r[kBorderInfoSize] = {};
  const WORD signature = kBorderInfo;
  const WORD size = kBorderInfoSize;
  std::memcpy(r, &signature, 2);
  std::memcpy(r + 2, &size, 2);
  ComposeBorderInfo(kBorderInfo, r, Text(x), 1);
  MarkModified(x);
  return WriteCDRecord(r, kBorderInfo, kBorderInfoSize, &x->Writer);
}

// Changes the first caption of the range; later ones are kept. Text, position and font are
// independent, and a key that is not given leaves its part as stored.
STATUS Caption(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  if ((x->TargetSetFlags & kCaptionSeen) != 0) return Keep(data, s, length, x);
  // Set before the length test, so a damaged caption is not followed by a newly written one.
  x->TargetSetFlags |= kCaptionSeen;
  if (length < cdoff::kCaptionText) return Short(data, s, length, x, "caption shorter than its fixed part");
  bool textGiven = false, positionGiven = false, fontGiven = false;
  const std::string text = OptionValueText(Text(x), "Caption=", &textGiven);
  const std::string position = OptionValueText(Text(x), "CaptionPosition=", &positionGiven);
  const std::string font = OptionValueText(Text(x), "CaptionFont=", &fontGiven);
  if (!textGiven && !positionGiven && !fontGiven) return Keep(data, s, length, x);
  // The stored text length is not relied on: if it says 40 and only 25 bytes follow the fixed
  // part, 25 are copied. The length test above keeps the subtraction from going below zero.
  const DWORD old = std::min<DWORD>(recfield::Word(data, length, cdoff::kCaptionLength), length - cdoff::kCaptionText);
  std::vector<BYTE> r(data, data + cdoff::kCaptionText);
  if (textGiven) {
    r.insert(r.end(), text.begin(), text.end());
  } else {
    r.insert(r.end(), data + cdoff::kCaptionText, data + cdoff::kCaptionText + old);
  }
  // Taken before Rewritten pads the record, so a text of 5 bytes is stored as 5 even when a pad
  // byte follows it.
  const WORD n = static_cast<WORD>(r.size() - cdoff::kCaptionText);
  std::memcpy(r.data() + cdoff::kCaptionLength, &n, 2);
  // Byte 6 holds the position, 1 for centre and 0 for bottom. Any other word leaves the stored
  // position.
  if (positionGiven && strcasecmp(position.c_str(), "Center") == 0) r[6] = 1;
  if (positionGiven && strcasecmp(position.c_str(), "Bottom") == 0) r[6] = 0;
  if (fontGiven) {
    // ApplyCaptionFont works on the record in place, so bytes 8 to 17 are saved and put back on
    // failure; a half-applied font never reaches the output.
    BYTE before[10];
    std::memcpy(before, r.data() + 8, sizeof before);
    const FaceNameList faces = FacesOf(x->Item);
    if (ApplyCaptionFont(r.data(), font.c_str(), &faces) != NOERROR) {
      std::memcpy(r.data() + 8, before, sizeof before);
      AddInLogMessageText("Caption font '%s' not understood: the caption keeps its font", nnstatus::kGeneralFailure,
                          font.c_str());
    }
  }
  return Rewritten(&r, data, s, length, x);
}

// The first alternate text is replaced by a wholly new record and nothing of the old one is
// carried over. The item is marked modified even when the text is the same.
STATUS AltText(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  if ((x->TargetSetFlags & kAltTextSeen) != 0) return Keep(data, s, length, x);
  x->TargetSetFlags |= kAltTextSeen;
  bool given = false;
  const std::string text = OptionValueText(Text(x), "AltText=", &given);
  if (!given) return Keep(data, s, length, x);
  MarkModified(x);
  return WriteAltTextRecord(&x->Writer, text.c_str());
}

// The graphic's records asked for and not met, written where the walk is;
// marked met so they are written once.
STATUS AddMissingGraphicRecords(ChunkPassContext* x) {
  // The tests below need the flags as they were, so they are copied before all four are set. After
  // a call made at the wrapper's END, the later call from AppendTargetPropertySet therefore adds
  // nothing.
  const DWORD seen = x->TargetSetFlags;
  x->TargetSetFlags |= kAltTextSeen | kCaptionSeen | kHtmlSeen | kBorderSeen;
  STATUS status = NOERROR;
  bool wrote = false;
  bool given = false;
  const std::string alt = OptionValueText(Text(x), "AltText=", &given);
  if (given && (seen & kAltTextSeen) == 0) {
    status = WriteAltTextRecord(&x->Writer, alt.c_str());
    wrote = true;
  }
  const std::string caption = OptionValueText(Text(x), "Caption=", &given);
  // Each further step runs only while the status is good, so the first failure stops the writing
  // and is the one returned.
  if (given && (seen & kCaptionSeen) == 0 && status == NOERROR) {
    const FaceNameList faces = FacesOf(x->Item);
    status = WriteCaptionRecord(caption, Text(x), &faces, &x->Writer);
    wrote = true;
  }
  if (Has(x, "GraphicHTML") && (seen & kHtmlSeen) == 0 && status == NOERROR) {
    status = WriteIdNameRecord("Graphic", Text(x), nullptr, &x->Writer);
    wrote = true;
  }
  if (AsksForBorder(x, x->SubCode == kTypeGraphic) && (seen & kBorderSeen) == 0 && status == NOERROR) {
    // WriteNewBorder marks the item itself, so wrote is left alone here.
    status = WriteNewBorder(x);
  }
  if (wrote) MarkModified(x);
  return status;
}

STATUS GraphicRecord(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  if (s == kGraphic) {
    // A graphic with at least one setting needs a wrapper to hold its added records. If it is not
    // already inside one, a BEGIN is written before it, once per range; AppendTargetPropertySet
    // writes the matching END.
    if (Has(x, "=") && InnermostBegin(x) != kGraphic && (x->TargetSetFlags & kWrapperOpened) == 0) {
      const STATUS status = WriteBeginRecord(kGraphic, 1, &x->Writer);
      if (status != NOERROR) return status;
      x->TargetSetFlags |= kWrapperOpened;
      MarkModified(x);
    }
    return Keep(data, s, length, x);
  }
  if (s == kCaption) return Caption(data, s, length, x);
  if (s == kIdName) return IdentityRecord(data, s, length, "Graphic", x);
  if (s == kAltText) return AltText(data, s, length, x);
  if (s == kBorderInfo) return BorderRecord(data, s, length, x);
  // The enclosed signature is a word, so the record has to hold two bytes from kBeginWrapped on
  // before it is read.
  if (s == kEnd && length >= cdoff::kBeginWrapped + 2 && recfield::Wrapped(data, length) == kGraphic) {
    // The graphic's own wrapper closes here: what is missing goes inside it.
    const STATUS status = AddMissingGraphicRecords(x);
    if (status != NOERROR) return status;
  }
  return Keep(data, s, length, x);
}

STATUS ParagraphRecord(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  if (s == kBorderInfo) return BorderRecord(data, s, length, x);
  if (s == kPabReference && AsksForBorder(x, false)) {
    // A border right after the paragraph reference, bare or inside its own BEGIN, will be met by
    // the walk and changed by BorderRecord. Without this look ahead the paragraph would get a
    // second one.
    const RecordNode* next = x->Cursor != nullptr ? x->Cursor->Next : nullptr;
    const bool bordered = next != nullptr && (next->Signature == kBorderInfo ||
                                              (next->Signature == kBegin && recfield::Wrapped(next) == kBorderInfo));
    if (!bordered) {
      const STATUS status = WriteNewBorder(x);
      if (status != NOERROR) return status;
    }
  }
  return Keep(data, s, length, x);
}

STATUS RuleRecord(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  // A colour record belongs to the rule only when it directly follows it; other colour records are
  // kept.
  if (s == kHorizontalRule || (s == kColor && x->PreviousSignature == kHorizontalRule)) {
    std::vector<BYTE> r(data, data + length);
    ApplyRuleProperties(s, &r, Text(x), 0);
    return Rewritten(&r, data, s, length, x);
  }
  if (s == kIdName) return IdentityRecord(data, s, length, "HR", x);
  return Keep(data, s, length, x);
}

// A length value of a layer record changed by the CSS length of key.
void LayerLength(std::vector<BYTE>* r, DWORD at, const char* key, const ChunkPassContext* x) {
  bool given = false;
  const std::string text = OptionValueText(Text(x), key, &given);
  if (!given) return;
  // Starts from the stored flags, number and unit, so whatever ParseCssLength does not set keeps
  // its old value. The caller must have checked that the 18 bytes from at lie inside the record.
  LengthValue value{};
  std::memcpy(&value.Flags, r->data() + at, 2);
  std::memcpy(&value.Value, r->data() + at + 8, sizeof value.Value);
  value.Unit = (*r)[at + 16];
  ParseCssLength(&value, text.c_str(), 0);
  PutLayerLength(r->data() + at, value);
}

void LayerDecimal(std::vector<BYTE>* r, DWORD at, const char* key, const ChunkPassContext* x) {
  bool given = false;
  const std::string text = OptionValueText(Text(x), key, &given);
  if (!given) return;
  // The field is a plain 8-byte number without a unit: "12.5px" stores 12.5, text without a number
  // stores 0, and so does one out of range such as "1e999".
  const double v = std::strtod(text.c_str(), nullptr);
  const double value = std::isfinite(v) ? v : 0;
  std::memcpy(r->data() + at, &value, sizeof value);
}

// The layer's background picture: a named image resource (type 3, class
// 19, no flags) inside the background's BEGIN gets the name of
// BackgroundImage=. Its name follows the hints and the 8-byte replica id.
STATUS LayerBackgroundImage(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  bool given = false;
  const std::string image = OptionValueText(Text(x), "BackgroundImage=", &given);
  if (!given || InnermostBegin(x) != kLayerBackground) return Keep(data, s, length, x);
  if (length < cdoff::kResourceFixed) return Short(data, s, length, x, "resource link shorter than its fixed part");
  if (recfield::Dword(data, length, cdoff::kResourceFlags) != 0 ||
      recfield::Word(data, length, cdoff::kResourceType) != kNamedElement ||
      recfield::Word(data, length, cdoff::kResourceClass) != kImageResourceClass) {
    return Keep(data, s, length, x);
  }
  // With hints of 6 and 4 bytes the name starts 18 bytes (6 + 4 + 8) after the fixed part.
  const DWORD at = cdoff::kResourceFixed + recfield::Word(data, length, cdoff::kResourceServerHint) +
                   recfield::Word(data, length, cdoff::kResourceFileHint) + kReplicaIdSize;
  // This also proves that the first at bytes exist, which the copy below depends on.
  if (at + recfield::Word(data, length, cdoff::kResourceNameLength) > length) {
    return Short(data, s, length, x, "resource name past the record's end");
  }
  if (at + image.size() > kMaxWriterRecord) {
    AddInLogMessageText("Background image name of %lu bytes does not fit a record: the layer keeps its picture",
                        nnstatus::kGeneralFailure, static_cast<unsigned long>(image.size()));
    return Keep(data, s, length, x);
  }
  // Hints and replica id are kept; the old name and whatever follows it are dropped.
  std::vector<BYTE> r(data, data + at);
  r.insert(r.end(), image.begin(), image.end());
  const WORD n = static_cast<WORD>(image.size());
  std::memcpy(r.data() + cdoff::kResourceNameLength, &n, 2);
  return Rewritten(&r, data, s, length, x);
}

// Each group of settings has its own record, changed when the walk meets it. A setting whose
// record the layer lacks has no effect, except the LayerHTML keys, for which
// AppendTargetPropertySet adds a record.
STATUS LayerRecord(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  bool given = false;
  if (s == kHref) return LayerBackgroundImage(data, s, length, x);
  if (s == kLayerBackground) {
    const std::string repeat = OptionValueText(Text(x), "BackgroundRepeat=", &given);
    if (!given) return Keep(data, s, length, x);
    if (length <= kBackgroundRepeatByte) return Short(data, s, length, x, "layer background shorter than its fixed part");
    std::vector<BYTE> r(data, data + length);
    r[kBackgroundRepeatByte] = BackgroundRepeatCode(repeat);
    return Rewritten(&r, data, s, length, x);
  }
  if (s == kBoxSize) {
    if (length < kBoxHeight + kLengthValueSize) return Short(data, s, length, x, "layer size shorter than its fixed part");
    std::vector<BYTE> r(data, data + length);
    LayerLength(&r, kBoxWidth, "Width=", x);
    LayerLength(&r, kBoxHeight, "Height=", x);
    return Rewritten(&r, data, s, length, x);
  }
  if (s == kPositioning) {
    if (length < kPositionSize) return Short(data, s, length, x, "layer position shorter than its fixed part");
    std::vector<BYTE> r(data, data + length);
    const std::string z = OptionValueText(Text(x), "ZIndex=", &given);
    if (given) {
      // Negative values are accepted, and text that does not start with a number gives 0.
      const LONG zIndex = static_cast<LONG>(std::strtol(z.c_str(), nullptr, 10));
      std::memcpy(r.data() + kPositionZIndex, &zIndex, 4);
    }
    LayerLength(&r, kPositionTop, "Top=", x);
    LayerLength(&r, kPositionLeft, "Left=", x);
    const std::string scheme = OptionValueText(Text(x), "Scheme=", &given);
    if (given) {
      static constexpr struct {
        const char* name;
        BYTE code;
      } kSchemes[] = {{"absolute", 1}, {"static", 0}, {"relative", 2}, {"fixed", 3}};
      // Case does not matter, so "Fixed" stores 3. A name not in the table leaves the stored
      // scheme.
      for (const auto& k : kSchemes) {
        if (strcasecmp(scheme.c_str(), k.name) == 0) r[kPositionScheme] = k.code;
      }
    }
    LayerDecimal(&r, kPositionBrowserLeft, "BrowserLeftOffset=", x);
    LayerDecimal(&r, kPositionBrowserRight, "BrowserRightOffset=", x);
    return Rewritten(&r, data, s, length, x);
  }
  if (s == kIdName) return IdentityRecord(data, s, length, "Layer", x);
  return Keep(data, s, length, x);
}

// A target record holding the frame name.
std::vector<BYTE> TargetOf(const BYTE* fixed, const std::string& frame) {
  // A longer name is cut. The one byte held back leaves room for the pad byte: fixed part and name
  // reach at most kMaxWriterRecord - 1, so an evened record still fits.
  const WORD n = static_cast<WORD>(std::min<std::size_t>(frame.size(), kMaxWriterRecord - cdoff::kTargetText - 1));
  // Sized once: the fixed part, then the name.
  std::vector<BYTE> r(cdoff::kTargetText + n, 0);
  // With fixed given, its other fields are carried over; without it they stay zero. The record
  // length in the header is left to the caller, since padding comes later.
  if (fixed != nullptr) std::memcpy(r.data(), fixed, cdoff::kTargetText);
  const WORD signature = kTarget;
  std::memcpy(r.data(), &signature, 2);
  std::memcpy(r.data() + cdoff::kTargetLength, &n, 2);
  if (n > 0) std::memcpy(r.data() + cdoff::kTargetText, frame.data(), n);
  return r;
}

// The link's identity record from its own keys (ID=, Class=, ...); the
// texts of keys not given are kept.
STATUS LinkIdentityRecord(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  if (!GivesLinkIdName(Text(x))) return Keep(data, s, length, x);
  std::vector<BYTE> r(data, data + length);
  BuildLinkIdNameRecord(&r, Text(x));
  return RebuiltIdentity(&r, data, s, length, x);
}

STATUS UrlLinkRecord(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  // Tested before Target= is looked up, because the identity keys apply whether or not a frame is
  // given.
  if (s == kIdName) return LinkIdentityRecord(data, s, length, x);
  bool given = false;
  const std::string frame = OptionValueText(Text(x), "Target=", &given);
  if (!given) return Keep(data, s, length, x);
  if (s == kTarget) {
    x->TargetSetFlags |= kTargetSeen;
    if (length < cdoff::kTargetText) return Short(data, s, length, x, "target shorter than its fixed part");
    std::vector<BYTE> r = TargetOf(data, frame);
    return Rewritten(&r, data, s, length, x);
  }
  // A link without a target record gets one right behind its begin record. The flag limits this to
  // one target per range.
  if (IsHotspotBeginSig(s) && (x->TargetSetFlags & kTargetSeen) == 0) {
    const RecordNode* next = x->Cursor != nullptr ? x->Cursor->Next : nullptr;
    // The target that follows will be met next and changed in the branch above, so none is added.
    if (next != nullptr && next->Signature == kTarget) return Keep(data, s, length, x);
    // Written directly and not through Keep, so the begin record comes before the new target
    // whatever Rewrite says.
    STATUS status = WriteCDRecord(data, s, length, &x->Writer);
    if (status != NOERROR) return status;
    x->TargetSetFlags |= kTargetSeen;
    std::vector<BYTE> r = TargetOf(nullptr, frame);
    // A record of 17 bytes becomes 18, and 18 goes into the header, while the text length set by
    // TargetOf still leaves out the pad byte.
    const WORD size = static_cast<WORD>(r.size() + (r.size() % 2));
    r.resize(size, 0);
    std::memcpy(r.data() + 2, &size, 2);
    MarkModified(x);
    return WriteCDRecord(r.data(), kTarget, size, &x->Writer);
  }
  return Keep(data, s, length, x);
}

}  // namespace

bool IsTargetPropertySetOperation(WORD op) { return op == kOpSetTargetProperties; }

STATUS ApplyTargetPropertySet(const BYTE* data, WORD s, DWORD length, ChunkPassContext* x) {
  if (data == nullptr) return nnstatus::kMissingArgument;
  const DWORD type = x->SubCode;
  if (IsGraphicType(type)) return GraphicRecord(data, s, length, x);
  if (IsParagraphType(type)) return ParagraphRecord(data, s, length, x);
  if (type == kTypeRule) return RuleRecord(data, s, length, x);
  if (type == kTypeLayer) return LayerRecord(data, s, length, x);
  if (type == kTypeUrlLink) return UrlLinkRecord(data, s, length, x);
  // An element type without a handler passes through unchanged.
  return Keep(data, s, length, x);
}

STATUS AppendTargetPropertySet(ChunkPassContext* x) {
  STATUS status = NOERROR;
  if (IsGraphicType(x->SubCode)) {
    // Has to come before the END below, so that the added records lie inside the wrapper. If it
    // fails, the END is not written and the error is returned.
    status = AddMissingGraphicRecords(x);
    if ((x->TargetSetFlags & kWrapperOpened) != 0 && status == NOERROR) {
      status = WriteEndRecord(kGraphic, 1, &x->Writer);
    }
  } else if (x->SubCode == kTypeLayer && Has(x, "LayerHTML") && (x->TargetSetFlags & kHtmlSeen) == 0) {
    // Reached when the text names a LayerHTML key and the walk met no identity record to put it
    // in.
    status = WriteIdNameRecord("Layer", Text(x), nullptr, &x->Writer);
    MarkModified(x);
  }
  // Cleared after a failure too; otherwise the next range would take this one's records as already
  // met.
  x->TargetSetFlags = 0;
  return status;
}

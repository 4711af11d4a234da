// ComposeActionHotspot (see action_hotspot.h).
#include "compose/action_hotspot.h"
#include "records/host_bytes.h"

#include "compose/compose_inputs.h"
#include "compose/font_runs.h"
#include "compose/hotspot_begin.h"
#include "compose/identity_record.h"
#include "compose/record_writer.h"
#include "compose/script_event.h"
#include "item/item_faces.h"
#include "records/signatures.h"
#include "session/font_change_apply.h"
#include "session/messages.h"
#include "session/option_string.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

using namespace cdsig;

namespace {

// Two inches at the 1440 units per inch that ButtonWidthTwips uses.
constexpr WORD kDefaultButtonWidth = 2880;
constexpr WORD kClientEvent = 0xFF66;
constexpr WORD kClientBlob = 0xFF65;
// Kind word of the blob of a hotspot's click script.
constexpr WORD kActionBlobKind = 20000;

enum class Kind { kFormula, kScript, kJavaScript, kText };

// The order settles flags that carry several kinds: JavaScript wins over LotusScript, and
// LotusScript over a formula. With none of them the data counts as plain text.
Kind KindOf(DWORD flags) {
  if (flags & kActionJavaScript) return Kind::kJavaScript;
  if (flags & kActionLotusScript) return Kind::kScript;
  if (flags & kActionFormula) return Kind::kFormula;
  return Kind::kText;
}

using hostbytes::Put16;
using hostbytes::Put32;

bool Yes(const char* options, const char* key) {
  std::vector<char> value(kOptionValueSize);
  return GetOptionValue(options, key, value.data()) != 0 && strcasecmp(value.data(), "Yes") == 0;
}

// Without allKeys, as for JavaScript buttons, the width and layout options are ignored and the
// defaults stand; only TextFont= is still read.
void WriteButton(const char* label, WORD count, const char* options, bool allKeys, const ComposeInputs& in,
                 RecordWriterState* writer) {
  WORD flags = 0;
  WORD width = kDefaultButtonWidth;
  std::vector<char> value(kOptionValueSize);
  if (allKeys) {
    // Width= is looked up only when ButtonWidth= is absent.
    if (GetOptionValue(options, "ButtonWidth=", value.data()) != 0 || GetOptionValue(options, "Width=", value.data()) != 0) {
      width = ButtonWidthTwips(value.data());
    }
    // An absent ButtonWrap= leaves the bit clear; any value other than Yes sets it.
    if (GetOptionValue(options, "ButtonWrap=", value.data()) != 0 && strcasecmp(value.data(), "YES") != 0) flags |= 0x0002;
    if (GetOptionValue(options, "ButtonFit=", value.data()) != 0) {
      // Clears 0x4E00 so that at most one fit bit is set below, and keeps the wrap bit.
      // ButtonWrap=No with ButtonFit=Fixed gives 0x0202; an unknown word sets no fit bit.
      flags &= 0xB1FF;
      if (strncasecmp(value.data(), "Min", 3) == 0) flags |= 0x0400;
      else if (strncasecmp(value.data(), "Fit", 3) == 0) flags |= 0x0800;
      else if (strncasecmp(value.data(), "Fix", 3) == 0) flags |= 0x0200;
    }
  }
  FONTID font = 0;
  if (GetOptionValue(options, "TextFont=", value.data()) != 0) {
    FontChangeSpec specs[2];
    FontChangeFlags given[2];
    const FaceNameList faces = FacesOf(in.Item);
    // A font text that does not parse leaves the font at 0 and the button is still written. The
    // colour results are dropped, as the record takes only the font.
    if (ParseFontSpec(value.data(), nullptr, &faces, specs, given) == NOERROR) {
      DWORD colour = 0;
      WORD colourFlags = 0;
      ApplyFontChange(&font, &colour, &colourFlags, specs[0], given[0]);
    }
  }
  // 16 fixed bytes and then the label, so a 5-byte label makes a record of 21. Bytes 8 to 11 are
  // not filled in below and stay zero.
  std::vector<BYTE> r(16 + count, 0);
  Put16(r.data(), kButton);
  Put16(r.data() + 2, static_cast<WORD>(r.size()));
  Put16(r.data() + 4, flags);
  Put16(r.data() + 6, width);
  Put32(r.data() + 12, font);
  // label may be null when count is 0, and memcpy must not be given a null pointer.
  if (count != 0) std::memcpy(r.data() + 16, label, count);
  WriteCDRecord(r.data(), kButton, static_cast<DWORD>(r.size()), writer);
}

void WriteIdentity(const char* options, RecordWriterState* writer) {
  if (options == nullptr || FindNoCase(options, "HotspotHTML") == nullptr) return;
  WriteIdNameRecord("Hotspot", options, nullptr, writer);
}

STATUS WriteEnd(WORD endSignature, RecordWriterState* writer) {
  // A two-byte record: the low byte of the signature, then its own length. The end record after it
  // closes the group opened with WriteBeginRecord.
  const BYTE end[2] = {static_cast<BYTE>(endSignature), 2};
  WriteCDRecord(end, endSignature, sizeof end, writer);
  return WriteEndRecord(kV4HotspotEnd, 0, writer);
}

} // namespace

WORD ButtonWidthTwips(const char* value) {
  // Only the leading number counts: "1.5in" gives 1.5 and so 2160. Text without a number gives 0
  // and is raised to the minimum, 360.
  double inches = value != nullptr ? std::strtod(value, nullptr) : 0;
  // NaN would pass both range tests and infinity would become the maximum; both are treated as 0
  // and get the minimum width.
  if (!std::isfinite(inches)) inches = 0;
  if (inches < 0.25) {
    inches = 0.25;
    ReportMessage("LARIM: Minimum button width of 0.25 used.");
  } else if (inches > 22.75) {
    inches = 22.75;
    ReportMessage("LARIM: Maximum button width of 22.75 used.");
  }
  // The upper limit gives 22.75 * 1440 = 32760, so the result fits a WORD; fractions are cut off.
  return static_cast<WORD>(inches * 1440);
}

STATUS ComposeActionHotspot(WORD type, DWORD actionFlags, const char* label, WORD count, const char* options,
                            const ComposeInputs& in, RecordWriterState* writer) {
  if (label == nullptr) count = 0;
  const Kind kind = KindOf(actionFlags);
  const BYTE* data = in.ActionData;
  const DWORD length = data != nullptr ? in.ActionLength : 0;
  const bool known = type == kHotspotPopup || type == kHotspotMouseOver || type == kHotspotAction ||
                     type == kHotspotButton || type == kHotspotSubform || type == kHotspotFileUpload;
  if (!known) {
    const bool identity = options != nullptr && FindNoCase(options, "HotspotHTML") != nullptr;
    std::vector<char> value(kOptionValueSize);
    // Other types write nothing and still succeed, unless HotspotHTML or Target= is among the
    // options; then a begin and end pair is written without a hotspot record.
    if (!identity && GetOptionValue(options, "Target=", value.data()) == 0) return NOERROR;
    WriteBeginRecord(kV4HotspotBegin, 0, writer);
    WriteIdentity(options, writer);
    WriteEndRecord(kV4HotspotEnd, 0, writer);
    return NOERROR;
  }
  if ((type == kHotspotAction || type == kHotspotButton) && kind == Kind::kText) {
    AddInLogMessageText("Hotspot: an action hotspot or button needs a formula, LotusScript or JavaScript action",
                        nnstatus::kMissingArgument);
    return nnstatus::kMissingArgument;
  }
  // Checked before the first record is written, so a refusal leaves no open group behind. The
  // extra byte leaves room for the terminating zero of a plain-text subform name.
  if (kHotspotBeginFixed + length + 1 > kMaxWriterRecord || 18 + length + 1 > kMaxWriterRecord) {
    AddInLogMessageText("Hotspot: %lu bytes of action data do not fit a hotspot record", nnstatus::kMissingArgument,
                        static_cast<unsigned long>(length));
    return nnstatus::kMissingArgument;
  }
  const bool sign = Yes(options, "Sign=");
  const bool popup = type == kHotspotPopup || type == kHotspotMouseOver;
  WriteBeginRecord(kV4HotspotBegin, 0, writer);
  if (popup) {
    const bool formula = kind == Kind::kFormula;
    WriteHotspotBegin(kHotspotBegin, type, actionFlags | 0x0C, data, length, 0, formula && sign, writer);
    // The whole mask is compared, so a part of its bits does not count. Computed text is written
    // as a run of no characters, and the label is left out.
    const bool computed = (actionFlags & kActionComputedText) == kActionComputedText;
    WriteFontChangeRun(label, computed ? 0 : count, in.FontChange, in.FontGiven, false, in.Item, writer);
  } else if (type == kHotspotAction || type == kHotspotButton) {
    if (kind == Kind::kJavaScript) {
      // The begin record carries neither the script nor a signature request; the script follows in
      // its own event, and CommonJavaScript=Yes writes the same script a second time for the
      // client event.
      WriteHotspotBegin(kV4HotspotBegin, type, actionFlags | 0x0C, nullptr, 0, 0, false, writer);
      WriteScriptEvent(kEvent, kBlobPart, 1, kActionBlobKind, data, static_cast<WORD>(length), writer);
      if (Yes(options, "CommonJavaScript=")) WriteScriptEvent(kClientEvent, kClientBlob, 1, kActionBlobKind, data, static_cast<WORD>(length), writer);
    } else {
      WriteHotspotBegin(kV4HotspotBegin, type, actionFlags | 0x0C, data, length, 0, sign, writer);
    }
    if (type == kHotspotButton) {
      // A button keeps its label inside its own record, while an action hotspot shows it as a text
      // run.
      WriteButton(label, count, options, kind != Kind::kJavaScript, in, writer);
    } else {
      WriteFontChangeRun(label, count, in.FontChange, in.FontGiven, false, in.Item, writer);
    }
  } else if (type == kHotspotSubform) {
    // A subform named in plain text carries its name's terminating zero.
    WriteHotspotBegin(kV4HotspotBegin, type, actionFlags | 0x08, data, length, kind == Kind::kText ? 1 : 0,
                     kind != Kind::kText && sign, writer);
  } else {  // file upload
    // JavaScript and plain text are not written for a file upload: the length becomes 0 and no
    // signature is asked for.
    const bool withData = kind == Kind::kFormula || kind == Kind::kScript;
    WriteHotspotBegin(kV4HotspotBegin, type, actionFlags | 0x08, data, withData ? length : 0, 0, withData && sign,
                     writer);
  }
  WriteIdentity(options, writer);
  // The end must match the begin used above: popups open with kHotspotBegin, the other types with
  // kV4HotspotBegin.
  return WriteEnd(popup ? kHotspotEnd : kV4HotspotEnd, writer);
}

// The action-hotspot composer: a hotspot carrying an action (popup or
// computed text, action hotspot, button, computed subform, file upload)
// written from its type, action kind, label, options and action data.
//
//   BEGIN 0xFFAD; the hotspot begin (0xFFA9 for popups, else 0xFFAD) with
//   the action data and, signed, a word of signature length and the
//   signature (flag 0x10000); for JavaScript an event 0xFFF9 and blob
//   0xFFDC (and with CommonJavaScript=Yes their client copies 0xFF66 and
//   0xFF65); the label as text or a button record 0xFFAB; the HTML identity
//   record for "HotspotHTML" options; hotspot end 170 (popups) or V4
//   hotspot end 174; END naming 174.
#pragma once

#include "nnotes/global.h"

struct ComposeInputs;
struct RecordWriterState;

constexpr WORD kHotspotPopup = 1;
constexpr WORD kHotspotAction = 2;
constexpr WORD kHotspotButton = 3;
constexpr WORD kHotspotSubform = 14;
constexpr WORD kHotspotMouseOver = 22;
constexpr WORD kHotspotFileUpload = 24;

constexpr DWORD kActionFormula = 0x10;
constexpr DWORD kActionLotusScript = 0x100;
constexpr DWORD kActionJavaScript = 0x200000;
constexpr DWORD kActionComputedText = 0x40010;

// The hotspot of type with action flags, label (count bytes), options and
// in.ActionData; the status of the END record. A type outside those above
// writes BEGIN, the identity record and END when the options hold
// "Target=" or "HotspotHTML", else nothing, and answers 0. Refused before
// any record (logged): 1028 for an action hotspot or button with a
// plain-text action, or action data that leaves no room in its record.
STATUS ComposeActionHotspot(WORD type, DWORD actionFlags, const char* label, WORD count, const char* options,
                            const ComposeInputs& in, RecordWriterState* writer);

// The button width in twips for a ButtonWidth= (or Width=) value in
// inches: held to 0.25 .. 22.75 with a message; unreadable and non-finite
// values read 0.
WORD ButtonWidthTwips(const char* value);

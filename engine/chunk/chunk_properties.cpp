// The chunk's named properties (the property table) and its other small
// queries that answer in the session's buffers: HTML values, target and
// table property lists, encoded values, cell borders, statistics and font
// use. Every value a walk delivers travels through a session place that is
// cleared before the walk and read after it.
#include "NurvoRTChunk.h"

#include "NurvoRTItem.h"
#include "chunk/link_targets.h"
#include "chunk/property_table.h"
#include "chunk/query_operations.h"
#include "session/chunk_type_names.h"
#include "session/color_parsers.h"
#include "session/color_text.h"
#include "session/lookup_tables.h"
#include "session/messages.h"
#include "session/option_string.h"
#include "session/session_globals.h"

#include "nnotes/formula.h"
#include "nnotes/log.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"
#include "nnotes/textutil.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// The platform's text of an error code, at most this long.
constexpr WORD kErrorTextSize = 1024;

RecordPassState* Places(LSXLsiSession* session) {
  // Null without a session or its globals, so callers test the pointer before they touch a place.
  return session != nullptr && session->Globals != nullptr ? &session->Globals->Pass : nullptr;
}

void EmptyResult(LSXLsiSession* session) {
  // Text and length are reset together, because some callers judge the answer by ResultLength and
  // others read the text up to its terminator.
  session->ResultBuffer[0] = '\0';
  session->ResultLength = 0;
}

// The text place of a result kind; null for the numeric kinds.
char* TextPlace(LSXLsiSession* session, WORD kind) {
  switch (kind) {
    case kResultBufferText:
      return session->ResultBuffer;
    case kScratch1Text:
    // A flag also travels as text, the word TRUE, and so has a buffer here although ReadNumber
    // turns it into 1 or 0.
    case kScratch1Flag:
      return session->ScratchBuffer1;
    case kScratch3Text:
    case kScratch3Flag:
    case kScratch3Number:
      return session->ScratchBuffer3;
    default:
      return nullptr;
  }
}

// Run before a walk, so that a walk that matches nothing reads back as empty or 0 and not as the
// answer of an earlier query.
void ClearPlace(LSXLsiSession* session, WORD kind) {
  if (char* text = TextPlace(session, kind)) {
    text[0] = '\0';
    // Only the result buffer keeps its length in a separate field; the scratch buffers are
    // measured by their terminator.
    if (kind == kResultBufferText) session->ResultLength = 0;
    return;
  }
  RecordPassState* places = Places(session);
  if (places == nullptr) return;
  switch (kind) {
    case kCountWord:
      places->FoundCount = 0;
      break;
    case kFirstCounter:
    case kSecondCounter:
      // Both counters are cleared whichever one the row reads.
      places->FirstTarget = places->SecondTarget = 0;
      break;
    case kRecordTypeWord:
      places->RecordType = 0;
      break;
    case kParagraphWord:
      places->ParagraphId = 0;
      break;
    default:
      break;
  }
}

// The number a numeric kind's place holds, and its text form.
double ReadNumber(LSXLsiSession* session, WORD kind, std::string* text) {
  RecordPassState* places = Places(session);
  char printed[32] = "";
  double value = 0;
  switch (kind) {
    case kScratch1Flag:
    case kScratch3Flag: {
      const char* place = TextPlace(session, kind);
      *text = place;
      // Only TRUE, in any case, counts as 1; an empty place, as ClearPlace leaves it, gives 0. The
      // caller still gets the text as it stands.
      return strcasecmp(place, "TRUE") == 0 ? 1 : 0;
    }
    case kScratch3Number:
      *text = session->ScratchBuffer3;
      // Text that does not start with a number, the empty one included, gives 0.
      return std::strtod(session->ScratchBuffer3, nullptr);
    case kCountWord:
      value = places != nullptr ? places->FoundCount : 0;
      std::snprintf(printed, sizeof printed, "%u", static_cast<unsigned>(value));
      break;
    case kFirstCounter:
    case kSecondCounter: {
      const DWORD n = places == nullptr ? 0 : kind == kFirstCounter ? places->FirstTarget : places->SecondTarget;
      // The counter is stored unsigned but read as signed: 0xFFFFFFFF comes back as -1, in the
      // number and in the printed text alike, not as 4294967295.
      value = static_cast<LONG>(n);
      std::snprintf(printed, sizeof printed, "%ld", static_cast<long>(static_cast<LONG>(n)));
      break;
    }
    case kRecordTypeWord:
      value = places != nullptr ? places->RecordType : 0;
      std::snprintf(printed, sizeof printed, "%ld", static_cast<long>(value));
      break;
    case kParagraphWord:
      value = places != nullptr ? places->ParagraphId : 0;
      std::snprintf(printed, sizeof printed, "%ld", static_cast<long>(value));
      break;
    default:
      break;
  }
  *text = printed;
  return value;
}

// Copies at most maxLength bytes of text into buffer (of maxLength + 1
// bytes) with a terminator; no copy when buffer is the text itself.
WORD Deliver(char* buffer, WORD maxLength, const char* text, std::size_t length) {
  // The minimum is taken in size_t, so the cast cannot lose bits. With length 10 and maxLength 4,
  // four bytes are copied and the terminator goes to index 4, which is why the buffer needs
  // maxLength + 1 bytes.
  const WORD count = static_cast<WORD>(std::min<std::size_t>(length, maxLength));
  if (buffer == nullptr) return 0;
  // memmove and not memcpy, because a caller's buffer may overlap the session buffer the text lies
  // in.
  if (buffer != text) std::memmove(buffer, text, count);
  buffer[count] = '\0';
  return count;
}

// A double as the setters hand it on: truncated, its low 16 bits.
WORD LowWord(double value) {
  // NaN and the infinities have no integer form and become 0.
  if (!std::isfinite(value)) return 0;
  value = std::trunc(value);
  // Keeps the value within the range of long long, outside which the conversion below is
  // undefined. Results wrap at 16 bits: 2.9 gives 2, 65537 gives 1 and -1 gives 0xFFFF.
  value = std::max(-9.0e18, std::min(9.0e18, value));
  return static_cast<WORD>(static_cast<long long>(value) & 0xFFFF);
}

// The chunk's search options by property id; null for other ids.
SWORD* OptionOf(NurvoRTChunk* chunk, WORD id) {
  switch (id) {
    case kPropAccentSensitive:
      return &chunk->AccentSensitive;
    case kPropCaseSensitive:
      return &chunk->CaseSensitive;
    case kPropRegularExpression:
      return &chunk->RegularExpression;
    case kPropSearchWordBoundaries:
      return &chunk->SearchWordBoundaries;
    case kPropSetImpliedProperties:
      return &chunk->SetImpliedProperties;
    case kPropTextWildcards:
      return &chunk->TextWildcards;
    default:
      return nullptr;
  }
}

// Local rows whose value a walk of the row's own get operation answers,
// like a row without the local flag.
bool ReadByWalk(WORD id) {
  switch (id) {
    case kPropFont:
    case kPropFontFace:
    case kPropSimpleParagraphStyle:
    case kPropLinkAnchorText:
    case kPropLinkHintServer:
    case kPropLinkPopupText:  // PopupText too
    case kPropLinkViewUnid:
    case kPropPassthruHtml:
    case kPropTargetColumn:
    case kPropTargetRow:
    case kPropCellColor:
      return true;
    default:
      return false;
  }
}

// Local rows whose value a walk of the row's own set operation changes.
bool SetByWalk(WORD id) {
  // All three are in ReadByWalk as well, so these rows are both read and written by walks in spite
  // of their local flag.
  return id == kPropFont || id == kPropFontFace || id == kPropSimpleParagraphStyle;
}

// The cell colour op 38 captured, as the CellColor setter reads it: an
// RGB colour as #rrggbb, a palette index by its name; empty for none.
void WriteCapturedCellColour(LSXLsiSession* session, const RecordPassState& places) {
  char text[kColorTextSize] = "";
  // The RGB value wins when both places are filled; the index is looked at only when the RGB value
  // is 0.
  if (places.CellColorRgb != 0) {
    const DWORD rgb = places.CellColorRgb;
    // The lowest byte is handed over first: 0x00332211 is passed as 0x11, 0x22, 0x33.
    HexColorText(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF, text);
  } else if (places.CellColorIndex != 0) {
    ColorIndexToText(places.CellColorIndex, text, 0);
  }
  const std::size_t n = std::strlen(text);
  // The extra byte takes the terminator along, so an absent colour also leaves a proper empty
  // text.
  std::memcpy(session->ResultBuffer, text, n + 1);
  session->ResultLength = static_cast<WORD>(n);
}

// The platform's text for status, at most kErrorTextSize - 1 bytes.
std::string ErrorText(STATUS status) {
  // Starts out empty, so a code for which no text is loaded gives an empty string and not stray
  // bytes.
  char text[kErrorTextSize] = "";
  OSLoadString(NULLHANDLE, status, text, sizeof text);
  return text;
}

} // namespace

void NurvoRTChunk::ReportSetterMessage(const char* format, const char* rowName) {
  if (Session == nullptr) return;
  // format must hold exactly two %s, for the chunk's label and the row name. The message is built
  // in the result buffer and so replaces any answer still lying there.
  std::snprintf(Session->ResultBuffer, LSXLsiSession::kResultBufferSize, format, Label(), rowName);
  // Measured after printing, so the length is right for a message that was cut to the buffer as
  // well.
  Session->ResultLength = static_cast<WORD>(std::strlen(Session->ResultBuffer));
  ReportMessage(Session->ResultBuffer);
}

int NurvoRTChunk::RunSetWalk(WORD operation, WORD subCode, DWORD number1, const char* text1) {
  if (Item == nullptr) return 0;
  const WORD before = Item->Modified;
  // Cleared so that the flag shows what this walk alone changed; a flag left from an earlier
  // change would make every walk look successful.
  Item->Modified = 0;
  const STATUS status = RunWalk(operation, subCode, number1, 0, 0, text1, nullptr);
  const bool changed = Item->Modified != 0;
  // Puts the earlier change back. With 1 before and a walk that changes nothing, the flag returns
  // to 1 while the answer is 0.
  if (before != 0) Item->Modified = before;
  // A walk that ran without error but altered no record also answers 0, so 0 does not by itself
  // mean failure.
  return status == NOERROR && changed ? 1 : 0;
}

WORD NurvoRTChunk::GetPropertyInternal(const char* name, char* buffer, WORD maxLength, double* number, WORD mode,
                                       const char* options) {
  // Done before the name is looked up, so an unknown property leaves the caller an empty text.
  if (buffer != nullptr) buffer[0] = '\0';
  const ChunkPropertyRow* row = FindPropertyForGet(name);
  if (row == nullptr || Session == nullptr) return 0;
  if (RecordPassState* places = Places(Session)) {
    places->PropertyCode = row->Id;
    places->PropertyResultKind = row->Kind;
  }
  // Kinds below 10 are answered as text with its byte count; from 10 on the answer is a number and
  // the count returned is 0.
  const bool textKind = row->Kind < 10;
  ClearPlace(Session, row->Kind);

  // Rows that are not local, and the local ones ReadByWalk names, are answered by a walk; the rest
  // fall through to the switch below.
  if (!row->Local || ReadByWalk(row->Id)) {
    // A text nobody receives needs no walk.
    if (textKind && buffer == nullptr) return 0;
    RecordPassState* places = Places(Session);
    if (row->Id == kPropCellColor && places != nullptr) {
      // ClearPlace knows nothing of these two fields, so without this a cell without colour would
      // report the colour of an earlier query.
      places->CellColorIndex = 0;
      places->CellColorRgb = 0;
    }
    // The status is not looked at here: a walk that delivers nothing leaves the place as cleared,
    // and that is then the answer.
    RunWalk(row->GetOp, row->Id, 0, 0, 0, nullptr, options);
    if (row->Id == kPropCellColor && places != nullptr) WriteCapturedCellColour(Session, *places);
    if (row->Id == kPropLinkPopupText && row->Kind == kResultBufferText) {
      // PopupText: the link's popup text arrives where LinkPopupText reads it.
      const std::size_t n = strnlen(Session->ScratchBuffer3, LSXLsiSession::kScratchBufferSize - 1);
      std::memcpy(Session->ResultBuffer, Session->ScratchBuffer3, n);
      Session->ResultBuffer[n] = '\0';
      Session->ResultLength = static_cast<WORD>(n);
    }
    if (textKind) {
      const char* place = TextPlace(Session, row->Kind);
      const std::size_t length = row->Kind == kResultBufferText
                                     ? strnlen(place, LSXLsiSession::kResultBufferSize - 1)
                                     : strnlen(place, LSXLsiSession::kScratchBufferSize - 1);
      return Deliver(buffer, maxLength, place, length);
    }
    std::string text;
    const double value = ReadNumber(Session, row->Kind, &text);
    // Mode 0 asks for text, so a number is printed into the buffer. The return value is 0 even
    // then, so the caller must look at the buffer.
    if (mode == 0 && buffer != nullptr) Deliver(buffer, maxLength, text.data(), text.size());
    if (number != nullptr) *number = value;
    return 0;
  }

  // Local answers.
  double value = 0;
  WORD count = 0;
  std::string text;  // a text answer not delivered yet
  bool haveText = false;
  switch (row->Id) {
    case kPropActionFormula:
      count = GetActionFormula(buffer, maxLength, options);
      break;
    case kPropDefinition:
      if (buffer != nullptr && maxLength > 0) {
        const std::size_t length = Definition.size();
        // A definition that is too long is cut one byte shorter than other texts: with maxLength 8
        // and ten characters, seven are delivered. The test for maxLength above 0 keeps the
        // subtraction from wrapping to 65535.
        count = Deliver(buffer, length > maxLength ? static_cast<WORD>(maxLength - 1) : maxLength,
                        Definition.c_str(), length);
      }
      break;
    case kPropUnzoomedDefinition:
      text = UnzoomedDefinition.value_or("");
      haveText = true;
      break;
    case kPropTargetType:
      text = ChunkTypeName(TargetType, "");
      haveText = true;
      break;
    case kPropExists:
      value = Exists() ? 1 : 0;
      break;
    case kPropTargetNth:
      std::strcpy(Session->ScratchBuffer3, "0");
      break;
    case kPropUnformattedText:
      if (buffer == nullptr) break;
      RunWalk(kOpGetText, kPropUnformattedText, 1, 0, 0, nullptr, options);
      count = Deliver(buffer, maxLength, Session->ResultBuffer, Session->ResultLength);
      break;
    case kPropLanguageTag:
      // No walk reads a run's language yet: the empty text of an unanswered row.
      break;
    default:
      // Any non-zero option reads as 1, so a stored 5 does not come back as 5. An id that is not
      // an option keeps the value 0.
      if (SWORD* option = OptionOf(this, row->Id)) value = *option != 0 ? 1 : 0;
      break;
  }
  if (haveText) {
    count = Deliver(buffer, maxLength, text.c_str(), text.size());
    // A text answer asked for as a number is converted from its leading digits; a type name, for
    // instance, gives 0.
    if (mode == 1 && number != nullptr) *number = std::strtod(text.c_str(), nullptr);
    return count;
  }
  if (!textKind) {
    if (mode == 0 && buffer != nullptr) {
      char printed[64];
      // Local numbers print with six decimals, so a set option reads "1.000000", while the
      // counters of a walk print as whole numbers.
      std::snprintf(printed, sizeof printed, "%f", value);
      Deliver(buffer, maxLength, printed, std::strlen(printed));
    }
    if (mode == 1 && number != nullptr) *number = value;
  } else if (mode == 1 && number != nullptr && buffer != nullptr) {
    *number = std::strtod(buffer, nullptr);
  }
  return count;
}

WORD NurvoRTChunk::GetActionFormula(char* buffer, WORD maxLength, const char* options) {
  EmptyResult(Session);
  AlterRichText(kOpGetActionFormula, kPropActionFormula, 0, 0, 0, nullptr, options, nullptr, nullptr);
  if (Session->ResultLength != 0) {
    DHANDLE text = NULLHANDLE;
    WORD textLength = 0;
    const STATUS status = NSFFormulaDecompile(Session->ResultBuffer, FALSE, &text, &textLength);
    const char* source = status == NOERROR ? static_cast<const char*>(OSLockObject(text)) : nullptr;
    if (source != nullptr) {
      const WORD n = static_cast<WORD>(std::min<DWORD>(textLength, LSXLsiSession::kResultBufferSize - 1));
      std::memmove(Session->ResultBuffer, source, n);
      Session->ResultBuffer[n] = '\0';
      Session->ResultLength = n;
      OSUnlockObject(text);
    } else {
      const std::string line = "*** Error: " + ErrorText(status != NOERROR ? status : nnstatus::kNoMemory);
      std::memcpy(Session->ResultBuffer, line.c_str(), line.size() + 1);
      Session->ResultLength = static_cast<WORD>(line.size());
    }
    // Outside both branches, so the memory is also released when it could not be locked.
    if (text != NULLHANDLE) OSMemFree(text);
  }
  return Deliver(buffer, maxLength, Session->ResultBuffer, Session->ResultLength);
}

WORD NurvoRTChunk::GetPropertyText(const char* name, char* buffer, WORD maxLength) {
  return GetPropertyInternal(name, buffer, maxLength, nullptr, 0, nullptr);
}

WORD NurvoRTChunk::GetPropertyText(const char* name, char* buffer, WORD maxLength, const char*, const char*) {
  // The last two arguments are ignored; the answer is the same as from the shorter overload.
  return GetPropertyInternal(name, buffer, maxLength, nullptr, 0, nullptr);
}

double NurvoRTChunk::GetPropertyNumber(const char* name) {
  double value = 0;
  // With a null buffer, a text property that needs a walk returns early and leaves value at 0,
  // while local texts such as the target type are converted to a number.
  GetPropertyInternal(name, nullptr, 0, &value, 1, nullptr);
  return value;
}

int NurvoRTChunk::SetActionFormula(const char* value, WORD length) {
  FORMULAHANDLE compiled = NULLHANDLE;
  WORD compiledLength = 0;
  STATUS compileError = NOERROR;
  const STATUS status = NSFFormulaCompile(nullptr, 0, value, length, &compiled, &compiledLength, &compileError,
                                          nullptr, nullptr, nullptr, nullptr);
  if (status != NOERROR) {
    // The mask drops the top two bits of the status, which are flags and not part of the code
    // whose text is looked up.
    const std::string line = "Larim: " + ErrorText(static_cast<STATUS>(status & 0x3FFF));
    nn::CopyBounded(Session->MessageBuffer, LSXLsiSession::kMessageBufferSize, line);
    ReportMessage(Session->MessageBuffer);
    return 0;
  }
  const BYTE* bytes = static_cast<const BYTE*>(OSLockObject(compiled));
  // A compiled formula that does not fit is refused and not cut, because part of one would be no
  // formula.
  if (bytes == nullptr || compiledLength >= LSXLsiSession::kResultBufferSize) {
    if (bytes != nullptr) OSUnlockObject(compiled);
    OSMemFree(compiled);
    AddInLogMessageText("%s: The formula of '%s' was not set: its compiled form does not fit", nnstatus::kNoMemory,
                        Label(), "ActionFormula");
    return 0;
  }
  // Copied so that the compiled memory can be released before the walk starts. The walk gets the
  // length as well, since compiled bytes may contain zeros and cannot be measured as a string.
  std::memcpy(Session->ResultBuffer, bytes, compiledLength);
  Session->ResultLength = compiledLength;
  OSUnlockObject(compiled);
  OSMemFree(compiled);
  // A failing walk stays in the status word; the formula itself compiled.
  RunWalk(kOpSetActionFormula, kPropActionFormula, compiledLength, 0, 0, Session->ResultBuffer, nullptr);
  return 1;
}

int NurvoRTChunk::SetLocalText(const ChunkPropertyRow* row, const char* value, WORD length) {
  switch (row->Id) {
    case kPropActionFormula:
      return SetActionFormula(value, length);
    case kPropCellColor: {
      // Stops at a terminator or at length, whichever comes first, so value need not be terminated
      // within its length.
      const std::string text(value, strnlen(value, length));
      WORD index = 0;
      DWORD rgb = 0;
      if (text.empty() || ParseColorName(text.c_str(), &index, &rgb) != NOERROR) {
        AddInLogMessageText("%s: The cell colour '%s' is not a colour", nnstatus::kEngineBadArgument, Label(),
                            text.c_str());
        return 0;
      }
      if (RecordPassState* places = Places(Session)) {
        // The parsed colour reaches the walk through these two places; the walk's own arguments
        // carry only the text as given.
        places->CellColorIndex = index;
        places->CellColorRgb = rgb;
      }
      return RunSetWalk(row->SetOp, row->Id, length, value);
    }
    case kPropLanguageTag:
      // Only the empty tag is understood: it drops the runs' language spans.
      if (length != 0 && value[0] != '\0') return 0;
      return RunSetWalk(row->SetOp, row->Id, 0, "");
    default:
      if (SetByWalk(row->Id)) return RunSetWalk(row->SetOp, row->Id, length, value);
      return 0;
  }
}

int NurvoRTChunk::SetPropertyText(const char* name, const char* value, WORD length) {
  if (name == nullptr || Session == nullptr) return 0;
  const ChunkPropertyRow* row = nullptr;
  // Declared out here because value may point into it, and it must last until the walk at the end
  // of the method has run.
  std::string found;
  if (value != nullptr) {
    // Length 0 means that the caller did not measure the text. The limit 0xFFFF keeps the result
    // within a WORD; a truly empty value stays at 0.
    if (length == 0) length = static_cast<WORD>(strnlen(value, 0xFFFF));
    row = FindPropertyForSet(name);
    if (row == nullptr) return 0;
    if (row->ReadOnly) {
      ReportSetterMessage("%s: Unable to set read-only property '%s'", row->Name);
      return 0;
    }
    // A local row needs no set operation to get past this test, since SetLocalText decides what
    // can be done with it.
    if (!row->Local && row->SetOp == 0) {
      ReportSetterMessage("%s: No handler enabled to set property '%s'", row->Name);
      return 0;
    }
  } else {
    // "Name=value": the first row with a set operation whose key the text holds.
    if (std::strchr(name, '=') == nullptr) return 0;
    char scratch[kOptionValueSize];
    for (const ChunkPropertyRow* r = ChunkPropertyTable; r->Name != nullptr && row == nullptr; ++r) {
      if (r->SetOp == 0) continue;
      const std::string key = std::string(r->Name) + "=";
      // The first row in table order that matches is taken, so a text with several Name=value
      // pairs sets one property only.
      if (GetOptionValue(name, key.c_str(), scratch) != 0) {
        row = r;
        found = scratch;
      }
    }
    if (row == nullptr) return 0;
    value = found.c_str();
    length = static_cast<WORD>(std::min<std::size_t>(found.size(), 0xFFFF));
  }
  // Tested before the local flag, so a link identifier takes this path whichever way its row is
  // marked.
  if (IsLinkIdProperty(row->Id)) {
    // The walk reads the identifier from the pending link target.
    const STATUS status = SetPendingLinkId(Session, row->Id, value, length);
    if (status != NOERROR) {
      // The walk is skipped on failure, so the reason has to be recorded here for the caller to
      // find it.
      StatusWord = status;
      return 0;
    }
    return RunSetWalk(row->SetOp, row->Id, length, value);
  }
  if (row->Local) return SetLocalText(row, value, length);
  return RunSetWalk(row->SetOp, row->Id, length, value);
}

int NurvoRTChunk::SetPropertyNumber(const char* name, double value) {
  const ChunkPropertyRow* row = FindPropertyForSet(name);
  if (row == nullptr || Session == nullptr) return 0;
  if (row->ReadOnly) {
    ReportSetterMessage("%s: Unable to set read-only property '%s'", row->Name);
    return 0;
  }
  if (!row->Local && row->SetOp == 0) {
    ReportSetterMessage("%s: No handler enabled to set property '%s'", row->Name);
    return 0;
  }
  if (row->ValueType == kPropertyText) {
    // Its operation would read a text of the number's length that nobody gave.
    ReportSetterMessage("%s: Property '%s' takes a text", row->Name);
    return 0;
  }
  // The number travels as the walk's first number, cut to its low 16 bits, and no text goes with
  // it.
  if (!row->Local) return RunSetWalk(row->SetOp, row->Id, LowWord(value), nullptr);
  // Options live in the chunk itself: they are stored at once, no walk runs and the item is not
  // changed.
  if (SWORD* option = OptionOf(this, row->Id)) {
    *option = static_cast<SWORD>(LowWord(value));
    return 1;
  }
  if (row->Id == kPropPassthruHtml) {
    RunWalk(kOpPassthruHtml, LowWord(value), 0, 0, 0, nullptr, nullptr);
    // The outcome of the first walk is dropped, so the result depends on the marker walk alone.
    StatusWord = NOERROR;
    return RunWalk(kOpPassthruHtmlMarkers, 0, 0, 0, 0, nullptr, nullptr) == NOERROR ? 1 : 0;
  }
  return 0;
}

LONG NurvoRTChunk::GetRichTextStat(WORD code) {
  RecordPassState* places = Places(Session);
  if (places == nullptr) return 0;
  // The walk returns its figure in this counter; clearing it first makes 0 the answer when nothing
  // is found.
  places->FirstTarget = 0;
  RunWalk(kOpRichTextStat, code, 0, 0, 0, nullptr, nullptr);
  return static_cast<LONG>(places->FirstTarget);
}

char* NurvoRTChunk::GetHTMLValue(const char* attribute, const char* element) {
  ExtraStatus = NOERROR;
  EmptyResult(Session);
  // The pointer returned is the session's own buffer, already emptied above. The next query that
  // uses that buffer overwrites the answer, so a caller that needs it longer must copy it.
  if (attribute == nullptr) return Session->ResultBuffer;
  DWORD elementNumber = 0;
  if (element != nullptr && strcasecmp(element, "Table") == 0) elementNumber = 1;
  if (element != nullptr && strcasecmp(element, "Cell") == 0) elementNumber = 2;
  static constexpr const char* kAttributes[] = {"NAME", "ID", "CLASS", "STYLE", "TITLE", "OTHER"};
  WORD number = 0;
  for (WORD i = 0; i < 6 && number == 0; ++i) {
    // The number sent is the position in the list counted from 1, so "class" gives 3, and 0
    // remains free to mean no match. The order of the list is therefore part of what the walk is
    // told.
    if (strcasecmp(attribute, kAttributes[i]) == 0) number = static_cast<WORD>(i + 1);
  }
  if (number == 0) return Session->ResultBuffer;
  RunWalk(kOpHtmlValue, number, elementNumber, 0, 0, attribute, nullptr);
  return Session->ResultBuffer;
}

char* NurvoRTChunk::GetTargetProperties(const char* typeText, const char* property) {
  const WORD type = ChunkTypeByPrefix(typeText != nullptr ? typeText : "");
  const WORD index = PropertyIndexByName(type, property);
  Session->ScratchBuffer1[0] = '\0';
  EmptyResult(Session);
  // The walk writes a list of properties into the result buffer; when a single one was asked for,
  // it is picked out of that list below.
  RunWalk(kOpTargetProperties, index, type, 0, 0, nullptr, nullptr);
  if (property != nullptr && property[0] != '\0') {
    const std::string key = std::string(property) + "=";
    // A separate buffer, because the list being searched lies in the place the single value is
    // then written to. A property the list lacks gives an empty text.
    char value[kOptionValueSize];
    if (GetOptionValue(Session->ResultBuffer, key.c_str(), value) == 0) value[0] = '\0';
    const std::size_t n = std::strlen(value);
    std::memcpy(Session->ResultBuffer, value, n + 1);
    Session->ResultLength = static_cast<WORD>(n);
  }
  return Session->ResultBuffer;
}

char* NurvoRTChunk::GetTableProperties(const char* property) {
  // The element type is fixed to a table here, and the answer is handed back just as the walk left
  // it.
  const WORD index = PropertyIndexByName(kChunkTable, property);
  Session->ScratchBuffer1[0] = '\0';
  EmptyResult(Session);
  RunWalk(kOpTableProperties, index, 0, 0, 0, nullptr, nullptr);
  return Session->ResultBuffer;
}

char* NurvoRTChunk::GetCellBorder(const char* side) {
  ExtraStatus = NOERROR;
  EmptyResult(Session);
  WORD number = 0;
  // Only the first letter counts, in either case, so "left" and "L" both give 1. The cast is
  // needed because toupper is undefined for negative char values.
  switch (side != nullptr ? std::toupper(static_cast<unsigned char>(side[0])) : 0) {
    case 'L':
      number = 1;
      break;
    case 'R':
      number = 2;
      break;
    case 'T':
      number = 3;
      break;
    case 'B':
      number = 4;
      break;
    default:
      break;
  }
  // A null or unknown side still runs the walk, with side number 0.
  RunWalk(kOpCellBorder, number, 0, 0, 0, nullptr, nullptr);
  return Session->ResultBuffer;
}

char* NurvoRTChunk::GetEncodedValue(WORD maxSize, WORD lineFlag, WORD sourceFlag) {
  ExtraStatus = NOERROR;
  EmptyResult(Session);
  // A size of 0 asks for the default of 4096. The limit then leaves room for the terminator, and a
  // size below 128, such as 100, is refused with null before any walk.
  DWORD size = maxSize == 0 ? 4096 : maxSize;
  size = std::min<DWORD>(size, LSXLsiSession::kResultBufferSize - 1);
  if (size < 128) return nullptr;
  // The source flag goes ahead of the line flag, the reverse of the parameter order, and only the
  // exact value 1 switches either on.
  RunWalk(kOpEncodedValue, static_cast<WORD>(size), sourceFlag == 1 ? 1 : 0, lineFlag == 1 ? 1 : 0, 0, nullptr,
          nullptr);
  // An empty answer is reported as null, unlike the other getters here that return the emptied
  // buffer.
  return Session->ResultLength != 0 ? Session->ResultBuffer : nullptr;
}

int NurvoRTChunk::FontInUse(const char* fontSpec) {
  if (fontSpec == nullptr || Session == nullptr) return 0;
  // Preset to "0" so that a walk that never meets the font reads as not in use; only an exact "1"
  // afterwards counts as a hit.
  std::strcpy(Session->ScratchBuffer1, "0");
  RunWalk(kOpFontInUse, 0, 0, 0, 0, fontSpec, nullptr);
  return std::strcmp(Session->ScratchBuffer1, "1") == 0 ? 1 : 0;
}

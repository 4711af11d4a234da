// The chunk methods that make hotspots: AppendHotspot (an action hotspot,
// button, popup, computed text, subform or file upload at the target) and
// SetImageHotspot (a hotspot over each graphic of the target). They read
// the kind words, put the code into the session's formula slot and run
// one walk (hotspot_building.h).
#include "NurvoRTChunk.h"

#include "NurvoRTItem.h"
#include "chunk/hotspot_building.h"
#include "compose/action_hotspot.h"
#include "item/item_state.h"
#include "session/memory_pool.h"
#include "session/messages.h"
#include "session/option_string.h"
#include "session/session_globals.h"

#include "nnotes/formula.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"

#include <cstring>
#include <string>
#include <strings.h>

namespace {

// Must stay equal to the length of the label below: 6 + 1 + 7 = 14 characters.
constexpr WORD kDefaultLabelLength = 14;
constexpr const char* kDefaultLabel = "Action Hotspot";
constexpr DWORD kNoCode = 0;
// SetImageHotspot's code kinds.
constexpr DWORD kImageFormula = 1;
constexpr DWORD kImageLotusScript = 3;
constexpr DWORD kImageJavaScript = 4;
// Error texts of the platform a message carries at most.
constexpr WORD kErrorTextSize = 1024;

// The Click event a button's LotusScript runs in, line by line.
constexpr const char* kScriptTemplate =
    "'++LotusScript Development Environment:2:5:(Options):0:66\n"
    "\n"
    "'++LotusScript Development Environment:2:5:(Forward):0:1\n"
    "Declare Sub Click(Source As Button)\n"
    "\n"
    "'++LotusScript Development Environment:2:5:(Declarations):0:2\n"
    "\n"
    "'++LotusScript Development Environment:2:2:BindEvents:1:129\n"
    "Private Sub BindEvents(Byval Objectname_ As String)\n"
    "  Static Source As BUTTON\n"
    "  Set Source = Bind(Objectname_)\n"
    "  On Event Click From Source Call Click\n"
    "End Sub\n"
    "\n"
    "'++LotusScript Development Environment:2:2:Click:1:12\n";

// A word counts wherever it is found in the kind words, so the order of the tests in the two
// functions below decides between words that occur together.
bool Has(const char* words, const char* word) { return words != nullptr && FindNoCase(words, word) != nullptr; }

// The first match wins: "ACTION BUTTON" gives an action hotspot. 0 means that no known word was
// found, which AppendHotspot refuses.
WORD HotspotTypeOf(const char* words) {
  if (Has(words, "ACTION")) return kHotspotAction;
  if (Has(words, "BUTTON")) return kHotspotButton;
  if (Has(words, "POPUP")) return kHotspotPopup;
  if (Has(words, "MOUSEOVER")) return kHotspotMouseOver;
  // Computed text shares the popup's type; only the code kind kActionComputedText tells the two
  // apart.
  if (Has(words, "COMPUTEDTEXT")) return kHotspotPopup;
  if (Has(words, "SUBFORM")) return kHotspotSubform;
  if (Has(words, "FILEUPLOAD") || Has(words, "FILE UPLOAD")) return kHotspotFileUpload;
  return 0;
}

// COMPUTEDTEXT has to be tested before TEXT, which it contains. An explicit language wins over the
// element words: "SUBFORM FORMULA" gives a formula, "SUBFORM" alone no code kind. Words that name
// no kind at all give a formula.
DWORD CodeKindOf(const char* words) {
  if (Has(words, "COMPUTEDTEXT")) return kActionComputedText;
  if (Has(words, "FORMULA")) return kActionFormula;
  if (Has(words, "LOTUSSCRIPT") || Has(words, "LOTUSCRIPT")) return kActionLotusScript;
  if (Has(words, "JAVASCRIPT")) return kActionJavaScript;
  if (Has(words, "FILEUPLOAD") || Has(words, "FILE UPLOAD") || Has(words, "SUBFORM") || Has(words, "TEXT")) {
    return kNoCode;
  }
  return kActionFormula;
}

bool IsScript(DWORD kind) { return kind == kActionLotusScript || kind == kActionJavaScript; }

// The code's bytes: length of them, never past its terminator (0: all).
WORD CodeLength(const char* code, WORD length) {
  // Length 0 means that the caller relies on the terminator; the scan then stops at 0xFFFF so that
  // the result fits a WORD.
  return static_cast<WORD>(strnlen(code, length != 0 ? length : 0xFFFF));
}

// Puts bytes into the slot at offset, its length in ResultLength; false
// (the slot empty) when they do not fit.
bool PutInSlot(LSXLsiSession* s, DWORD offset, const std::string& bytes) {
  // Emptied first, so a failed call cannot leave the previous code to be picked up by the walk.
  s->ResultLength = 0;
  s->ResultBuffer[offset] = '\0';
  // One byte is kept for the NUL written after the code: at offset 16 the code may take up to
  // kResultBufferSize - 17 bytes. ResultLength does not count that NUL.
  if (bytes.size() > LSXLsiSession::kResultBufferSize - offset - 1) return false;
  std::memcpy(s->ResultBuffer + offset, bytes.data(), bytes.size());
  s->ResultBuffer[offset + bytes.size()] = '\0';
  s->ResultLength = static_cast<WORD>(bytes.size());
  return true;
}

// The LotusScript template around code: code that holds its own Click
// follows the template as it is, other code becomes the Click's body.
std::string ScriptInTemplate(const char* code, WORD length) {
  const std::string body(code, length);
  std::string out = kScriptTemplate;
  // Code that brings its own Click may hold further procedures too, so wrapping it in another Sub
  // would nest them.
  if (FindNoCase(body.c_str(), "Sub Click") != nullptr) return out + body;
  return out + "Sub Click(Source As Button)\n" + body + "\nEnd Sub";
}

// Compiles a formula into the slot at offset. 0; the compiler's status
// with "Larim: " and the platform's text for it reported; 257 for a
// compiled formula that does not fit.
STATUS CompileIntoSlot(LSXLsiSession* s, DWORD offset, const char* code, WORD length, WORD* compiledLength) {
  FORMULAHANDLE compiled = NULLHANDLE;
  *compiledLength = 0;
  STATUS status = NSFFormulaCompile(nullptr, 0, code, length, &compiled, compiledLength, nullptr, nullptr, nullptr,
                                    nullptr, nullptr);
  if (status != NOERROR) {
    char text[kErrorTextSize] = {};
    // The mask drops the two top bits, which are flags in a platform status, and leaves the code
    // that identifies the message string.
    OSLoadString(NULLHANDLE, static_cast<STATUS>(status & 0x3FFF), text, sizeof text);
    ReportMessage((std::string("Larim: ") + text).c_str());
    if (compiled != NULLHANDLE) OSMemFree(compiled);
    return status;
  }
  // The bytes are copied out before the handle is unlocked and freed, so the path for a formula
  // that does not fit has nothing left to release.
  const std::string bytes(static_cast<const char*>(OSLockObject(compiled)), *compiledLength);
  OSUnlockObject(compiled);
  OSMemFree(compiled);
  if (!PutInSlot(s, offset, bytes)) {
    ReportMessage("Larim: The compiled formula is longer than a hotspot holds");
    return nnstatus::kGeneralFailure;
  }
  return NOERROR;
}

}  // namespace

// Settles type and code kind in the session globals, refuses combinations that cannot be made,
// fills the formula slot from kHotspotCodeOffset on and runs the walk, whose steps read all of
// this back. Refusals return kMissingArgument; most also set ExtraStatus and report a message.
// After the walk the result is StatusWord.
STATUS NurvoRTChunk::AppendHotspot(const char* kindWords, const char* code, WORD codeLength, const char* properties,
                                   const char* label, WORD labelLength) {
  SessionGlobals* g = Session->Globals;
  // Set before the type is known, so even a call with unknown kind words leaves a formula kind and
  // no link kind behind.
  g->HotspotCodeKind = kActionFormula;
  LinkKind = 0;
  const WORD type = HotspotTypeOf(kindWords);
  if (type == 0) return nnstatus::kMissingArgument;
  g->HotspotType = type;
  g->HotspotCodeKind = CodeKindOf(kindWords);
  // Subforms and file uploads are accepted only in an item whose state marks it as a design body.
  // A chunk without item or item state counts as a data document.
  const bool designBody = Item != nullptr && Item->State != nullptr && Item->State->DesignBody != 0;
  const char* refusal = nullptr;
  // This covers computed text as well, since it has the popup type, but its own code kind is no
  // script and passes.
  if ((type == kHotspotPopup || type == kHotspotMouseOver) && IsScript(g->HotspotCodeKind)) {
    refusal = "Larim: Error in argument #1";
  } else if (type == kHotspotSubform && !designBody) {
    refusal = "Larim: Attempt to add subform to data document failed";
  } else if (type == kHotspotSubform && IsScript(g->HotspotCodeKind)) {
    refusal = "Larim: Subform specified by other than simple name or formula";
  } else if (type == kHotspotFileUpload && !designBody) {
    refusal = "Larim: Attempt to add file upload to data document failed";
  }
  if (refusal != nullptr) {
    ExtraStatus = nnstatus::kEngineBadArgument;
    ReportMessage(refusal);
    return nnstatus::kMissingArgument;
  }
  // No code: an empty slot, not the code a call before this one left.
  PutInSlot(Session, kHotspotCodeOffset, std::string());
  if (code != nullptr) {
    // From here codeLength is the length of the source text. The length of what was stored,
    // compiled or wrapped, is in the session's ResultLength.
    codeLength = CodeLength(code, codeLength);
    bool fits = true;
    if (g->HotspotCodeKind == kActionFormula || g->HotspotCodeKind == kActionComputedText) {
      WORD compiledLength = 0;
      const STATUS compiled = CompileIntoSlot(Session, kHotspotCodeOffset, code, codeLength, &compiledLength);
      if (compiled != NOERROR) {
        ExtraStatus = nnstatus::kEngineBadArgument;
        return nnstatus::kMissingArgument;
      }
      // A formula that compiles to nothing is refused here without a message and without touching
      // ExtraStatus; SetImageHotspot treats the same case as success.
      if (compiledLength == 0) return nnstatus::kMissingArgument;
    } else if (g->HotspotCodeKind == kActionLotusScript) {
      fits = PutInSlot(Session, kHotspotCodeOffset, ScriptInTemplate(code, codeLength));
    } else {
      // The terminator counts.
      fits = PutInSlot(Session, kHotspotCodeOffset, std::string(code, codeLength) + '\0');
    }
    if (!fits) {
      ExtraStatus = nnstatus::kEngineBadArgument;
      ReportMessage("Larim: The hotspot's code is longer than a hotspot holds");
      return nnstatus::kMissingArgument;
    }
  }
  // Either condition is enough: a label given with length 0 is replaced by the default too, and is
  // not measured by its terminator.
  const bool defaultLabel = labelLength == 0 || label == nullptr;
  RunWalk(kOpAppendHotspot, 0, 0, codeLength, defaultLabel ? kDefaultLabelLength : CodeLength(label, labelLength),
          properties, defaultLabel ? kDefaultLabel : label);
  return StatusWord;
}

// Works like AppendHotspot, but takes exactly one language name, puts the code at the start of the
// slot and holds a pool copy of the name in Pass.CurrentOptions while the walk runs.
STATUS NurvoRTChunk::SetImageHotspot(const char* codeKind, const char* code, WORD codeLength, const char* properties,
                                     const char* text, WORD textLength) {
  SessionGlobals* g = Session->Globals;
  const std::size_t kindLength = codeKind != nullptr ? std::strlen(codeKind) : 0;
  auto* copy = static_cast<char*>(NurvoAlloc(Session, __LINE__, "rtchunk", static_cast<DWORD>(kindLength + 1), 1));
  if (copy == nullptr) return nnstatus::kNoMemory;
  if (codeKind != nullptr) std::memcpy(copy, codeKind, kindLength);
  g->Pass.CurrentOptions = copy;
  // Once the copy is published, each return has to go through here; otherwise the copy stays
  // allocated and CurrentOptions keeps pointing at it.
  auto release = [&](STATUS status) {
    NurvoDealloc(Session, copy);
    g->Pass.CurrentOptions = nullptr;
    return status;
  };
  // The whole text must match, ignoring case. "JAVASCRIPT BUTTON", which AppendHotspot would
  // understand, ends in kGeneralFailure here.
  if (strcasecmp(copy, "FORMULA") == 0) {
    g->HotspotCodeKind = kImageFormula;
  } else if (strcasecmp(copy, "LOTUSSCRIPT") == 0 || strcasecmp(copy, "LOTUSCRIPT") == 0) {
    g->HotspotCodeKind = kImageLotusScript;
  } else if (strcasecmp(copy, "JAVASCRIPT") == 0) {
    g->HotspotCodeKind = kImageJavaScript;
  } else {
    return release(nnstatus::kGeneralFailure);
  }
  // With a null code the walk still runs, and this is what makes it run without code instead of
  // with that of an earlier call.
  PutInSlot(Session, 0, std::string());
  if (code != nullptr) {
    codeLength = CodeLength(code, codeLength);
    bool fits = true;
    if (g->HotspotCodeKind == kImageFormula) {
      WORD compiledLength = 0;
      const STATUS compiled = CompileIntoSlot(Session, 0, code, codeLength, &compiledLength);
      if (compiled != NOERROR) return release(nnstatus::kEngineBadArgument);
      // An empty formula counts as nothing to do: no walk, the code kind cleared, and success
      // returned.
      if (compiledLength == 0) {
        g->HotspotCodeKind = 0;
        return release(NOERROR);
      }
    } else if (g->HotspotCodeKind == kImageLotusScript) {
      fits = PutInSlot(Session, 0, ScriptInTemplate(code, codeLength));
    } else {
      // The appended NUL is counted in ResultLength: "alert(1)" is stored with length 9, not 8.
      fits = PutInSlot(Session, 0, std::string(code, codeLength) + '\0');
    }
    if (!fits) {
      ReportMessage("Larim: The hotspot's code is longer than a hotspot holds");
      return release(nnstatus::kEngineBadArgument);
    }
  }
  // Null and empty texts both become this name, so the walk always gets a text that is not empty.
  if (text == nullptr || text[0] == '\0') text = "Default";
  RunWalk(kOpImageHotspot, 0, 0, codeLength, textLength, properties, text);
  return release(StatusWord);
}

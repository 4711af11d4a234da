// NurvoRTItem::SetupAlternateEditor: the items with which a form loads a
// browser-side rich-text editor in place of one of its rich-text fields.
#include "NurvoRTItem.h"

#include "item/formula_items.h"

#include "nnotes/nsfdata.h"
#include "nnotes/nsfitem.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

// The block is allocated at this size, but SetupAlternateEditor passes only the bytes written as
// the item's length, 174 with the two scripts it stores.
constexpr DWORD kCodeBlockSize = 65406;
constexpr WORD kEventRecord = 0xFFF9;
constexpr WORD kDataPart = 0xFFDC;
constexpr WORD kEventLanguage = 0xFF5F;
// Fixed sizes of the three records as stored.
constexpr WORD kEventSize = 32;
// Size of the fixed part alone. WriteEvent adds the script's bytes to it, so the length stored in
// a data part covers both.
constexpr WORD kDataPartSize = 18;
constexpr WORD kLanguageSize = 16;
constexpr WORD kOnLoad = 13;
constexpr WORD kOnSubmit = 16;
constexpr WORD kJavaScript = 4;
constexpr WORD kDataPartMaximum = 16000;
constexpr WORD kWebPlatform = 2;
constexpr DWORD kLanguageKind = 7;
constexpr const char kDefaultToolbar[] = "QuilvermarchDefault";

// Little-endian writer over the code block.
struct Out {
  // Next byte to write. Each call moves it on and none checks the end of the block, so the block
  // must be large enough for everything written. The distance from the block's start is the item's
  // length.
  BYTE* at;
  // Writes byte by byte, low byte first, so the stored form depends on neither the host's byte
  // order nor the alignment of `at`: 0xFFDC becomes DC FF.
  void W(WORD v) {
    at[0] = static_cast<BYTE>(v);
    at[1] = static_cast<BYTE>(v >> 8);
    at += 2;
  }
  void D(DWORD v) {
    // The low word goes first, which keeps the whole DWORD little-endian: 7 becomes 07 00 00 00.
    W(static_cast<WORD>(v));
    W(static_cast<WORD>(v >> 16));
  }
  void Zeros(DWORD n) {
    std::memset(at, 0, n);
    at += n;
  }
};

// The script of an event as stored: an even length (an odd one drops its
// last character), line ends turned into zero bytes.
std::string StoredScript(std::string_view text) {
  // Clearing the lowest bit of the size rounds it down to even. The load script has 27 characters,
  // so 26 are kept and its newline is lost. The submit script has 14, so all stay and its newline
  // becomes a zero byte below.
  std::string script(text.substr(0, text.size() & ~std::size_t{1}));
  for (char& c : script) {
    if (c == '\r' || c == '\n') c = '\0';
  }
  return script;
}

// Writes two records back to back: the event record, then a data part that holds the script. Both
// carry the script's length, so they must be given the same value. An even script length keeps the
// next record at an even offset.
void WriteEvent(Out& out, WORD event, const std::string& script) {
  // The cast holds only for scripts that still fit a WORD with 18 bytes added. The two fixed
  // scripts are far below that.
  const auto length = static_cast<WORD>(script.size());
  out.W(kEventRecord);
  out.W(kEventSize);
  out.D(0);
  out.W(event);
  out.W(kJavaScript);
  out.D(length);
  // The fields above take 16 bytes: four WORDs and two DWORDs. The zeros fill the record up to its
  // stated 32.
  out.Zeros(kEventSize - 16);
  out.W(kDataPart);
  out.W(static_cast<WORD>(kDataPartSize + length));
  out.W(kEventRecord);
  out.W(length);
  out.W(kDataPartMaximum);
  // Five WORDs and these 8 zero bytes make the 18 bytes of kDataPartSize, and the script follows
  // directly.
  out.Zeros(8);
  std::memcpy(out.at, script.data(), length);
  out.at += length;
}

void WriteLanguage(Out& out, WORD event) {
  out.W(kEventLanguage);
  out.W(kLanguageSize);
  out.W(kWebPlatform);
  out.W(event);
  out.D(kLanguageKind);
  // Four WORDs and a DWORD have used 12 bytes, so 4 zero bytes complete the 16.
  out.Zeros(kLanguageSize - 12);
}

// A name placed inside a quoted JavaScript text that a formula's string
// constant holds: neither quote nor backslash may end either early.
std::string QuotedTwice(std::string_view name) {
  std::string script;
  // The JavaScript level is escaped first, because the formula is read first and strips the outer
  // level. The name O'Hara becomes O\'Hara here and O\\'Hara after the second loop, and one
  // backslash ends up as four.
  for (char c : name) {
    if (c == '\\' || c == '\'') script += '\\';
    script += c;
  }
  std::string formula;
  for (char c : script) {
    if (c == '\\' || c == '"') formula += '\\';
    formula += c;
  }
  return formula;
}

// Builds one formula that yields the head's HTML: three META lines, then one of two scripts chosen
// by @IsDocBeingEdited. The parts are already escaped for a formula string constant, so only field
// and toolbar pass through QuotedTwice.
std::string HeadFormula(std::string_view field, std::string_view toolbar) {
  const std::string editing[] = {
      "<script type=\\\"text/javascript\\\" src=\\\"/EF_ckeditor.nsf/ckeditor/ckeditor.js\\\"></script>",
      "<script type=\\\"text/javascript\\\">",
      "function doLoadAlternateEditor() {",
      "var oCKeditor1 = new CKeditor( '" + QuotedTwice(field) + "' ) ;",
      "oCKeditor1.BasePath  = '/EF_ckeditor.nsf/ckeditor/' ;",
      "oCKeditor1.ToolbarSet  = '" + QuotedTwice(toolbar) + "' ;",
      "oCKeditor1.Height            = '500' ;",
      "oCKeditor1.Width            = '100%' ;",
      "oCKeditor1.ReplaceTextarea() ;",
      "return",
      "} ",
      "function doSubmit () { return true } ",
      "function CKeditor_OnComplete( editorInstance ) {",
      " window.status = editorInstance.Description ;",
      "}",
      "var editmode = 'true' ; ",
      "</script>",
  };
  // Read mode still defines both functions, because the stored load and submit events call them
  // whichever branch the formula takes.
  const char* reading[] = {
      "<script type=\\\"text/javascript\\\">",
      "function doLoadAlternateEditor () { return true } ",
      "function doSubmit () { return true } ",
      "</script>",
  };
  auto joined = [](const auto& parts) {
    std::string out;
    for (const auto& part : parts) {
      // Empty only before the first part, since each part adds at least its two quotes. Parts a
      // and b give "a" + br + "b", with no separator at either end.
      if (!out.empty()) out += " + br + ";
      out += "\"" + std::string(part) + "\"";
    }
    return out;
  };
  return "br := @NewLine;"
         "\"<META HTTP-EQUIV=\\\"CACHE-CONTROL\\\" CONTENT=\\\"NO-CACHE\\\">\" + br + "
         "\"<meta http-equiv=\\\"Content-Type\\\" content=\\\"text/html; charset=utf-8\\\">\" + br + "
         "\"<meta name=\\\"robots\\\" content=\\\"noindex, nofollow\\\">\" + br + "
         "@If(@IsDocBeingEdited; " +
         joined(editing) + "; br + " + joined(reading) + ")";
}

}  // namespace

// Stores two items on the note: $HTMLCode with the event records, then $HTMLHeadTag with the
// formula that defines the functions those events call. The first stays in place when the second
// fails.
STATUS NurvoRTItem::SetupAlternateEditor(const char*, const char* fieldName, WORD fieldNameLength,
                                         const char* toolbar) {
  if (NoteHandle == NULLHANDLE) return nnstatus::kItemNotConnected;
  DHANDLE block = NULLHANDLE;
  STATUS status = OSMemAlloc(MEM_SHARE_POOL, kCodeBlockSize, &block);
  if (status != NOERROR) return status;
  auto* base = static_cast<BYTE*>(OSLockObject(block));
  if (base == nullptr) {
    OSMemFree(block);
    return nnstatus::kNoMemory;
  }
  Out out{base};
  out.W(TYPE_COMPOSITE);
  WriteEvent(out, kOnLoad, StoredScript("doLoadAlternateEditor() ; \n"));
  WriteEvent(out, kOnSubmit, StoredScript("doSubmit() ; \n"));
  WriteLanguage(out, kOnLoad);
  WriteLanguage(out, kOnSubmit);
  // Taken while the block is still locked, because base and out.at point into the locked memory.
  const auto length = static_cast<DWORD>(out.at - base);
  OSUnlockObject(block);
  // The old item is removed first, since appending would otherwise add a second one of the same
  // name. The status is not looked at, as there may be none to delete.
  NSFItemDelete(NoteHandle, "$HTMLCode", MAXWORD);
  BLOCKID value{};
  value.pool = block;
  value.block = NULLBLOCK;
  status = NSFItemAppendObject(NoteHandle, 0, "$HTMLCode", MAXWORD, value, length, TRUE);
  if (status != NOERROR) {
    // Until the append succeeds the block belongs to this function. After that it is the note's
    // and must not be freed here.
    OSMemFree(block);
    return status;
  }

  // The field's name as given, never read past its end.
  const std::string_view field(fieldName != nullptr ? fieldName : "",
                               fieldName != nullptr ? strnlen(fieldName, fieldNameLength) : 0);
  const std::string formula =
      HeadFormula(field, toolbar != nullptr && toolbar[0] != '\0' ? toolbar : kDefaultToolbar);
  // The size is passed on as a WORD, and a longer formula would wrap to a wrong length in the cast
  // below.
  if (formula.size() > MAXWORD) return nnstatus::kEngineBadArgument;
  const STATUS stored = StoreFormulaItem(this, "$HTMLHeadTag", formula.data(), static_cast<WORD>(formula.size()),
                                         true);
  // A formula that does not compile is reported and logged, not returned.
  if (stored == nnstatus::kGeneralFailure && ErrorNumber == nnstatus::kEngineBadArgument) return NOERROR;
  return stored;
}

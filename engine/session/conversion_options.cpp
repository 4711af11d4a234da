// The conversion-option parser: LSXLsiSession::PreprocessXMLProperties
// fills a ConversionContext from an option string before each rendering.
//
// The keys are read in a fixed order (the order decides which key wins when
// two touch one member): the form of the output, line length and character
// set, the event chunk size, the base path, styles and structure, fonts,
// product and page features, images and attachments, directories and URLs,
// and the further owned texts. Plain output stops after the event chunk
// size.
#include "LSXLsiSession.h"

#include "session/conversion_context.h"
#include "session/database_helpers.h"
#include "session/lookup_tables.h"
#include "session/memory_pool.h"
#include "session/option_string.h"
#include "session/session_globals.h"
#include "session/path_to_file_url.h"

#include "nnotes/ini.h"
#include "nnotes/log.h"
#include "nnotes/nsfdb.h"
#include "nnotes/status.h"
#include "nnotes/textutil.h"

#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <string_view>

namespace {

// Turns an option string into the settings of a ConversionContext, one group of keys at a time.
// PreprocessXMLProperties writes the target defaults first, then hands one OptionParser to the
// Read functions; it looks a key up in the string and leaves the value in a single shared buffer.
// The groups run in a fixed order because later ones use members that earlier ones set, such as
// the encoding flags, the base path and the handling modes. Texts reach the context as pool
// copies, and a copy that fails ends the parse with the members set so far.
constexpr char kSourceTag[] = "lsxsessi";

// Event chunk sizes: pieces handed to the ActOnText event and the partial
// flush threshold of the writers.
constexpr DWORD kChunkMime = 8192;
constexpr DWORD kChunkJson = 16351;
constexpr DWORD kChunkCsv = 32667;
constexpr DWORD kChunkPlain = 64894;
constexpr DWORD kChunkDefault = 16351;
constexpr DWORD kChunkMin = 80;      // numbers below it give this
constexpr DWORD kChunkMax = 64382;   // the largest record the writers hand on
constexpr WORD kLineEncoded = 72;    // quoted-printable and base64 lines
constexpr WORD kLineDefault = 256;
constexpr WORD kDefaultCharset = 32;  // ISO-8859-1
constexpr WORD kMaxTabWidth = 80;
constexpr LONG kDataImagesDefault = 8192;
constexpr LONG kDataImagesMin = 256;
constexpr LONG kIconPtMin = 8, kIconPtMax = 72, kIconPtDefault = 12;
// notes.ini font settings are read up to 64 characters; the face before
// its first '|' is kept up to 32.
constexpr std::size_t kIniFontRead = 64;
// A face of 32 characters, the comma, the longest generic family (sans-serif, 10) and the
// terminator take 44 of the 64 bytes in kFontFamilySize.
constexpr std::size_t kIniFaceMax = 32;

constexpr WORD kDefaultFontSteps[kFontSizeSteps] = {8, 10, 12, 14, 18, 24};

// One row for each font-family slot. The CSS list becomes the setting's face followed by generic,
// or generic alone when no face is found.
struct FontSlot {
  const char* face;     // default face name
  const char* setting;  // notes.ini setting with the CSS face, or null
  const char* generic;  // generic CSS family
};
// Rows stand in slot order, so row 0 answers to InitialFont1= and SubstituteFont1=. The number in
// a setting's name does not follow the slot: slot 2 reads StaticFont0.
constexpr FontSlot kFontSlotDefaults[kFontSlots] = {
    {"Default Sans Serif", "StaticFont1", "sans-serif"},
    {"Default Serif", "StaticFont0", "serif"},
    {"Default Monospace", "StaticFont4", "monospace"},
    {"Default MultiLingual", "StaticFont2", "sans-serif"},
    {"Default User Interface", nullptr, "sans-serif"},
};

// A substring test without regard to case, which lets one value list several words, as in
// AutoTag=Table,Row.
bool Contains(const char* text, const char* pattern) { return FindNoCase(text, pattern) != nullptr; }

// Removes one trailing separator ('/', or '\\' as paths from outside write it).
void DropTrailingSeparator(char* text) {
  // At most one separator goes: "out//" becomes "out/". The length test keeps n - 1 from wrapping
  // round on a blank text.
  std::size_t n = std::strlen(text);
  if (n > 0 && (text[n - 1] == '\\' || text[n - 1] == '/')) text[n - 1] = 0;
}

} // namespace

// Full names must be equal, versioned ones match by their start, so "HTML 4.01 Transitional" gives
// kLanguageHtml. Null falls through to the last return like an unknown name.
WORD OutputLanguageOf(const char* name) {
  std::string_view n = name != nullptr ? name : "";
  if (nn::EqualsNoCase(n, "HTML") || StartsNoCase(n, "HTML 4.01")) return kLanguageHtml;
  if (nn::EqualsNoCase(n, "XHTML") || StartsNoCase(n, "XHTML 1.0")) return kLanguageXhtml;
  if (nn::EqualsNoCase(n, "Plain Text") || nn::EqualsNoCase(n, "Passthrough")) return kLanguagePlain;
  return kLanguageHtml;
}

namespace {

// One parse: the option string, the context and the value buffers.
class OptionParser {
 public:
  OptionParser(LSXLsiSession* session, ConversionContext* context, const char* options)
      : s_(session), o_(context->Options), options_(options != nullptr ? options : ""), keys_(options_) {}

  // 1 when the key is present; its value is then in value_.
  bool Get(const char* key) { return keys_.MayHold(key) && GetOptionValue(options_, key, value_) == 1; }
  // Points into the one buffer that Get fills. The next Get may overwrite it, so a value needed
  // for longer has to be copied first.
  const char* Value() const { return value_; }
  char* Value() { return value_; }
  bool ValueIs(const char* word) const { return nn::EqualsNoCase(value_, word); }

  // flag: "Yes" on, "No" off, anything else leaves the switch.
  void Flag(const char* key, bool& sw) {
    // An absent key leaves the switch as it was: either a default of this parse or a value that a
    // cached context kept from an earlier one.
    if (!Get(key)) return;
    if (ValueIs("Yes")) sw = true;
    if (ValueIs("No")) sw = false;
  }
  void FlagBit(const char* key, DWORD& flags, DWORD bit) {
    bool on = (flags & bit) != 0;
    Flag(key, on);
    flags = on ? (flags | bit) : (flags & ~bit);
  }
  // bool: "Yes" 1, "No" 0, otherwise (or absent) def.
  LONG Bool(const char* key, LONG def) {
    // Unlike Flag, a value other than Yes or No gives def. Callers that want to keep the current
    // value pass the member itself, as the ForceFont keys do.
    if (!Get(key) || value_[0] == 0) return def;
    if (ValueIs("Yes")) return 1;
    if (ValueIs("No")) return 0;
    return def;
  }
  LONG Number() const { return std::atol(value_); }

  // Makes text the owned text at index (releasing the previous one); false
  // when the pool has no memory, which ends the parse.
  bool Own(int index, const char* text) {
    // The old copy goes before the new one is made, so text must not point at the text held at
    // index. After a failed allocation the slot is null and the old text is gone.
    Release(index);
    char* copy = NurvoAllocString(s_, __LINE__, kSourceTag, text, 0);
    if (copy == nullptr) return false;
    o_.Texts[index] = copy;
    return true;
  }
  bool OwnWhenNotEmpty(int index, const char* text) {
    if (text[0] == 0) {
      Release(index);
      return true;
    }
    return Own(index, text);
  }
  void Release(int index) {
    NurvoDealloc(s_, o_.Texts[index]);
    o_.Texts[index] = nullptr;
  }

 private:
  LSXLsiSession* s_;
  ConversionOptions& o_;
  const char* options_;
  // Built from options_. Members are initialised in the order of their declaration, so this one
  // must stay below options_.
  OptionKeyFilter keys_;
  char value_[kOptionValueSize];
};

} // namespace

// Language, target defaults and the start values, before any key is read.
static void SetTargetDefaults(ConversionContext* c, int mimeFlag, const char* language,
                              int toFile, const char* fileName) {
  // The context may be the cached one and still hold an earlier rendering's values, so what has to
  // start afresh is assigned outright here. Members not listed keep their values until a later
  // step changes them.
  ConversionOptions& o = c->Options;
  o.OutputLanguage = OutputLanguageOf(language);
  o.MimeFlag = mimeFlag;
  o.ToFile = toFile;
  o.AlwaysTitleAlt = true;
  if (toFile != 0 && mimeFlag == 0) {
    o.ImageHandling = kImageDisk;
    o.ImageResourceToDisk = true;
    o.ImageNoOverwrite = false;
    o.ImageUseName = false;
  } else {
    o.ImageHandling = kImageDefault;
  }
  o.AttachmentHandling = kAttachmentReference;
  // A MIME message going to a .eml or .mht file starts with the name mode in place of the
  // reference mode set above. AttachmentHandling= is read later and overrides either.
  if (mimeFlag != 0 && toFile != 0 && fileName != nullptr &&
      (Contains(fileName, ".eml") || Contains(fileName, ".mht"))) {
    o.AttachmentHandling = kAttachmentName;
  }
  if (mimeFlag != 0) {
    o.MimeRendering = true;
    o.MainFlags |= kMainTranslate;
  }
  o.Fragment = o.ForceParagraphs = o.PreserveSpaces = o.WAICompliant = o.CSSBorders = true;
  o.MoveStylesInline = o.RespectHiddenFormulas = o.AllowEmptyDivs = true;
  o.FillEmptyTableCells = o.PlenthornSections = o.PlenthornTabs = true;
  o.Css3Mask = kCss3All;
  o.StandardFontTags = o.HybridFontTags = o.RelativeIndents = o.RelativeDocLinks = false;
  o.TabWidth = 3;
  o.ForceFontSize = 1;
  o.ForceFontFace = 1;
  std::memcpy(o.FontSizeSteps, kDefaultFontSteps, sizeof o.FontSizeSteps);
}

// Output-form keys, with the line length, the character set and the line ends.
static void ReadOutputForm(OptionParser& p, ConversionOptions& o) {
  p.Flag("LogImprovements=", o.LogImprovements);
  if (p.Get("ProcName=") && std::strncmp(p.Value(), "HTTP", 4) == 0) o.HttpProcess = true;
  if (p.Get("Generation=")) o.Fragment = p.ValueIs("Fragment");
  // MoveStylesInline= is read later, by ReadStyles, so a No there still wins over this.
  if (o.Fragment) o.MoveStylesInline = true;
  p.FlagBit("Translation=", o.MainFlags, kMainTranslate);
  p.Flag("MakeURLHotspots=", o.MakeURLHotspots);
  // CSV= takes precedence: JSON= is looked at only without it, and either of them leaves
  // ContentTransferEncoding= unread.
  bool csv = p.Bool("CSV=", 0) == 1;
  bool json = false;
  if (csv) {
    o.EncodingFlags |= kEncodeCsv;
    o.CsvOrJson = 1;
    o.FieldOpen = kFieldNotOpened;
    if (p.Bool("CSVFieldSizeLimit=", 1) == 1) {
      o.EncodingFlags |= kEncodeCsvCap;
    } else {
      o.EncodingFlags &= ~kEncodeCsvCap;
    }
  } else {
    json = p.Bool("JSON=", 0) == 1;
    if (json) {
      o.EncodingFlags |= kEncodeJson;
      o.CsvOrJson = 1;
      o.FieldOpen = kFieldNotOpened;
    }
  }
  if (!csv && !json && p.Get("ContentTransferEncoding=")) {
    bool qp = p.ValueIs("quoted-printable");
    bool b64 = p.ValueIs("base64");
    // Each bit is set or cleared by its own test, so changing from base64 to quoted-printable
    // leaves one bit on, and another value, such as 8bit, clears both.
    o.EncodingFlags = qp ? (o.EncodingFlags | kEncodeQuotedPrintable)
                         : (o.EncodingFlags & ~kEncodeQuotedPrintable);
    o.EncodingFlags = b64 ? (o.EncodingFlags | kEncodeBase64) : (o.EncodingFlags & ~kEncodeBase64);
  }
  if (p.Get("AttachedFileNewline=")) o.AttachedFileNewline = p.ValueIs("NL");
  bool braces = p.Get("UseCurlyBracesInline=") && p.ValueIs("YES");
  o.BraceOpen = braces ? "{" : "";
  o.BraceClose = braces ? "}" : "";

  // Has to follow the encoding keys. An encoded body gets lines of 72 bytes, and both encoded and
  // plain output set NewlineOnParagraph without reading its key.
  bool encoded = (o.EncodingFlags & (kEncodeQuotedPrintable | kEncodeBase64)) != 0;
  o.LineLength = encoded ? kLineEncoded : kLineDefault;
  if (encoded || o.OutputLanguage == kLanguagePlain) {
    o.NewlineOnParagraph = 1;
  } else {
    o.NewlineOnParagraph = p.Bool("NewlineOnParagraph=", 0);
  }

  o.Charset = kDefaultCharset;
  // CharsetNum= decides whenever it is present, even with an unusable number: 0 or 70000 gives set
  // 32, and Charset= is not read.
  if (p.Get("CharsetNum=")) {
    LONG n = p.Number();
    o.Charset = n > 0 && n <= 0xFFFF ? static_cast<WORD>(n) : kDefaultCharset;
  } else if (p.Get("Charset=") && p.Value()[0] != 0) {
    o.Charset = CharsetNameToId(p.Value(), kDefaultCharset);
  }

  p.Flag("ForceParagraphs=", o.ForceParagraphs);
  if (p.Get("AddNewlines=")) {
    if (p.ValueIs("Yes") || p.ValueIs("NL")) o.MainFlags |= kMainLfLineEnds;
    if (p.ValueIs("CRLF")) o.MainFlags |= kMainCrLfLineEnds;
    if ((p.ValueIs("Yes") || p.ValueIs("NL") || p.ValueIs("CRLF")) && o.LineLength == 0) {
      o.LineLength = kLineEncoded;
    }
    // No also turns wrapping off, so this has to come after LineLength received its start value
    // above.
    if (p.ValueIs("No")) {
      o.MainFlags &= ~(kMainLfLineEnds | kMainCrLfLineEnds);
      o.LineLength = 0;
    }
  }
}

// The event chunk size of HTML and XHTML output.
static void ReadEventOutput(OptionParser& p, ConversionOptions& o) {
  bool json = (o.EncodingFlags & kEncodeJson) != 0;
  bool csv = (o.EncodingFlags & kEncodeCsv) != 0;
  // Without the key, a size left by an earlier parse stays. Only 0 is replaced, going by the
  // output form: JSON first, then CSV, then MIME. The return also means that OutputAllToEvent=
  // counts only together with OutputToEvent=.
  if (!p.Get("OutputToEvent=")) {
    if (o.EventChunkSize == 0) {
      o.EventChunkSize = json ? kChunkJson : csv ? kChunkCsv : o.MimeFlag != 0 ? kChunkMime
                                                                                : kChunkDefault;
    }
    return;
  }
  if (p.ValueIs("Yes")) {
    o.EventChunkSize = kChunkMime;
    o.MainFlags |= kMainToEvent;
  } else if (p.ValueIs("No")) {
    o.EventChunkSize = 0;
  } else {
    LONG n = p.Number();
    bool capped = csv && (o.EncodingFlags & kEncodeCsvCap) != 0;
    // The number is fitted to the output: 50 becomes 80, and 100000 becomes 64382, or 32667 for
    // capped CSV. JSON uses 16351 for everything outside 1 to 79.
    if (n >= 1 && n < static_cast<LONG>(kChunkMin)) {
      o.EventChunkSize = kChunkMin;
    } else if (json) {
      o.EventChunkSize = kChunkJson;
    } else if (capped && n > static_cast<LONG>(kChunkCsv)) {
      o.EventChunkSize = kChunkCsv;
    } else {
      // Negative numbers are caught before the cast, which would turn them into huge unsigned
      // sizes.
      o.EventChunkSize = n < 0 ? 0 : n > static_cast<LONG>(kChunkMax) ? kChunkMax : DWORD(n);
    }
    o.MainFlags |= kMainToEvent;
  }
  p.FlagBit("OutputAllToEvent=", o.EventFlags, kEventAllToEvent);
}

// The base path.
static void ReadBasePath(LSXLsiSession* s, OptionParser& p, ConversionOptions& o,
                         const char* fileName) {
  o.BasePath[0] = 0;
  if (p.Get("BasePathname=")) {
    // A path that does not fit is logged and dropped whole, not cut, and the folder of fileName is
    // tried instead.
    if (std::strlen(p.Value()) < sizeof o.BasePath) {
      nn::CopyBounded(o.BasePath, sizeof o.BasePath, p.Value());
      return;
    }
    AddInLogMessageText("%s: BasePathname= is longer than %d characters and is ignored",
                        nnstatus::kBadArgument, s->ProductLabel, kBasePathSize - 1);
  }
  if (fileName == nullptr) return;
  const char* last = std::strrchr(fileName, '\\');
  const char* slash = std::strrchr(fileName, '/');
  if (slash != nullptr && (last == nullptr || slash > last)) last = slash;
  if (last == nullptr) return;
  // The separator stays in: in "C:\out\page.html" the last one stands at 6, so n is 7 and the
  // result is "C:\out\". A folder too long for the member leaves the base path blank.
  std::size_t n = static_cast<std::size_t>(last - fileName) + 1;
  if (n >= sizeof o.BasePath) return;
  std::memcpy(o.BasePath, fileName, n);
  o.BasePath[n] = 0;
}

// Style and structure keys. False when an owned copy failed.
static bool ReadStyles(OptionParser& p, ConversionOptions& o) {
  p.Flag("HideFullPercent=", o.HideFullPercent);
  p.Flag("PreserveSpaces=", o.PreserveSpaces);
  p.Flag("WAICompliant=", o.WAICompliant);
  p.Flag("MoveStylesInline=", o.MoveStylesInline);
  p.Flag("TabbedTablesInCSS=", o.TabbedTablesInCSS);
  constexpr const char* kTabKeys[4] = {"CSSTabNoSelBackgroundColor=", "CSSTabNoSelTextColor=",
                                       "CSSTabSelBackgroundColor=", "CSSTabSelTextColor="};
  // All four go before a key is read, so colours of an earlier parse do not survive a missing key
  // or a switch that is off. Adding i to the first index relies on kTabKeys having the same order
  // as the ContextText entries.
  for (int i = 0; i < 4; ++i) p.Release(kTextTabNoSelBackground + i);
  if (o.TabbedTablesInCSS) {
    for (int i = 0; i < 4; ++i) {
      if (p.Get(kTabKeys[i]) && !p.OwnWhenNotEmpty(kTextTabNoSelBackground + i, p.Value())) {
        return false;
      }
    }
  }
  // The member has the opposite sense of the key, so Flag does not fit: No sets it and Yes clears
  // it.
  if (p.Get("ExtendedSpecialCharacters=")) {
    if (p.ValueIs("No")) o.NoExtendedSpecialCharacters = true;
    if (p.ValueIs("Yes")) o.NoExtendedSpecialCharacters = false;
  }
  if (p.Get("ExportStylesheet=") && !p.OwnWhenNotEmpty(kTextExportStylesheet, p.Value())) {
    return false;
  }
  if (p.Get("AutoTag=")) {
    // The words only turn switches on, so in a cached context they add up over several parses.
    bool all = Contains(p.Value(), "All");
    o.AutoTagTable = o.AutoTagTable || all || Contains(p.Value(), "Table");
    o.AutoTagRow = o.AutoTagRow || all || Contains(p.Value(), "Row");
    o.AutoTagCell = o.AutoTagCell || all || Contains(p.Value(), "Cell");
  }
  if (p.Get("AutoClass=")) {
    bool all = Contains(p.Value(), "All");
    o.AutoClassTable = o.AutoClassTable || all || Contains(p.Value(), "Table");
    o.AutoClassRow = o.AutoClassRow || all || Contains(p.Value(), "Row");
    o.AutoClassColumn = o.AutoClassColumn || all || Contains(p.Value(), "Column");
    // All does not cover sections. They need the word Section, in a value that does not also
    // contain All.
    o.AutoClassSection = o.AutoClassSection || (!all && Contains(p.Value(), "Section"));
  }
  p.Flag("UsePTags=", o.UsePTags);
  p.Flag("CheckParaIDs=", o.CheckParaIDs);
  p.Flag("AllowEmptyDivs=", o.AllowEmptyDivs);
  p.Flag("RelativeIndents=", o.RelativeIndents);
  p.Flag("SectionsInCSS=", o.SectionsInCSS);
  p.Flag("ImageRelativeToPage=", o.ImageRelativeToPage);
  // On by default for files outside MIME. ReadImagesAndAttachments later uses the result to decide
  // whether an image directory is stored.
  o.LocalSymbols = p.Bool("LocalDominoSymbols=", o.ToFile != 0 && o.MimeFlag == 0 ? 1 : 0);
  p.Flag("FillEmptyTableCells=", o.FillEmptyTableCells);
  p.FlagBit("UseXMLEntities=", o.EventFlags, kEventXmlEntities);
  p.Flag("EncapsulateTable=", o.EncapsulateTable);
  p.Flag("RespectHiddenFormulas=", o.RespectHiddenFormulas);
  if (o.RespectHiddenFormulas) {
    p.Flag("PreviewMode=", o.PreviewMode);
    p.Flag("WebMode=", o.WebMode);
  }
  p.Flag("SuppressSectionLines=", o.SuppressSectionLines);
  p.FlagBit("RenderBegin=", o.RenderFlags, kRenderBegin);
  p.Flag("UseFileReference=", o.UseFileReference);
  p.Flag("UseImageResourceRef=", o.UseImageResourceRef);
  if (p.Get("PreserveTabs=") && p.Value()[0] != 0) {
    // Yes gives 3 blanks and No none; a number is held to 0 to 80, so 100 becomes 80. Other words
    // count as 0, because Number finds no digits.
    LONG n = p.ValueIs("Yes") ? 3 : p.ValueIs("No") ? 0 : p.Number();
    o.TabWidth = static_cast<WORD>(n < 0 ? 0 : n > kMaxTabWidth ? kMaxTabWidth : n);
  }
  if (p.Get("RaiseLinkEvent=")) {
    bool all = StartsNoCase(p.Value(), "All");
    o.DocLinkEvent = o.DocLinkEvent || all || StartsNoCase(p.Value(), "Doc");
    o.URLLinkEvent = o.URLLinkEvent || all || StartsNoCase(p.Value(), "URL");
  }
  if (p.Get("RaiseNamesEvent=")) {
    bool all = StartsNoCase(p.Value(), "All");
    o.ImageNamesEvent = o.ImageNamesEvent || all || Contains(p.Value(), "Im");
    o.AttachmentNamesEvent = o.AttachmentNamesEvent || all || Contains(p.Value(), "File") ||
                             Contains(p.Value(), "Att");
  }
  if (p.Get("CSS3=")) {
    if (p.ValueIs("all") || p.ValueIs("yes")) {
      o.Css3Mask = kCss3All;
    } else if (p.ValueIs("no")) {
      o.Css3Mask = 0;
    } else {
      constexpr struct { const char* word; WORD bit; } kCss3Words[] = {
          {"rgba", kCss3Rgba}, {"text", kCss3Text}, {"box", kCss3Box}, {"radius", kCss3Radius}};
      for (const auto& w : kCss3Words) {
        if (Contains(p.Value(), w.word)) o.Css3Mask |= w.bit;
      }
    }
  }
  if (p.Get("SuppressFonts=")) {
    bool all = p.ValueIs("all");
    o.SuppressFontFace = o.SuppressFontFace || all || Contains(p.Value(), "face");
    o.SuppressFontAttr = o.SuppressFontAttr || all || Contains(p.Value(), "attr");
    o.SuppressFontColor = o.SuppressFontColor || all || Contains(p.Value(), "color") ||
                          Contains(p.Value(), "colour");
    o.SuppressFontSize = o.SuppressFontSize || all || Contains(p.Value(), "size");
  }
  p.Flag("SuppressImages=", o.SuppressImages);
  p.Flag("SuppressAttachments=", o.SuppressAttachments);
  p.Flag("SuppressLinks=", o.SuppressLinks);
  p.Flag("SuppressDivInfo=", o.SuppressDivInfo);
  p.Flag("SparseTable=", o.SparseTable);
  // Flag passes over the word Width, so the key is read a second time for it; Width turns on both
  // switches.
  if (p.Get("SparseTable=") && p.ValueIs("Width")) o.SparseTable = o.SparseWidth = true;
  p.Flag("HybridFontTags=", o.HybridFontTags);
  return true;
}

// Font keys but faces and icon: font tags and the force switches.
static void ReadFontSwitches(OptionParser& p, ConversionOptions& o) {
  p.Flag("StandardFontTags=", o.StandardFontTags);
  // Font1= to Font6= count only with standard font tags. CSSBorders= is read only without them and
  // otherwise keeps its default, on.
  if (o.StandardFontTags) {
    constexpr const char* kStepKeys[kFontSizeSteps] = {"Font1=", "Font2=", "Font3=",
                                                       "Font4=", "Font5=", "Font6="};
    for (int i = 0; i < kFontSizeSteps; ++i) {
      if (!p.Get(kStepKeys[i]) || p.Value()[0] == 0) continue;
      LONG n = p.Number();
      LONG top = i == kFontSizeSteps - 1 ? 72 : 71;
      if (n < 1 || n > top || (i == kFontSizeSteps - 1 && n == 71)) continue;
      o.FontSizeSteps[i] = static_cast<WORD>(n);
    }
  } else {
    p.Flag("CSSBorders=", o.CSSBorders);
  }
  o.ForceFontSize = p.Bool("ForceFontSize=", o.ForceFontSize);
  o.ForceFontFace = p.Bool("ForceFontFace=", o.ForceFontFace);
  o.ForceFontColor = p.Bool("ForceFontColor=", o.ForceFontColor);
  o.ForceDirection = p.Bool("ForceDirection=", o.ForceDirection);
}

// Font-family slots from notes.ini and InitialFont/SubstituteFont.
static void ReadFontSlots(OptionParser& p, ConversionOptions& o) {
  for (int i = 0; i < kFontSlots; ++i) {
    const FontSlot& slot = kFontSlotDefaults[i];
    nn::CopyBounded(o.FontFaces[i], kFontFaceSize, slot.face);
    char face[kIniFontRead + 1] = "";
    if (slot.setting != nullptr) OSGetEnvironmentString(slot.setting, face, sizeof face);
    // Only the face before the bar is wanted: for slot 1, a setting that starts with "Arial|" is
    // cut to "Arial" and gives the list "Arial,sans-serif".
    if (char* bar = std::strchr(face, '|')) *bar = 0;
    face[kIniFaceMax] = 0;
    char list[kFontFamilySize];
    if (face[0] != 0) {
      std::snprintf(list, sizeof list, "%s,%s", face, slot.generic);
    } else {
      nn::CopyBounded(list, sizeof list, slot.generic);
    }
    nn::CopyBounded(o.FontFamilies[i], kFontFamilySize, list);
  }
  // A second pass, so that the option keys override the defaults and the notes.ini faces of the
  // first. Keys count from 1 while the arrays count from 0.
  for (int i = 0; i < kFontSlots; ++i) {
    char key[24];
    std::snprintf(key, sizeof key, "InitialFont%d=", i + 1);
    if (p.Get(key)) nn::CopyBounded(o.FontFaces[i], kFontFaceSize, p.Value());
    std::snprintf(key, sizeof key, "SubstituteFont%d=", i + 1);
    if (p.Get(key)) nn::CopyBounded(o.FontFamilies[i], kFontFaceSize, p.Value());
  }
}

// The icon font and its point size.
static void ReadIconFont(OptionParser& p, ConversionOptions& o) {
  if (p.Get("IconFont=")) {
    nn::CopyBounded(o.IconFont, sizeof o.IconFont, p.Value());
  } else {
    char font[kIconFontSize] = "";
    if (OSGetEnvironmentString("ZELKIconFont", font, sizeof font) && font[0] != 0) {
      nn::CopyBounded(o.IconFont, sizeof o.IconFont, font);
    }
  }
  LONG size = p.Get("IconPtSize=") ? p.Number() : OSGetEnvironmentLong("ZELKIconPtSize");
  // 0 stands for not set and gives 12 points. Other sizes are held to 8 to 72, so 5 becomes 8 and
  // 100 becomes 72.
  o.IconPtSize = size == 0 ? kIconPtDefault : size < kIconPtMin ? kIconPtMin
                                          : size > kIconPtMax ? kIconPtMax : size;
}

// Product and page feature keys.
static bool ReadFeatures(OptionParser& p, ConversionOptions& o) {
  p.Flag("XPage=", o.XPage);
  p.Flag("SupportRico=", o.SupportRico);
  p.Flag("SupportOutlook=", o.SupportOutlook);
  // Overrides a LogImprovements=No, which ReadOutputForm has read by now.
  if (o.SupportOutlook) o.LogImprovements = true;
  p.Flag("OpenFormData=", o.OpenFormData);
  p.Flag("PlenthornSections=", o.PlenthornSections);
  p.Flag("PlenthornTabs=", o.PlenthornTabs);
  p.Flag("RestoreCSSRefs=", o.RestoreCSSRefs);
  p.Flag("AttachmentLinks=", o.AttachmentLinks);
  if (p.Get("RelativePtSize=")) {
    if (p.ValueIs("No")) o.PointSizes = kPointSizeAbsolute;
    // Apart from Yes and No only the first character counts: Em gives em units, Percent or % gives
    // percentages. Other values leave the mode alone.
    if (p.ValueIs("Yes") || StartsNoCase(p.Value(), "E")) o.PointSizes = kPointSizeEm;
    if (StartsNoCase(p.Value(), "P") || StartsNoCase(p.Value(), "%")) {
      o.PointSizes = kPointSizePercent;
    }
  }
  if (!p.Get("SeeAttachedMsg=")) {
    p.Release(kTextSeeAttachedMsg);
    return true;
  }
  return p.OwnWhenNotEmpty(kTextSeeAttachedMsg, p.Value());
}

// UNIDAsFolder= or UNIDAsPrefix=: "Yes" turns on the image and attachment
// switches of its kind and off those of the other, "No" turns its own off.
// False when the key is absent.
static bool ReadUnidPair(OptionParser& p, const char* key, bool& image, bool& attachment,
                         bool& otherImage, bool& otherAttachment) {
  // The result tells whether the key was there, not whether it changed something: a value other
  // than Yes or No still makes ReadFileNaming stop.
  if (!p.Get(key)) return false;
  if (p.ValueIs("Yes")) {
    image = attachment = true;
    otherImage = otherAttachment = false;
  }
  if (p.ValueIs("No")) image = attachment = false;
  return true;
}

// The naming switches of saved images and attachments.
static void ReadFileNaming(OptionParser& p, ConversionOptions& o) {
  bool toDisk = o.AttachmentHandling == kAttachmentDisk || o.ImageHandling == kImageDisk ||
                o.ImageHandling == kImageResource;
  // The handling modes must be final by now. In a disk or resource mode this joint key settles the
  // naming by its presence alone, and the UNID keys are then not read.
  if (toDisk && p.Get("MD5AsName=")) {
    if (p.ValueIs("Yes")) {
      o.ImageMD5Name = o.AttachmentMD5Name = true;
      o.ImageUNIDFolder = o.AttachmentUNIDFolder = false;
      o.ImageUNIDPrefix = o.AttachmentUNIDPrefix = false;
    }
    if (p.ValueIs("No")) o.ImageMD5Name = o.AttachmentMD5Name = false;
    return;
  }
  if (ReadUnidPair(p, "UNIDAsFolder=", o.ImageUNIDFolder, o.AttachmentUNIDFolder,
                   o.ImageUNIDPrefix, o.AttachmentUNIDPrefix)) {
    return;
  }
  if (ReadUnidPair(p, "UNIDAsPrefix=", o.ImageUNIDPrefix, o.AttachmentUNIDPrefix,
                   o.ImageUNIDFolder, o.AttachmentUNIDFolder)) {
    return;
  }
  struct Kind {
    const char* md5Key;
    const char* folderKey;
    const char* prefixKey;
    bool& md5;
    bool& folder;
    bool& prefix;
  } kinds[] = {
      {"ImageMD5AsName=", "ImageUNIDAsFolder=", "ImageUNIDAsPrefix=", o.ImageMD5Name,
       o.ImageUNIDFolder, o.ImageUNIDPrefix},
      {"AttachmentMD5AsName=", "AttachmentUNIDAsFolder=", "AttachmentUNIDAsPrefix=",
       o.AttachmentMD5Name, o.AttachmentUNIDFolder, o.AttachmentUNIDPrefix},
  };
  // MD5 names win over the UNID folder, and the folder wins over the prefix. The winner clears the
  // ones below it, so at most one of the three switches is on for a kind after its pass.
  for (Kind& k : kinds) {
    p.Flag(k.md5Key, k.md5);
    if (k.md5) {
      k.folder = k.prefix = false;
      continue;
    }
    p.Flag(k.folderKey, k.folder);
    if (k.folder) {
      k.prefix = false;
      continue;
    }
    p.Flag(k.prefixKey, k.prefix);
    if (k.prefix) k.folder = false;
  }
}

// The image database of resource mode (ImageServer=, ImageFilePath=).
static void OpenImageDatabase(LSXLsiSession* s, OptionParser& p, ConversionOptions& o) {
  char server[kOptionValueSize] = "";
  // Copied out because the next Get reuses the value buffer for the path.
  if (p.Get("ImageServer=")) nn::CopyBounded(server, sizeof server, p.Value());
  if (!p.Get("ImageFilePath=") || p.Value()[0] == 0) {
    o.NoImageDatabase = true;
    return;
  }
  // A database from an earlier parse is closed first; the open below overwrites the handle, after
  // which it could not be closed any more.
  if (o.ImageDb != NULLHANDLE) {
    NSFDbClose(o.ImageDb);
    o.ImageDb = NULLHANDLE;
  }
  if (OpenDatabaseByName(s, server, p.Value(), &o.ImageDb) != NOERROR) {
    // A failed open does not end the parse. The null handle keeps CleanupXMLProperties from
    // closing it, and StatusWord carries the error.
    o.ImageDb = NULLHANDLE;
    s->StatusWord = nnstatus::kEngineBadArgument;
  }
}

// Image and attachment keys.
static bool ReadImagesAndAttachments(LSXLsiSession* s, OptionParser& p, ConversionOptions& o) {
  if (p.Get("AttachmentHandling=")) {
    const char* v = p.Value();
    // The words are searched in this order and the first one found wins, so a value holding both
    // DISK and REF means disk.
    o.AttachmentHandling = Contains(v, "IGNORE") ? kAttachmentIgnore
                           : Contains(v, "DISK") ? kAttachmentDisk
                           : Contains(v, "NAME") ? kAttachmentName
                           : Contains(v, "REF")  ? kAttachmentReference
                                                 : kAttachmentUnnamed;
  }
  if (p.Get("ImageHandling=")) {
    const char* v = p.Value();
    o.ImageHandling = Contains(v, "IGNORE")     ? kImageIgnore
                      : Contains(v, "DISK")     ? kImageDisk
                      : Contains(v, "RESOURCE") ? kImageResource
                                                : kImageDefault;
  }
  if (o.ImageHandling == kImageDisk || o.ImageHandling == kImageResource) {
    if (p.Get("ImageOverwrite=")) {
      if (p.ValueIs("No")) o.ImageNoOverwrite = true;
      if (p.ValueIs("Yes")) o.ImageNoOverwrite = false;
    }
    p.Flag("ImageUseName=", o.ImageUseName);
    p.Flag("ImageResourceToDisk=", o.ImageResourceToDisk);
  }
  ReadFileNaming(p, o);
  if (p.Get("DataImages=") && p.Value()[0] != 0) {
    if (p.ValueIs("Yes")) {
      o.DataImageLimit = kDataImagesDefault;
    } else if (StartsNoCase(p.Value(), "Max")) {
      o.DataImageLimit = -1;
    } else if (!p.ValueIs("No")) {
      // Numbers are raised to at least 256 bytes: 100 gives 256, while 5000 stays as it is.
      LONG n = p.Number();
      o.DataImageLimit = n < kDataImagesMin + 1 ? kDataImagesMin : n;
    }
  }
  if (o.LocalSymbols != 0 || o.ImageHandling == kImageDisk) {
    // dir may be BasePath itself, so the separator is taken off a copy. Trimming in place would
    // alter the base path that ReadDirectories still uses.
    char* dir = p.Get("ImageDirectory=") ? p.Value() : o.BasePath;
    char copy[kOptionValueSize];
    nn::CopyBounded(copy, sizeof copy, dir);
    DropTrailingSeparator(copy);
    if (!p.OwnWhenNotEmpty(kTextImageDirectory, copy)) return false;
  }
  o.IncludeToc = p.Get("IncludeTOC=") && p.ValueIs("No") ? 0 : 1;
  if (p.Get("CollectionPrefix=") && !p.Own(kTextCollectionPrefix, p.Value())) return false;
  nn::CopyBounded(o.Extension, sizeof o.Extension, ".html");
  if (p.Get("Extension=")) {
    nn::CopyBounded(o.Extension, sizeof o.Extension, p.Value()[0] != 0 ? p.Value() : "none");
  }
  // A present key counts as on unless its value is No, so a blank value turns it on too; an ePub
  // rendering keeps it off.
  o.Capsule = p.Get("Capsule=") && !p.ValueIs("No") && !o.EPubRendering ? 1 : 0;
  // The page colour an ePub export gives a page: the body's background.
  o.PageColor[0] = '\0';
  if (o.EPubRendering && p.Get("bgcolor=")) {
    const char* v = p.Value();
    // Only '#' and six hex digits pass: "#12ab9F" is taken, "#fff" is not and leaves PageColor
    // blank. The length test comes first so that the loop stays inside the text.
    bool colour = std::strlen(v) == 7 && v[0] == '#';
    for (int i = 1; colour && i < 7; ++i) colour = std::isxdigit(static_cast<unsigned char>(v[i])) != 0;
    if (colour) nn::CopyBounded(o.PageColor, sizeof o.PageColor, v);
  }
  if (o.ImageHandling == kImageResource) OpenImageDatabase(s, p, o);
  return true;
}

// A URL directory: the key's value as a file URL, else the fallback
// (null: none). Returns whether a text resulted, in out.
static bool UrlDirectory(OptionParser& p, const char* key, const char* fallback, char* out) {
  // out must hold kOptionValueSize bytes. Only the key's own value is converted; the fallback is
  // copied as it stands, since a DefaultURLDirectory= value has been through this conversion
  // already.
  if (p.Get(key)) {
    nn::CopyBounded(out, kOptionValueSize, p.Value());
    PathToFileURL(out, kOptionValueSize);
    return true;
  }
  if (fallback == nullptr) return false;
  nn::CopyBounded(out, kOptionValueSize, fallback);
  return true;
}

// Directory and URL keys.
static bool ReadDirectories(OptionParser& p, ConversionOptions& o, const char* fileName) {
  char text[kOptionValueSize];
  if (p.Get("DefaultSubdirectory=")) {
    nn::CopyBounded(text, sizeof text, p.Value());
    DropTrailingSeparator(text);
    if (!p.OwnWhenNotEmpty(kTextDefaultSubdirectory, text)) return false;
  } else if (o.ToFile != 0 && fileName != nullptr && fileName[0] != 0 && !o.ImageUNIDFolder) {
    // Without the key the subdirectory is named after the output file, cut at the first dot:
    // "C:\out\my.page.html" gives "my". The ImageUNIDFolder test relies on ReadFileNaming having
    // run.
    const char* base = fileName;
    for (const char* c = fileName; *c != 0; ++c) {
      if (*c == '\\' || *c == '/') base = c + 1;
    }
    nn::CopyBounded(text, sizeof text, base);
    if (char* dot = std::strchr(text, '.')) *dot = 0;
    if (!p.OwnWhenNotEmpty(kTextDefaultSubdirectory, text)) return false;
  }
  // The default URL directory lives only for this call.
  char defaultUrl[kOptionValueSize];
  bool haveDefault = UrlDirectory(p, "DefaultURLDirectory=", nullptr, defaultUrl);
  // Null tells UrlDirectory that there is no default, so it returns false and the in-place texts
  // are released. The other directories pass a fallback that is not null and therefore get a
  // result either way.
  const char* def = haveDefault ? defaultUrl : nullptr;

  UrlDirectory(p, "ImageURLDirectory=", haveDefault ? defaultUrl : "", text);
  if (!p.Own(kTextImageURLDirectory, text)) return false;

  if (p.Get("DBResource=") && p.Value()[0] != 0) {
    nn::CopyBounded(text, sizeof text, p.Value());
    DropTrailingSeparator(text);
    for (char* c = text; *c != 0; ++c) {
      if (*c == '\\') *c = '/';
    }
    if (!p.Own(kTextDBResource, text)) return false;
  } else {
    p.Release(kTextDBResource);
  }

  // This word, matched with regard to case, blocks the fallback to DefaultURLDirectory= that an
  // absent key would get.
  if (p.Get("InPlaceImageURLDirectory=") && std::strcmp(p.Value(), "*NONE*") == 0) {
    if (!p.Own(kTextInPlaceImageURLDirectory, "")) return false;
  } else if (UrlDirectory(p, "InPlaceImageURLDirectory=", def, text)) {
    if (!p.OwnWhenNotEmpty(kTextInPlaceImageURLDirectory, text)) return false;
  } else {
    p.Release(kTextInPlaceImageURLDirectory);
  }

  if (o.AttachmentHandling == kAttachmentDisk) {
    // The base path stands in for an absent key, so ReadBasePath has to run before this.
    nn::CopyBounded(text, sizeof text, p.Get("AttachmentDirectory=") ? p.Value() : o.BasePath);
    DropTrailingSeparator(text);
    if (!p.Own(kTextAttachmentDirectory, text)) return false;
  }
  UrlDirectory(p, "AttachmentURLDirectory=", haveDefault ? defaultUrl : "", text);
  if (!p.OwnWhenNotEmpty(kTextAttachmentURLDirectory, text)) return false;
  if (UrlDirectory(p, "InPlaceAttachmentURLDirectory=", def, text)) {
    if (!p.OwnWhenNotEmpty(kTextInPlaceAttachmentURLDirectory, text)) return false;
  } else {
    p.Release(kTextInPlaceAttachmentURLDirectory);
  }
  p.Flag("URLEncodeFilenames=", o.URLEncodeFilenames);
  p.FlagBit("AutoQuoteHTMLParams=", o.EventFlags, kEventAutoQuoteParams);

  const char* linkDefault = o.MimeFlag != 0 ? "notes://" : haveDefault ? defaultUrl : "";
  UrlDirectory(p, "LinkURLDirectory=", linkDefault, text);
  if (!p.Own(kTextLinkURLDirectory, text)) return false;
  // Without a link directory document links are relative, and DoclinksRelative= is not read. With
  // one they start as not relative, and that key decides below.
  o.RelativeDocLinks = text[0] == 0;

  o.AttachmentTextInLink = p.Bool("AttachmentTextInLink=", 1);
  // The key speaks of including the image, the member of omitting it, so the answer is reversed.
  // With the text in the link the default is 0, which gives omitted 1; with
  // AttachmentTextInLink=No the default is 1, which gives omitted 0.
  o.AttachmentImageOmitted = p.Bool("AttachmentImageInLink=", o.AttachmentTextInLink ? 0 : 1) ? 0 : 1;
  if (text[0] != 0) p.Flag("DoclinksRelative=", o.RelativeDocLinks);
  return true;
}

// Further keys with owned texts.
static bool ReadFurtherTexts(OptionParser& p) {
  constexpr struct { const char* key; int index; } kTexts[] = {
      {"AttachmentGraphic=", kTextAttachmentGraphic},
      {"CSSBulletGraphic=", kTextCSSBulletGraphic},
      {"CSSCircleBulletGraphic=", kTextCSSCircleBulletGraphic},
      {"CSSSquareBulletGraphic=", kTextCSSSquareBulletGraphic},
      {"CSSCheckBulletGraphic=", kTextCSSCheckBulletGraphic},
      {"OpenDatabaseString=", kTextOpenDatabaseString},
      {"OpenViewString=", kTextOpenViewString},
      {"OpenDocumentString=", kTextOpenDocumentString},
      {"OpenImageResourceString=", kTextOpenImageResourceString},
      {"OpenElementString=", kTextOpenElementString},
      {"BlankAltString=", kTextBlankAltString},
      {"FileNamesFld=", kTextFileNamesFld},
      {"SectionOpenTag=", kTextSectionOpenTag},
      {"SectionCloseTag=", kTextSectionCloseTag},
      {"SectionIncludeTitle=", kTextSectionIncludeTitle},
  };
  for (const auto& t : kTexts) {
    // An absent key drops the text of an earlier parse, while a blank value is stored as an owned
    // copy, so the two can be told apart.
    if (!p.Get(t.key)) {
      p.Release(t.index);
      continue;
    }
    if (!p.Own(t.index, p.Value())) return false;
  }
  return true;
}

// Fills the context in place and reports nothing back; when a copy fails, the keys read so far
// stay in effect. The context must be zeroed or come from an earlier parse, because old texts and
// an old image handle are released along the way.
void LSXLsiSession::PreprocessXMLProperties(ConversionContext* context, int, int mimeFlag,
                                            const char* language, const char* options, WORD,
                                            int toFile, const char* fileName) {
  if (context == nullptr) return;
  // The notes.ini settings of one parse are read as the file stands at its
  // first read: one look at the file, not one for each setting.
  const nn::IniReadGroup iniReads;
  context->Session = this;
  ConversionOptions& o = context->Options;
  SetTargetDefaults(context, mimeFlag, language, toFile, fileName);
  OptionParser p(this, context, options);
  ReadOutputForm(p, o);
  // Plain output skips the remaining groups, OutputToEvent= included, and sets the chunk size anew
  // each time, with MIME ahead of JSON and CSV.
  if (o.OutputLanguage == kLanguagePlain) {
    bool json = (o.EncodingFlags & kEncodeJson) != 0;
    bool csv = (o.EncodingFlags & kEncodeCsv) != 0;
    o.EventChunkSize = mimeFlag != 0 ? kChunkMime : json ? kChunkJson : csv ? kChunkCsv
                                                                            : kChunkPlain;
    return;
  }
  ReadEventOutput(p, o);
  ReadBasePath(this, p, o, fileName);
  if (!ReadStyles(p, o)) return;
  ReadFontSwitches(p, o);
  ReadFontSlots(p, o);
  ReadIconFont(p, o);
  if (!ReadFeatures(p, o)) return;
  if (!ReadImagesAndAttachments(this, p, o)) return;
  if (!ReadDirectories(p, o, fileName)) return;
  // The result can be ignored because no group follows.
  ReadFurtherTexts(p);
}

// The rendering entry points of NurvoRTChunk: GenerateHTMLToMime,
// GenerateHTML, GenerateXML and GenerateHTMLToEPub prepare a
// ConversionContext, run one walk of the rendering operation (2419), let
// the writer deliver, add the "Postscript=" text, hand back the result and
// release what they set up; GetRichTextMD5 and GetTextMD5 are single walks
// of the digest operations; AddImageToZip and AddAttachmentsToZip are
// single walks of the zip operations.
#include "NurvoRTChunk.h"

#include "NurvoRTItem.h"
#include "chunk/chunk_state.h"
#include "chunk/host_callbacks.h"
#include "chunk/query_operations.h"
#include "chunk/zip_operations.h"
#include "htmlimport/style_sheet.h"
#include "records/file_resource.h"
#include "session/conversion_context.h"
#include "session/memory_pool.h"
#include "session/messages.h"
#include "session/option_string.h"
#include "session/run_failures.h"
#include "session/session_globals.h"
#include "writer/epub_page.h"
#include "writer/output_buffer.h"
#include "writer/output_pipeline.h"
#include "writer/record_renderer.h"
#include "zipstorage.h"

#include "nnotes/attach.h"
#include "nnotes/log.h"
#include "nnotes/nls.h"
#include "nnotes/nsfdb.h"
#include "nnotes/nsfitem.h"
#include "nnotes/status.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr char kSource[] = "rtchunki";
constexpr char kActOnTextCache[] = "ActOnText";
// Bytes of the name buffer of GenerateHTMLToMime, terminator included.
constexpr DWORD kNameBufferSize = 256;
// Encoding word of the attached part file.
constexpr WORD kPartFileEncoding = 0x0900;
// Bytes of the pool copy of a short option string.
constexpr DWORD kOptionCopySize = 256;
// Characters of a message text of the platform.
constexpr WORD kPlatformTextSize = 1024;
constexpr DWORD kStyleSheetNameSize = 256;
constexpr DWORD kSubCodeRichTextMd5 = 2651;
constexpr DWORD kSubCodeTextMd5 = 2650;

static_assert(sizeof(ConversionContext) <= kPoolLargestBlock, "a context is one pool block");

enum class Entry { Mime, Html, Xml, EPub };

// What one Generate call asks for.
struct Request {
  Entry entry;
  int mimeFlag = 0;
  const char* language = nullptr;
  const char* options = nullptr;
  WORD optionLength = 0;
  char* buffer = nullptr;  // the caller's output buffer, or null
  DWORD* capacity = nullptr;
  WORD partNumber = 0;
  FILE* file = nullptr;
  const char* fileName = nullptr;
  NurvoCollection* collection = nullptr;
  const char* extraDefinition = nullptr;
  // The caller's values of the MIME and ePub entries.
  struct CallerValues {
    DWORD* linkIconFlags = nullptr;
    DWORD* linkIconExtra = nullptr;
    void* imageTable = nullptr;
    const ORIGINATORID* originator = nullptr;
    WORD imageIndex = 0;
  } caller = {};
  zipstorage* zipPackage = nullptr;
  const char* entryName = nullptr;
};

// One rendering from context to release.
class Rendering {
 public:
  Rendering(NurvoRTChunk* chunk, const Request& request)
      : chunk_(chunk), session_(chunk->Session), r_(request) {}

  // Before the walk: context, caller values, options, output buffer. False
  // when the rendering cannot run (the release still runs).
  bool Prepare() {
    chunk_->ExtraStatus = NOERROR;
    session_->ScratchBuffer1[0] = '\0';
    session_->ResultBuffer[0] = '\0';
    session_->ResultLength = 0;
    if (!TakeContext()) return false;
    TakeCallerValues();
    if (!cached_ || r_.entry == Entry::EPub) {
      session_->PreprocessXMLProperties(c_, 0, r_.mimeFlag, r_.language, r_.options, r_.optionLength,
                                        r_.file != nullptr ? 1 : 0, r_.fileName);
    }
    c_->Options.MimeFlag = r_.mimeFlag;
    c_->Render.Collection = r_.collection;
    c_->Render.PartNumber = r_.partNumber;
    c_->Render.OutputStream = r_.file;
    if (r_.entry == Entry::EPub) {
      c_->Render.ZipPackage = r_.zipPackage;
      std::snprintf(c_->Render.ZipEntryName, sizeof c_->Render.ZipEntryName, "%s",
                    r_.entryName != nullptr ? r_.entryName : "");
      c_->Render.ZipFirstWrite = 1;
      c_->Render.EpubPage = &epubPage_;
      c_->Render.PassThroughCopied = 0;
    }
    return TakeBuffers() && CopyOptions();
  }

  // The walk and the text after it. Its log lines share one look at where
  // the log is (host code called meanwhile pauses the sharing).
  void Render() {
    const nn::LogWriteGroup logLines;
    ConversionRenderState& out = c_->Render;
    out.Chunk = chunk_;
    StoreHostEvents(chunk_, c_);
    SetExtension();
    out.WritePosition = out.OutputBuffer;
    const bool markup = c_->Options.OutputLanguage != kLanguagePlain;
    if (markup && r_.entry == Entry::EPub) {
      OutAppend(c_, kSelectOutput, EPubPageHead().c_str());
    } else if (markup) {
      OutAppend(c_, kSelectOutput, "<html>");
    }
    if (chunk_->ExtraStatus == NOERROR) {
      // A walk that ran out of memory (the style map, a record it could
      // not keep) renders less than the item holds: the count the
      // programs check must hear of it, or the shorter text passes for
      // the item's.
      CountNoMemory(chunk_->RunWalkWithExtra(kOpRender, 0, 0, 0, 0, nullptr, nullptr,
                                             r_.entry == Entry::EPub ? nullptr : r_.extraDefinition));
    }
    // Nothing rendered: the document is closed all the same.
    if (markup && c_->Writer.Frame.RangesRendered == 0) {
      c_->Writer.CurrentRecord = nullptr;
      c_->Writer.LastRecord = nullptr;
      STATUS s = PrXMLStr(c_, 0, 0, kRenderWhole);
      if (s != NOERROR && chunk_->StatusWord == NOERROR) chunk_->StatusWord = s;
    }
    AppendPostscript();
    length_ = static_cast<DWORD>(strnlen(out.OutputBuffer, out.OutputCapacity));
    session_->ResultLength = static_cast<WORD>(length_ <= 0xFFFF ? length_ : 0xFFFF);
    if (r_.entry == Entry::EPub) {
      // The page's text, gathered whole by the pipeline, goes to its zip
      // entry in the forms a book takes; a page that wrote nothing is an
      // empty entry.
      STATUS s = FlushOutputBuffer(c_, 1);
      out.EpubPage = nullptr;
      if (s == NOERROR && out.ZipPackage != nullptr && out.ZipEntryName[0] != '\0') s = WriteEpubPage();
      if (s != NOERROR && chunk_->StatusWord == NOERROR) chunk_->StatusWord = s;
    }
  }

  // The gathered page in its accepted forms into its entry; the icons it
  // names go back to the caller's flags.
  STATUS WriteEpubPage() {
    ConversionRenderState& out = c_->Render;
    zipstorage* zip = out.ZipPackage;
    EpubPageBook book;
    book.pageName = out.ZipEntryName;
    book.holds = [zip](const std::string& name) { return zip->FindWritten(name.c_str()) != nullptr; };
    book.linksInsidePackage = r_.collection == nullptr;
    book.holdsPassThrough = out.PassThroughCopied != 0;
    DWORD icons = 0;
    const std::string page = EpubAcceptedPage(epubPage_, book, &icons);
    epubPage_.clear();
    AddEpubIconFlags(icons, out.LinkIconFlags, &out.LinkIconExtra);
    const int added = zip->AddEntry(out.ZipEntryName, page.data(), static_cast<DWORD>(page.size()), 1, 1, 0);
    if (added == 0) return NOERROR;
    const STATUS status = ZipWriteFailureStatus(added);
    AddInLogMessageText("%s: zip entry %s not written (zip status %d)", status, session_->ProductLabel,
                        out.ZipEntryName, added);
    return status;
  }

  // An ePub page is an XHTML document of its own: declaration, namespace,
  // language and a head with its title and the package's style sheet; the
  // document frame closes the head before the body.
  std::string EPubPageHead() const {
    std::string title;
    NurvoRTItem* item = chunk_->Item;
    char text[64] = {};
    if (item != nullptr && item->NoteHandle != NULLHANDLE) {
      if (NSFItemGetText(item->NoteHandle, "Title", text, sizeof text) == 0) {
        NSFItemGetText(item->NoteHandle, "Subject", text, sizeof text);
      }
    }
    title = text[0] != '\0' ? text : (r_.entryName != nullptr ? r_.entryName : "");
    // The title is LMBCS, as the page is until its delivery translates it:
    // a character of several bytes (its group byte below 0x20) stays whole,
    // a control character of its own goes.
    std::string escaped;
    const BYTE* p = reinterpret_cast<const BYTE*>(title.data());
    for (std::size_t at = 0, n = 0; at < title.size(); at += n) {
      n = std::max<std::size_t>(nn::LmbcsCharLength(p + at, title.size() - at), 1);
      const char ch = title[at];
      if (n > 1) escaped.append(title, at, n);
      else if (ch == '&') escaped += "&amp;";
      else if (ch == '<') escaped += "&lt;";
      else if (ch == '>') escaped += "&gt;";
      else if (static_cast<unsigned char>(ch) >= 0x20) escaped.push_back(ch);
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\"><head>"
           "<meta http-equiv=\"Content-Type\" content=\"application/xhtml+xml; charset=utf-8\" />"
           "<title>" + escaped + "</title>"
           "<link rel=\"stylesheet\" href=\"stylesheet.css\" type=\"text/css\" />";
  }

  // The end of a MIME rendering: the caller's values back, delivery to the
  // file or the attached part file.
  void DeliverMime(char* nameBuffer) {
    if (c_ == nullptr) return;
    GiveBackCallerValues();
    if (r_.file != nullptr) {
      STATUS s = NOERROR;
      if (c_->Options.MainFlags & kMainTranslate) s = TranslateOutputBuffer(c_, 1);
      if (s == NOERROR && (c_->Options.EncodingFlags & kEncodeAny)) s = EncodeOutputBuffer(c_, 1);
      if (s == NOERROR) s = FlushOutputBuffer(c_, 1);
      std::fflush(r_.file);
      if (s != NOERROR && chunk_->StatusWord == NOERROR) chunk_->StatusWord = s;
      return;
    }
    if (nameBuffer != nullptr) nameBuffer[0] = '\0';
    ConversionRenderState& out = c_->Render;
    if (out.PartFile == nullptr && out.PartFilePath[0] == '\0') return;
    if (out.PartFile != nullptr) FlushOutputBuffer(c_, 1);
    CloseMimePartFile(c_, 0);
    AttachPartFile();
    if (session_->CachedStuffExists(kActOnTextCache)) {
      session_->CopyToCachedStuff(static_cast<DWORD>(std::strlen(out.PartFileName)), kActOnTextCache,
                                  out.PartFileName, 1);
    }
    if (nameBuffer != nullptr) std::snprintf(nameBuffer, kNameBufferSize, "%s", out.PartFileName);
  }

  // The rendered text as a pool block; null when there is none.
  char* ResultCopy() const {
    if (!ready_ || length_ == 0) return nullptr;
    auto* copy = static_cast<char*>(NurvoAlloc(session_, __LINE__, kSource, length_ + 1, 0));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, c_->Render.OutputBuffer, length_);
    copy[length_] = '\0';
    return copy;
  }

  DWORD Length() const { return length_; }
  bool Ready() const { return ready_; }
  void SetReady(bool ready) { ready_ = ready; }

  // Releases the image database, the context and the buffers.
  void Release(bool keepChunkContext) {
    if (c_ == nullptr) return;
    NurvoDealloc(session_, optionCopy_);
    optionCopy_ = nullptr;
    if (r_.entry != Entry::EPub && r_.entry != Entry::Mime) GiveBackEvalNote();
    if (chunk_->ExtraStatus == NOERROR && c_->Options.ImageDb != NULLHANDLE) {
      NSFDbClose(c_->Options.ImageDb);
      c_->Options.ImageDb = NULLHANDLE;
    }
    // A caller's buffer keeps the text: it is not the pool's to free.
    if (r_.buffer != nullptr && c_->Render.OutputBuffer == r_.buffer) c_->Render.OutputBuffer = nullptr;
    if (cached_) {
      session_->ResetXMLProperties(c_);
      chunk_->State->Context = keepChunkContext ? c_ : nullptr;
      return;
    }
    // The clean-up resets the context first.
    session_->CleanupXMLProperties(c_);
    NurvoDealloc(session_, c_);
    chunk_->State->Context = nullptr;
    c_ = nullptr;
  }

 private:
  // The session's cached context, a new cached one, or one for this call.
  // The cached context keeps the option words it was made with, its output
  // language among them, so it serves only renderings in that language: a
  // plain-text part of a message rendered beside its HTML gets a context of
  // its own and comes out as plain text.
  bool TakeContext() {
    SessionGlobals* g = session_->Globals;
    if (g == nullptr) return false;
    if (r_.entry != Entry::EPub && g->CachedContext != nullptr &&
        g->CachedContext->Options.OutputLanguage == OutputLanguageOf(r_.language)) {
      c_ = g->CachedContext;
      cached_ = true;
      session_->ResetXMLProperties(c_);
    } else {
      c_ = static_cast<ConversionContext*>(NurvoAlloc(session_, __LINE__, kSource, sizeof(ConversionContext), 1));
      if (c_ == nullptr) return false;
      c_->Session = session_;
      Preset();
      char work[kOptionWordSize];
      if (r_.entry != Entry::EPub && g->CachedContext == nullptr &&
          PropGetBool(r_.options, "CacheContext=", work, 0) != 0) {
        g->CachedContext = c_;
        cached_ = true;
        session_->PreprocessXMLProperties(c_, 0, r_.mimeFlag, r_.language, r_.options, r_.optionLength,
                                          r_.file != nullptr ? 1 : 0, r_.fileName);
      }
    }
    chunk_->State->Context = c_;
    return true;
  }

  // Switches a new context starts with, before its options are read.
  void Preset() {
    ConversionOptions& o = c_->Options;
    o.ForceParagraphs = o.WAICompliant = o.CSSBorders = o.RespectHiddenFormulas = o.URLEncodeFilenames = true;
    if (r_.entry == Entry::EPub) {
      o.MainFlags |= kMainCrLfLineEnds;
      o.EventFlags |= kEventXmlEntities;
      o.EPubRendering = true;
      if (o.LineLength == 0) o.LineLength = 72;
      return;
    }
    o.PreserveSpaces = o.MakeURLHotspots = o.MoveStylesInline = o.RelativeDocLinks = true;
    o.FillEmptyTableCells = o.AllowEmptyDivs = o.PlenthornSections = o.PlenthornTabs = true;
    o.StandardFontTags = false;
    if (r_.entry == Entry::Mime && r_.mimeFlag != 0) {
      o.MimeRendering = true;
      o.XPage = true;
    }
  }

  // The values the caller hands in.
  void TakeCallerValues() {
    ConversionRenderState& out = c_->Render;
    NurvoRTItem* item = chunk_->Item;
    c_->Session = session_;
    c_->Writer.Frame.Item = item;
    evalNote_ = item != nullptr ? item->EvalNoteHandle : NULLHANDLE;
    // Only the MIME entry's rendering names the MIME writer's pictures; a
    // context kept from one must not keep its list.
    out.MimePictures = r_.entry == Entry::Mime && chunk_->State != nullptr ? chunk_->State->MimePictures : nullptr;
    if (r_.entry != Entry::Mime && r_.entry != Entry::EPub) return;
    out.ImageTable = r_.caller.imageTable;
    out.ImageIndex = r_.caller.imageIndex;
    if (r_.caller.linkIconFlags != nullptr) std::memcpy(out.LinkIconFlags, r_.caller.linkIconFlags, sizeof out.LinkIconFlags);
    if (r_.caller.linkIconExtra != nullptr) out.LinkIconExtra = *r_.caller.linkIconExtra;
    if (r_.caller.originator != nullptr) {
      out.Originator = *r_.caller.originator;
      out.OriginatorGiven = 1;
    }
    out.MimeRenderingMark = r_.entry == Entry::Mime ? 1 : 0;
  }

  void GiveBackCallerValues() {
    ConversionRenderState& out = c_->Render;
    out.MimePictures = nullptr;
    if (r_.caller.linkIconFlags != nullptr) std::memcpy(r_.caller.linkIconFlags, out.LinkIconFlags, sizeof out.LinkIconFlags);
    if (r_.caller.linkIconExtra != nullptr) *r_.caller.linkIconExtra = out.LinkIconExtra;
    GiveBackEvalNote();
  }

  void GiveBackEvalNote() {
    if (c_ != nullptr) CloseDirectiveNote(c_);
    if (chunk_->Item != nullptr) chunk_->Item->EvalNoteHandle = evalNote_;
  }

  // The output buffer and the writer's work texts.
  bool TakeBuffers() {
    ConversionRenderState& out = c_->Render;
    if (r_.buffer != nullptr && r_.capacity != nullptr && *r_.capacity > 1) {
      out.OutputBuffer = r_.buffer;
      out.OutputCapacity = *r_.capacity;
      std::memset(r_.buffer, 0, *r_.capacity);
    } else {
      out.OutputBuffer = static_cast<char*>(NurvoAlloc(session_, __LINE__, kSource, kOutputAreaSize, 1));
      out.OutputCapacity = kOutputAreaSize;
    }
    // The side buffer is written only through its write pointer, which
    // keeps a terminator after its text: its first byte is all that is
    // read before it is written.
    out.SideBuffer = static_cast<char*>(NurvoAlloc(session_, __LINE__, kSource, kPoolLargestBlock, 0));
    if (out.SideBuffer != nullptr) out.SideBuffer[0] = '\0';
    out.ScratchText1 = static_cast<char*>(NurvoAlloc(session_, __LINE__, kSource, kScratchTextSize, 1));
    out.ScratchText2 = static_cast<char*>(NurvoAlloc(session_, __LINE__, kSource, kScratchTextSize, 1));
    if (out.OutputBuffer != nullptr && out.SideBuffer != nullptr && out.ScratchText1 != nullptr &&
        out.ScratchText2 != nullptr) {
      return true;
    }
    AddInLogMessageText("%s: rendering skipped: no memory for its buffers", nnstatus::kNoMemory,
                        session_->ProductLabel);
    chunk_->StatusWord = nnstatus::kNoMemory;
    return false;
  }

  // The keys the entry points read come from a copy that lives for the
  // call (the option text need not end at its length).
  bool CopyOptions() {
    if (r_.options == nullptr) return true;
    DWORD n = r_.optionLength;
    if (n == 0 && r_.entry == Entry::Mime) return true;
    if (n == 0) n = static_cast<DWORD>(std::strlen(r_.options));
    const DWORD size = n >= kOptionCopySize ? n + 1 : kOptionCopySize;
    optionCopy_ = static_cast<char*>(NurvoAlloc(session_, __LINE__, kSource, size, 1));
    if (optionCopy_ == nullptr) {
      chunk_->StatusWord = nnstatus::kNoMemory;
      return false;
    }
    std::memcpy(optionCopy_, r_.options, strnlen(r_.options, n));
    if (c_->Render.Collection == nullptr) c_->Options.Extension[0] = '\0';
    UseStyleSheet();
    return true;
  }

  // "UseStyleSheet=" names a file resource of the item's database whose
  // data are CSS: written to "ExportStylesheet=" when that is given, then
  // read into the context's rule store. The rules of the sheet an earlier
  // call read into a cached context go first (an equal selector would
  // otherwise lengthen its declarations with every call); the rules of
  // named paragraph styles stay.
  void UseStyleSheet() {
    DropStyleSheetRules(c_->Options.CssRules);
    char name[kStyleSheetNameSize];
    if (PropGetValue(optionCopy_, "UseStyleSheet=", name, sizeof name) == 0 || name[0] == '\0') return;
    NurvoRTItem* item = chunk_->Item;
    if (item == nullptr) return;
    // Making an item sets the process-wide message switch from the new
    // item's setting; the caller's setting holds again afterwards.
    const WORD suppression = MessageSuppressionFlag;
    ReadStyleSheet(item, name);
    MessageSuppressionFlag = suppression;
  }

  void ReadStyleSheet(NurvoRTItem* item, const char* name) {
    NurvoRTItem sheet(session_);
    STATUS s = sheet.ConnectFileResource(item->Server.c_str(), item->DatabasePath.c_str(), name, nullptr);
    if (s != NOERROR || sheet.IsConnected == 0) {
      AddInLogMessageText("%s: style sheet %s not used: no file resource of that name in %s", s,
                          session_->ProductLabel, name, item->DatabasePath.c_str());
      return;
    }
    char* data = nullptr;
    DWORD length = 0;
    s = ReadCompositeItemContent(sheet.NoteHandle, "$FileData", &data, &length, 0, 0);
    std::unique_ptr<char[]> owned(data);
    if (s != NOERROR || data == nullptr || length == 0) {
      AddInLogMessageText("%s: style sheet %s not used: it holds no file data", s, session_->ProductLabel, name);
      return;
    }
    ExportStyleSheet(sheet, name);
    ParseStyleSheet(nullptr, c_, data, length);
  }

  // The style sheet's data to the file "ExportStylesheet=" names; a failed
  // export is logged and the sheet is still read.
  void ExportStyleSheet(NurvoRTItem& sheet, const char* name) {
    char* path = session_->ScratchBuffer2;
    if (GetOptionValue(optionCopy_, "ExportStylesheet=", path) == 0 || path[0] == '\0') return;
    STATUS s = std::strlen(path) < kOptionValueSize - 1 ? ExportFileResource(sheet.NoteHandle, path)
                                                        : nnstatus::kGeneralFailure;
    if (s != NOERROR) {
      AddInLogMessageText("%s: style sheet %s not exported to %.256s", s, session_->ProductLabel, name, path);
    }
  }

  // The extension of exported files.
  void SetExtension() {
    char* extension = c_->Options.Extension;
    char value[kExtensionSize];
    if (r_.collection == nullptr || PropGetValue(optionCopy_, "Extension=", value, sizeof value) == 0) {
      std::snprintf(extension, kExtensionSize, "%s", ".html");
      return;
    }
    std::snprintf(extension, kExtensionSize, "%s", value[0] != '\0' ? value : "none");
  }

  // "Postscript=" follows the rendered text (as much as fits).
  void AppendPostscript() {
    if (optionCopy_ == nullptr) return;
    if (GetOptionValue(optionCopy_, "Postscript=", session_->ScratchBuffer2) == 0) return;
    ConversionRenderState& out = c_->Render;
    DWORD length = static_cast<DWORD>(strnlen(out.OutputBuffer, out.OutputCapacity));
    DWORD room = out.OutputCapacity - 1 - length;
    DWORD n = static_cast<DWORD>(std::strlen(session_->ScratchBuffer2));
    if (n > room) n = room;
    std::memcpy(out.OutputBuffer + length, session_->ScratchBuffer2, n);
    out.OutputBuffer[length + n] = '\0';
    out.WritePosition = out.OutputBuffer + length + n;
  }

  // The part file becomes a "$FILE" attachment of the item's note.
  void AttachPartFile() {
    ConversionRenderState& out = c_->Render;
    NurvoRTItem* item = chunk_->Item;
    STATUS s = item != nullptr ? NSFNoteAttachFile(item->NoteHandle, nullptr, 0, out.PartFilePath, out.PartFileName,
                                                   kPartFileEncoding)
                               : nnstatus::kItemNotConnected;
    if (s == NOERROR) {
      std::remove(out.PartFilePath);
      out.PartFilePath[0] = '\0';
      return;
    }
    char text[kPlatformTextSize];
    OSLoadString(NULLHANDLE, s, text, sizeof text);
    ReportMessage(text);
    out.PartFilePath[0] = '\0';  // the file stays on disk
  }

  NurvoRTChunk* chunk_;
  LSXLsiSession* session_;
  Request r_;
  ConversionContext* c_ = nullptr;
  bool cached_ = false;
  bool ready_ = false;
  char* optionCopy_ = nullptr;
  NOTEHANDLE evalNote_ = NULLHANDLE;
  DWORD length_ = 0;
  std::string epubPage_;  // the ePub page gathered whole
};

// GenerateHTML's four forms.
char* RenderToText(NurvoRTChunk* chunk, Request request, void* actOnText, void* queryLinkData,
                   void* queryExportNames) {
  if (chunk->State == nullptr || chunk->Session == nullptr) return nullptr;
  chunk->State->ActOnText = actOnText;
  chunk->State->QueryLinkData = queryLinkData;
  chunk->State->QueryExportNames = queryExportNames;
  Rendering rendering(chunk, request);
  rendering.SetReady(rendering.Prepare());
  if (rendering.Ready()) rendering.Render();
  char* result = rendering.ResultCopy();
  rendering.Release(false);
  chunk->State->ActOnText = nullptr;
  chunk->State->QueryLinkData = nullptr;
  return result;
}

// GenerateHTMLToMime and GenerateHTMLToEPub: the caller's values go back,
// the output is delivered, the length reported; only the MIME entry keeps
// the session's cached context on the chunk.
void RenderAndDeliver(NurvoRTChunk* chunk, const Request& request, char* nameBuffer) {
  Rendering rendering(chunk, request);
  rendering.SetReady(rendering.Prepare());
  if (rendering.Ready()) rendering.Render();
  rendering.DeliverMime(nameBuffer);
  if (request.capacity != nullptr) *request.capacity = rendering.Length();
  rendering.Release(request.entry == Entry::Mime);
}

} // namespace

void NurvoRTChunk::GenerateHTMLToMime(int, int mimeFlag, const char* language, const char* options,
                                      WORD optionLength, char* buffer, DWORD* capacity, WORD partNumber,
                                      char* nameBuffer, FILE* file, const char* fileName,
                                      NurvoCollection* collection, void* actOnText, void* queryLinkData,
                                      DWORD* linkIconFlags, DWORD* linkIconExtra, void* imageTable,
                                      const ORIGINATORID* originator, WORD imageIndex) {
  if (State == nullptr || Session == nullptr) return;
  Request r{Entry::Mime};
  r.mimeFlag = mimeFlag;
  r.language = language;
  r.options = options;
  r.optionLength = optionLength;
  r.buffer = buffer;
  r.capacity = capacity;
  r.partNumber = partNumber;
  r.file = file;
  r.fileName = fileName;
  r.collection = collection;
  r.caller = {linkIconFlags, linkIconExtra, imageTable, originator, imageIndex};
  State->ActOnText = actOnText;
  State->QueryLinkData = queryLinkData;
  State->QueryExportNames = nullptr;
  RenderAndDeliver(this, r, nameBuffer);
}

void NurvoRTChunk::GenerateXML(int, int mimeFlag, const char* extraDefinition, const char* language,
                               const char* options, WORD optionLength, char* buffer, DWORD* capacity,
                               WORD partNumber, FILE* file, void*, const char* fileName,
                               NurvoCollection* collection, void* actOnText, void* queryLinkData,
                               void* queryExportNames) {
  if (State == nullptr || Session == nullptr) return;
  ConversionContext* c = State->Context;
  if (c == nullptr) {
    StatusWord = nnstatus::kMissingArgument;
    AddInLogMessageText("%s: GenerateXML not run: the chunk holds no conversion context", StatusWord,
                        Session->ProductLabel);
    return;
  }
  State->ActOnText = actOnText;
  State->QueryLinkData = queryLinkData;
  State->QueryExportNames = queryExportNames;
  const bool cached = Session->Globals != nullptr && Session->Globals->CachedContext == c;
  if (!cached) {
    Session->PreprocessXMLProperties(c, 0, mimeFlag, language, options, optionLength, file != nullptr ? 1 : 0,
                                     fileName);
  }
  c->Options.MimeFlag = mimeFlag;
  ConversionRenderState& out = c->Render;
  out.Collection = collection;
  out.PartNumber = partNumber;
  out.OutputStream = file;
  out.Chunk = this;
  StoreHostEvents(this, c);
  if (buffer != nullptr && capacity != nullptr && *capacity > 1) {
    out.OutputBuffer = buffer;
    out.OutputCapacity = *capacity;
    std::memset(buffer, 0, *capacity);
  }
  if (out.OutputBuffer == nullptr) {
    out.OutputBuffer = static_cast<char*>(NurvoAlloc(Session, __LINE__, kSource, kOutputAreaSize, 1));
    out.OutputCapacity = kOutputAreaSize;
  }
  if (out.OutputBuffer == nullptr) {
    StatusWord = nnstatus::kNoMemory;
    return;
  }
  out.WritePosition = out.OutputBuffer;
  c->Writer.Frame.Item = Item;
  if (c->Options.OutputLanguage != kLanguagePlain) OutAppend(c, kSelectOutput, "<html>");
  RunWalkWithExtra(kOpRender, 0, 0, 0, 0, nullptr, nullptr, extraDefinition);
  if (c->Options.OutputLanguage != kLanguagePlain && c->Writer.Frame.RangesRendered == 0) {
    c->Writer.CurrentRecord = nullptr;
    PrXMLStr(c, 0, 0, kRenderWhole);
  }
  const DWORD length = static_cast<DWORD>(strnlen(out.OutputBuffer, out.OutputCapacity));
  Session->ResultLength = static_cast<WORD>(length <= 0xFFFF ? length : 0xFFFF);
  if (capacity != nullptr) *capacity = length;
  // The caller's buffer keeps the text; the context does not keep it.
  if (buffer != nullptr && out.OutputBuffer == buffer) {
    out.OutputBuffer = nullptr;
    out.OutputCapacity = 0;
    out.WritePosition = nullptr;
  }
}

char* NurvoRTChunk::GenerateHTML(const char* extraDefinition, const char* language, const char* options,
                                 WORD optionLength, NurvoCollection* collection, void* actOnText,
                                 void* queryLinkData) {
  return GenerateHTML(extraDefinition, language, options, optionLength, collection, static_cast<FILE*>(nullptr),
                      actOnText, queryLinkData, nullptr);
}

char* NurvoRTChunk::GenerateHTML(const char* extraDefinition, const char* language, const char* options,
                                 WORD optionLength, NurvoCollection* collection, void* actOnText,
                                 void* queryLinkData, void* queryExportNames) {
  return GenerateHTML(extraDefinition, language, options, optionLength, collection, static_cast<FILE*>(nullptr),
                      actOnText, queryLinkData, queryExportNames);
}

char* NurvoRTChunk::GenerateHTML(const char* extraDefinition, const char* language, const char* options,
                                 WORD optionLength, NurvoCollection* collection, FILE* file, void* actOnText,
                                 void* queryLinkData) {
  return GenerateHTML(extraDefinition, language, options, optionLength, collection, file, actOnText,
                      queryLinkData, nullptr);
}

char* NurvoRTChunk::GenerateHTML(const char* extraDefinition, const char* language, const char* options,
                                 WORD optionLength, NurvoCollection* collection, FILE* file, void* actOnText,
                                 void* queryLinkData, void* queryExportNames) {
  Request r{Entry::Html};
  r.language = language;
  r.options = options;
  r.optionLength = optionLength;
  r.file = file;
  r.collection = collection;
  r.extraDefinition = extraDefinition;
  return RenderToText(this, r, actOnText, queryLinkData, queryExportNames);
}

const char* NurvoRTChunk::GenerateHTMLToEPub(void* zipPackage, const char* entryName, const char* options,
                                             WORD optionLength, const char*, DWORD*, NurvoCollection* collection,
                                             void* queryLinkData, DWORD* linkIconFlags, DWORD* linkIconExtra,
                                             void* imageTable, const ORIGINATORID* originator, WORD imageIndex) {
  if (State == nullptr || Session == nullptr) return "";
  Request r{Entry::EPub};
  r.language = "XHTML";
  r.options = options;
  r.optionLength = optionLength;
  r.collection = collection;
  r.caller = {linkIconFlags, linkIconExtra, imageTable, originator, imageIndex};
  r.zipPackage = static_cast<zipstorage*>(zipPackage);
  r.entryName = entryName;
  State->ActOnText = nullptr;
  State->QueryLinkData = queryLinkData;
  State->QueryExportNames = nullptr;
  RenderAndDeliver(this, r, nullptr);
  State->ActOnText = nullptr;
  return "";
}

STATUS NurvoRTChunk::GetRichTextMD5(char*) {
  ExtraStatus = NOERROR;
  return RunWalk(kOpRichTextMd5, kSubCodeRichTextMd5, 0, 0, 0, nullptr, nullptr);
}

STATUS NurvoRTChunk::GetTextMD5(char*) {
  ExtraStatus = NOERROR;
  return RunWalk(kOpTextMd5, kSubCodeTextMd5, 0, 0, 0, nullptr, nullptr);
}

STATUS NurvoRTChunk::AddAttachmentsToZip(void* zipPackage, const char* pathPrefix) {
  if (zipPackage == nullptr || pathPrefix == nullptr) return NOERROR;
  ExtraStatus = NOERROR;
  const STATUS status = RunWalk(kOpAddAttachmentsToZip, kOpAddAttachmentsToZip, 0, 0, 0, pathPrefix,
                                static_cast<const char*>(zipPackage));
  // The walk goes on past a file left out, which fails the call.
  return status != NOERROR ? status : ExtraStatus;
}

STATUS NurvoRTChunk::AddImageToZip(void* zipPackage, const char* pathPrefix) {
  if (zipPackage == nullptr || pathPrefix == nullptr) return NOERROR;
  ExtraStatus = NOERROR;
  return RunWalk(kOpAddImageToZip, kOpAddImageToZip, 0, 0, 0, pathPrefix, static_cast<const char*>(zipPackage));
}

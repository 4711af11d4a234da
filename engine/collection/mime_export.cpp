// NurvoCollection::SaveAsMIMEInternal: the collection as HTML pages, MHT web
// archives or EML mail archives, one file per document with contents
// documents, or one capsule that holds every document behind a navigation
// bar. Each document renders through its form into a temporary note whose
// rich text the kind's writer writes (mime_export.h).
//
// Capsule divs are numbered by the collection's document positions, the
// numbers the writers' links to "#capsuleDoc<n>" use; a document passed
// over keeps its div. The capsule texts are valid in HTML and XHTML, each
// whole in itself: the writer puts every paragraph in an element of its
// own, so a div opened in one paragraph would close in another's. Each
// document follows its bar and its (empty) div, which its links target.
//
// Outcome: a run that writes every document sets no status; documents left
// without output give 257 and a line with their count (their UNIDs each on
// a line); nothing written gives 1028; a temporary note or item that
// cannot be made gives 546 with error 20017 and ends the run.
#include "collection/mime_export.h"

#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "chunk/host_callbacks.h"
#include "collection/collection_index.h"
#include "collection/epub_package.h"
#include "item/item_commit.h"
#include "session/messages.h"
#include "session/option_string.h"
#include "session/output_file.h"
#include "session/run_failures.h"
#include "session/temporary_note.h"
#include "writer/render_steps.h"

#include "nnotes/log.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

constexpr std::size_t kLineMax = 1024;
constexpr DWORD kNavImageBase64Length = 2176;
constexpr DWORD kDataImagesYes = 8192;
constexpr DWORD kDataImagesMin = 256;
constexpr DWORD kNoLimit = 0xFFFFFFFF;
constexpr WORD kFormNameRoom = 64;  // 63 characters
// Documents put into one part of the capsule before it joins the capsule.
constexpr DWORD kDocumentsPerPart = 10;
constexpr char kCapsulePart[] = "$CapsulePart";
constexpr char kCapsuleFont[] = "Plain 10pt Black Default Sans Serif";
constexpr char kBodyParagraph[] = "Justify='Left' Below='Single' ";
// A capsule text follows the document before it, whose last paragraph's
// style a new paragraph starts from: none of its hiding stays.
constexpr char kCapsuleParagraph[] =
    "Justify='Left' -HIDE_READ -HIDE_PREVIEW_READ -HIDE_EDIT -HIDE_PREVIEW_EDIT -HIDE_PRINT -HIDE_COPY "
    "-HIDE_NOTES -HIDE_IF -HIDE_WEB -HIDE_MOBILE -HIDE_EMBEDDED";

void Report(const std::string& line, STATUS status) {
  ReportMessage(line.c_str());
  AddInLogMessageText("%s", status, line.c_str());
}

std::string Value(const std::string& options, const char* key, bool* present = nullptr) {
  return OptionValueText(options.c_str(), key, present);
}

// The last path component of name (after its last '/' or '\').
std::size_t LastComponentAt(const std::string& name) {
  const std::size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? 0 : slash + 1;
}

bool EndsWithNoCase(const std::string& text, const char* end) {
  const std::size_t n = std::strlen(end);
  return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, end) == 0;
}

// The run's option values go in quotes that do not occur in them.
std::string Quoted(std::string value) {
  for (char q : {'\'', '"', '|', '~'}) {
    if (value.find(q) == std::string::npos) return q + value + q;
  }
  std::string kept;
  for (char ch : value) {
    if (ch != '\'') kept.push_back(ch);
  }
  return "'" + kept + "'";
}

// Everything a writer hands a collecting routine during one call.
thread_local std::string* collected = nullptr;

void CollectText(NurvoRTChunk*, const char* text, DWORD length) {
  if (collected != nullptr && text != nullptr) collected->append(text, length);
}

// The same for the MIME writer, which stores its routine in the collection
// and raises it there.
WORD CollectArchiveText(NurvoCollection*, const char* text, WORD length) {
  if (collected != nullptr && text != nullptr) collected->append(text, length);
  return 0;
}

std::string StatusText(STATUS status) {
  char text[256] = {};
  OSLoadString(NULLHANDLE, status, text, sizeof text);
  return text;
}

bool IsZeroFile(const UNID& unid) { return unid.File.Innards[0] == 0 && unid.File.Innards[1] == 0; }

// The marker text put before a front or end item's content: the writers
// take the files (and pictures) after it from that item's note. Registers
// the note's handle for the run.
std::string NoteMarker(MimeExportRun* run, const NurvoRTItem* side) {
  run->RegisterHandle(static_cast<DWORD>(side->NoteHandle));
  return "[<!--$hNote=" + std::to_string(static_cast<unsigned long>(side->NoteHandle)) + "-->]";
}

}  // namespace

void (*MimeExportSeamHook)(const char* step) = nullptr;

void EndMimeExportRun(MimeExportRun* run, const char* what, STATUS status) {
  std::string line = std::string(what) + StatusText(status);
  if (line.size() > kLineMax) line.resize(kLineMax);
  ReportMessage(line.c_str());
  run->Collection->CloseAllDatabases();
  run->Collection->StatusWord = nnstatus::kNotFound;
  run->Collection->ErrorNumber = NurvoCollection::kErrorBadExtension;
  run->Ended = true;
}

PartedItem::PartedItem(NurvoRTItem* item, NOTEHANDLE note, const char* partName)
    : item_(item), note_(note), partName_(partName), groupName_(std::string(partName) + "s") {
  group_ = Make(groupName_.c_str());
  part_ = Make(partName_);
}

PartedItem::~PartedItem() {
  delete part_;
  delete group_;
}

NurvoRTChunk* PartedItem::Chunk() const {
  return part_ != nullptr ? part_->DefaultChunk : group_ != nullptr ? group_->DefaultChunk : item_->DefaultChunk;
}

NurvoRTItem* PartedItem::Make(const char* name) {
  auto* part = new NurvoRTItem(item_->Session);
  if (part->CreateBackend(note_, name, 1) != NOERROR || part->IsConnected == 0 || part->DefaultChunk == nullptr) {
    delete part;
    return nullptr;
  }
  part->SuppressMessages = 1;
  part->CacheRecords = 1;
  return part;
}

void PartedItem::Move(NurvoRTItem** from, const char* name, NurvoRTItem* to) {
  if (*from == nullptr) return;
  // A part whose records could not be written keeps its old value (empty):
  // joining it would drop what was appended to it without a word.
  MimeExportSeam("join");
  STATUS status = CommitPendingRecords(*from);
  if (status == NOERROR) status = to->DefaultChunk->AppendRTItem(*from);
  if (status != NOERROR && failure_ == NOERROR) failure_ = status;
  delete *from;
  *from = nullptr;
  NSFItemDelete(note_, name, static_cast<WORD>(std::strlen(name)));
}

void PartedItem::Join() {
  // Parts join a group, groups the item: an item of n pieces is rewritten
  // about n / (pieces per part x parts per group) times.
  Move(&part_, partName_, group_ != nullptr ? group_ : item_);
  if (group_ != nullptr && ++joins_ % kPartsPerGroup == 0) {
    Move(&group_, groupName_.c_str(), item_);
    group_ = Make(groupName_.c_str());
  }
  part_ = Make(partName_);
}

void PartedItem::Finish() {
  Move(&part_, partName_, group_ != nullptr ? group_ : item_);
  Move(&group_, groupName_.c_str(), item_);
}

std::string MimeExportRun::FileFor(const std::string& stem) const {
  return PathBase + (Prefix.empty() ? "" : "_") + stem + Extension;
}

std::string MimeExportRun::LinkFor(const std::string& stem) const {
  return Prefix + (Prefix.empty() ? "" : "_") + stem + Extension;
}

void MimeExportRun::RegisterHandle(DWORD handle) {
  LSXLsiSession* s = Collection->Session;
  if (handle == 0 || s->IsRenderHandle(handle) != 0) return;
  if (s->RegisterRenderHandle(handle) != 0) Handles.push_back(handle);
}

bool WriteMimeExportItem(MimeExportRun* run, NurvoRTItem* item, const std::string& file, const char* bufferName,
                         bool contents, const ORIGINATORID* originator, WORD slot) {
  NurvoCollection* c = run->Collection;
  item->LastStatus = NOERROR;
  item->ErrorNumber = 0;
  const WORD optionLength = static_cast<WORD>(run->Options.size() < 0xFFFF ? run->Options.size() : 0xFFFE);
  const char* mimeOptions = run->HaveMimeOptions ? run->MimeOptions.c_str() : nullptr;
  const WORD mimeLength = static_cast<WORD>(run->MimeOptions.size() < 0xFFFF ? run->MimeOptions.size() : 0xFFFE);
  if (!run->BufferMode) {
    if (run->Kind == kMimeExportHtml) {
      item->SaveAsHTMLInternal(file.c_str(), run->Format, run->Options.c_str(), optionLength, nullptr, nullptr,
                               file.empty() ? 0 : 1, c, nullptr, reinterpret_cast<void*>(run->LinkData), nullptr,
                               slot, nullptr, nullptr);
    } else {
      item->SaveAsMimeInternal(file.empty() ? bufferName : file.c_str(), run->HtmlHeader, nullptr, run->Format,
                               mimeOptions, mimeLength, run->Options.c_str(), optionLength, nullptr, nullptr, 1,
                               file.empty() ? 0 : 1, c,
                               contents ? reinterpret_cast<void*>(c->ActOnText) : nullptr,
                               reinterpret_cast<void*>(run->LinkData), originator, slot);
    }
    // A write that ran out of memory fails the run, not only this item.
    return CountNoMemory(item->LastStatus) == NOERROR;
  }
  // Buffer mode: the text of one file is collected whole, then appended
  // to the buffer when it fits there.
  std::string text;
  std::vector<char> block(kMimeExportBufferSize, '\0');
  DWORD length = 0;
  collected = &text;
  try {
    if (run->Kind == kMimeExportHtml) {
      item->SaveAsHTMLInternal("0", run->Format, run->Options.c_str(), optionLength, block.data(), &length, 0, c,
                               reinterpret_cast<void*>(&CollectText), reinterpret_cast<void*>(run->LinkData),
                               nullptr, slot, nullptr, nullptr);
    } else {
      // The MIME writer reads the buffer's capacity from the length.
      length = static_cast<DWORD>(block.size());
      item->SaveAsMimeInternal("0", run->HtmlHeader, nullptr, run->Format, mimeOptions, mimeLength,
                               run->Options.c_str(), optionLength, block.data(), &length, 1, 0, c,
                               reinterpret_cast<void*>(&CollectArchiveText), reinterpret_cast<void*>(run->LinkData),
                               originator, slot);
      if (length > 0 && length <= block.size()) text.append(block.data(), length);
    }
  } catch (...) {
    collected = nullptr;
    throw;
  }
  collected = nullptr;
  if (CountNoMemory(item->LastStatus) != NOERROR) return false;
  if (run->Buffer == nullptr || run->BufferFull) {
    if (run->Buffer == nullptr) c->RaiseActOnText(text.data(), static_cast<DWORD>(text.size()));
    return run->Buffer == nullptr;
  }
  // One byte stays for the terminator.
  if (run->Length >= kMimeExportBufferSize || text.size() >= kMimeExportBufferSize - run->Length) {
    run->BufferFull = true;
    c->ErrorNumber = NurvoCollection::kErrorBufferFull;
    char line[160];
    std::snprintf(line, sizeof line, "LARIM: The output buffer of %lu bytes is full; %s text of %lu bytes left out",
                  static_cast<unsigned long>(kMimeExportBufferSize), run->KindName,
                  static_cast<unsigned long>(text.size()));
    Report(line, NOERROR);
    return false;
  }
  std::memcpy(run->Buffer + run->Length, text.data(), text.size());
  run->Length += static_cast<DWORD>(text.size());
  run->Buffer[run->Length] = '\0';
  return true;
}

namespace {

class MimeExport {
 public:
  explicit MimeExport(MimeExportRun* run) : run_(run), c_(run->Collection) {}
  void Run(const char* fileName, const char* options, WORD optionLength, WORD kind, NurvoRTItem* front,
           NurvoRTItem* end);

 private:
  void ReadOptions(const std::string& options, WORD kind);
  void NameFiles();
  void Documents(NurvoRTItem* front, NurvoRTItem* end);
  bool Restricted(const nurvo_collection* entry, NOTEHANDLE note) const;
  void Progress(bool final);
  std::string OpeningText(DWORD number, DWORD last, const std::string& unid) const;
  std::string NavigationBar(DWORD number, DWORD last) const;
  // One document: written as a file, or put into the capsule.
  bool Document(nurvo_collection* entry, CollectionDocument* doc, const std::string& unid, DWORD number,
                DWORD last);
  void CapsuleText(const std::string& text, bool newParagraph);
  bool PartsFailed();
  void Capsule(NurvoRTItem* front, NurvoRTItem* end);
  void Outcome();

  MimeExportRun* run_;
  NurvoCollection* c_;
  TemporaryNote capsuleNote_;
  NurvoRTItem* capsule_ = nullptr;
  bool capsuleEmpty_ = true;
  bool opened_ = false;  // the current document's opening text is in the capsule
  std::unique_ptr<PartedItem> parts_;
  DWORD partDocuments_ = 0;
};

void MimeExport::ReadOptions(const std::string& o, WORD kind) {
  MimeExportRun& r = *run_;
  r.Kind = kind == kMimeExportHtml || kind == kMimeExportMailArchive ? kind : kMimeExportWebArchive;
  r.KindName = r.Kind == kMimeExportHtml ? "HTML" : r.Kind == kMimeExportWebArchive ? "Web Archive (.mht)"
                                                                                    : "Mail Archive (.eml)";
  if (r.Kind == kMimeExportWebArchive) {
    r.Extension = ".mht";
  } else if (r.Kind == kMimeExportMailArchive) {
    r.Extension = ".eml";
  } else {
    // ".htm" only when the name's last component ends so.
    const std::string last = r.FileName.substr(LastComponentAt(r.FileName));
    r.Extension = EndsWithNoCase(last, ".htm") ? ".htm" : ".html";
  }
  r.Xhtml = r.Format != nullptr && FindNoCase(r.Format, "XHTML") != nullptr;

  bool present = false;
  const std::string data = Value(o, "DataImages=", &present);
  if (!present || data.empty() || strcasecmp(data.c_str(), "No") == 0) {
    r.DataImageLimit = 0;
  } else if (strcasecmp(data.c_str(), "Yes") == 0) {
    r.DataImageLimit = kDataImagesYes;
  } else if (strncasecmp(data.c_str(), "Max", 3) == 0) {
    r.DataImageLimit = kNoLimit;
  } else {
    const long n = std::strtol(data.c_str(), nullptr, 10);
    // A negative number reads as no limit, as an unsigned comparison takes it.
    r.DataImageLimit = n < 0 ? kNoLimit : static_cast<DWORD>(n) <= kDataImagesMin ? kDataImagesMin : static_cast<DWORD>(n);
  }
  r.ContentsLevel = ReadContentsLevel(o, c_->EntryCount);
  r.ReportInterval = static_cast<DWORD>(std::strtoul(Value(o, "ReportInterval=").c_str(), nullptr, 10));
  r.FormMode = ReadCollectionFormMode(c_, o.c_str());
  r.FormMode.WithForm = true;  // this export always renders through forms
  const std::string capsule = Value(o, "Capsule=", &present);
  r.Capsule = !present || strcasecmp(capsule.c_str(), "No") != 0;
  r.Chapters = r.Capsule && strncasecmp(capsule.c_str(), "chap", 4) == 0;
}

void MimeExport::NameFiles() {
  MimeExportRun& r = *run_;
  const std::string& name = r.FileName;
  if (!name.empty()) {
    const std::size_t last = LastComponentAt(name);
    bool present = false;
    const std::string prefix = Value(r.Options, "CollectionPrefix=", &present);
    if (present) {
      // A stem, reduced as the writers' links reduce it.
      r.PathBase = name.substr(0, last) + (prefix.empty() ? std::string() : SafeOutputFileName(prefix.c_str(), 0));
    } else {
      const std::size_t dot = name.rfind('.');
      r.PathBase = dot != std::string::npos && dot >= last ? name.substr(0, dot) : name;
    }
    r.Prefix = r.PathBase.substr(LastComponentAt(r.PathBase));
  }
  // The writers' links name the files the run writes: the caller's
  // Extension= would name others.
  std::vector<char> text(r.Options.begin(), r.Options.end());
  text.push_back('\0');
  while (PropRemoveKey(text.data(), "Extension=") != 0) {
  }
  r.Options = text.data();
  if (GetOptionValue(r.Options.c_str(), "Capsule=", nullptr) == 0) r.Options += " Capsule='yes'";
  // HTML pages have no parts to carry a document's files: unless the
  // caller chose otherwise, each file is written beside the page that
  // links it (the attachment folder defaults to the page's own).
  if (r.Kind == kMimeExportHtml && !name.empty() &&
      GetOptionValue(r.Options.c_str(), "AttachmentHandling=", nullptr) == 0) {
    r.Options += " AttachmentHandling='Disk'";
  }
  r.Options += " PreserveSpaces='yes' CollectionPrefix=" + Quoted(r.Prefix) + " Extension=" + Quoted(r.Extension);
}

bool MimeExport::Restricted(const nurvo_collection* entry, NOTEHANDLE note) const {
  const CollectionViewState* view = entry->View();
  if (view == nullptr || view->FormName[0] == '\0') return false;
  char form[kFormNameRoom] = {};
  NSFItemGetText(note, "Form", form, sizeof form);
  return strcasecmp(form, view->FormName) != 0;
}

void MimeExport::Progress(bool final) {
  const MimeExportRun& r = *run_;
  if (r.ReportInterval == 0 || c_->EntryCount == 0) return;
  if (!final && r.Visited % r.ReportInterval != 0 && r.Visited <= c_->EntryCount) return;
  char line[320];
  const nurvo_collection* first = c_->FirstEntry;
  const CollectionViewState* view = first != nullptr ? first->View() : nullptr;
  const bool keyed = view != nullptr && view->Key[0] != '\0';
  if (view != nullptr && (keyed || view->FormName[0] != '\0') && c_->ProcessedCount < c_->EntryCount) {
    std::snprintf(line, sizeof line,
                  "%lu of %lu rows in view, %lu documents rendered to %s. Only those matching %s were exported.",
                  static_cast<unsigned long>(r.Visited), static_cast<unsigned long>(c_->EntryCount),
                  static_cast<unsigned long>(c_->ProcessedCount), r.KindName, keyed ? "key" : "form");
  } else {
    std::snprintf(line, sizeof line, "%lu of %lu documents rendered to %s", static_cast<unsigned long>(r.Visited),
                  static_cast<unsigned long>(c_->EntryCount), r.KindName);
  }
  Report(line, NOERROR);
}

std::string MimeExport::NavigationBar(DWORD number, DWORD last) const {
  const MimeExportRun& r = *run_;
  const char* close = r.Xhtml ? "/>" : ">";
  std::string source;
  if (r.DataImageLimit >= kNavImageBase64Length) {
    source = std::string("data:image/jpeg;base64,") + CapsuleNavImageBase64();
  } else {
    source = r.Kind == kMimeExportHtml ? "capsulenavbar.jpg" : "cid:_a_capsulenavbar";
  }
  const std::string n = std::to_string(number);
  const DWORD previous = number < 2 ? 1 : number - 1;
  const DWORD next = number >= last ? last : number + 1;
  auto area = [&](const char* coords, const std::string& alt, DWORD target) {
    return std::string("<area shape=\"rect\" coords=\"") + coords + "\" alt=\"" + alt + "\" href=\"#capsuleDoc" +
           std::to_string(target) + "\"" + close;
  };
  return "<img src=\"" + source +
         "\" height=\"24\" width=\"95\" alt=\"Capsule Nav Bar\" style=\"border:0;vertical-align:top\" "
         "usemap=\"#capsulemap" + n + "\"" + close + "<span style=\"font-size: 16pt; font-family: Arial; \">" + n +
         " / " + std::to_string(last) + "</span><map id=\"capsulemap" + n + "\" name=\"capsulemap" + n + "\">" +
         area("3,4,24,20", "#1 (first)", 1) + area("25,4,46,20", "#" + std::to_string(previous), previous) +
         area("47,4,68,20", "#" + std::to_string(next), next) +
         area("69,4,90,20", "#" + std::to_string(last) + " (last)", last) + "</map>";
}

std::string MimeExport::OpeningText(DWORD number, DWORD last, const std::string& unid) const {
  const MimeExportRun& r = *run_;
  const std::string n = std::to_string(number);
  std::string text = "[<!--$hDB=" + std::to_string(static_cast<unsigned long>(r.Database)) + "$unid=" + unid + "-->";
  if (r.Chapters) return text + "<div id='capsuleDoc" + n + "'></div>]";
  if (number > 1) text += r.Xhtml ? "<hr style=\"width:100%\"/>" : "<hr style=\"width:100%\">";
  return text + NavigationBar(number, last) + "<div id='capsuleDoc" + n + "'></div>]";
}

void MimeExport::CapsuleText(const std::string& text, bool newParagraph) {
  NurvoRTChunk* chunk = parts_->Chunk();
  if (!capsuleEmpty_ || newParagraph) chunk->AppendParagraph(kCapsuleParagraph, kCapsuleFont, nullptr, 0);
  chunk->AppendText(text.c_str(), static_cast<WORD>(text.size()), kCapsuleFont);
  capsuleEmpty_ = false;
}

// A part of the capsule that could not be written or joined: the capsule
// would lack its documents, so none is written and the run fails.
bool MimeExport::PartsFailed() {
  const STATUS status = parts_->Failure();
  if (status == NOERROR) return false;
  MimeExportRun& r = *run_;
  MessageSuppressionFlag = 0;
  if (status == nnstatus::kNoMemory) {
    NoteAllocationFailure();
    r.OutOfMemory = true;
  } else {
    r.Failed = true;
  }
  AddInLogMessageText("%s: Documents could not be joined to the %s capsule; the export stopped", status,
                      c_->Session->ProductLabel, r.KindName);
  return true;
}

bool MimeExport::Document(nurvo_collection* entry, CollectionDocument* doc, const std::string& unid, DWORD number,
                          DWORD last) {
  MimeExportRun& r = *run_;
  const WORD slot = c_->CurrentSlot;
  const char* suffix = r.Kind == kMimeExportHtml ? "-HTML" : r.Kind == kMimeExportWebArchive ? "-MHT" : "-EML";
  NurvoRTItem item(c_->Session);
  std::string colour;
  if (!doc->Bind(&item, r.FormMode, suffix, "Body", nullptr, &colour)) return false;
  item.EvalNoteHandle = doc->Source();
  MessageSuppressionFlag = 1;
  item.SuppressMessages = 1;
  if (item.DefaultChunk == nullptr) return false;
  item.DefaultChunk->ConvertBitmaps("");
  c_->RaiseActOnResult(&item);
  if (r.Capsule) {
    r.RegisterHandle(static_cast<DWORD>(r.Database));
    CapsuleText(OpeningText(number, last, unid), true);
    opened_ = true;
    NurvoRTChunk* chunk = parts_->Chunk();
    chunk->AppendNewLines(0, 1);
    chunk->AppendRTItem(&item);
    const bool appended = chunk->StatusWord == NOERROR;
    const std::string n = std::to_string(number);
    CapsuleText("[<!--capsuleDoc" + n + "-->]", true);
    if (++partDocuments_ % kDocumentsPerPart == 0) parts_->Join();
    return appended && parts_->Failure() == NOERROR;
  }
  const ORIGINATORID originator = doc->Originator();
  const bool written = WriteMimeExportItem(&r, &item, r.FileName.empty() ? std::string() : r.FileFor(unid),
                                           (unid + r.Extension).c_str(), false, &originator,
                                           static_cast<WORD>(slot + 1));
  if (written && c_->ExportLogFile != nullptr && c_->ExportLogLevel != 0) {
    std::fprintf(c_->ExportLogFile, "%s: processed successfully\n", unid.c_str());
  }
  return written;
}

void MimeExport::Documents(NurvoRTItem* front, NurvoRTItem* end) {
  MimeExportRun& r = *run_;
  if (r.Capsule) {
    STATUS s = capsuleNote_.Create(r.Database);
    if (s != NOERROR) {
      EndMimeExportRun(run_, "RenderWithForm: ", s);
      return;
    }
    // The documents' files join it one copy at a time: each takes its name
    // from the names kept, not from a reading of every file before it.
    capsuleNote_.KeepFileNames();
    capsule_ = new NurvoRTItem(c_->Session);
    s = capsule_->CreateBackend(capsuleNote_.Handle(), "Body", 1);
    if (s != NOERROR || capsule_->DefaultChunk == nullptr) {
      delete capsule_;
      capsule_ = nullptr;
      capsuleNote_.Discard();
      EndMimeExportRun(run_, "RenderWithForm: ", s != NOERROR ? s : nnstatus::kGeneralFailure);
      return;
    }
    capsule_->SuppressMessages = 1;
    // The records stay in memory while the documents join it.
    capsule_->CacheRecords = 1;
    parts_ = std::make_unique<PartedItem>(capsule_, capsuleNote_.Handle(), kCapsulePart);
  }
  const DWORD last = c_->Index->NextPosition > 1 ? c_->Index->NextPosition - 1 : c_->EntryCount;
  std::unordered_set<UnidKey, UnidKeyHash> written;
  for (nurvo_collection* e = c_->FirstEntry != nullptr ? c_->FirstEntry->NextEntry(1, 0) : nullptr; e != nullptr;
       e = e->NextEntry(0, 0)) {
    ++r.Visited;
    const UNID unidValue = e->NoteUnid;
    const std::string unid = UnidFileStem(unidValue);
    const CollectionViewState* view = e->View();
    const DWORD number = c_->Index->PositionOf(e) + (view != nullptr && view->RowsRead > 0 ? view->RowsRead - 1 : 0);
    bool done = false;
    opened_ = false;
    bool passed = IsZeroFile(unidValue);
    // Files are named by UNID: a later copy from another database would
    // write over the first one's file.
    if (!passed && !r.Capsule && !written.insert(MakeUnidKey(unidValue)).second) {
      AddInLogMessageText("LARIM: Document %s is in the collection again (another database); the %s export writes it once",
                          NOERROR, unid.c_str(), r.KindName);
      continue;
    }
    CollectionDocument doc(c_);
    if (!passed && (!doc.Open(e) || Restricted(e, doc.Note()))) passed = true;
    if (!passed) {
      ++c_->ProcessedCount;
      Progress(false);
      if (r.Database == NULLHANDLE || c_->SlotHandles[c_->CurrentSlot] != NULLHANDLE) {
        r.Database = c_->SlotHandles[c_->CurrentSlot];
      }
      c_->DocumentErrorMarker = 0;
      try {
        done = Document(e, &doc, unid, number, last);
      } catch (const std::bad_alloc&) {
        // Without memory the next document fails as well: the run stops
        // and fails, rather than passing a half-made export for a result.
        NoteAllocationFailure();
        MessageSuppressionFlag = 0;
        r.OutOfMemory = true;
        AddInLogMessageText("%s: Out of memory while generating %s for document %s; the export stopped",
                            nnstatus::kNoMemory, c_->Session->ProductLabel, r.KindName, unid.c_str());
        break;
      } catch (const std::exception&) {
        done = false;
        c_->DocumentErrorMarker = NurvoCollection::kDocumentFailed;
        MessageSuppressionFlag = 0;
        const char* what = r.Kind == kMimeExportHtml ? "HTML" : "MIME";
        AddInLogMessageText(
            "%s: Catastrophic error while generating %s for rendered document. Operation aborted. [Line %d]", 257,
            c_->Session->ProductLabel, what, 2951);
        AddInLogMessageText("[INF]UNID: %s", 257, unid.c_str());
        if (c_->ExportLogFile != nullptr) {
          std::fprintf(c_->ExportLogFile, "%s: Catastrophic error while rendering %s.\n", unid.c_str(), what);
        }
      }
      if (done) {
        ++r.Written;
      } else {
        r.LeftOut.push_back(unid);
      }
      if (r.Capsule && PartsFailed()) break;
    } else if (!IsZeroFile(unidValue) && (view == nullptr || view->FormName[0] == '\0')) {
      // A document that does not open; one a form restriction passes over
      // is no part of the export.
      r.LeftOut.push_back(unid);
    }
    // Every number the bars name has its div, once.
    if (!done && !opened_ && r.Capsule && capsule_ != nullptr && number > 0) {
      CapsuleText("[<div id='capsuleDoc" + std::to_string(number) + "'></div>]", true);
    }
  }
  Progress(true);
  if (!r.Capsule || capsule_ == nullptr || r.OutOfMemory || r.Failed) return;
  parts_->Finish();
  if (PartsFailed()) return;
  try {
    Capsule(front, end);
  } catch (const std::bad_alloc&) {
    NoteAllocationFailure();
    r.OutOfMemory = true;
    MessageSuppressionFlag = 0;
    AddInLogMessageText("%s: Out of memory while generating the %s capsule; the export stopped", nnstatus::kNoMemory,
                        c_->Session->ProductLabel, r.KindName);
  } catch (const std::exception&) {
    r.Failed = true;
    MessageSuppressionFlag = 0;
    AddInLogMessageText("%s: Catastrophic error while generating %s capsule. Operation aborted.", 257,
                        c_->Session->ProductLabel, r.Kind == kMimeExportHtml ? "HTML" : "MIME");
  }
}

void MimeExport::Capsule(NurvoRTItem* front, NurvoRTItem* end) {
  MimeExportRun& r = *run_;
  NurvoRTChunk* chunk = capsule_->DefaultChunk;
  MimeExportSeam("capsule");
  MessageSuppressionFlag = 1;
  // Each of the front and end items follows a marker of its note: the
  // writers find its files (and pictures) there, not in the capsule's note.
  if (front != nullptr && front->IsConnected != 0) {
    chunk->InsertParagraph(kBodyParagraph, "Plain 10pt Default Sans Serif", nullptr, 0);
    chunk->InsertRTItem(front);
    const std::string text = NoteMarker(&r, front);
    chunk->InsertText(text.c_str(), static_cast<WORD>(text.size()), "Plain 10pt");
    capsule_->EvalNoteHandle = front->NoteHandle;
  }
  if (end != nullptr && end->IsConnected != 0) {
    // The inserts above leave the chunk placing before its target.
    chunk->PositionFlag = 1;
    chunk->AppendNewLines(0, 1);
    const std::string text = NoteMarker(&r, end);
    chunk->AppendText(text.c_str(), static_cast<WORD>(text.size()), "Plain 10pt");
    chunk->AppendRTItem(end);
  }
  chunk->ConvertBitmaps("");
  c_->RaiseActOnResult(capsule_);
  if (r.Written > 0 || r.Buffer != nullptr) {
    if (!WriteMimeExportItem(&r, capsule_, r.FileName, "0", false, nullptr, static_cast<WORD>(c_->CurrentSlot + 1))) {
      // Nothing of the capsule reached its file or buffer; the writer's
      // messages were held back, so the line says why.
      MessageSuppressionFlag = 0;
      const STATUS status = capsule_->LastStatus;
      AddInLogMessageText("%s: The %s capsule could not be written", status, c_->Session->ProductLabel, r.KindName);
      if (ERR(status) == nnstatus::kNoMemory) r.OutOfMemory = true;
      for (DWORD i = 0; i < r.Written; ++i) r.LeftOut.push_back("(capsule)");
      r.Written = 0;
    }
  }
}

void MimeExport::Outcome() {
  MimeExportRun& r = *run_;
  for (const std::string& unid : r.LeftOut) {
    AddInLogMessageText("LARIM: Left out of the %s export: %s", NOERROR, r.KindName, unid.c_str());
  }
  if (r.Ended) return;
  if (r.OutOfMemory) {
    c_->StatusWord = nnstatus::kNoMemory;
    return;
  }
  if (r.Written == 0 && !r.Failed) {
    // The run's status says nothing was written; why is in the lines
    // before, each document named in a line "Left out of the ... export".
    c_->StatusWord = nnstatus::kMissingArgument;
    Report(std::string("LARIM: No document of the collection could be written (each is named, with why, in the "
                       "lines before); no ") +
               r.KindName + " output was written",
           NOERROR);
    return;
  }
  if (r.LeftOut.empty() && !r.Failed) return;
  c_->StatusWord = nnstatus::kGeneralFailure;
  char line[200];
  if (!r.LeftOut.empty()) {
    std::snprintf(line, sizeof line, "LARIM: %lu document(s) of the collection could not be written to %s",
                  static_cast<unsigned long>(r.LeftOut.size()), r.KindName);
  } else {
    std::snprintf(line, sizeof line, "LARIM: A contents document or the capsule could not be written to %s",
                  r.KindName);
  }
  Report(line, c_->StatusWord);
}

void MimeExport::Run(const char* fileName, const char* options, WORD optionLength, WORD kind, NurvoRTItem* front,
                     NurvoRTItem* end) {
  MimeExportRun& r = *run_;
  r.FileName = fileName != nullptr ? fileName : "";
  std::string o;
  if (options != nullptr) o = optionLength == 0 ? std::string(options) : std::string(options, strnlen(options, optionLength));
  r.Options = o;
  c_->ProcessedCount = 0;
  const nurvo_collection* first = c_->FirstEntry;
  if (first != nullptr) c_->SortCollection(nullptr, nullptr, nullptr, o.c_str());
  ReadOptions(o, kind);
  first = c_->FirstEntry;
  if (first == nullptr || c_->GetAvailableDatabase(&first->ReplicaId, 1) == 0 ||
      c_->SlotHandles[c_->CurrentSlot] == NULLHANDLE) {
    c_->StatusWord = nnstatus::kMissingArgument;
    Report(std::string("LARIM: The collection holds no document that can be opened; no ") + r.KindName +
               " output was written",
           c_->StatusWord);
    return;
  }
  r.Database = c_->SlotHandles[c_->CurrentSlot];
  NameFiles();
  if (!r.Capsule && r.ContentsLevel > 0 && !WriteMimeContents(run_, front, end)) {
    Outcome();
    return;
  }
  Documents(front, end);
  parts_.reset();
  if (capsule_ != nullptr) {
    delete capsule_;
    capsule_ = nullptr;
  }
  capsuleNote_.Discard();
  Outcome();
}

}  // namespace

void NurvoCollection::SaveAsMIMEInternal(const char* fileName, WORD kind, const char* htmlHeader,
                                         const char* format, const char* mimeOptions, WORD mimeOptionLength,
                                         const char* options, WORD optionLength, char* buffer, DWORD* length,
                                         int noBuffer, CollectionQueryLinkData queryLinkData, NurvoRTItem* front,
                                         NurvoRTItem* end) {
  MimeExportRun run;
  run.Collection = this;
  run.HtmlHeader = htmlHeader;
  run.Format = format;
  run.LinkData = queryLinkData;
  if (mimeOptions != nullptr) {
    run.HaveMimeOptions = true;
    run.MimeOptions = mimeOptionLength == 0 ? std::string(mimeOptions)
                                            : std::string(mimeOptions, strnlen(mimeOptions, mimeOptionLength));
  }
  std::vector<char> internal;
  if (buffer != nullptr && length != nullptr) {
    run.BufferMode = true;
    run.Buffer = buffer;
    run.Length = *length;
  } else if (noBuffer == 0 && (fileName == nullptr || fileName[0] == '\0')) {
    // No file and no caller's buffer: the text reaches the caller through
    // the collection's act-on-text only.
    run.BufferMode = true;
  }
  const WORD quiet = MessageSuppressionFlag;
  if (!run.BufferMode && (fileName == nullptr || fileName[0] == '\0')) {
    StatusWord = nnstatus::kMissingArgument;
    ErrorNumber = kErrorBadExtension;
    Report("LARIM: No file name was given for the export; nothing was written", StatusWord);
    return;
  }
  {
    const MimeShownAsText shown(Session);
    MimeExport run2(&run);
    run2.Run(fileName, options, optionLength, kind, front, end);
  }
  for (DWORD handle : run.Handles) Session->UnregisterRenderHandle(handle);
  MessageSuppressionFlag = quiet;
  if (run.Buffer != nullptr && length != nullptr) *length = run.Length;
}

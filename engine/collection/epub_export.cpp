// NurvoCollection::ExportToEPub: the collection as one ePub 2 book, built
// on disk as it goes. Pages are named by their document's UNID; pictures
// and image resources enter the package when a page names them, before it
// renders, so the renderer can tell what the package holds; attachments go
// under their document's folder by safe names. The package document is
// written last, its manifest listing every entry the package holds, its
// spine, the contents pages and the navigation map only the pages that
// were written.
//
// Outcome: a run that writes every document sets no status; documents left
// without a page give 257 and a line with their count; nothing written
// gives 1028; a failed write ends the run, removes the partial package and
// gives 257.
#include "NurvoCollection.h"

#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "collection/collection_index.h"
#include "collection/collection_render.h"
#include "collection/computed_text.h"
#include "collection/epub_export.h"
#include "collection/epub_package.h"
#include "collection/epub_pictures.h"
#include "item/image_export.h"
#include "session/memory_pool.h"
#include "session/messages.h"
#include "session/option_string.h"
#include "session/paper_color.h"
#include "session/output_file.h"
#include "session/run_failures.h"
#include "session/temp_directory.h"

#include "nnotes/log.h"
#include "nnotes/nsfdb.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

constexpr char kDefaultFile[] = "export.epub";
// Part size for long entries. Text() appends at most this much before it tests the buffer, so
// there the buffer peaks at twice the figure, 65406 bytes.
constexpr std::size_t kFlushAt = 32703;
constexpr DWORD kTrimEvery = 100;
constexpr DWORD kTrimCutoff = 4096;

// Sends one line both to the user and to the log. The text goes through "%s" because it can hold a
// path or an option value, whose percent signs must not be read as format directives.
void Report(const std::string& line, STATUS status) {
  ReportMessage(line.c_str());
  AddInLogMessageText("%s", status, line.c_str());
}

// The present flag lets a caller tell a key given with an empty value from a key that is not
// there; BookTitle() and ResolveContents() decide differently on the two.
std::string Value(const std::string& options, const char* key, bool* present = nullptr) {
  return OptionValueText(options.c_str(), key, present);
}


bool IsZeroFile(const UNID& unid) { return unid.File.Innards[0] == 0 && unid.File.Innards[1] == 0; }

// The length is bounded by the array, so a title that fills it without a terminator is still read
// correctly. The entry itself must not be null.
std::string HtmlTitleOf(const nurvo_collection* e) {
  const CollectionTitleBlock* t = e->Title();
  return t != nullptr ? std::string(t->Title, strnlen(t->Title, sizeof t->Title)) : std::string();
}

// Unlike HtmlTitleOf this accepts a null entry, so Run() can pass LastEntry without a test of its
// own.
bool HasTitle(const nurvo_collection* e) {
  const CollectionTitleBlock* t = e != nullptr ? e->Title() : nullptr;
  return t != nullptr && t->Title[0] != '\0';
}

// A picture kind by its first bytes: "jpg", "png", "gif", or "".
std::string PictureKind(const unsigned char* b, std::size_t n) {
  // Each length test comes before its compare, so a short or empty read, even n = 0, falls through
  // to "" without touching bytes that were not read.
  if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return "jpg";
  if (n >= 8 && std::memcmp(b, "\x89PNG\r\n\x1A\n", 8) == 0) return "png";
  if (n >= 6 && (std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0)) return "gif";
  return "";
}

// A picture kind by a name's extension, as the option's value is searched:
// ".jp", then ".png", then ".gif"; "" for none.
std::string KindByName(const std::string& name) {
  // The match can be anywhere in the name and the order decides: "photo.jpeg" gives "jpg", and so
  // does "a.jpg.png", because ".jp" is looked for first.
  if (FindNoCase(name.c_str(), ".jp") != nullptr) return "jpg";
  if (FindNoCase(name.c_str(), ".png") != nullptr) return "png";
  if (FindNoCase(name.c_str(), ".gif") != nullptr) return "gif";
  return "";
}

// Anything that is not "jpg" or "png" counts as GIF, the empty string included, so callers test
// for an empty kind first.
const char* MediaOfKind(const std::string& kind) {
  return kind == "jpg" ? "image/jpeg" : kind == "png" ? "image/png" : "image/gif";
}

}  // namespace

// Must give the same name as the one Documents() builds from the stem, or the manifest would point
// at entries the package does not hold.
std::string EpubPageFile(const EpubPage& page) { return UnidFileStem(page.Unid) + ".html"; }

// A page has a null Entry when Documents() found the entry flagged kEntryViewBound; such a page
// has an empty title here.
std::string EpubPageTitle(const EpubPage& page) {
  return page.Entry != nullptr ? HtmlTitleOf(page.Entry) : std::string();
}

// Writes a whole entry in one call, opened and closed at once. The first failure stays in
// ZipStatus and turns later calls into no-ops, so callers can add several files in a row and test
// once at the end.
void EpubRun::Add(const std::string& name, const std::string& text) {
  if (ZipStatus != 0) return;
  const int s = Zip->AddEntry(name.c_str(), text.data(), static_cast<DWORD>(text.size()), 1, 1, 0);
  if (s != 0) ZipStatus = s;
}

void EpubFileWriter::Line(const std::string& text) {
  buffer_ += text;
  buffer_ += kEpubCrLf;
  if (buffer_.size() > kFlushAt) Flush(false);
}

// Cuts long text into slices so the buffer stays bounded. With an empty buffer, 70000 characters
// go in as 32703, 32703 and 4594: the first slice only reaches the limit, the second takes the
// buffer to 65406 and flushes it, and the third waits for the next flush or Finish().
void EpubFileWriter::Text(const std::string& text) {
  for (std::size_t at = 0; at < text.size(); at += kFlushAt) {
    buffer_.append(text, at, kFlushAt);
    if (buffer_.size() > kFlushAt) Flush(false);
  }
}

// Has to be called once after the last text, even if the buffer is empty by then, because this is
// the flush that closes the entry.
void EpubFileWriter::Finish() { Flush(true); }

// The first flush opens the entry and the one from Finish() closes it; a text that never passes
// the limit does both in a single call. After a failure nothing more is written, but the buffer is
// still emptied so it does not grow for the rest of the run.
void EpubFileWriter::Flush(bool close) {
  if (run_->ZipStatus == 0) {
    const int s = run_->Zip->AddEntry(name_.c_str(), buffer_.data(), static_cast<DWORD>(buffer_.size()),
                                      open_ ? 1 : 0, close ? 1 : 0, 0);
    if (s != 0) run_->ZipStatus = s;
  }
  open_ = false;
  buffer_.clear();
}

namespace {

// The book being made: the run's state plus what only this file needs.
class EpubBook {
 public:
  EpubBook(NurvoCollection* c, std::string path, std::string options, CollectionQueryLinkData link)
      : c_(c), path_(std::move(path)), link_(link), zip_(c->Session) {
    run_.Collection = c;
    run_.Options = std::move(options);
    // Points into this same object, so a book must not be copied or moved: the copy's run would go
    // on writing to the old object's zip.
    run_.Zip = &zip_;
    // Remembers where the caller's option text ends. WritePage() adds a page colour behind this
    // point and cuts it off again by this length.
    callerOptions_ = run_.Options.size();
  }
  // The book owns the image list, although the nodes are added through the pointer handed to
  // EvaluateComputedText(). They must live until the last page is rendered, since the whole list
  // goes to the renderer with each page.
  ~EpubBook() {
    for (EpubResourceEntry* e = images_; e != nullptr;) {
      EpubResourceEntry* next = e->Next;
      delete e;
      e = next;
    }
  }

  void Run(NurvoRTItem* front, NurvoRTItem* end);

 private:
  void ResolveContents();
  bool WritePage(NurvoRTItem* item, const std::string& pageName, const std::string& colour,
                 const ORIGINATORID& originator, WORD imageIndex, bool document);
  void AddResources();
  void Documents();
  void FixedFiles();
  void Cover();
  void Icons();
  void PackageDocument();
  std::string TitlePage();
  std::string BookTitle() const;
  bool Failed() const { return run_.ZipStatus != 0; }

  NurvoCollection* c_;
  std::string path_;
  CollectionQueryLinkData link_;
  zipstorage zip_;
  EpubRun run_;
  std::size_t callerOptions_;
  CollectionFormMode formMode_;
  DWORD reportInterval_ = 0;
  // Shared by all pages: filled while they are written and read once by Icons(), which therefore
  // has to run after the last page.
  DWORD iconFlags_[4] = {};
  DWORD collapseFlag_ = 0;
  EpubResourceEntry* images_ = nullptr;  // the image resources the pages name
  EpubResourceIndex imageIndex_;
  EpubResourceEntry* resourcesAdded_ = nullptr;  // the last node given a file
  bool frontPage_ = false;
  bool endPage_ = false;
  std::string coverKind_;  // "jpg", "png" or "gif" when the book has a cover
  // Entries left without a page: "UNID (why)".
  std::vector<std::string> leftOut_;
  DWORD filesLeftOut_ = 0;            // pages whose attached files are not all in the book
  // Counts documents that were opened, not pages written, so progress moves on even when a
  // document is left out later.
  DWORD pageCount_ = 0;
};

void EpubBook::ResolveContents() {
  const std::string& o = run_.Options;
  bool present = false;
  // The level decides the rest: without contents pages, the position and the icon option are not
  // even read, and the run keeps its defaults for them.
  run_.ContentsLevel = ReadContentsLevel(o, c_->EntryCount);
  if (run_.ContentsLevel > 0) {
    const std::string position = Value(o, "TOCPositionAfter=");
    if (!position.empty()) run_.ContentsPosition = static_cast<WORD>(std::strtoul(position.c_str(), nullptr, 10));
  }
  const std::string expand = Value(o, "Expand=", &present);
  if (present && !expand.empty()) {
    const WORD n = static_cast<WORD>(std::strtoul(expand.c_str(), nullptr, 10));
    // A number of 0, or text that does not start with a number, means one level: "Expand=abc"
    // parses as 0 and becomes 1. An empty value keeps the default.
    run_.ExpandLevels = n == 0 ? 1 : n;
  }
  if (run_.ContentsLevel > 0) {
    const std::string map = Value(o, "Threadmap=", &present);
    // The key must be there for the icon to be used; then any value but "No", in upper or lower
    // case, turns it on.
    run_.ContentsIcon = present && strcasecmp(map.c_str(), "No") != 0;
  }
  const std::string title = Value(o, "TOCTitle=");
  // Kept already escaped, so code that writes it into a page must not escape it again.
  run_.ContentsTitle = title.empty() ? "Table of Contents" : XmlEscape(title);
}

// The image resources named since the last call, each written into its
// slot's folder under a safe name the node keeps for the renderer.
void EpubBook::AddResources() {
  // Goes on behind the last node handled in an earlier call. This relies on new nodes being
  // appended at the end of the list; one put in front would never get its file.
  EpubResourceEntry* e = resourcesAdded_ != nullptr ? resourcesAdded_->Next : images_;
  for (; e != nullptr && !Failed(); e = e->Next) {
    // Moved on before the write, so a resource that is not found is not looked up again for each
    // later page.
    resourcesAdded_ = e;
    const std::string folder = "imageres/db" + std::to_string(e->Slot + 1) + "/";
    // The callback reports a candidate as taken when the package already holds it in this slot's
    // folder, which keeps two resources from sharing one entry. Slot numbers are shifted by one
    // for the folder, so slot 0 writes to "imageres/db1/".
    const std::string name = SafePackageName(e->Name, 0, "image", [&](const std::string& candidate) {
      return zip_.FindWritten((folder + candidate).c_str()) != nullptr;
    });
    std::snprintf(e->PackageName, sizeof e->PackageName, "%s", name.c_str());
    const char* server = e->Slot < NurvoCollection::kSlotCount && c_->SlotServers[e->Slot] ? c_->SlotServers[e->Slot].get() : "";
    const char* dbPath = e->Slot < NurvoCollection::kSlotCount && c_->SlotPaths[e->Slot] ? c_->SlotPaths[e->Slot].get() : "";
    // A slot out of range or without a path gives kMissingArgument. That status is positive, so it
    // is handled like a resource that was not found and does not end the run.
    const int s = dbPath[0] != '\0' ? AddImageResourceToZip(c_->Session, &zip_, (folder + name).c_str(), server, dbPath, e->Name)
                                    : nnstatus::kMissingArgument;
    if (s == 0) {
      e->Found = 1;
    } else if (s < 0) {
      // Negative results are failures of the zip itself and stop the export. Positive ones concern
      // this resource alone: it is logged, Found is not set, and the page is still written.
      run_.ZipStatus = s;
    } else {
      AddInLogMessageText("LARIM: The image resource '%s' was not found; the EPUB pages show its alternative text",
                          NOERROR, e->Name);
    }
  }
}

// Puts everything a page names into the package and then renders the page. Documents pass their
// slot plus one as imageIndex; the front and end pages pass 0 and document = false, which skips
// the document event, the doclink search and the attachments. Returns true only if the page is in
// the package.
bool EpubBook::WritePage(NurvoRTItem* item, const std::string& pageName, const std::string& colour,
                         const ORIGINATORID& originator, WORD imageIndex, bool document) {
  // Set for each page and not reset here; SaveAsEPubInternal() puts the caller's value back when
  // the run is over.
  MessageSuppressionFlag = 1;
  item->SuppressMessages = 1;
  NurvoRTChunk* chunk = item->DefaultChunk;
  if (chunk == nullptr) return false;
  chunk->ConvertBitmaps("");
  if (document) c_->RaiseActOnResult(item);
  // Turns the one-based index back into a slot: 3 becomes slot 2, while both 1 and the 0 of front
  // and end pages become slot 0.
  EvaluateComputedText(item, &images_, static_cast<WORD>(imageIndex > 0 ? imageIndex - 1 : 0), &imageIndex_);
  // Has to stand between these two steps: the call above adds the nodes for this page, and the
  // renderer below reads their PackageName and Found.
  AddResources();
  // One document with a doclink is enough to request all four icons, so once the first flag is set
  // later documents skip the search.
  if (document && iconFlags_[0] == 0) {
    NurvoRTChunk* links = item->DefineChunk("Doclink 1");
    if (links != nullptr && links->Exists() != 0) {
      for (DWORD& flag : iconFlags_) flag = 1;
    }
    delete links;
  }
  AddEpubStoredPictures(item, &zip_, UnidFileStem(UNID{originator.File, originator.Note}));
  // A failure here costs the book some files but not the page. It is counted, and Run() turns the
  // count into status 257 and a line of its own.
  if (document && chunk->AddAttachmentsToZip(&zip_, UnidFileStem(UNID{originator.File, originator.Note}).c_str()) !=
                      NOERROR) {
    ++filesLeftOut_;
  }
  // The page's colour goes at the end of the option text; a page without
  // one has the caller's text only.
  run_.Options.resize(callerOptions_);
  // Seven characters is the "#rrggbb" form, so an empty colour adds nothing. "#ffffcc" appends "
  // bgcolor='#ffffcc'", while white is left out in either case of letters.
  if (colour.size() == 7 && strcasecmp(colour.c_str(), "#ffffff") != 0) run_.Options += " bgcolor='" + colour + "'";
  if (Failed()) return false;
  // Cleared so that the test after rendering sees the result of this page and not a status left by
  // the steps above.
  chunk->StatusWord = NOERROR;
  chunk->GenerateHTMLToEPub(&zip_, pageName.c_str(), run_.Options.c_str(), 0, nullptr, nullptr, c_,
                            reinterpret_cast<void*>(link_), iconFlags_, &collapseFlag_, images_, &originator,
                            imageIndex);
  // A good status alone is not enough: the entry must also be found in the package, because the
  // caller lists the page in the manifest and spine on the strength of this result.
  return chunk->StatusWord == NOERROR && zip_.FindWritten(pageName.c_str()) != nullptr;
}

// Writes one page per document in collection order and fills run_.Pages, on whose order the spine,
// the page ids and the contents position depend. A document that fails is noted in leftOut_ and
// the walk goes on; a failed write ends it.
void EpubBook::Documents() {
  run_.Pages.reserve(c_->EntryCount);
  for (nurvo_collection* e = c_->FirstEntry != nullptr ? c_->FirstEntry->NextEntry(1, 0) : nullptr;
       e != nullptr && !Failed(); e = e->NextEntry(0, 0)) {
    const UNID unid = e->NoteUnid;
    // Entries without a database part in their UNID name no document, so they are passed over and
    // not counted as left out.
    if (IsZeroFile(unid)) continue;
    const std::string stem = UnidFileStem(unid);
    const std::string pageName = stem + ".html";
    // The package's own name index tells a page already written.
    if (zip_.FindWritten(pageName.c_str()) != nullptr) {
      AddInLogMessageText("LARIM: Document %s is in the collection again (another database); the EPUB file holds it once",
                          NOERROR, stem.c_str());
      // A repeated document is not added to leftOut_, so it does not turn the outcome into 257.
      continue;
    }
    CollectionDocument doc(c_);
    if (!doc.Open(e)) {
      leftOut_.push_back(stem + " (the document could not be opened)");
      continue;
    }
    ++pageCount_;
    // An interval of 0 gives no progress lines. With an interval of 25 and 60 documents that all
    // open, lines appear at 25, 50 and 60, the last one from the second test.
    if (reportInterval_ > 0 && c_->EntryCount > 0 &&
        (pageCount_ % reportInterval_ == 0 || pageCount_ >= c_->EntryCount)) {
      char line[96];
      std::snprintf(line, sizeof line, "%lu of %lu rendered to EPUB", static_cast<unsigned long>(pageCount_),
                    static_cast<unsigned long>(c_->EntryCount));
      Report(line, NOERROR);
    }
    if (pageCount_ % kTrimEvery == 0) NurvoFreeUpExcess(c_->Session, 0, kTrimCutoff);
    c_->DocumentErrorMarker = 0;
    bool done = false;
    const char* why = "its page could not be rendered";
    // The item lives inside the try block, so it is destroyed before the next document whether
    // rendering succeeds or throws. An exception other than lack of memory costs only this
    // document.
    try {
      NurvoRTItem item(c_->Session);
      std::string colour;
      const WORD slot = c_->CurrentSlot;
      if (doc.Bind(&item, formMode_, "-EPUB", "Body", "BodyEpub", &colour)) {
        // Rendered through a form, the text is in a temporary note; the
        // files it names stay in the document (or its converted copy).
        item.EvalNoteHandle = doc.Source();
        // The slot is passed one higher because 0 stands for a front or end page in WritePage().
        done = WritePage(&item, pageName, colour, doc.Originator(), static_cast<WORD>(slot + 1), true);
      } else {
        why = formMode_.WithForm ? "it could not be rendered through a form" : "its text could not be bound";
      }
    } catch (const std::bad_alloc&) {
      // Without memory the book cannot be made whole: it fails and its
      // file is removed, as for a failed write.
      NoteAllocationFailure();
      run_.ZipStatus = nnstatus::kNoMemory;
      AddInLogMessageText("%s: Out of memory while generating the EPUB page of document %s; the export stopped",
                          nnstatus::kNoMemory, c_->Session->ProductLabel, stem.c_str());
      // Leaves without an entry in leftOut_: the status set above makes Run() treat the whole book
      // as failed, so a list of single documents would not matter.
      break;
    } catch (const std::exception&) {
      c_->DocumentErrorMarker = NurvoCollection::kDocumentFailed;
      AddInLogMessageText("%s: Catastrophic error while generating EPUB page for document %s. [Line %d]", 257,
                          c_->Session->ProductLabel, stem.c_str(), __LINE__);
      ReportMessage(("Catastrophic error while generating EPUB page for document " + stem + ".").c_str());
    }
    if (!done) {
      leftOut_.push_back(stem + " (" + why + ")");
      continue;
    }
    const CollectionTitleBlock* title = e->Title();
    // Added only after the page is known to be in the package. Entries flagged kEntryViewBound are
    // stored as null, so no later step reads a title through them.
    run_.Pages.push_back(EpubPage{(e->Flags & kEntryViewBound) == 0 ? e : nullptr, unid, e->IndentLevel,
                                  title != nullptr && title->LinkingEntry != nullptr});
  }
}

// Takes the dc:title= value first; then, if the key is absent and there are several entries, the
// path; then the title of a single entry. An empty "dc:title=" with three entries passes all of
// these and gives "Untitled collection". The result is already escaped, except for the fixed text,
// which needs none.
std::string EpubBook::BookTitle() const {
  bool present = false;
  const std::string title = Value(run_.Options.substr(0, callerOptions_), "dc:title=", &present);
  if (!title.empty()) return XmlEscape(title);
  if (!present && c_->EntryCount > 1) return XmlEscape("EPub File: " + path_);
  if (c_->EntryCount == 1 && c_->FirstEntry != nullptr && HasTitle(c_->FirstEntry)) {
    return XmlEscape(TitleFieldText(c_->TitleCharset, HtmlTitleOf(c_->FirstEntry).c_str()));
  }
  return "Untitled collection";
}

// CoverImg= wins over CoverImgRes=. Once a file is named the method returns without trying the
// resource, even if the file gives no cover. A missing cover is reported but does not fail the
// book.
void EpubBook::Cover() {
  const std::string& o = run_.Options;
  const std::string file = Value(o, "CoverImg=");
  if (!file.empty()) {
    // Only a regular file: a FIFO or device would block the copy.
    struct stat st {};
    unsigned char head[8] = {};
    std::size_t got = 0;
    if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (FILE* f = std::fopen(file.c_str(), "rb")) {
        got = std::fread(head, 1, sizeof head, f);
        std::fclose(f);
      }
    }
    // The kind comes from the content and not from the extension: a JPEG named "front.png" is
    // stored as cover.jpg. A file that is missing or cannot be opened leaves got at 0 and so has
    // no kind.
    const std::string kind = PictureKind(head, got);
    if (kind.empty()) {
      Report("LARIM: CoverImg= '" + file + "' is no JPEG, PNG or GIF file; the EPUB file has no cover", NOERROR);
      return;
    }
    const int s = AddFileToZip(c_->Session, &zip_, ("cover." + kind).c_str(), file.c_str());
    if (s == 0) {
      coverKind_ = kind;
    } else if (s < -1) {
      run_.ZipStatus = s;
    } else {
      Report("LARIM: CoverImg= '" + file + "' could not be read; the EPUB file has no cover", NOERROR);
    }
    return;
  }
  const std::string resource = Value(o, "CoverImgRes=");
  if (resource.empty()) return;
  // The resource comes from the first entry's database.
  std::string kind = KindByName(resource);
  // A resource name without a known extension is taken as GIF, which also decides the entry's name
  // and its media type in the manifest.
  if (kind.empty()) kind = "gif";
  // FirstEntry is not null here, because Run() returns early for an empty collection. If the
  // entry's database is not available, slot 0 is used instead.
  const WORD slot = c_->GetAvailableDatabase(&c_->FirstEntry->ReplicaId, 0) != 0 ? c_->CurrentSlot : 0;
  const char* server = c_->SlotServers[slot] ? c_->SlotServers[slot].get() : "";
  const char* dbPath = c_->SlotPaths[slot] ? c_->SlotPaths[slot].get() : "";
  const int s = dbPath[0] != '\0' ? AddImageResourceToZip(c_->Session, &zip_, ("cover." + kind).c_str(), server,
                                                           dbPath, resource.c_str())
                                  : nnstatus::kMissingArgument;
  if (s == 0) {
    coverKind_ = kind;
  } else if (s < 0) {
    run_.ZipStatus = s;
  } else {
    Report("LARIM: CoverImgRes= '" + resource + "' was not found; the EPUB file has no cover", NOERROR);
  }
}

std::string EpubBook::TitlePage() {
  const std::string title = XmlEscape(Value(run_.Options, "TitlePage="));
  std::string language = Value(run_.Options, "dc:language=");
  if (language.empty()) language = "en";
  std::string cover;
  if (!coverKind_.empty()) {
    // The alternative text is the name given in the option that supplied the cover, tested in the
    // same order as in Cover().
    const std::string alt = XmlEscape(Value(run_.Options, "CoverImg=").empty() ? Value(run_.Options, "CoverImgRes=")
                                                                                : Value(run_.Options, "CoverImg="));
    cover = "            <img src=\"cover." + coverKind_ + "\" alt=\"" + alt + "\" style=\"height: 100%\"/>";
  }
  std::string page = EpubLines(
      {"<?xml version='1.0' encoding='utf-8'?>",
       "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"" + XmlEscape(language) + "\">", "    <head>",
       "        <meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"/>",
       "        <title>" + title + "</title>", "        <style type=\"text/css\" title=\"override_css\">",
       "            @page {padding: 0pt; margin:0pt}", "            body { text-align: center; padding:0pt; margin: 0pt; }",
       "            div { margin: 0pt; padding: 0pt; text-align: center; }", "        </style>", "    </head>",
       "    <body>", "        <div>"});
  if (!cover.empty()) page += cover + kEpubCrLf;
  page += EpubLines({"            <br /><br /><span style=\"font-size: 1.4em;\"><b>" + title +
                         "</b></span><br /><br />",
                     "        </div>", "    </body>", "</html>"});
  return page;
}

void EpubBook::FixedFiles() {
  run_.Add("META-INF/container.xml", EpubContainerXml());
  run_.Add("stylesheet.css", EpubStyleSheet());
  // Must come before the title page, which shows a cover image only if coverKind_ is set.
  Cover();
  if (!Value(run_.Options, "TitlePage=").empty()) run_.Add("titlepage.xhtml", TitlePage());
}

void EpubBook::Icons() {
  // Every icon the pages name.
  if (!Failed()) run_.ZipStatus = AddEpubPageIcons(&zip_, iconFlags_, collapseFlag_);
  if (!Failed()) run_.ZipStatus = AddEpubIcon(&zip_, LinkIconKind::kBroken);
  if (run_.ContentsIcon && !Failed()) {
    const LinkIcon& icon = GetLinkIcon(LinkIconKind::kTwisty);  // a 16 x 16 picture
    // Built with an explicit size because GIF data contains zero bytes, at which a plain C string
    // would end.
    run_.Add("icons/tocicon.gif", std::string(reinterpret_cast<const char*>(icon.Gif), icon.GifSize));
  }
  // Run() reads a theme only when there are contents pages, so a book without them does not carry
  // these two pictures.
  if (!run_.Theme.empty()) {
    run_.Add("icons/titlebarLeft.jpg", EpubTitleBarLeft());
    run_.Add("icons/GradientTitleBar.jpg", EpubGradientTitleBar());
  }
}

void EpubBook::PackageDocument() {
  const std::string& o = run_.Options;
  std::string language = Value(o, "dc:language=");
  if (language.empty()) language = "en";
  const std::string description = Value(o, "dc:description=");
  std::string creator = Value(o, "dc:creator=");
  // If the current user is empty as well, the creator line is left out altogether.
  if (creator.empty()) creator = EpubCurrentUser();
  const std::string producer = Value(o, "BookProducedBy=");

  EpubFileWriter w(&run_, "content.opf");
  w.Line("<?xml version='1.0' encoding='utf-8'?>");
  w.Line("<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\" unique-identifier=\"uuid_id\">");
  w.Line("  <metadata xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:opf=\"http://www.idpf.org/2007/opf\" "
         "xmlns:dcterms=\"http://purl.org/dc/terms/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">");
  w.Line("    <dc:publisher>Larim LSX</dc:publisher>");
  w.Line("    <dc:description>" +
         (description.empty() ? std::string("Collection of documents creating using the Larim LSX.") : XmlEscape(description)) +
         "</dc:description>");
  w.Line("    <dc:language>" + XmlEscape(language) + "</dc:language>");
  if (!creator.empty()) w.Line("    <dc:creator opf:role=\"aut\">" + XmlEscape(creator) + "</dc:creator>");
  // DocumentTitle was escaped by BookTitle(); escaping it again would show entities as text.
  w.Line("    <dc:title>" + run_.DocumentTitle + "</dc:title>");
  // The content value is the id that the cover's manifest item gets below; the two have to stay
  // the same.
  if (!coverKind_.empty()) w.Line("    <meta name=\"cover\" content=\"cover\"/>");
  if (!producer.empty()) w.Line("    <dc:contributor opf:role=\"bkp\">" + XmlEscape(producer) + "</dc:contributor>");
  w.Line("    <dc:identifier id=\"uuid_id\" opf:scheme=\"uuid\">" + run_.Identifier + "</dc:identifier>");
  w.Line("    <dc:subject>Lotus Notes content</dc:subject>");
  w.Line("  </metadata>");
  w.Line("  <manifest>");

  // Starts with the entries that do not belong in a manifest. The lambda adds each href it writes,
  // so the sweep over the package further down does not list anything twice.
  std::unordered_set<std::string> listed{"mimetype", "META-INF/container.xml", "content.opf"};
  auto item = [&](const std::string& href, const std::string& id, const char* type) {
    listed.insert(href);
    w.Line("    <item href=\"" + XmlEscape(href) + "\" id=\"" + id + "\" media-type=\"" + type + "\"/>");
  };
  // The number of pages that stand before the contents pages. With 5 pages, position 0 puts them
  // before the first, 2 after the second, and 9 is cut to 5, after the last. Without contents the
  // value is npos, which no page number equals.
  const std::size_t contentsAt = run_.ContentsLevel == 0 ? std::string::npos
                                 : run_.ContentsPosition > run_.Pages.size() ? run_.Pages.size()
                                                                            : run_.ContentsPosition;
  auto contentsItems = [&] {
    item("toc.html", "html_toc", "application/xhtml+xml");
    for (std::size_t i = 0; i < run_.CategoryPages.size(); ++i) {
      // The main page has the id html_toc and the category pages html_toc1, html_toc2 and so on.
      // The spine builds the same ids again, so both places must change together.
      item(run_.CategoryPages[i].second, "html_toc" + std::to_string(i + 1), "application/xhtml+xml");
    }
  };
  if (!coverKind_.empty()) item("cover." + coverKind_, "cover", MediaOfKind(coverKind_));
  if (!run_.Theme.empty()) {
    item("icons/titlebarLeft.jpg", "titlebarLeft", "image/jpeg");
    item("icons/GradientTitleBar.jpg", "GradientTitleBar", "image/jpeg");
  }
  if (contentsAt == 0) contentsItems();
  const bool titlePage = zip_.FindWritten("titlepage.xhtml") != nullptr;
  if (titlePage) item("titlepage.xhtml", "titlepage", "application/xhtml+xml");
  if (frontPage_) item("FrontPages.html", "frontpages", "application/xhtml+xml");
  for (std::size_t i = 0; i < run_.Pages.size(); ++i) {
    item(EpubPageFile(run_.Pages[i]), "html" + std::to_string(i + 1), "application/xhtml+xml");
    if (contentsAt == i + 1) contentsItems();
  }
  if (endPage_) item("EndPages.html", "endpages", "application/xhtml+xml");
  // Everything else the package holds: icons, pictures, resources,
  // attachments, the style sheet and the navigation map.
  int pictures = 0, resources = 0, attachments = 0;
  for (const ZipStorageEntry* e = zip_.Entries(); e != nullptr; e = e->Next) {
    const std::string name = e->Name != nullptr ? e->Name : "";
    // Skips folder entries, which end in a slash, and everything already listed above.
    if (name.empty() || name.back() == '/' || listed.count(name) != 0) continue;
    if (name == "stylesheet.css") {
      item(name, "default_css", "text/css");
    } else if (name == "toc.ncx") {
      item(name, "ncx", "application/x-dtbncx+xml");
    } else if (name.rfind("icons/", 0) == 0) {
      // Takes the name between the folder and the last dot and replaces characters that could be
      // invalid in an XML id: "icons/my-pic.gif" gives "my-pic", then "my_pic", and the id
      // "icon_my_pic".
      std::string id = name.substr(6, name.rfind('.') - 6);
      for (char& ch : id) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      item(name, "icon_" + id, EpubMediaType(name));
    } else if (name.rfind("images/", 0) == 0) {
      item(name, "imgemb" + std::to_string(++pictures), EpubMediaType(name));
    } else if (name.rfind("imageres/", 0) == 0) {
      const char* type = EpubMediaType(name);
      // A resource whose name does not reveal its type is declared as GIF, so that it still counts
      // as a picture.
      item(name, "imgres" + std::to_string(++resources),
           std::strcmp(type, "application/octet-stream") == 0 ? "image/gif" : type);
    } else {
      item(name, "att" + std::to_string(++attachments), EpubMediaType(name));
    }
  }
  w.Line("  </manifest>");
  // The spine sets the reading order, and its ids must all occur in the manifest. "ncx" is the id
  // given to toc.ncx in the sweep, which finds that file only because the navigation map is
  // written before this document.
  w.Line("  <spine toc=\"ncx\">");
  auto contentsRefs = [&] {
    w.Line("    <itemref idref=\"html_toc\"/>");
    for (std::size_t i = 0; i < run_.CategoryPages.size(); ++i) {
      w.Line("    <itemref idref=\"html_toc" + std::to_string(i + 1) + "\"/>");
    }
  };
  if (titlePage) w.Line("    <itemref idref=\"titlepage\"/>");
  if (frontPage_) w.Line("    <itemref idref=\"frontpages\"/>");
  // In the spine, contents at position 0 follow the title page and the front page, though the
  // manifest lists them earlier; manifest order has no effect on reading.
  if (contentsAt == 0) contentsRefs();
  for (std::size_t i = 0; i < run_.Pages.size(); ++i) {
    w.Line("    <itemref idref=\"html" + std::to_string(i + 1) + "\"/>");
    if (contentsAt == i + 1) contentsRefs();
  }
  if (endPage_) w.Line("    <itemref idref=\"endpages\"/>");
  w.Line("  </spine>");
  if (titlePage || frontPage_) {
    w.Line("  <guide>");
    // The title page is preferred as the cover reference, with the front page standing in when
    // there is none.
    w.Line(std::string("    <reference href=\"") + (titlePage ? "titlepage.xhtml" : "FrontPages.html") +
           "\" type=\"cover\" title=\"Cover\"/>");
    w.Line("  </guide>");
  }
  w.Line("</package>");
  w.Finish();
}

// Runs the whole export: settings, then the pages, then the files that depend on which pages
// exist. Errors are collected in run_.ZipStatus and the left-out counts, and the collection's
// status is decided at the end.
void EpubBook::Run(NurvoRTItem* front, NurvoRTItem* end) {
  const std::string& o = run_.Options;
  const nurvo_collection* first = c_->FirstEntry;
  // Sorts only when neither end of the list has a title. This comes before all else because the
  // page order and the identifier follow the entry order; the code below reads FirstEntry afresh
  // and does not use first again.
  if (first != nullptr && !HasTitle(first) && !HasTitle(c_->LastEntry)) {
    c_->SortCollection(nullptr, nullptr, nullptr, o.c_str());
  }
  ResolveContents();
  if (c_->FirstEntry == nullptr) {
    // The status tells the caller; the line says why on its own.
    c_->StatusWord = nnstatus::kMissingArgument;
    Report("LARIM: The collection holds no documents; no EPUB file was written", NOERROR);
    return;
  }
  reportInterval_ = static_cast<DWORD>(std::strtoul(Value(o, "ReportInterval=").c_str(), nullptr, 10));
  if (run_.ContentsLevel > 0) run_.Theme = Value(o, "UseTheme=").substr(0, 63);
  formMode_ = ReadCollectionFormMode(c_, o.c_str());

  // The identifier: one book per set of documents and file.
  std::string seed;
  // The seed follows the entry order, so the same documents in another order, or written to
  // another path, give a different seed.
  for (const nurvo_collection* e = c_->FirstEntry; e != nullptr; e = e->Next) seed += UnidFileStem(e->NoteUnid);
  run_.Identifier = EpubBookIdentifier(seed + "|" + path_);
  run_.DocumentTitle = BookTitle();
  if (c_->SlotHandles[0] != NULLHANDLE || c_->OpenSlot(0, 0) != 0) {
    char info[NSF_INFO_SIZE] = {};
    char title[NSF_INFO_SIZE] = {};
    if (NSFDbInfoGet(c_->SlotHandles[0], info) == NOERROR) {
      NSFDbInfoParse(info, INFOPARSE_TITLE, title, sizeof title - 1);
      // Cut before escaping, so the limit cannot split an entity such as "&amp;" in the middle.
      run_.DatabaseTitle = XmlEscape(std::string(title).substr(0, 127));
    }
  }

  if (zip_.Create(0, path_.c_str()) != 0) {
    c_->StatusWord = nnstatus::kGeneralFailure;
    Report("LARIM: The EPUB file '" + path_ + "' could not be created", c_->StatusWord);
    return;
  }
  if (!Failed()) {
    // The ePub container format wants this entry first and uncompressed, so it goes in before any
    // page. 20 is the exact length of the text.
    const int s = zip_.AddEntry("mimetype", "application/epub+zip", 20, 1, 1, 1);
    if (s != 0) run_.ZipStatus = s;
  }
  for (NurvoRTItem* side : {front, end}) {
    if (side == nullptr || side->IsConnected == 0 || side->NoteHandle == NULLHANDLE || Failed()) continue;
    char colour[8] = {};
    // A note with a $Info item is read as a form and any other as a document, since the two keep
    // their paper colour differently.
    if (NSFItemIsPresent(side->NoteHandle, "$Info", 5) != FALSE) {
      GetFormPaperColor(side->NoteHandle, colour);
    } else {
      GetDocPaperColor(side->NoteHandle, colour);
    }
    ORIGINATORID oid{};
    NSFNoteGetInfo(side->NoteHandle, _NOTE_OID, &oid);
    const bool written = WritePage(side, side == front ? "FrontPages.html" : "EndPages.html", colour, oid, 0, false);
    (side == front ? frontPage_ : endPage_) = written;
  }
  Documents();
  // Drops the colour of the last page, so the files written from here on see the caller's options
  // alone.
  run_.Options.resize(callerOptions_);

  // A front or end page alone does not make a book: without a document page the result counts as
  // nothing written. A failed write is kept apart, as it has its own message and status.
  const bool nothing = run_.Pages.empty() && !Failed();
  // This also runs after a failure, when the entry writers do nothing. The order matters: icons
  // depend on flags set by the pages, and the package document reads the entry list, so everything
  // else must be in place before it.
  if (!nothing) {
    FixedFiles();
    WriteEpubContents(&run_);
    Icons();
    WriteEpubNavigation(&run_);
    PackageDocument();
  }
  // Closed on the failure paths too, before the file is removed below.
  const int closed = zip_.Close();
  c_->CloseAllDatabases();
  for (const std::string& unid : leftOut_) {
    AddInLogMessageText("LARIM: Left out of the EPUB file: %s", NOERROR, unid.c_str());
  }
  NurvoFreeUpExcess(c_->Session, 1, kTrimCutoff);
  if (nothing || Failed() || closed != 0) {
    std::remove(path_.c_str());
    if (nothing) {
      c_->StatusWord = nnstatus::kMissingArgument;
      char line[200];
      if (leftOut_.empty()) {
        std::snprintf(line, sizeof line, "LARIM: The collection holds no document to write; no EPUB file was written");
      } else {
        std::snprintf(line, sizeof line,
                      "LARIM: None of the %lu document(s) of the collection could be written (each is named, with "
                      "why, in a line \"Left out of the EPUB file\"); no EPUB file was written",
                      static_cast<unsigned long>(leftOut_.size()));
      }
      Report(line, NOERROR);
    } else {
      // Memory that ran out is named as such; any other zip status as a
      // general failure.
      const int zipStatus = Failed() ? run_.ZipStatus : closed;
      c_->StatusWord = zipStatus == nnstatus::kNoMemory ? nnstatus::kNoMemory : nnstatus::kGeneralFailure;
      char line[512];
      std::snprintf(line, sizeof line, "LARIM: Writing the EPUB file '%s' failed (zip status %d); the file was removed",
                    path_.c_str(), zipStatus);
      Report(line, c_->StatusWord);
    }
    return;
  }
  // From here on the file is kept. This block and the next can both apply; each writes its own
  // line, and both set the same status.
  if (!leftOut_.empty()) {
    c_->StatusWord = nnstatus::kGeneralFailure;
    char line[160];
    std::snprintf(line, sizeof line, "LARIM: %lu document(s) of the collection could not be written to the EPUB file",
                  static_cast<unsigned long>(leftOut_.size()));
    Report(line, c_->StatusWord);
  }
  if (filesLeftOut_ > 0) {
    c_->StatusWord = nnstatus::kGeneralFailure;
    char line[160];
    std::snprintf(line, sizeof line, "LARIM: The EPUB file lacks attached files of %lu document(s) of the collection",
                  static_cast<unsigned long>(filesLeftOut_));
    Report(line, c_->StatusWord);
  }
}

}  // namespace

// Refuses extensions that belong to other export formats before anything is created, ignoring
// case. Other extensions, a path without one and a null path all go on to SaveAsEPubInternal().
void NurvoCollection::ExportToEPub(const char* path, const char* unused, const char* options, WORD optionLength,
                                   CollectionQueryLinkData queryLinkData, NurvoRTItem* front, NurvoRTItem* end) {
  if (path != nullptr) {
    const std::string ext = LastComponentExtension(path);
    for (const char* refused : {".mht", ".eml", ".json", ".csv", ".htm", ".html"}) {
      if (strcasecmp(ext.c_str(), refused) != 0) continue;
      Report("LARIM: Invalid extension '" + ext + "' for EPUB file. Should be '.epub'", nnstatus::kMissingArgument);
      StatusWord = nnstatus::kMissingArgument;
      ErrorNumber = kErrorBadExtension;
      return;
    }
  }
  SaveAsEPubInternal(path, unused, options, optionLength, queryLinkData, front, end);
}

void NurvoCollection::SaveAsEPubInternal(const char* path, const char*, const char* options, WORD optionLength,
                                         CollectionQueryLinkData queryLinkData, NurvoRTItem* front,
                                         NurvoRTItem* end) {
  std::string file = path != nullptr ? path : "";
  // A null or empty path writes to the engine's temporary directory under the default name.
  if (file.empty()) file = std::string(EngineTempDirectory, EngineTempDirectoryLength) + kDefaultFile;
  std::string text;
  // A length of 0 means the text ends at its terminator. Otherwise reading stops at the terminator
  // or at the length, whichever comes first, so the text need not be terminated.
  if (options != nullptr) text = optionLength == 0 ? std::string(options) : std::string(options, strnlen(options, optionLength));
  const WORD quiet = MessageSuppressionFlag;
  {
    // The inner block limits how long this setting lasts: the book is destroyed first, then this
    // object, and only then is the message flag restored.
    const MimeShownAsText shown(Session);
    EpubBook book(this, file, text, queryLinkData);
    book.Run(front, end);
  }
  MessageSuppressionFlag = quiet;
}

// The contents documents of the collection's HTML, MHT and EML export (a run
// without capsule): for a categorised collection a page per category node
// ("toc<n>") and an index of the categories, else one document listing the
// entries. Each is rich text made with the chunk methods in a temporary
// note and written by the run's writer, so it looks like the documents and
// has their kind. Links are relative file names, the names the run gives
// the files. Titles and categories (HTML text, or in the set they were
// made in) are written as the text a reader sees.
#include "collection/mime_export.h"

#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "collection/epub_package.h"
#include "session/attachment_services.h"
#include "session/messages.h"
#include "session/option_string.h"
#include "session/temporary_note.h"

#include "nnotes/log.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace {

constexpr char kHeadingParagraph[] = "Justify='Center' Below='Double' ";
constexpr char kHeadingFont[] = "Bold 14pt";
constexpr char kBodyParagraph[] = "Justify='Left' Below='Single' ";
constexpr char kBodyFont[] = "Plain 10pt Default Sans Serif";
constexpr char kPlainFont[] = "Plain 10pt";
// Counted in bytes and applied to TOCTitle only: of a 120-byte title the first 95 are kept, while
// the prefix is not cut.
constexpr std::size_t kTitleMax = 95;
constexpr WORD kItemTextRoom = 64;  // 63 characters
constexpr WORD kLmbcsRoom = 1024;
// The two line constants are numbers reported in the failure message, not positions in this file.
// The plain list shares the index's number.
constexpr int kCategoryPageLine = 2203;
constexpr int kIndexLine = 2354;
// Keep this a multiple of ten, because LineEnd tests it only when the link count is one: with 25
// the first join would come at link 50.
constexpr DWORD kLinksPerPart = 50;
constexpr char kPartItem[] = "$ContentsPart";

std::string Label(const std::string& text) { return text.empty() ? std::string("[n/a]") : text; }

// Serves one run and borrows the run and its collection, which must outlive it. C() dereferences
// parts_, which exists only while Make runs its fill function, so the appending helpers may be
// called only from there.
class Contents {
 public:
  // The present flag keeps an option given empty apart from one not given. An empty TOCTitle
  // leaves the heading out and an empty TOCPrefix drops the prefix, while absent options get the
  // defaults.
  explicit Contents(MimeExportRun* run) : run_(run), c_(run->Collection) {
    bool present = false;
    const std::string title = OptionValueText(run->Options.c_str(), "TOCTitle=", &present);
    title_ = present ? title.substr(0, kTitleMax) : "Table of Contents";
    const std::string prefix = OptionValueText(run->Options.c_str(), "TOCPrefix=", &present);
    prefix_ = present ? prefix : "Contents - ";
  }

  bool Categorised(NurvoRTItem* front, NurvoRTItem* end);
  bool Plain(NurvoRTItem* front, NurvoRTItem* end);

 private:
  // Makes a temporary note and its Body, fills it and writes it. False
  // when the run ended.
  bool Make(const std::function<void()>& fill, const std::string& file, const char* bufferName);
  // Where the content goes: the part being made, else the document.
  NurvoRTChunk* C() const { return parts_->Chunk(); }
  // Callers count the line's links before calling this. Links 1 to 9 end with a plain new line,
  // link 10 with a paragraph break, and link 50 with a break followed by a join, so a part is
  // joined only after a finished paragraph.
  void LineEnd() {
    if (links_ % 10 != 0) {
      C()->AppendNewLines(1, 0);
      return;
    }
    C()->AppendNewLines(0, 1);
    if (links_ % kLinksPerPart == 0) parts_->Join();
  }
  void Link(const std::string& label, const std::string& target) {
    C()->AppendLink(label.c_str(), static_cast<WORD>(label.size()), target.c_str(), nullptr, nullptr, nullptr, 0,
                      nullptr, 0, nullptr, 0);
  }
  // Two blanks stand for each level, so level 3 appends six; level 0 appends nothing.
  void Indent(WORD level) const {
    if (level == 0) return;
    const std::string blanks(2u * level, ' ');
    C()->AppendText(blanks.c_str(), static_cast<WORD>(blanks.size()), kPlainFont);
  }
  void Title() const {
    if (title_.empty()) return;
    C()->AppendParagraph(kHeadingParagraph, kHeadingFont, nullptr, 0);
    // The length passed on must be that of the converted text, since conversion can change the
    // number of bytes.
    const std::string text = Utf8NameToLmbcs(title_, kLmbcsRoom);
    C()->AppendText(text.c_str(), static_cast<WORD>(text.size()), kHeadingFont);
  }
  // Reports an exception caught while a document was made. Message suppression is switched off
  // first because Make turns it on before the fill function runs, and the exception may have left
  // it on. The run is marked as failed but not ended: the caller goes on with its next document.
  void Failed(int line, DWORD marker, const char* exportLogText) {
    c_->DocumentErrorMarker = marker;
    MessageSuppressionFlag = 0;
    AddInLogMessageText("%s: Catastrophic error while rendering table of contents. Operation aborted. [Line %d]",
                        nnstatus::kGeneralFailure, c_->Session->ProductLabel, line);
    if (c_->ExportLogFile != nullptr && c_->ExportLogLevel != 0) std::fputs(exportLogText, c_->ExportLogFile);
    run_->Failed = true;
  }

  // A title or category as the LMBCS text a chunk appends.
  std::string Lmbcs(const char* field) const {
    // Goes through UTF-8: the field is first read with the collection's title character set, then
    // converted to LMBCS. The result must not be converted again.
    const std::string text = TitleFieldText(c_->TitleCharset, field);
    return text.empty() ? text : Utf8NameToLmbcs(text, kLmbcsRoom);
  }

  MimeExportRun* run_;
  NurvoCollection* c_;
  std::string title_;
  std::string prefix_;
  // Counts the links written, which drives the paragraph breaks and numbers untitled documents. It
  // runs on from one category page to the next: after a page of 7 links, the next page breaks
  // after its third. The index and the plain list start again from zero.
  DWORD links_ = 0;
  std::unique_ptr<PartedItem> parts_;
};

// Returns false only when no temporary note could be created, having ended the run with that
// status. A failed write is logged and marks the run as failed but still returns true, so the
// remaining documents are attempted.
bool Contents::Make(const std::function<void()>& fill, const std::string& file, const char* bufferName) {
  TemporaryNote temporary;
  const STATUS s = temporary.Create(run_->Database);
  if (s != NOERROR) {
    EndMimeExportRun(run_, "RenderWithForm: ", s);
    return false;
  }
  const NOTEHANDLE note = temporary.Handle();
  struct PartsReset {
    Contents* contents;
    ~PartsReset() { contents->parts_.reset(); }
  } reset{this};
  NurvoRTItem item(c_->Session);
  // An item that could not be set up is skipped without a message and does not stop the run.
  if (item.CreateBackend(note, "Body", 1) != NOERROR || item.IsConnected == 0 || item.DefaultChunk == nullptr) {
    return true;  // destroyed without output
  }
  item.SuppressMessages = 1;
  MessageSuppressionFlag = 1;
  // The records stay in memory while the links are appended one by one,
  // into parts that join the document every few paragraphs.
  item.CacheRecords = 1;
  parts_ = std::make_unique<PartedItem>(&item, note, kPartItem);
  fill();
  // Must come after the fill and before the write: with 120 links, LineEnd joined at 50 and 100,
  // and the last 20 are left to this call.
  parts_->Finish();
  parts_.reset();
  if (!WriteMimeExportItem(run_, &item, file, bufferName, true, nullptr, static_cast<WORD>(c_->CurrentSlot + 1))) {
    run_->Failed = true;
    AddInLogMessageText("LARIM: A contents document of the %s export could not be written", nnstatus::kGeneralFailure,
                        run_->KindName);
  }
  return true;
}

// Pages are numbered by their place in the category list, from 1. The index below walks the same
// list with its own counter, so its third node links to "toc3"; skipping a node in just one of the
// loops would shift the links. A page that fails keeps its number.
bool Contents::Categorised(NurvoRTItem*, NurvoRTItem*) {
  const MimeExportRun& r = *run_;
  DWORD n = 0;
  for (const CollectionCategory* node = c_->FirstCategory; node != nullptr; node = node->Next) {
    const std::string stem = "toc" + std::to_string(++n);
    // Clears the marker a failed earlier page may have set; the run's Failed flag stays set.
    c_->DocumentErrorMarker = 0;
    try {
      auto page = [&]() {
        C()->AppendParagraph(kHeadingParagraph, kHeadingFont, nullptr, 0);
        std::string heading = Label(Lmbcs(node->Category1));
        if (node->Category2[0] != '\0') heading += " / " + Lmbcs(node->Category2);
        // Only the prefix is converted here, as the category names already are LMBCS. With the
        // default prefix, categories Fruit and Apples give "Contents - Fruit / Apples", and an
        // empty first category gives "Contents - [n/a]".
        heading = Utf8NameToLmbcs(prefix_, kLmbcsRoom) + heading;
        if (!heading.empty()) {
          C()->AppendParagraph(kHeadingParagraph, kHeadingFont, nullptr, 0);
          C()->AppendText(heading.c_str(), static_cast<WORD>(heading.size()), kHeadingFont);
        }
        C()->AppendParagraph(kBodyParagraph, kBodyFont, nullptr, 0);
        // Entries added as they are first, then those added by a link.
        for (int pass = 0; pass < 2; ++pass) {
          for (const nurvo_collection* e = node->FirstEntry; e != nullptr;) {
            const CollectionTitleBlock* t = e->Title();
            // The pointer to the next entry is kept in the title block, so without a block the
            // walk cannot go on and ends for this pass.
            if (t == nullptr) break;
            if ((t->LinkingEntry != nullptr) == (pass == 1)) {
              ++links_;
              const std::string title = Lmbcs(t->Title);
              Indent(e->IndentLevel);
              Link(pass == 1 ? "Link: " + title : title, r.LinkFor(UnidFileStem(e->NoteUnid)));
              LineEnd();
            }
            e = t->NextInCategory;
          }
        }
      };
      // Without a file name for the run the path stays empty, and the page is told apart by the
      // buffer name passed to Make.
      const std::string file = r.FileName.empty() ? std::string() : r.FileFor(stem);
      if (!Make(page, file, (stem + r.Extension).c_str())) return false;
      if (c_->ExportLogFile != nullptr && c_->ExportLogLevel > 1) {
        std::fputs("Completed rendering table of contents.\n", c_->ExportLogFile);
      }
    } catch (const std::exception&) {
      Failed(kCategoryPageLine, 1, "Catastrophic error while rendering table of contents. Operation aborted.\n");
    }
  }
  // The index of the category pages.
  links_ = 0;
  try {
    auto index = [&]() {
      Title();
      C()->AppendParagraph(kBodyParagraph, kBodyFont, nullptr, 0);
      std::string lastCategory1;
      DWORD page = 0;
      for (const CollectionCategory* node = c_->FirstCategory; node != nullptr; node = node->Next) {
        const std::string target = r.LinkFor("toc" + std::to_string(++page));
        const std::string category1 = Lmbcs(node->Category1);
        const std::string category2 = Lmbcs(node->Category2);
        // A first category is written once for neighbouring nodes that share it, which relies on
        // the list keeping them together. Nodes Fruit/Apples, Fruit/Pears and Nuts give Fruit as
        // plain text, Apples and Pears as indented links, and Nuts as a link, since it has no
        // second level to carry one.
        if (!category1.empty() && category1 != lastCategory1) {
          if (!category2.empty()) {
            C()->AppendText(category1.c_str(), static_cast<WORD>(category1.size()), kPlainFont);
          } else {
            Link(category1, target);
          }
          ++links_;
          lastCategory1 = category1;
        }
        if (!category2.empty()) {
          C()->AppendText("  ", 2, kPlainFont);
          Link(category2, target);
          ++links_;
        }
        LineEnd();
      }
    };
    const std::string file = r.FileName.empty() ? std::string() : r.PathBase + r.Extension;
    if (!Make(index, file, r.Extension.c_str())) return false;
  } catch (const std::exception&) {
    Failed(kIndexLine, NurvoCollection::kDocumentFailed, "Catastrophic error while rendering table of contents.\n");
  }
  return true;
}

bool Contents::Plain(NurvoRTItem* front, NurvoRTItem* end) {
  const MimeExportRun& r = *run_;
  links_ = 0;
  auto list = [&]() {
    MimeExportSeam("contents");
    // The caller's front item is optional and is used only when connected; the new paragraph after
    // it keeps its formatting from running into the title.
    if (front != nullptr && front->IsConnected != 0) {
      C()->AppendRTItem(front);
      C()->AppendParagraph(kBodyParagraph, kBodyFont, nullptr, 0);
    }
    Title();
    C()->AppendParagraph(kBodyParagraph, kBodyFont, nullptr, 0);
    // With no first entry the loop is skipped, and the document still gets its title.
    for (nurvo_collection* e = c_->FirstEntry != nullptr ? c_->FirstEntry->NextEntry(1, 0) : nullptr; e != nullptr;
         e = e->NextEntry(0, 0)) {
      std::string label;
      if ((e->Flags & kEntryViewBound) != 0) {
        // A row's document, read from its entry's database.
        CollectionDocument doc(c_);
        if (!doc.Open(e)) continue;
        const CollectionViewState* view = e->View();
        char form[kItemTextRoom] = {};
        NSFItemGetText(doc.Note(), "Form", form, sizeof form);
        // Form names are compared without regard to case. With no view, or no form name in it,
        // each document passes; otherwise one without a Form item compares as empty and is left
        // out.
        if (view != nullptr && view->FormName[0] != '\0' && strcasecmp(form, view->FormName) != 0) continue;
        // Counted only after the checks above, so skipped rows leave no gap in the numbering.
        ++links_;
        char text[kItemTextRoom] = {};
        // Falls back from Title to Subject and then to the running number, so the fourth listed
        // entry with neither becomes "Document 4".
        if (NSFItemGetText(doc.Note(), "Title", text, sizeof text) == 0) NSFItemGetText(doc.Note(), "Subject", text, sizeof text);
        label = text[0] != '\0' ? std::string(text) : "Document " + std::to_string(links_);
      } else {
        const CollectionTitleBlock* t = e->Title();
        if (t == nullptr) continue;
        ++links_;
        label = Lmbcs(t->Title);
        if (t->LinkingEntry != nullptr) label = "Link: " + label;
      }
      Indent(e->IndentLevel);
      Link(label, r.LinkFor(UnidFileStem(e->NoteUnid)));
      LineEnd();
    }
    if (end != nullptr && end->IsConnected != 0) {
      // Ends the last link's paragraph so that the caller's closing item starts on its own.
      C()->AppendNewLines(0, 1);
      C()->AppendRTItem(end);
    }
  };
  try {
    if (!Make(list, r.FileName, nullptr)) return false;
    ++c_->ProcessedCount;
  } catch (const std::exception&) {
    Failed(kIndexLine, NurvoCollection::kDocumentFailed, "Catastrophic error while rendering table of contents.\n");
  }
  return true;
}

}  // namespace

// False means the run was ended because a temporary note could not be created; other failures show
// only in the run's Failed flag. The front and end items are used only by the plain list.
bool WriteMimeContents(MimeExportRun* run, NurvoRTItem* front, NurvoRTItem* end) {
  Contents contents(run);
  return run->Collection->FirstCategory != nullptr ? contents.Categorised(front, end) : contents.Plain(front, end);
}

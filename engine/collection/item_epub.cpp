// The item as a one-document ePub 2 book: the package is built in memory
// (mimetype first and stored, the container, style sheet, title page, the
// rendered page with the pictures and icons it names, the table of
// contents and the package document whose manifest lists every entry) and
// written to the file once. Outcomes are read from LastStatus.
//
// Option keys: EvalHandle=, dc:description=, dc:language=, dc:creator=,
// dc:title=, BookProducedBy=.
#include "NurvoRTItem.h"

#include "NurvoRTChunk.h"
#include "collection/computed_text.h"
#include "collection/epub_package.h"
#include "collection/item_output.h"
#include "item/image_export.h"
#include "item/item_state.h"
#include "records/record_list.h"
#include "session/epub_resources.h"
#include "session/link_icons.h"
#include "session/option_string.h"
#include "session/temp_directory.h"
#include "zipstorage.h"

#include "nnotes/log.h"
#include "nnotes/names.h"
#include "nnotes/nls.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kDefaultEpubFile[] = "export.epub";
constexpr WORD kTitleRoom = 60;  // 59 characters and the terminator

// The log prefix falls back to a fixed word, so a message can still be written for an item that
// has no session.
const char* Label(const NurvoRTItem* item) {
  return item->Session != nullptr ? item->Session->ProductLabel : "Larim";
}

// Drops the "present" answer of ItemOutputOption: a key that is absent and a key with an empty
// value both give "", and the defaults below apply to both.
std::string OptionValue(const std::string& options, const char* key) { return ItemOutputOption(options, key); }

// A text item of the note, at most 59 characters, in the native set (the
// item holds LMBCS); "" when absent.
std::string NoteText(NOTEHANDLE note, const char* name) {
  char text[kTitleRoom] = {};
  if (note == NULLHANDLE) return {};
  const WORD length = NSFItemGetText(note, name, text, sizeof text);
  // A character can take more bytes after translation, so the target has three bytes for each
  // source byte: 180 for 60, with one held back from the call.
  char native[kTitleRoom * 3] = {};
  const WORD n = OSTranslate(OS_TRANSLATE_LMBCS_TO_NATIVE, text, length, native, sizeof native - 1);
  return std::string(native, n);
}

// The note's title for the book: Title, else Subject, else "Document 1".
std::string NoteTitle(NOTEHANDLE note) {
  // An item that exists but yields no text counts as absent here, so an empty Title still falls
  // through to Subject.
  std::string title = NoteText(note, "Title");
  if (title.empty()) title = NoteText(note, "Subject");
  if (title.empty()) title = "Document 1";
  return title;
}

// Wraps the zip with a status that keeps the first failure. Add does nothing once a status is set,
// so a run of Add calls needs no check after each one. Code that writes through zip() goes round
// this, which is why the export tests status() before such steps and hands their results to Fail.
class Package {
 public:
  explicit Package(LSXLsiSession* session) : zip_(session) {}
  bool Create() { return zip_.Create(0, nullptr) == 0; }
  bool Add(const std::string& name, const std::string& text, bool store = false) {
    if (status_ != 0) return false;
    status_ = zip_.AddEntry(name.c_str(), text.data(), static_cast<DWORD>(text.size()), 1, 1, store ? 1 : 0);
    return status_ == 0;
  }
  zipstorage* zip() { return &zip_; }
  int status() const { return status_; }
  // A later failure does not replace the first one, and passing 0 changes nothing, so a step's
  // result can be handed over untested.
  void Fail(int status) {
    if (status_ == 0) status_ = status;
  }

 private:
  zipstorage zip_;
  int status_ = 0;
};

// The image resources the item names, from its own database, under
// "imageres/" and the name the renderer writes as the source. One not
// found has no entry (its page shows the alternative text). 0, or the zip
// status.
int AddImageResources(NurvoRTItem* item, zipstorage* zip) {
  // EvaluateComputedText fills this list and the loop frees it, entry by entry.
  EpubResourceEntry* list = nullptr;
  EvaluateComputedText(item, &list, 0);
  int status = 0;
  while (list != nullptr) {
    // The link is read before the entry is deleted at the end of the pass.
    EpubResourceEntry* next = list->Next;
    const std::string name = std::string("imageres/") + list->Name;
    // A resource named twice is stored once, since the second pass finds its entry. After a
    // failure the loop goes on without adding anything, so that the rest of the list is still
    // freed.
    if (status == 0 && zip->FindWritten(name.c_str()) == nullptr) {
      const int added = AddImageResourceToZip(item->Session, zip, name.c_str(), item->Server.c_str(),
                                              item->DatabasePath.c_str(), list->Name);
      // A negative result is a zip failure and ends the adding; a positive one means the resource
      // was not found, which is logged and leaves the export running; 0 means it was added.
      if (added < 0) {
        status = added;
      } else if (added != 0) {
        AddInLogMessageText("%s: ePub output: image resource '%s' not found; the page shows its alternative text",
                            NOERROR, Label(item), list->Name);
      }
    }
    delete list;
    list = next;
  }
  return status;
}

} // namespace

void NurvoRTItem::ExportToEPub(const char* fileName, const char* format, const char* options, WORD optionLength,
                               void* queryLinkData) {
  SaveAsEPubInternal(fileName, format, options, optionLength, queryLinkData);
}

// Works in a fixed order: check the binding, read the options, bring the records up to date, fill
// the package in memory, then write the file. Each failure sets LastStatus, here or in
// PrepareRecordsForOutput, and returns before the steps that depend on it.
void NurvoRTItem::SaveAsEPubInternal(const char* fileNameIn, const char*, const char* optionsIn, WORD optionLength,
                                     void* queryLinkData) {
  if (NoteHandle == NULLHANDLE || ItemName.empty() || IsConnected == 0) {
    LastStatus = nnstatus::kItemNotConnected;
    AddInLogMessageText("%s: ePub output: the item is not bound to a note", LastStatus, Label(this));
    return;
  }
  std::string fileName = fileNameIn != nullptr ? fileNameIn : "";
  // The name is joined on without a separator, so the directory text has to end in one itself.
  if (fileName.empty()) fileName = std::string(EngineTempDirectory, EngineTempDirectoryLength) + kDefaultEpubFile;
  std::string options;
  // Length 0 means the text runs to its terminator. Otherwise the length is an upper limit: with
  // 10 given and a terminator after 4 characters, 4 are taken.
  if (optionsIn != nullptr) options = optionLength == 0 ? optionsIn : std::string(optionsIn, strnlen(optionsIn, optionLength));

  bool evalGiven = false;
  const std::string evalHandle = ItemOutputOption(options, "EvalHandle=", &evalGiven);
  // Cleared first, so that a handle left by an earlier call does not serve this one.
  // ReadEvalHandle takes plain decimal digits that name a note with a database; on "12x" it
  // returns false and the handle stays null.
  EvalNoteHandle = NULLHANDLE;
  if (evalGiven && !ReadEvalHandle(evalHandle, &EvalNoteHandle)) {
    LastStatus = nnstatus::kGeneralFailure;
    AddInLogMessageText("%s: ePub output: EvalHandle= '%s' does not name an open note", LastStatus, Label(this),
                        evalHandle.c_str());
    return;
  }

  ORIGINATORID oid{};
  NSFNoteGetInfo(NoteHandle, _NOTE_OID, &oid);
  // The file and note parts of the originator ID form the UNID; its sequence parts are left out.
  UNID unid{oid.File, oid.Note};
  char unidText[UNID_TEXT_SIZE] = {};
  UnidToText(&unid, unidText);
  // Upper case is set before the text is used: the page name, the book identifier and the stored
  // pictures all take this one spelling, and the manifest later finds the page by an exact
  // comparison.
  for (char* p = unidText; *p != '\0'; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  const std::string pageName = std::string(unidText) + ".html";

  // Commits records the caller appended but that are still cached, then loads the list. On failure
  // it has already set LastStatus and ErrorNumber.
  if (!PrepareRecordsForOutput()) return;
  AttachDefaultChunk();
  // The attach call returns nothing that is tested, so its effect is checked here; a chunk that
  // belongs to another item is refused too.
  if (DefaultChunk == nullptr || DefaultChunk->Item != this) {
    LastStatus = nnstatus::kItemNotConnected;
    AddInLogMessageText("%s: ePub output: the item has no bound chunk to render", LastStatus, Label(this));
    return;
  }
  DefaultChunk->ConvertBitmaps("");
  // Loads the records again if the conversion left no list; a list that is still there is kept.
  if (State->PendingRecords == nullptr) {
    State->PendingRecords = LoadItemRecords(this, 0, nullptr, NoteHandle, ItemName.c_str());
  }

  // Metadata.
  const std::string identifier = EpubBookIdentifier(unidText);
  const std::string description = OptionValue(options, "dc:description=");
  std::string language = OptionValue(options, "dc:language=");
  if (language.empty()) language = "en";
  std::string creator = OptionValue(options, "dc:creator=");
  // If the current user is empty as well, the creator line is left out of the package document.
  if (creator.empty()) creator = EpubCurrentUser();
  // Kept apart from the book title: dc:title= changes the title of the book, while the entry in
  // the table of contents still shows the note's own title.
  const std::string noteTitle = NoteTitle(NoteHandle);
  std::string title = OptionValue(options, "dc:title=");
  if (title.empty()) title = noteTitle;
  const std::string producer = OptionValue(options, "BookProducedBy=");

  Package package(Session);
  if (!package.Create()) {
    LastStatus = nnstatus::kNoMemory;
    AddInLogMessageText("%s: ePub output: no memory for the package", LastStatus, Label(this));
    return;
  }
  package.Add("mimetype", "application/epub+zip", true);
  package.Add("META-INF/container.xml", EpubContainerXml());
  package.Add("stylesheet.css", EpubStyleSheet());
  package.Add("titlepage.xhtml",
              EpubLines({"<?xml version='1.0' encoding='utf-8'?>",
                     "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"" + XmlEscape(language) + "\">", "    <head>",
                     "        <meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"/>",
                     "        <title>" + XmlEscape(title) + "</title>",
                     "        <style type=\"text/css\" title=\"override_css\">",
                     "            @page {padding: 0pt; margin:0pt}",
                     "            body { text-align: center; padding:0pt; margin: 0pt; }",
                     "            div { margin: 0pt; padding: 0pt; }", "        </style>", "    </head>", "    <body>",
                     "        <div>", "        </div>", "    </body>", "</html>"}));

  // The pictures and image resources the page names, before the page: the
  // renderer writes a picture the package lacks as its alternative text.
  if (package.status() == 0) AddEpubStoredPictures(this, package.zip(), unidText);
  // Goes straight to the zip, so it is skipped once the package has failed.
  if (package.status() == 0) package.Fail(AddImageResources(this, package.zip()));

  // Passed to the renderer and then to AddEpubPageIcons, so the icons can be added only after the
  // page is rendered.
  DWORD iconFlags[4] = {};
  DWORD iconExtra = 0;
  if (package.status() == 0) {
    // Cleared so that the test after the call sees a failure of this rendering and not one left
    // from before.
    DefaultChunk->StatusWord = NOERROR;
    DefaultChunk->GenerateHTMLToEPub(package.zip(), pageName.c_str(), options.c_str(), 0, nullptr, nullptr, nullptr,
                                     queryLinkData, iconFlags, &iconExtra, nullptr, nullptr, 0);
    if (DefaultChunk->StatusWord != NOERROR) package.Fail(DefaultChunk->StatusWord);
  }
  // The icons the page names, under the names its sources use.
  if (package.status() == 0) package.Fail(AddEpubPageIcons(package.zip(), iconFlags, iconExtra));

  package.Add("toc.ncx",
              EpubLines({"<?xml version=\"1.0\" encoding=\"utf-8\"?>",
                     "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\" xml:lang=\"" +
                         XmlEscape(language) + "\">",
                     "  <head>", "    <meta content=\"" + identifier + "\" name=\"dtb:uid\"/>",
                     "    <meta content=\"2\" name=\"dtb:depth\"/>", "    <meta content=\"Larim LSX\" name=\"dtb:generator\"/>",
                     "    <meta content=\"0\" name=\"dtb:totalPageCount\"/>",
                     "    <meta content=\"0\" name=\"dtb:maxPageNumber\"/>", "  </head>", "  <docTitle>",
                     "    <text>" + XmlEscape(title) + "</text>", "  </docTitle>",
                     "  <navMap><navPoint id=\"page1\" playOrder=\"1\"><navLabel><text>" + XmlEscape(noteTitle) +
                         "</text></navLabel><content src=\"" + XmlEscape(pageName) + "\"/></navPoint></navMap>",
                     "</ncx>"}));

  // The package document: every entry but itself, the mimetype and the
  // container in the manifest, each with its media type.
  std::string manifest;
  // Counts just the entries without a fixed id: with two pictures beside the style sheet and the
  // page, the pictures become item1 and item2.
  int number = 0;
  // The walk comes after toc.ncx is added and before content.opf is, so the first is listed and
  // the second is not.
  for (const ZipStorageEntry* e = package.zip()->Entries(); e != nullptr; e = e->Next) {
    const std::string name = e->Name != nullptr ? e->Name : "";
    if (name.empty() || name == "mimetype" || name.rfind("META-INF/", 0) == 0 || name.back() == '/') continue;
    // The fixed ids are the ones the spine below refers to: "ncx" as its toc, "titlepage" and
    // "html1" as its reading order. Changing one here means changing it there.
    const std::string id = name == "stylesheet.css"    ? "css"
                           : name == "titlepage.xhtml" ? "titlepage"
                           : name == pageName          ? "html1"
                           : name == "toc.ncx"         ? "ncx"
                                                       : "item" + std::to_string(++number);
    manifest += "    <item href=\"" + XmlEscape(name) + "\" id=\"" + id + "\" media-type=\"" + EpubMediaType(name) + "\"/>" + kEpubCrLf;
  }
  std::string opf = EpubLines(
      {"<?xml version='1.0' encoding='utf-8'?>",
       "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\" unique-identifier=\"uuid_id\">",
       "  <metadata xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:opf=\"http://www.idpf.org/2007/opf\" "
       "xmlns:dcterms=\"http://purl.org/dc/terms/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">",
       "    <dc:publisher>Larim LSX</dc:publisher>"});
  // Description, creator and producer are optional and leave no empty element behind; language and
  // title have defaults and are written without a test.
  if (!description.empty()) opf += "    <dc:description>" + XmlEscape(description) + "</dc:description>" + kEpubCrLf;
  opf += "    <dc:language>" + XmlEscape(language) + "</dc:language>" + kEpubCrLf;
  if (!creator.empty()) opf += "    <dc:creator opf:role=\"aut\">" + XmlEscape(creator) + "</dc:creator>" + kEpubCrLf;
  opf += "    <dc:title>" + XmlEscape(title) + "</dc:title>" + kEpubCrLf;
  if (!producer.empty()) opf += "    <dc:contributor opf:role=\"bkp\">" + XmlEscape(producer) + "</dc:contributor>" + kEpubCrLf;
  // The id must match the unique-identifier attribute of the package element, and the value is the
  // same one toc.ncx carries as dtb:uid.
  opf += "    <dc:identifier id=\"uuid_id\" opf:scheme=\"uuid\">" + identifier + "</dc:identifier>" + kEpubCrLf;
  opf += EpubLines({"  </metadata>", "  <manifest>"}) + manifest +
         EpubLines({"  </manifest>", "  <spine toc=\"ncx\">", "    <itemref idref=\"titlepage\"/>",
                "    <itemref idref=\"html1\"/>", "  </spine>", "  <guide>",
                "    <reference href=\"titlepage.xhtml\" type=\"cover\" title=\"Cover\"/>", "  </guide>",
                "</package>"});
  package.Add("content.opf", opf);

  // Closed even after a failed step; the earlier status is then the one reported, ahead of the
  // result of closing.
  const int closed = package.zip()->Close();
  if (package.status() != 0 || closed != 0) {
    LastStatus = ZipWriteFailureStatus(package.status() != 0 ? package.status() : closed);
    AddInLogMessageText("%s: ePub output: the package could not be built (zip status %d)", LastStatus, Label(this),
                        package.status() != 0 ? package.status() : closed);
    return;
  }
  // The file is first touched here, so a failure while building leaves a file already at that path
  // as it was.
  if (package.zip()->WriteToFile(fileName.c_str()) != 0) {
    LastStatus = nnstatus::kFileIo;
    AddInLogMessageText("%s: ePub output: %s could not be written", LastStatus, Label(this), fileName.c_str());
  }
}

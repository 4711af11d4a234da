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
#include "codec/md5.h"
#include "collection/item_output.h"
#include "item/item_state.h"
#include "records/record_list.h"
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
constexpr char kCrLf[] = "\r\n";
constexpr WORD kTitleRoom = 60;  // 59 characters and the terminator

const char* Label(const NurvoRTItem* item) {
  return item->Session != nullptr ? item->Session->ProductLabel : "Larim";
}

std::string OptionValue(const std::string& options, const char* key) { return ItemOutputOption(options, key); }

// Text for XML content and attribute values (the native set is UTF-8).
std::string Xml(const std::string& text) {
  std::string out;
  for (char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // Control characters are no XML 1.0 characters.
        if (static_cast<unsigned char>(ch) >= 0x20 || ch == '\t') out.push_back(ch);
        break;
    }
  }
  return out;
}

std::string Lines(std::initializer_list<std::string> lines) {
  std::string out;
  for (const std::string& line : lines) out += line + kCrLf;
  return out;
}

// A text item of the note, at most 59 characters, in the native set (the
// item holds LMBCS); "" when absent.
std::string NoteText(NOTEHANDLE note, const char* name) {
  char text[kTitleRoom] = {};
  if (note == NULLHANDLE) return {};
  const WORD length = NSFItemGetText(note, name, text, sizeof text);
  char native[kTitleRoom * 3] = {};
  const WORD n = OSTranslate(OS_TRANSLATE_LMBCS_TO_NATIVE, text, length, native, sizeof native - 1);
  return std::string(native, n);
}

// The note's title for the book: Title, else Subject, else "Document 1".
std::string NoteTitle(NOTEHANDLE note) {
  std::string title = NoteText(note, "Title");
  if (title.empty()) title = NoteText(note, "Subject");
  if (title.empty()) title = "Document 1";
  return title;
}

// A version-3 style UUID from the MD5 of the note's UNID text: one book per
// note, the same book again for the same note.
std::string BookIdentifier(const char* unidText) {
  Md5Context md5;
  Md5Init(&md5);
  Md5Update(&md5, unidText, static_cast<DWORD>(std::strlen(unidText)));
  char hex[kMd5HexSize] = {};
  Md5FinalHex(&md5, hex);
  std::string h(hex, 32);
  h[12] = '3';
  static const char kVariant[] = "89ab";
  h[16] = kVariant[std::strtoul(h.substr(16, 1).c_str(), nullptr, 16) & 3];
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

const char* MediaType(const std::string& name) {
  auto ends = [&](const char* tail) {
    const std::size_t n = std::strlen(tail);
    if (name.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
      if (std::tolower(static_cast<unsigned char>(name[name.size() - n + i])) != tail[i]) return false;
    }
    return true;
  };
  if (ends(".css")) return "text/css";
  if (ends(".xhtml") || ends(".html") || ends(".htm")) return "application/xhtml+xml";
  if (ends(".ncx")) return "application/x-dtbncx+xml";
  if (ends(".gif")) return "image/gif";
  if (ends(".jpg") || ends(".jpeg")) return "image/jpeg";
  if (ends(".png")) return "image/png";
  if (ends(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

// The creator by default: the current user, canonical, then abbreviated;
// "" when any of those steps fails.
std::string CurrentUser() {
  char user[MAXUSERNAME] = {};
  char canonical[MAXUSERNAME] = {};
  char abbreviated[MAXUSERNAME] = {};
  if (SECKFMGetUserName(user) != NOERROR || user[0] == '\0') return {};
  if (DNCanonicalize(0, nullptr, user, canonical, sizeof canonical, nullptr) != NOERROR) return {};
  if (DNAbbreviate(0, nullptr, canonical, abbreviated, sizeof abbreviated, nullptr) != NOERROR) return {};
  return abbreviated;
}

class Package {
 public:
  explicit Package(LSXLsiSession* session) : zip_(session) {}
  bool Create() { return zip_.Create(0, nullptr) == 0; }
  bool Add(const std::string& name, const std::string& text, bool store = false) {
    if (status_ != 0) return false;
    status_ = zip_.AddEntry(name.c_str(), text.data(), static_cast<DWORD>(text.size()), 1, 1, store ? 1 : 0);
    return status_ == 0;
  }
  bool Has(const std::string& name) const {
    for (const ZipStorageEntry* e = zip_.Entries(); e != nullptr; e = e->Next) {
      if (e->Name != nullptr && strcasecmp(e->Name, name.c_str()) == 0) return true;
    }
    return false;
  }
  zipstorage* zip() { return &zip_; }
  int status() const { return status_; }
  void Fail(int status) {
    if (status_ == 0) status_ = status;
  }

 private:
  zipstorage zip_;
  int status_ = 0;
};

} // namespace

void NurvoRTItem::ExportToEPub(const char* fileName, const char* format, const char* options, WORD optionLength,
                               void* queryLinkData) {
  SaveAsEPubInternal(fileName, format, options, optionLength, queryLinkData);
}

void NurvoRTItem::SaveAsEPubInternal(const char* fileNameIn, const char*, const char* optionsIn, WORD optionLength,
                                     void* queryLinkData) {
  if (NoteHandle == NULLHANDLE || ItemName.empty() || IsConnected == 0) {
    LastStatus = nnstatus::kItemNotConnected;
    AddInLogMessageText("%s: ePub output: the item is not bound to a note", LastStatus, Label(this));
    return;
  }
  std::string fileName = fileNameIn != nullptr ? fileNameIn : "";
  if (fileName.empty()) fileName = std::string(EngineTempDirectory, EngineTempDirectoryLength) + kDefaultEpubFile;
  std::string options;
  if (optionsIn != nullptr) options = optionLength == 0 ? optionsIn : std::string(optionsIn, strnlen(optionsIn, optionLength));

  bool evalGiven = false;
  const std::string evalHandle = ItemOutputOption(options, "EvalHandle=", &evalGiven);
  EvalNoteHandle = NULLHANDLE;
  if (evalGiven && !ReadEvalHandle(evalHandle, &EvalNoteHandle)) {
    LastStatus = nnstatus::kGeneralFailure;
    AddInLogMessageText("%s: ePub output: EvalHandle= '%s' does not name an open note", LastStatus, Label(this),
                        evalHandle.c_str());
    return;
  }

  ORIGINATORID oid{};
  NSFNoteGetInfo(NoteHandle, _NOTE_OID, &oid);
  UNID unid{oid.File, oid.Note};
  char unidText[UNID_TEXT_SIZE] = {};
  UnidToText(&unid, unidText);
  for (char* p = unidText; *p != '\0'; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  const std::string pageName = std::string(unidText) + ".html";

  if (!PrepareRecordsForOutput()) return;
  AttachDefaultChunk();
  if (DefaultChunk == nullptr || DefaultChunk->Item != this) {
    LastStatus = nnstatus::kItemNotConnected;
    AddInLogMessageText("%s: ePub output: the item has no bound chunk to render", LastStatus, Label(this));
    return;
  }
  DefaultChunk->ConvertBitmaps("");
  if (State->PendingRecords == nullptr) {
    State->PendingRecords = LoadItemRecords(this, 0, nullptr, NoteHandle, ItemName.c_str());
  }

  // Metadata.
  const std::string identifier = BookIdentifier(unidText);
  const std::string description = OptionValue(options, "dc:description=");
  std::string language = OptionValue(options, "dc:language=");
  if (language.empty()) language = "en";
  std::string creator = OptionValue(options, "dc:creator=");
  if (creator.empty()) creator = CurrentUser();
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
  package.Add("META-INF/container.xml",
              Lines({"<?xml version=\"1.0\"?>",
                     "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">",
                     "   <rootfiles>",
                     "      <rootfile full-path=\"content.opf\" media-type=\"application/oebps-package+xml\"/>",
                     "   </rootfiles>", "</container>"}));
  package.Add("stylesheet.css", Lines({"@namespace h \"http://www.w3.org/1999/xhtml\";", "a {", "    color: inherit;",
                                       "    text-decoration: inherit;", "    cursor: default", "    }", "a[href] {",
                                       "    color: blue;", "    text-decoration: underline;", "    cursor: pointer",
                                       "    }"}));
  package.Add("titlepage.xhtml",
              Lines({"<?xml version='1.0' encoding='utf-8'?>",
                     "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"" + Xml(language) + "\">", "    <head>",
                     "        <meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"/>",
                     "        <title>" + Xml(title) + "</title>",
                     "        <style type=\"text/css\" title=\"override_css\">",
                     "            @page {padding: 0pt; margin:0pt}",
                     "            body { text-align: center; padding:0pt; margin: 0pt; }",
                     "            div { margin: 0pt; padding: 0pt; }", "        </style>", "    </head>", "    <body>",
                     "        <div>", "        </div>", "    </body>", "</html>"}));

  // The page, with the pictures the renderer writes for it.
  DWORD iconFlags[4] = {};
  DWORD iconExtra = 0;
  if (package.status() == 0) {
    DefaultChunk->StatusWord = NOERROR;
    DefaultChunk->GenerateHTMLToEPub(package.zip(), pageName.c_str(), options.c_str(), 0, nullptr, nullptr, nullptr,
                                     queryLinkData, iconFlags, &iconExtra, nullptr, nullptr, 0);
    if (DefaultChunk->StatusWord != NOERROR) package.Fail(DefaultChunk->StatusWord);
  }
  // The icons the page names, under the names its sources use.
  static constexpr LinkIconKind kFlagKinds[4] = {LinkIconKind::kDocument, LinkIconKind::kView,
                                                 LinkIconKind::kDatabase, LinkIconKind::kAnchor};
  for (int i = 0; i < 4; ++i) {
    if (iconFlags[i] == 0) continue;
    const LinkIcon& icon = GetLinkIcon(kFlagKinds[i]);
    const std::string name = std::string(kLinkIconFolder) + "/" + icon.FileName;
    if (!package.Has(name)) package.Add(name, std::string(reinterpret_cast<const char*>(icon.Gif), icon.GifSize));
  }
  if (iconExtra != 0) {
    const LinkIcon& icon = GetLinkIcon(LinkIconKind::kTwisty);
    const std::string name = std::string(kLinkIconFolder) + "/" + icon.FileName;
    if (!package.Has(name)) package.Add(name, std::string(reinterpret_cast<const char*>(icon.Gif), icon.GifSize));
  }

  package.Add("toc.ncx",
              Lines({"<?xml version=\"1.0\" encoding=\"utf-8\"?>",
                     "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\" xml:lang=\"" +
                         Xml(language) + "\">",
                     "  <head>", "    <meta content=\"" + identifier + "\" name=\"dtb:uid\"/>",
                     "    <meta content=\"2\" name=\"dtb:depth\"/>", "    <meta content=\"Larim LSX\" name=\"dtb:generator\"/>",
                     "    <meta content=\"0\" name=\"dtb:totalPageCount\"/>",
                     "    <meta content=\"0\" name=\"dtb:maxPageNumber\"/>", "  </head>", "  <docTitle>",
                     "    <text>" + Xml(title) + "</text>", "  </docTitle>",
                     "  <navMap><navPoint id=\"page1\" playOrder=\"1\"><navLabel><text>" + Xml(noteTitle) +
                         "</text></navLabel><content src=\"" + Xml(pageName) + "\"/></navPoint></navMap>",
                     "</ncx>"}));

  // The package document: every entry but itself, the mimetype and the
  // container in the manifest, each with its media type.
  std::string manifest;
  int number = 0;
  for (const ZipStorageEntry* e = package.zip()->Entries(); e != nullptr; e = e->Next) {
    const std::string name = e->Name != nullptr ? e->Name : "";
    if (name.empty() || name == "mimetype" || name.rfind("META-INF/", 0) == 0 || name.back() == '/') continue;
    const std::string id = name == "stylesheet.css"    ? "css"
                           : name == "titlepage.xhtml" ? "titlepage"
                           : name == pageName          ? "html1"
                           : name == "toc.ncx"         ? "ncx"
                                                       : "item" + std::to_string(++number);
    manifest += "    <item href=\"" + Xml(name) + "\" id=\"" + id + "\" media-type=\"" + MediaType(name) + "\"/>" + kCrLf;
  }
  std::string opf = Lines(
      {"<?xml version='1.0' encoding='utf-8'?>",
       "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\" unique-identifier=\"uuid_id\">",
       "  <metadata xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:opf=\"http://www.idpf.org/2007/opf\" "
       "xmlns:dcterms=\"http://purl.org/dc/terms/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">",
       "    <dc:publisher>Larim LSX</dc:publisher>"});
  if (!description.empty()) opf += "    <dc:description>" + Xml(description) + "</dc:description>" + kCrLf;
  opf += "    <dc:language>" + Xml(language) + "</dc:language>" + kCrLf;
  if (!creator.empty()) opf += "    <dc:creator opf:role=\"aut\">" + Xml(creator) + "</dc:creator>" + kCrLf;
  opf += "    <dc:title>" + Xml(title) + "</dc:title>" + kCrLf;
  if (!producer.empty()) opf += "    <dc:contributor opf:role=\"bkp\">" + Xml(producer) + "</dc:contributor>" + kCrLf;
  opf += "    <dc:identifier id=\"uuid_id\" opf:scheme=\"uuid\">" + identifier + "</dc:identifier>" + kCrLf;
  opf += Lines({"  </metadata>", "  <manifest>"}) + manifest +
         Lines({"  </manifest>", "  <spine toc=\"ncx\">", "    <itemref idref=\"titlepage\"/>",
                "    <itemref idref=\"html1\"/>", "  </spine>", "  <guide>",
                "    <reference href=\"titlepage.xhtml\" type=\"cover\" title=\"Cover\"/>", "  </guide>",
                "</package>"});
  package.Add("content.opf", opf);

  const int closed = package.zip()->Close();
  if (package.status() != 0 || closed != 0) {
    LastStatus = nnstatus::kFileIo;
    AddInLogMessageText("%s: ePub output: the package could not be built (zip status %d)", LastStatus, Label(this),
                        package.status() != 0 ? package.status() : closed);
    return;
  }
  if (package.zip()->WriteToFile(fileName.c_str()) != 0) {
    LastStatus = nnstatus::kFileIo;
    AddInLogMessageText("%s: ePub output: %s could not be written", LastStatus, Label(this), fileName.c_str());
  }
}

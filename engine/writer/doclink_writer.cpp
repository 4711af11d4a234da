// ProcessXMLDoclink: the anchor of a link to a document, view or database.
// The target comes from the link record (or the note's $Links table), the
// href from the conversion options or the host's QueryLinkData answer, and
// a bare link gets the icon of its kind. Hints, anchors and comments are
// stored text: they reach the output only through the URL and attribute
// escaping.
//
// Record layouts (host form, offsets from the record's start):
//   CDLINK2 0xFF91        4 WORD $Links index; 6 comment, server hint,
//                         anchor, each NUL-terminated, within the record
//   CDLINKEXPORT2 0xFF92  4 NOTELINK (replica, view UNID, note UNID); 44
//                         the three texts as above
//   0xFF5A 0xFF71 0xFF78 0xFFF6
//                         4 DWORD flags (0x2: the NOTELINK is stored),
//                         8 WORD link type (2: a note link), 12 WORD
//                         anchor length, 14 server-hint length, 16 comment
//                         length; 28 server hint, comment, then the
//                         NOTELINK (40 bytes) or a WORD $Links index, then
//                         the anchor
#include "writer/hotspot_writer.h"

#include "writer/hotspot_call.h"

#include "NurvoRTItem.h"
#include "records/record_fields.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/collection_services.h"
#include "session/conversion_context.h"
#include "codec/base64.h"
#include "session/database_helpers.h"
#include "session/link_entries.h"
#include "session/link_icons.h"
#include "session/messages.h"
#include "session/output_file.h"
#include "writer/render_steps.h"
#include "writer/text_escape.h"

#include "nnotes/ids.h"
#include "nnotes/log.h"
#include "nnotes/nsfdata.h"
#include "nnotes/nsfdb.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

using namespace cdsig;

namespace {

constexpr DWORD kStoredTarget = 0x0002;  // resource link flag: the NOTELINK is in the record
constexpr WORD kNoteLinkType = 2;
constexpr DWORD kResourceAnchorLength = 12;
constexpr DWORD kResourceCommentLength = 16;

// The alternate word of each icon kind, and its used-icon flag: the flags
// go back to the MIME entry in the order document, view, database, anchor
// link (the broken-link icon has none).
struct IconUse {
  const char* alt;
  int flag;
};
constexpr IconUse kIconUse[kLinkIconKinds] = {
    {"database link", 2}, {"viewbase link", 1}, {"doclink", 0}, {"anchor link", 3}, {"actn116.gif", -1},
    {"section twisty", -1}, {"checked box", -1}, {"unchecked box", -1},
    {"attachment", -1},  // never a link's
};

// Bits of Render.LinkIconFiles: the icon files written in this rendering,
// by kind, and the icons folder made ready.
constexpr DWORD kIconsFolderReady = 0x100;

struct LinkTarget {
  NOTELINK link{};
  std::string comment, hint, anchor;
};

bool IsZero(const void* p, std::size_t n) {
  const auto* b = static_cast<const BYTE*>(p);
  for (std::size_t i = 0; i < n; ++i) {
    if (b[i] != 0) return false;
  }
  return true;
}

// Up to three NUL-terminated texts from at to the record's end; a text
// the record cuts short ends at the bytes present.
void ReadTexts(const RecordNode* r, DWORD at, LinkTarget* t) {
  std::string* texts[] = {&t->comment, &t->hint, &t->anchor};
  for (std::string* text : texts) {
    if (at >= r->Length) return;
    const char* from = reinterpret_cast<const char*>(r->Data + at);
    const std::size_t n = strnlen(from, r->Length - at);
    text->assign(from, n);
    at += static_cast<DWORD>(n) + 1;
  }
}

// The $Links entry number in the rendered note, else in the note set
// aside for evaluation.
bool LookUp(ConversionContext* c, WORD number, NOTELINK* link) {
  const NurvoRTItem* item = c->Writer.Frame.Item;
  if (item == nullptr) return false;
  if (LookupLinkEntry(item->NoteHandle, link, number, 1, 0) == NOERROR) return true;
  return item->EvalNoteHandle != NULLHANDLE && item->EvalNoteHandle != item->NoteHandle &&
         LookupLinkEntry(item->EvalNoteHandle, link, number, 1, 0) == NOERROR;
}

bool Broken(const RecordNode* r, const char* why) {
  AddInLogMessageText("rtproc5: a link record (0x%04X, %u bytes) is written as a broken link: %s", NOERROR, r->Signature,
                      static_cast<unsigned>(r->Length), why);
  return false;
}

// The link's target and texts; false for a broken link.
bool ReadTarget(ConversionContext* c, const RecordNode* r, LinkTarget* t) {
  if (r->Data == nullptr) return Broken(r, "no data");
  if (r->Signature == kLink2) {
    if (r->Length < cdoff::kLink2Texts) return Broken(r, "shorter than its fixed part");
    ReadTexts(r, cdoff::kLink2Texts, t);
    if (!LookUp(c, recfield::Word(r, cdoff::kLink2Number), &t->link)) return Broken(r, "its $Links entry is not found");
    return true;
  }
  if (r->Signature == kLinkExport2) {
    if (r->Length < cdoff::kLinkExport2Texts) return Broken(r, "shorter than its fixed part");
    std::memcpy(&t->link, r->Data + cdoff::kLinkExport2Target, sizeof t->link);
    ReadTexts(r, cdoff::kLinkExport2Texts, t);
    return true;
  }
  if (!IsResourceLink(r->Signature)) return Broken(r, "not a link record");
  if (r->Length < cdoff::kResourceFixed) return Broken(r, "shorter than its fixed part");
  if (recfield::Word(r, cdoff::kResourceType) != kNoteLinkType) return Broken(r, "not a note link");
  const DWORD anchor = recfield::Word(r, kResourceAnchorLength);
  const DWORD hint = recfield::Word(r, cdoff::kResourceServerHint);
  const DWORD comment = recfield::Word(r, kResourceCommentLength);
  const bool stored = (recfield::Dword(r, cdoff::kResourceFlags) & kStoredTarget) != 0;
  const DWORD target = stored ? sizeof(NOTELINK) : sizeof(WORD);
  if (anchor + hint + comment + target > r->Length - cdoff::kResourceFixed) return Broken(r, "its lengths pass its end");
  const char* at = reinterpret_cast<const char*>(r->Data + cdoff::kResourceFixed);
  t->hint.assign(at, strnlen(at, hint));
  at += hint;
  t->comment.assign(at, strnlen(at, comment));
  at += comment;
  if (stored) {
    std::memcpy(&t->link, at, sizeof t->link);
  } else {
    WORD number = 0;
    std::memcpy(&number, at, sizeof number);
    if (!LookUp(c, number, &t->link)) return Broken(r, "its $Links entry is not found");
  }
  at += target;
  t->anchor.assign(at, strnlen(at, anchor));
  return true;
}

// The UNID a kept copy of a sent message records of the message it copies
// in $KeepSent: 32 hexadecimal digits of text, or a note reference list
// (an entry count, then UNIDs) whose first entry it is. False
// when the note has no such item; an item that holds neither is logged.
bool KeptSentUnid(NOTEHANDLE note, UNID* unid) {
  BLOCKID block{};
  WORD type = 0;
  DWORD length = 0;
  if (NSFItemInfo(note, "$KeepSent", 9, nullptr, &type, &block, &length) != NOERROR) return false;
  const auto* bytes = static_cast<const BYTE*>(OSLockBlock(block));
  if (bytes == nullptr) return false;
  const DWORD size = length > sizeof(WORD) ? length - sizeof(WORD) : 0;
  const BYTE* value = bytes + sizeof(WORD);
  bool found = false;
  if (type == TYPE_TEXT) {
    const std::string text(reinterpret_cast<const char*>(value), size);
    found = text.size() == 32 && text.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos &&
            TextToUnid(text.c_str(), unid);
  } else if (type == TYPE_NOTEREF_LIST && size >= sizeof(WORD) + sizeof(UNID) && (value[0] != 0 || value[1] != 0)) {
    std::memcpy(unid, value + sizeof(WORD), sizeof(UNID));
    found = true;
  }
  OSUnlockBlock(block);
  if (!found) {
    AddInLogMessageText("rtproc5: the rendered note's $KeepSent item holds no document ID; links are matched by "
                        "the note's own ID", nnstatus::kBadArgument);
  }
  return found;
}

// True when the link's note is the rendered note: its own originator ID or,
// for a kept copy of a sent message, the message $KeepSent names.
bool NamesRenderedNote(ConversionContext* c, const LinkTarget& t) {
  const NurvoRTItem* item = c->Writer.Frame.Item;
  if (item == nullptr || item->NoteHandle == NULLHANDLE) return false;
  ORIGINATORID oid{};
  NSFNoteGetInfo(item->NoteHandle, _NOTE_OID, &oid);
  if (std::memcmp(&oid.Note, &t.link.Note.Note, sizeof oid.Note) == 0) return true;
  UNID kept{};
  return KeptSentUnid(item->NoteHandle, &kept) && std::memcmp(&kept.Note, &t.link.Note.Note, sizeof kept.Note) == 0;
}

// A link to an anchor of the rendered note.
bool IntoRenderedNote(ConversionContext* c, const LinkTarget& t) { return !t.anchor.empty() && NamesRenderedNote(c, t); }

std::string BlanksEncoded(const std::string& text) {
  std::string out;
  for (char ch : text) out += ch == ' ' ? std::string("%20") : std::string(1, ch);
  return out;
}

std::string UnidText(const UNID& unid) {
  char text[UNID_TEXT_SIZE];
  UnidToText(&unid, text);
  return text;
}

std::string ReplicaText(const TIMEDATE& id) {
  char text[REPLICAID_TEXT_SIZE];
  ReplicaIdToText(&id, text);
  return text;
}

// The server part: the hint's first component without "CN=".
std::string ServerPart(const ConversionContext* c, const std::string& hint) {
  if (c->Options.RelativeDocLinks) return {};
  if (hint.empty()) return "//";
  std::string_view name = hint;
  if (name.size() >= 3 && (name[0] == 'C' || name[0] == 'c') && (name[1] == 'N' || name[1] == 'n') && name[2] == '=')
    name.remove_prefix(3);
  name = name.substr(0, name.find('/'));
  return "/" + std::string(name) + "/";
}

const char* Text(const ConversionContext* c, ContextText which) {
  const char* t = c->Options.Texts[which];
  return t != nullptr ? t : "";
}

bool EndsWithSlash(const std::string& s) { return !s.empty() && s.back() == '/'; }

// The href with the host event off.
std::string OptionHref(const ConversionContext* c, const std::string& path, const std::string& anchor) {
  std::string href;
  const std::string directory = c->Options.Texts[kTextLinkURLDirectory] != nullptr ? Text(c, kTextLinkURLDirectory) : "";
  if (!directory.empty()) {
    href = directory;
    if (!EndsWithSlash(directory)) href += "/";
    href += !path.empty() && path[0] == '/' && EndsWithSlash(directory) ? path.substr(1) : path;
  } else {
    href = path;
  }
  if (!anchor.empty()) href += "#" + BlanksEncoded(anchor);
  return href;
}

// The href from the host's QueryLinkData answer.
std::string HostHref(ConversionContext* c, const LinkTarget& t, const std::string& replica, const std::string& view,
                     const std::string& note, LinkIconKind kind) {
  const HostEventRoutines& e = c->Render.Events;
  HostEventAnswer answer{};
  if (e.QueryLinkData != nullptr) {
    e.QueryLinkData(e.Owner, 0, replica.c_str(), view.c_str(), note.c_str(), t.comment.c_str(), t.hint.c_str(),
                    t.anchor.c_str(), &answer);
  }
  auto text = [&](int i) { return std::string(answer.Text[i] != nullptr ? answer.Text[i] : ""); };
  if (answer.Code == 2 || answer.Code == 4) return text(0);
  if (answer.Code != 0) return {};
  std::string directory = Text(c, kTextLinkURLDirectory);
  std::string href = directory.empty() ? "/" : EndsWithSlash(directory) ? directory : directory + "/";
  href += text(0);
  auto orDefault = [&](ContextText which, const char* fallback) {
    const char* value = Text(c, which);
    return std::string(value[0] != '\0' ? value : fallback);
  };
  if (kind == LinkIconKind::kDatabase) {
    href += orDefault(kTextOpenDatabaseString, "?OpenDatabase");
  } else if (kind == LinkIconKind::kView) {
    href += "/" + text(1) + orDefault(kTextOpenViewString, "?OpenView");
  } else {
    href += "/" + text(1) + "/" + text(2) + orDefault(kTextOpenDocumentString, "?OpenDocument");
  }
  if (!t.anchor.empty()) href += "#" + BlanksEncoded(t.anchor);
  return href;
}

// The icons folder inside ImageDirectory=, made once per rendering; the
// image folder itself when it cannot be made or with Capsule= on.
std::string IconFolder(ConversionContext* c) {
  const std::string images = Text(c, kTextImageDirectory);
  if (c->Options.Capsule != 0) return images;
  std::string folder = images + "/" + kLinkIconFolder;
  if ((c->Render.LinkIconFiles & kIconsFolderReady) == 0) {
    if (CreateDirectoryPath(folder.c_str()) == 0) return images;
    c->Render.LinkIconFiles |= kIconsFolderReady;
  }
  return folder;
}

// The icon's file in the icons folder, once per kind and rendering. 0 or
// the status of making the file.
STATUS WriteIconFile(ConversionContext* c, const LinkIcon& icon) {
  const DWORD bit = 1u << static_cast<int>(icon.Kind);
  if ((c->Render.LinkIconFiles & bit) != 0) return NOERROR;
  if (Text(c, kTextImageDirectory)[0] == '\0') {
    AddInLogMessageText("rtproc5: link icon %s not saved: no ImageDirectory= is given", NOERROR, icon.FileName);
    return NOERROR;
  }
  c->Render.LinkIconFiles |= bit;
  std::string path;
  int fd = -1;
  STATUS status = CreateOutputFile(IconFolder(c).c_str(), icon.FileName, &path, &fd);
  if (status != NOERROR) return status;
  if (JournalDebugLevel > 0) AddInLogMessageText("DBG: Saving image to '%s'", NOERROR, path.c_str());
  const bool whole = ::write(fd, icon.Gif, icon.GifSize) == static_cast<ssize_t>(icon.GifSize);
  ::close(fd);
  if (whole) return NOERROR;
  AddInLogMessageText("rtproc5: link icon %s could not be written whole", nnstatus::kFileIo, path.c_str());
  std::remove(path.c_str());
  return nnstatus::kFileIo;
}

// The icon's source: a data: URI when DataImages= allows its base64 text,
// else its content-ID, relative or server source. *used is set when the
// source names the icon as a part or file of its own.
std::string IconSource(const ConversionContext* c, const LinkIcon& icon, bool* used) {
  const ConversionOptions& o = c->Options;
  *used = false;
  if (o.DataImageLimit != 0 && (o.DataImageLimit < 0 || static_cast<DWORD>(o.DataImageLimit) >= icon.Base64Length)) {
    std::string text(Base64EncodedLength(icon.GifSize, Base64LineEnd::kNone) + 1, '\0');
    Base64EncodeBuffer(text.data(), static_cast<DWORD>(text.size()), icon.Gif, icon.GifSize, nullptr, 0, 0);
    text.resize(std::strlen(text.c_str()));
    return "data:image/gif;base64," + text;
  }
  *used = true;
  if (icon.ContentIdSource != nullptr && o.MimeRendering && o.LocalSymbols == 0) return icon.ContentIdSource;
  // A capsule's icons are written into the image folder itself
  // (IconFolder): the source names them there.
  if (o.LocalSymbols != 0 && o.Capsule != 0 && !o.EPubRendering) return icon.FileName;
  if (o.EPubRendering || o.LocalSymbols != 0) return std::string(kLinkIconFolder) + "/" + icon.FileName;
  return icon.DefaultSource;
}

// The alert a page of an HTML, MHT or EML collection export links to for a
// document the collection does not hold.
constexpr char kNotInCollection[] = "javascript:alert('Linked document not included in collection');";

// A document link within a collection export (the host event off): the
// document's place in the capsule ("#capsuleDoc<n>"), else the file the
// export writes for it (prefix reduced as the export reduces it for its
// file names, "_" after a non-empty prefix, UNID, extension), joined to
// LinkURLDirectory= outside ePub and capsule output. Empty with *asText
// set for a document outside the collection on an ePub page: ePub takes no
// script link, so the link is written as its text.
std::string CollectionHref(ConversionContext* c, const LinkTarget& t, bool* asText) {
  *asText = false;
  const ConversionOptions& o = c->Options;
  const CollectionServices* services = StoredCollectionServices();
  const DWORD position = services->DocumentPosition(c->Render.Collection, &t.link.Note);
  if (position == 0) {
    *asText = o.EPubRendering != 0;
    return o.EPubRendering ? std::string() : kNotInCollection;
  }
  if (o.Capsule != 0) return "#capsuleDoc" + std::to_string(position);
  std::string prefix = Text(c, kTextCollectionPrefix);
  if (!prefix.empty()) prefix = SafeOutputFileName(prefix.c_str(), 0) + "_";
  const std::string extension = strcasecmp(o.Extension, "none") == 0 ? "" : o.Extension[0] == '\0' ? ".html" : o.Extension;
  const std::string file = prefix + UnidText(t.link.Note) + extension;
  const std::string directory = Text(c, kTextLinkURLDirectory);
  if (o.EPubRendering || directory.empty()) return file;
  return EndsWithSlash(directory) ? directory + file : directory + "/" + file;
}

} // namespace

STATUS ProcessXMLDoclink(ConversionContext* c, int withIcon, int* currentNote, int* startTagWritten) {
  if (currentNote != nullptr) *currentNote = 0;
  if (startTagWritten != nullptr) *startTagWritten = 0;
  if (c == nullptr || c->Writer.CurrentRecord == nullptr) return NOERROR;
  // An automatic link the text writer left open ends before this one.
  CloseAutoLink(c);
  const RecordNode* r = c->Writer.CurrentRecord;
  LinkTarget t;
  const bool ok = ReadTarget(c, r, &t);
  std::string href;
  LinkIconKind kind = LinkIconKind::kBroken;
  if (!ok) {
    href = "/";
  } else if (IntoRenderedNote(c, t)) {
    href = "#" + BlanksEncoded(t.anchor);
    kind = LinkIconKind::kAnchor;
    if (currentNote != nullptr) *currentNote = 1;
  } else {
    const bool view = !IsZero(&t.link.View, sizeof t.link.View);
    const bool note = !IsZero(&t.link.Note, sizeof t.link.Note);
    const std::string server = ServerPart(c, t.hint);
    const std::string replica = ReplicaText(t.link.File);
    std::string database = replica;
    const bool sameDb = RenderedReplicaKnown(c) && std::memcmp(&c->Render.ReplicaId, &t.link.File, sizeof t.link.File) == 0;
    if (c->Options.BasePath[0] != '\0' && sameDb && !c->Options.DocLinkEvent) database = "/" + std::string(c->Options.BasePath);
    const std::string viewText = view ? UnidText(t.link.View) : "0";
    const std::string noteText = UnidText(t.link.Note);
    std::string path = server + database;
    if (view || note) path += "/" + viewText;
    if (note) path += "/" + noteText;
    kind = !view && !note ? LinkIconKind::kDatabase : !note ? LinkIconKind::kView : !t.anchor.empty() ? LinkIconKind::kAnchor
                                                                                             : LinkIconKind::kDocument;
    // A document link of a collection export names the export's own file
    // for the document, unless the host answers the link event. The JSON
    // and CSV exports write no file per document: their links stay links.
    const bool inCollection = note && c->Render.Collection != nullptr && StoredCollectionServices() != nullptr &&
                              !c->Options.DocLinkEvent &&
                              (c->Options.EncodingFlags & (kEncodeJson | kEncodeCsv)) == 0;
    bool asText = false;
    if (inCollection) {
      href = CollectionHref(c, t, &asText);
    } else if (note && c->Options.EPubRendering && c->Render.Collection == nullptr && NamesRenderedNote(c, t)) {
      // A book of this note alone: the link names its page.
      href = c->Render.ZipEntryName;
    } else if (c->Options.DocLinkEvent) {
      href = HostHref(c, t, replica, view ? viewText : "", note ? noteText : "",
                      kind == LinkIconKind::kAnchor ? LinkIconKind::kDocument : kind);
    } else {
      href = OptionHref(c, path, t.anchor);
    }
    if (asText) {
      if (withIcon != 0) Write(c, AttributeText(c, t.comment));
      return NOERROR;
    }
  }
  Write(c, "<a href=\"" + UrlAttributeText(c, href, false));
  if (startTagWritten != nullptr) *startTagWritten = 1;
  if (!t.comment.empty()) Write(c, "\" title=\"" + AttributeText(c, t.comment));
  if (withIcon == 0) {
    Write(c, "\">");
    return NOERROR;
  }
  const LinkIcon& icon = GetLinkIcon(kind);
  const IconUse& use = kIconUse[static_cast<int>(kind)];
  bool used = false;
  const std::string source = IconSource(c, icon, &used);
  STATUS status = NOERROR;
  if (used && use.flag >= 0) c->Render.LinkIconFlags[use.flag] = 1;
  if (used && c->Options.LocalSymbols != 0) status = WriteIconFile(c, icon);
  const bool xhtml = c->Options.OutputLanguage == kLanguageXhtml;
  std::string tail = "\"><img src=\"" + AttributeText(c, source) + "\" alt=\"" + use.alt + " icon\"";
  if (c->Options.EPubRendering) {
    tail += "  style=\"border:none;\" /></a>";
  } else {
    tail += xhtml ? " border=\"0\" /></a>" : " border=\"0\"></a>";
  }
  Write(c, tail);
  return status;
}

/*
 * Turns an HTML a element into rich text records at the pass's writer. ConvertAnchor reads the
 * attributes, writes a named anchor if there is one, then tries the link forms in a fixed order:
 * fragment, own-database path, replica link, XPage attachment, $File attachment, and last a plain
 * URL. Note and view links are gathered in a LinkCall, attachment links go through
 * WriteFileHotspot. What the conversion means for the content that follows is left in flags of the
 * import context, such as hotspotOpen, suppressText and skipNextImage, so these must be set along
 * with the records.
 */
#include "htmlimport/anchors.h"

#include "NurvoRTItem.h"
#include "compose/compose_inputs.h"
#include "compose/file_hotspot.h"
#include "compose/hotspot_begin.h"
#include "compose/image_records.h"
#include "compose/import_output_list.h"
#include "compose/link_composer.h"
#include "compose/record_writer.h"
#include "htmlimport/attachment_links.h"
#include "htmlimport/import_context.h"
#include "htmlimport/lengths_fonts.h"
#include "htmlimport/style_lookups.h"
#include "htmlimport/text_runs.h"
#include "htmlimport/tree_search.h"
#include "htmlparse/html_tree.h"
#include "htmlparse/parser_alloc.h"
#include "htmlparse/tree_ops.h"
#include "item/attachment_entry.h"
#include "item/edit_filters.h"
#include "item/item_state.h"
#include "nnotes/log.h"
#include "nnotes/nsfdata.h"
#include "nnotes/nsfdb.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"
#include "records/signatures.h"
#include "session/attachment_services.h"
#include "session/link_icons.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Stands in a link for a view or note that the address does not name; it has the length of a real
// UNID text.
constexpr const char* kNullUnid = "00000000000000000000000000000000";
// Four DWORDs of eight hex digits each, as UnidText prints them.
constexpr std::size_t kUnidText = 32;
// Two DWORDs of eight hex digits each.
constexpr std::size_t kReplicaText = 16;
// Signature, length and count fill the first 6 bytes; the rest up to the name at 12 stays zero.
constexpr WORD kAnchorRecordHeader = 12;
constexpr WORD kTargetRecordHeader = 12;
// The context's linkFontText needs at least 64 bytes, since the terminator may be put at this
// index.
constexpr std::size_t kLinkFontMax = 63;
constexpr std::size_t kMaxAttachmentName = 255;
constexpr DWORD kFileHotspotFlags = 0x8;

// A text shorter than the prefix does not match, because the comparison meets its terminator
// first.
bool StartsNoCase(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}
std::size_t FindNoCase(const std::string& text, const char* word, std::size_t from = 0) {
  const std::size_t n = std::strlen(word);
  // The bound keeps the comparison inside the text; a word longer than the text never enters the
  // loop and gives npos.
  for (std::size_t i = from; i + n <= text.size(); ++i) {
    if (strncasecmp(text.c_str() + i, word, n) == 0) return i;
  }
  return std::string::npos;
}
bool ContainsNoCase(const char* text, const char* word) {
  return text != nullptr && FindNoCase(text, word) != std::string::npos;
}

// Innards[1] is the high half of each 64-bit part, so it is printed first. The result is 32
// upper-case digits, file part before note part, and fits the buffer with its terminator.
std::string UnidText(const UNID& unid) {
  char text[40];
  std::snprintf(text, sizeof text, "%.8X%.8X%.8X%.8X", unid.File.Innards[1], unid.File.Innards[0],
                unid.Note.Innards[1], unid.Note.Innards[0]);
  return text;
}

// The pass's own handle wins over the item's. NULLHANDLE comes back when neither is there, so
// callers have to test for it.
NOTEHANDLE NoteOf(const ImportPass* pass) {
  if (pass->NoteHandle != NULLHANDLE) return pass->NoteHandle;
  return pass->Item != nullptr ? pass->Item->NoteHandle : NULLHANDLE;
}

// What the links name of the note imported into: its database's replica
// ID, the default view's UNID and its own UNID, as texts.
struct HomeIds {
  // The defaults stay wherever a lookup is not possible or fails, so a caller can get the real
  // note UNID beside a zero replica ID.
  std::string replica = "0000000000000000";
  std::string view = kNullUnid;
  std::string note = kNullUnid;
};

HomeIds ReadHomeIds(const ImportPass* pass) {
  HomeIds ids;
  const NOTEHANDLE note = NoteOf(pass);
  if (note == NULLHANDLE) return ids;
  ORIGINATORID oid{};
  NSFNoteGetInfo(note, _NOTE_OID, &oid);
  // The first two members of an originator ID are the UNID; its sequence fields are left out.
  ids.note = UnidText(UNID{oid.File, oid.Note});
  DBHANDLE db = NULLHANDLE;
  NSFNoteGetInfo(note, _NOTE_DB, &db);
  if (db == NULLHANDLE) return ids;
  DBREPLICAINFO info{};
  if (NSFDbReplicaInfoGet(db, &info) == NOERROR) {
    char text[20];
    // High half first, as in UnidText, but in lower case.
    std::snprintf(text, sizeof text, "%.8x%.8x", info.ID.Innards[1], info.ID.Innards[0]);
    ids.replica = text;
  }
  NOTEID view = 0;
  ORIGINATORID viewOid{};
  // The default view is found in two steps, its note ID from the special ID and then its
  // originator ID. If either call fails the view keeps the null UNID.
  if (NSFDbGetSpecialNoteID(db, SPECIAL_ID_NOTE + NOTE_CLASS_VIEW, &view) == NOERROR &&
      NSFDbGetNoteInfo(db, view, &viewOid, nullptr, nullptr) == NOERROR) {
    ids.view = UnidText(UNID{viewOid.File, viewOid.Note});
  }
  return ids;
}

// The anchor's text: its text nodes in document order, in LMBCS.
std::string LinkText(const HtmlImportContext* context, HtmlNode* anchor) {
  std::string text;
  const HtmlLexer* lexer = context->parse.lexer;
  // Text nodes hold offsets into the lexer's buffer, not strings of their own, so without that
  // buffer there is no text to give.
  if (lexer == nullptr || lexer->textBuffer == nullptr) return text;
  for (HtmlNode* n = NextTextNode(anchor, nullptr, 0); n != nullptr; n = NextTextNode(anchor, n, n->textEnd)) {
    // Empty nodes and nodes whose end lies past the buffer's text are passed over, which keeps the
    // read below within bounds.
    if (n->textEnd > lexer->textLength || n->textEnd <= n->textStart) continue;
    text += ImportTextToLmbcs(context, lexer->textBuffer + n->textStart, n->textEnd - n->textStart, false);
  }
  return text;
}

// A missing attribute and an empty one both give an empty string; code that must tell them apart
// has to look at the attribute list itself.
std::string Attribute(const HtmlNode* node, const char* name) {
  const char* value = NodeAttributeValue(node, name);
  return value != nullptr ? value : "";
}

bool IsHex(const std::string& text, std::size_t at, std::size_t count) {
  // A range running past the end is not hex, so a true result also tells the caller that the
  // characters exist.
  if (at + count > text.size()) return false;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

std::string Upper(std::string text) {
  // The cast matters: toupper is undefined for negative values, which a plain char above 0x7F can
  // have.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// View and note of a link path ("<view>/<note>?OpenDocument" and kin).
void ViewAndNote(const std::string& p, const HomeIds& home, std::string* view, std::string* note) {
  // Paths that match no form leave view and note as they were, so callers preset both to the null
  // UNID. A path of 32 characters or fewer is one of these.
  if (p.size() > kUnidText) {
    const bool document = p.find("OpenDocument") != std::string::npos;
    const char at = p[kUnidText];
    // A view alone looks like "<32 digits>?OpenView", or with '!' in place of '?'.
    const bool viewOnly = p.find("OpenView") != std::string::npos && (at == '?' || at == '!');
    // 32 digits, a slash and 32 more digits fill indexes 0 to 64, so index 65 is the first
    // character after the note. '\0' stands for the end of the path.
    const char end65 = p.size() > 65 ? p[65] : '\0';
    // Three forms pass: view and slash in a path with OpenDocument, a view with OpenView, and a
    // bare "<view>/<note>" that ends there or goes on with a fragment.
    if ((document && at == '/') || viewOnly || (p.size() >= 65 && at == '/' && (end65 == '\0' || end65 == '#'))) {
      *view = Upper(p.substr(0, kUnidText));
      // For "<view>?OpenView" the rest is "OpenView", 8 characters, too short for a note, so only
      // the view is set.
      const std::string rest = p.substr(kUnidText + 1);
      if (rest.size() >= kUnidText) {
        const char after = rest.size() > kUnidText ? rest[kUnidText] : '\0';
        // Without OpenDocument only the end or '#' may follow the note; with it '?' and '!' are
        // accepted too.
        if (after == '\0' || after == '#' || (document && (after == '?' || after == '!'))) {
          *note = Upper(rest.substr(0, kUnidText));
        }
      }
      return;
    }
    // A "0" in the view's place names no view, so the default view of the home database is used.
    if (document && p.compare(0, 2, "0/") == 0) {
      *view = home.view;
      const std::string rest = p.substr(2);
      if (rest.size() >= kUnidText) {
        const char after = rest.size() > kUnidText ? rest[kUnidText] : '\0';
        if (after == '\0' || after == '#' || after == '?' || after == '!') *note = Upper(rest.substr(0, kUnidText));
      }
    }
  }
}

// "notes://server/<replica>/..." or ".../__<replica>.nsf/...": the replica
// and the path after it.
bool ReplicaLink(const std::string& h, std::string* replica, std::string* path) {
  // Counted from the slash, the digits start at 3, ".nsf" at 19 and the path at 23. An address
  // that ends inside ".nsf" fails the comparison at its terminator.
  const std::size_t under = h.find("/__");
  if (under != std::string::npos && h.size() >= under + 22 && strncasecmp(h.c_str() + under + 19, ".nsf", 4) == 0 &&
      IsHex(h, under + 3, kReplicaText)) {
    *replica = h.substr(under + 3, kReplicaText);
    *path = h.size() > under + 23 ? h.substr(under + 23) : "";
  } else if (StartsNoCase(h, "notes://")) {
    const std::size_t slash = h.find('/', 8);
    if (slash == std::string::npos || h.size() < slash + 1 + kReplicaText || !IsHex(h, slash + 1, kReplicaText)) {
      return false;
    }
    *replica = h.substr(slash + 1, kReplicaText);
    *path = h.size() > slash + 17 ? h.substr(slash + 17) : "";
  } else {
    return false;
  }
  // Drops the slash between database and path, because the id parsers expect the view at index 0.
  if (!path->empty() && (*path)[0] == '/') path->erase(0, 1);
  return true;
}

// The note-link view and note of a notes: path.
void NotesPathIds(const std::string& p, std::string* view, std::string* note) {
  // Unlike ViewAndNote this needs no OpenView or OpenDocument and keeps the ids in the case they
  // were written in. Short paths leave both outputs alone.
  if (p.size() < kUnidText) return;
  const char at = p.size() > kUnidText ? p[kUnidText] : '\0';
  if (at != '\0' && at != '/' && at != '?') return;
  *view = p.substr(0, kUnidText);
  if (p.size() == kUnidText) return;
  const std::string rest = p.substr(kUnidText + 1);
  if (rest.size() < kUnidText) return;
  // If something else follows the 32 characters, the note is not taken but the view already set
  // stays.
  const char after = rest.size() > kUnidText ? rest[kUnidText] : '\0';
  if (after == '\0' || after == '!' || after == '#' || after == '?') *note = rest.substr(0, kUnidText);
}

// Owns the strings of one link while the composer works from pointers to them. in.Link points at
// the object's own fields member, so a copy would still refer to the original; pass it by pointer,
// as NoteLink does.
struct LinkCall {
  LinkFields fields;
  ComposeInputs in;
  std::string target, view, note, comment, hint, anchor;
  LinkCall(ImportPass* pass, HtmlImportContext* context) {
    in.Item = pass->Item;
    in.Link = &fields;
    in.LinkFont = context->linkFontText;
  }
  STATUS Compose(WORD kind, const std::string& text, RecordWriterState* writer) {
    // The pointers are taken just before the call, so the strings may be changed freely between
    // construction and Compose. Empty comment, hint and anchor become null, while target, view and
    // note are passed even when empty.
    fields.Kind = kind;
    fields.Target = target.c_str();
    fields.ViewUnid = view.c_str();
    fields.NoteUnid = note.c_str();
    fields.Comment = comment.empty() ? nullptr : comment.c_str();
    fields.Hint = hint.empty() ? nullptr : hint.c_str();
    fields.Anchor = anchor.empty() ? nullptr : anchor.c_str();
    return ComposeLinkHotspot(kind == kLinkKindWithText ? text.c_str() : nullptr,
                              kind == kLinkKindWithText ? static_cast<DWORD>(text.size()) : 0, in, writer);
  }
};

void WriteNamedAnchor(ImportPass* pass, HtmlImportContext* context, const std::string& name) {
  // The cap keeps the header, name and pad within the WORD length: 0xFF00 + 13 is still below
  // 0x10000.
  const std::size_t nameLength = std::min<std::size_t>(name.size(), 0xFF00);
  std::string record(kAnchorRecordHeader + nameLength + 1, '\0');
  const WORD signature = cdsig::kNamedAnchor;
  // Rounds the length up to even, with the extra zero byte of the buffer as pad: a name of 5 gives
  // 18, a name of 4 gives 16.
  const WORD length = static_cast<WORD>((kAnchorRecordHeader + nameLength + 1) & ~1u);
  const WORD count = static_cast<WORD>(nameLength);
  std::memcpy(&record[0], &signature, 2);
  std::memcpy(&record[2], &length, 2);
  std::memcpy(&record[4], &count, 2);
  std::memcpy(&record[kAnchorRecordHeader], name.data(), nameLength);
  WriteCDRecord(record.data(), signature, length, pass->Writer);
  // An item without state has no default style to hand over, so the queue gets a null header.
  const CDTEXT* header = pass->Item != nullptr && pass->Item->State != nullptr ? &pass->Item->State->DefaultText
                                                                                 : nullptr;
  AppendOutputText("", 0, header, &context->queue);
}

// The look of a URL link from the anchor's CSS.
void LinkFontFromCss(ImportPass* pass, HtmlImportContext* context, HtmlNode* anchor) {
  auto css = [&](const char* property) {
    // The lookup sets owned when the value was allocated for the caller. The value is copied first
    // and freed after, so no path leaks it or uses it late.
    int owned = 0;
    char* value = NodeStyleProperty(anchor, property, &owned, context->styleRules, nullptr);
    std::string text = value != nullptr ? value : "";
    if (owned != 0) ParserFree(value);
    return text;
  };
  std::string font = css("color");
  if (font.empty()) font = "Blue";
  font = font.substr(0, kLinkFontMax);
  const std::string decoration = css("text-decoration");
  // With no decoration given the link is underlined, as browsers show it. "none" switches both
  // line styles off explicitly instead of leaving them unsaid.
  if (decoration.empty()) {
    font += " +Underline";
  } else if (strcasecmp(decoration.c_str(), "none") == 0) {
    font += " -Underline -Strikethrough";
  } else {
    const bool under = ContainsNoCase(decoration.c_str(), "underline");
    if (under) font += " +Underline";
    if (ContainsNoCase(decoration.c_str(), "line-through")) font += " +Strikethrough";
    // Inside an open hotspot a decoration without underline must say so: "line-through" then gives
    // " +Strikethrough -Underline", but only " +Strikethrough" when no hotspot is open.
    if (context->hotspotOpen != 0 && !under) font += " -Underline";
  }
  const std::string size = css("font-size");
  if (!size.empty()) {
    // The top byte of a font ID is the point size. It is the base for relative sizes, and the
    // queue's base size serves when the item has no state.
    const BYTE current = pass->Item != nullptr && pass->Item->State != nullptr
                             ? static_cast<BYTE>(pass->Item->State->DefaultText.FontID >> 24)
                             : context->queue.BasePointSize;
    char text[16];
    std::snprintf(text, sizeof text, " %dpt", CssFontSizePoints(context, size.c_str(), current, current));
    font += text;
  }
  const std::string style = css("font-style");
  if (ContainsNoCase(style.c_str(), "normal")) {
    font += " -italic";
  } else if (ContainsNoCase(style.c_str(), "italic")) {
    font += " +italic";
  }
  const std::string weight = css("font-weight");
  // Only the words count: "bolder" matches bold, while a number such as 700 matches neither test
  // and adds nothing.
  if (ContainsNoCase(weight.c_str(), "normal") || ContainsNoCase(weight.c_str(), "lighter")) {
    font += " -bold";
  } else if (ContainsNoCase(weight.c_str(), "bold")) {
    font += " +bold";
  }
  // strncpy writes no terminator when the text fills the limit, so the next line sets one. A long
  // text loses its end, where style and weight stand.
  std::strncpy(context->linkFontText, font.c_str(), kLinkFontMax);
  context->linkFontText[kLinkFontMax] = '\0';
}

STATUS UrlLink(ImportPass* pass, HtmlImportContext* context, HtmlNode* anchor, const std::string& h,
               const std::string& target) {
  const std::string base = context->basePathname;
  std::string url = h;
  // A colon anywhere is taken as the sign of a full address, so such a link is passed on
  // unchanged.
  if (h.find(':') == std::string::npos) {
    if (!h.empty() && h[0] == '/' && h.compare(0, 2, "//") != 0) {
      // With the base "apps/a.nsf", "/apps/a.nsf/x" already holds it and stays, while "/about"
      // becomes "apps/a.nsf/about". With an empty base the address stays as it is.
      const bool repeats = !base.empty() && strncasecmp(h.c_str() + 1, base.c_str(), base.size()) == 0;
      url = repeats ? h : base + h;
    } else if (!h.empty() && std::isalnum(static_cast<unsigned char>(h[0]))) {
      url = base + h;
    }
  }
  // Has to run before hotspotOpen is set below, since it reads that flag to learn whether this
  // link lies inside another hotspot. It also fills the buffer that LinkFont points to.
  LinkFontFromCss(pass, context, anchor);
  ComposeInputs in;
  in.Item = pass->Item;
  in.LinkFont = context->linkFontText;
  const std::string text = LinkText(context, anchor);
  ComposeUrlHotspot(text.c_str(), static_cast<DWORD>(text.size()), url.c_str(), static_cast<DWORD>(url.size()), in,
                    pass->Writer, true);
  const CDTEXT* header = pass->Item != nullptr && pass->Item->State != nullptr ? &pass->Item->State->DefaultText
                                                                                 : nullptr;
  AppendOutputText("", 0, header, &context->queue);
  context->hotspotOpen = 1;
  if (target.empty()) return NOERROR;
  const std::size_t n = std::min<std::size_t>(target.size(), 0xFF00);
  // The two spare zero bytes cover the pad byte when the target's length is odd.
  std::string record(kTargetRecordHeader + n + 2, '\0');
  const WORD signature = cdsig::kTarget;
  // Here the header keeps the unpadded length and only the write is rounded up: a target of 5
  // characters stores 17 and writes 18 bytes.
  const WORD length = static_cast<WORD>(kTargetRecordHeader + n);
  const WORD count = static_cast<WORD>(n);
  std::memcpy(&record[0], &signature, 2);
  std::memcpy(&record[2], &length, 2);
  std::memcpy(&record[4], &count, 2);
  std::memcpy(&record[kTargetRecordHeader], target.data(), n);
  return WriteCDRecord(record.data(), signature, (length + 1u) & ~1u, pass->Writer);
}

// Document, view and database links: the link with the anchor's text when
// its first child is text, else an icon link.
STATUS NoteLink(ImportPass* pass, HtmlImportContext* context, HtmlNode* anchor, LinkCall* call, bool withText,
                const std::string& text) {
  const WORD kind = withText ? kLinkKindWithText : kLinkKindIconOnly;
  const STATUS status = call->Compose(kind, text, pass->Writer);
  // Compose has been given the link's whole text, so no hotspot is left open for the walker, and
  // the anchor's own text is suppressed to keep it from appearing twice.
  context->hotspotOpen = 0;
  if (withText) context->suppressText = 1;
  context->skipNextImage = 1;
  return status;
}

// The file hotspot of an attachment link: begin 0xFFAD, the hotspot
// naming the stored name and the display name; with icon, the attachment
// icon and the display name are its content and the link's own picture is
// dropped. The walker closes it at the end of the a element.
STATUS WriteFileHotspot(ImportPass* pass, HtmlImportContext* context, const std::string& stored,
                        const std::string& display, bool icon) {
  WriteBeginRecord(cdsig::kV4HotspotBegin, 0, pass->Writer);
  // The data are two terminated strings in a row, stored name first: "a.pdf" and "Report" make 6 +
  // 7 = 13 bytes.
  std::string data = stored;
  data.push_back('\0');
  data += display;
  data.push_back('\0');
  STATUS status = WriteHotspotBegin(cdsig::kHotspotBegin, kHotspotFile, kFileHotspotFlags,
                                    reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()), 0,
                                    false, pass->Writer);
  context->hotspotOpen = 1;
  context->linkIsAttachment = 1;
  if (icon && status == NOERROR) {
    const LinkIcon& picture = GetLinkIcon(LinkIconKind::kAttachment);
    // The graphic record has to precede the image records it introduces. From here each write is
    // made only while the status is NOERROR, so the first failure is the one returned.
    status = WriteGraphicRecord(pass->Writer, nullptr);
    if (status == NOERROR) {
      status = WriteImageRecords(pass->Writer, kConvertedGif, picture.Width, picture.Height, picture.GifSize, 1,
                                 picture.Gif, picture.GifSize);
    }
    const std::string text = " - " + display;
    // The casts to WORD fit, as both callers keep the display name to 255 characters.
    if (status == NOERROR) status = WriteTextRecord(text.data(), static_cast<WORD>(text.size()), nullptr, pass->Writer);
    context->skipNextImage = 1;
  }
  return status;
}

// An XPage's link to an attachment of the note imported into
// ("xsp/.ibmmodres/domino/OpenAttachment/.../<note UNID>/.../<name>"): a
// file hotspot naming the attachment, shown as the attachment icon and the
// display name when the link holds a picture. False when the link is no
// such link or names no attachment the note holds.
bool XPageAttachmentLink(ImportPass* pass, HtmlImportContext* context, HtmlNode* anchor, const std::string& h,
                         const std::string& noteUnid, STATUS* status) {
  static constexpr char kPrefix[] = "xsp/.ibmmodres/domino/OpenAttachment/";
  constexpr std::size_t kPrefixLength = sizeof kPrefix - 1;
  // The prefix must stand at the very start of the address, without a leading slash. The note's
  // own UNID may stand anywhere after it in either case, and a query string rules the link out.
  if (h.size() <= kPrefixLength || strncasecmp(h.c_str(), kPrefix, kPrefixLength) != 0 ||
      h.find('?') != std::string::npos || FindNoCase(h, noteUnid.c_str()) == std::string::npos) {
    return false;
  }
  // The prefix contains slashes, so rfind always finds one here. An address that ends in a slash
  // gives an empty name, which is refused below.
  const std::string name = DecodeLinkPart(h.substr(h.rfind('/') + 1));
  const NOTEHANDLE note = NoteOf(pass);
  if (name.empty() || name.size() > kMaxAttachmentName || note == NULLHANDLE) return false;
  const RTItemState* state = pass->Item != nullptr ? pass->Item->State : nullptr;
  // An attachment counts as present if the item's list has it under its stored or base name; the
  // note itself is asked only when the list does not.
  bool listed = false;
  for (const AttachmentListEntry* e = state != nullptr ? state->Attachments : nullptr; e != nullptr; e = e->Next) {
    listed = listed || name == e->StoredName || name == e->BaseName;
  }
  char stored[kMaxAttachmentName + 1];
  std::snprintf(stored, sizeof stored, "%s", name.c_str());
  if (!listed && AttachmentExists(note, stored, sizeof stored, 0, 0) == 0) return false;
  if (state != nullptr) MarkAttachmentEntry(state->Attachments, name.c_str());

  const std::string title = Attribute(anchor, "title");
  // A title is used only if it contains a dot, as a file name would: "report.pdf" is taken, "Click
  // here" is not. After it come the picture's alt text and then the attachment's name.
  std::string display = title.find('.') != std::string::npos ? title.substr(0, kMaxAttachmentName) : std::string();
  // Down the first-child chain, past leading text, to the first picture.
  HtmlNode* image = nullptr;
  // Only the first non-text node of each level is followed. A picture within a span is found, but
  // in "<b>x</b><img>" the walk goes down into b and ends there without one.
  for (HtmlNode* level = anchor->firstChild; level != nullptr && image == nullptr;) {
    HtmlNode* n = level;
    while (n != nullptr && n->type == NodeText) n = n->next;
    // A level of text alone ends the walk; level would not change any more, so going on would loop
    // forever.
    if (n == nullptr) break;
    if (n->element != nullptr && strcasecmp(n->element, "img") == 0) {
      image = n;
    } else {
      level = n->firstChild;
    }
  }
  if (image != nullptr) {
    const std::string alt = Attribute(image, "alt");
    if (display.empty() && !alt.empty()) display = alt.substr(0, kMaxAttachmentName);
    // The icon picture a mail writer attached for the link goes with it.
    const std::string src = Attribute(image, "src");
    if (src.size() >= 10 && src.find(".icon.gif") != std::string::npos) {
      std::string icon = src.substr(src.rfind('/') + 1);
      // The size passed includes the terminator: "report.icon.gif" is 15 characters and goes out
      // as 16. A src without a slash is used whole, since npos + 1 is 0.
      icon.push_back('\0');
      DetachAttachment(note, icon.data(), static_cast<WORD>(icon.size()), 0);
    }
  }
  if (display.empty()) display = name;
  *status = WriteFileHotspot(pass, context, name, display, image != nullptr);
  // True means the link was recognised, even if writing it failed; the caller finds that in
  // *status and must not try other forms.
  return true;
}

} // namespace

// A link to an attachment of the note imported into ("$File/<name>" with
// the note's UNID): a file hotspot around the link's content, its display
// name the link's first text (else the attachment's name). False when the
// link is no such link.
bool FileLink(ImportPass* pass, HtmlImportContext* context, HtmlNode* anchor, const std::string& h,
              const std::string& noteUnid, STATUS* status) {
  // Applies only when the context asks for attachments to be linked; otherwise the address goes on
  // to the later forms.
  if (context->autoAttachFiles == 0 || h.find('?') != std::string::npos) return false;
  const std::size_t file = FindNoCase(h, "$File/");
  if (file == std::string::npos || FindNoCase(h, noteUnid.c_str()) == std::string::npos) return false;
  // Skips the 6 characters of "$File/" and, below, cuts at the next slash, so only the path part
  // right after it is the name.
  std::string name = h.substr(file + 6);
  const std::size_t slash = name.find('/');
  if (slash != std::string::npos) name.resize(slash);
  // Names in addresses are percent-encoded ("jo%20smith.pdf").
  std::string decoded;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Both digits are checked before the conversion, so stoi cannot throw. A '%' without two hex
    // digits after it is copied as it stands.
    if (name[i] == '%' && i + 2 < name.size() && std::isxdigit(static_cast<unsigned char>(name[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(name[i + 2]))) {
      decoded.push_back(static_cast<char>(std::stoi(name.substr(i + 1, 2), nullptr, 16)));
      // Steps over the two digits, and the loop's own increment over the '%': "jo%20smith.pdf"
      // becomes "jo smith.pdf".
      i += 2;
    } else {
      decoded.push_back(name[i]);
    }
  }
  const NOTEHANDLE note = NoteOf(pass);
  // The length test comes before the copy, so snprintf cannot cut the name and the lookup sees it
  // whole.
  if (decoded.empty() || decoded.size() > kMaxAttachmentName || note == NULLHANDLE) return false;
  char stored[kMaxAttachmentName + 1];
  std::snprintf(stored, sizeof stored, "%s", decoded.c_str());
  if (AttachmentExists(note, stored, sizeof stored, 0, 0) == 0) return false;
  // A MIME conversion keeps the attachments the HTML links to.
  if (pass->Item != nullptr && pass->Item->State != nullptr) MarkAttachmentEntry(pass->Item->State->Attachments, stored);
  std::string display = decoded;
  if (NextTextNode(anchor, nullptr, 0) != nullptr) {
    const std::string text = LinkText(context, anchor);
    if (!text.empty()) display = text.substr(0, kMaxAttachmentName);
  }
  *status = WriteFileHotspot(pass, context, decoded, display, false);
  return true;
}

// Returns NOERROR for an anchor that makes no link, kMissingArgument for a null argument, and
// otherwise the status of the link form that took it. The forms are tried from the most specific
// to the plain URL, so a new one has to go before UrlLink.
STATUS ConvertAnchor(ImportPass* pass, HtmlImportContext* context, HtmlNode* anchor, WORD depth) {
  (void)depth;
  if (pass == nullptr || context == nullptr || anchor == nullptr) return nnstatus::kMissingArgument;
  std::string h;
  bool hasHref = false;
  // Attribute cannot tell a missing href from an empty one, and only a missing one ends the
  // conversion after the name.
  for (const HtmlAttribute* a = anchor->attributes; a != nullptr; a = a->next) {
    if (a->name != nullptr && strcasecmp(a->name, "href") == 0) {
      hasHref = true;
      break;
    }
  }
  h = Attribute(anchor, "href");
  // Removes the 12 characters of the clipboard database's name, so "~clipbrd.ncf#top" becomes
  // "#top" and is handled as a link within the note.
  if (StartsNoCase(h, "~clipbrd.ncf")) h.erase(0, 12);
  const std::string name = Attribute(anchor, "name");
  const std::string title = Attribute(anchor, "title");
  const std::string target = Attribute(anchor, "target");
  std::string fragment;
  const std::size_t hash = h.find('#');
  // A '#' as the last character gives no fragment.
  if (hash != std::string::npos && hash + 1 < h.size()) {
    fragment = h.substr(hash + 1);
    for (std::size_t at; (at = FindNoCase(fragment, "%20")) != std::string::npos;) fragment.replace(at, 3, " ");
  }
  if (!name.empty()) {
    WriteNamedAnchor(pass, context, name);
    if (!hasHref) context->skipChildren = 1;
  }
  if (!hasHref) return NOERROR;
  // An anchor without content has nothing to show as a link. An attachment link is let through,
  // because its display name can come from the file name.
  if (anchor->firstChild == nullptr && FindNoCase(h, "$FILE") == std::string::npos) return NOERROR;
  if (StartsNoCase(h, "javascript:") || StartsNoCase(h, "vbscript:")) {
    AddInLogMessageText("HTML import: a script link keeps its text without a link", 0);
    return NOERROR;
  }
  // Erases 5 of the 6 characters to keep the last slash: "../../a.nsf" becomes "/a.nsf" and can
  // take the path branch below.
  if ((context->editorFlags & 1) != 0 && h.compare(0, 6, "../../") == 0) h.erase(0, 5);

  // Read only after the early returns, as it calls the database; the link forms below share the
  // result.
  const HomeIds home = ReadHomeIds(pass);
  LinkCall call(pass, context);
  // A link to a place in the same note is composed as a document link to the home note, with the
  // anchor's name added.
  if (!h.empty() && h[0] == '#') {
    const std::string text = LinkText(context, anchor);
    call.target = home.replica;
    call.view = home.view;
    call.note = home.note;
    call.comment = text;
    call.hint = "*NONE*";
    call.anchor = h.substr(1);
    const STATUS status = call.Compose(kLinkKindWithText, text, pass->Writer);
    // The hotspot is complete with its text, so it is marked closed and the text is not to be
    // written again.
    context->hotspotOpen = 0;
    context->suppressText = 1;
    return status;
  }

  const bool resolve = context->resolveDoclinks != 0;
  const std::string base = context->basePathname;
  std::string replica;
  std::string path;
  // Two slashes at the start name a host, not a path in this server, so they are left to the URL
  // form.
  if (resolve && !h.empty() && h[0] == '/' && h.compare(0, 2, "//") != 0) {
    const std::string r = h.substr(1);
    // Attachment addresses also start with the database path; they are kept out here so that the
    // attachment forms can see them.
    const bool file = FindNoCase(h, "$FILE") != std::string::npos;
    bool own = false;
    // An empty base path names no path: "/about" of a mail stays a URL.
    if (!base.empty() && strncasecmp(r.c_str(), base.c_str(), base.size()) == 0 && !file) {
      own = true;
      call.target = home.replica;
      // The + 1 skips the slash after the base: with "apps/a.nsf", "apps/a.nsf/0/x" leaves "0/x".
      // A path that ends with the base leaves nothing, which makes a database link.
      path = r.size() > base.size() + 1 ? r.substr(base.size() + 1) : "";
    } else if (!file && r.compare(0, 2, "__") == 0 && h.size() >= 22 && strncasecmp(h.c_str() + 19, ".nsf", 4) == 0 &&
               IsHex(h, 3, kReplicaText)) {
      own = true;
      // In "/__<replica>.nsf/x" the digits start at 3, ".nsf" at 19 and the path at 23.
      call.target = h.substr(3, kReplicaText);
      path = h.size() > 23 ? h.substr(23) : "";
    }
    if (own) {
      if (!path.empty() && path[0] == '/') path.erase(0, 1);
      // ViewAndNote writes only what it recognises, so the null UNIDs must be in place first.
      call.view = kNullUnid;
      call.note = kNullUnid;
      ViewAndNote(path, home, &call.view, &call.note);
      // Text is used unless the very first child is a picture; another element there, such as b,
      // counts as text too.
      const bool withText = anchor->firstChild != nullptr && !(anchor->firstChild->element != nullptr &&
                                                               strcasecmp(anchor->firstChild->element, "img") == 0);
      call.comment = title;
      call.anchor = fragment;
      return NoteLink(pass, context, anchor, &call, withText, withText ? LinkText(context, anchor) : std::string());
    }
  }
  if (resolve && ReplicaLink(h, &replica, &path)) {
    call.target = replica;
    call.view = kNullUnid;
    call.note = kNullUnid;
    // Paths of notes: addresses carry bare ids without a command, so they need the looser parser.
    if (StartsNoCase(h, "notes:")) {
      NotesPathIds(path, &call.view, &call.note);
    } else {
      ViewAndNote(path, home, &call.view, &call.note);
    }
    call.comment = title;
    call.anchor = fragment;
    bool withText = false;
    std::string text;
    // A picture below the anchor settles it: the link becomes an icon link and its text is not
    // looked at.
    if (FindElementByName(anchor->firstChild, "img", nullptr, nullptr, nullptr) == nullptr) {
      HtmlNode* first = NextTextNode(anchor, nullptr, 0);
      const char* label = context->parse.doclinkText;
      const HtmlLexer* lexer = context->parse.lexer;
      bool labelRemoved = false;
      if (first != nullptr && label != nullptr && label[0] != '\0' && lexer != nullptr) {
        const std::string raw(reinterpret_cast<const char*>(lexer->textBuffer) + first->textStart,
                              first->textEnd - first->textStart);
        // A first text equal to the context's doclink label only stands for the link icon, so it
        // is taken out of the tree and the link becomes an icon link.
        if (strcasecmp(raw.c_str(), label) == 0) {
          HtmlNode* remove = first;
          HtmlNode* parent = first->parent;
          // When a span is the anchor's first child and holds nothing but the label, the span goes
          // too, so that no empty one is left behind.
          if (parent != anchor && parent == anchor->firstChild && parent->firstChild == first &&
              parent->lastChild == first && parent->element != nullptr && strcasecmp(parent->element, "span") == 0) {
            remove = parent;
          }
          RemoveAndFreeNode(remove);
          // The node has just been freed, so the pointer must not be used again. labelRemoved
          // tells this case from an anchor that had no text at all.
          first = nullptr;
          labelRemoved = true;
        }
      }
      if (first != nullptr) {
        withText = true;
        text = LinkText(context, anchor);
        // Takes effect although the LinkCall already exists, because its LinkFont points to this
        // same buffer. A font text that is already there is kept.
        if (context->linkFontText[0] == '\0') std::strcpy(context->linkFontText, "BLUE +UNDERLINE");
      } else if (!labelRemoved && anchor->firstChild != nullptr) {
        // Content that is neither picture nor text, such as a lone br, gives no link.
        return NOERROR;
      }
    }
    return NoteLink(pass, context, anchor, &call, withText, text);
  }

  STATUS fileStatus = NOERROR;
  // A true result ends the conversion with the form's own status; false means nothing was written
  // and the next form may try.
  if (XPageAttachmentLink(pass, context, anchor, h, home.note, &fileStatus)) return fileStatus;
  if (FileLink(pass, context, anchor, h, home.note, &fileStatus)) return fileStatus;

  // Image-note links need the view selection of the collections.
  if (context->autoAttachFiles != 0 && context->imageView[0] != '\0' && FindNoCase(h, "$File") != std::string::npos &&
      h.find(context->imageView) != std::string::npos && !base.empty() && h.find(base) != std::string::npos) {
    AddInLogMessageText("HTML import: links to image notes are not converted yet", nnstatus::kUnsupported);
    return nnstatus::kUnsupported;
  }
  // Whatever no form claimed ends up here, including $File addresses whose attachment the note
  // does not hold.
  return UrlLink(pass, context, anchor, h, target);
}

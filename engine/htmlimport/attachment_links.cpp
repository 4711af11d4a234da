// RecurseAlter: attachment links collected, made, appended and renamed.
//
// The walk is iterative (a deep tree costs no stack) and visits nodes in
// document order; nodes it inserts after the current one are visited in
// turn, nodes it appends to an element whose children are done are not.
#include "htmlimport/attachment_links.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "htmlimport/import_context.h"
#include "htmlimport/text_runs.h"
#include "htmlimport/tree_search.h"
#include "htmlparse/attribute_checks.h"
#include "htmlparse/html_tree.h"
#include "htmlparse/parser_alloc.h"
#include "htmlparse/tag_dictionary.h"
#include "htmlparse/tree_ops.h"
#include "session/lmbcs_output.h"
#include "session/messages.h"

#include "nnotes/log.h"
#include "nnotes/nls.h"
#include "nnotes/nsfdb.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

constexpr char kLinkBase[] = "xsp/.ibmmodres/domino/OpenAttachment/";
// The form without the trailing slash is the one LinkedFile searches for, anywhere in the href and
// without regard to case, so a link with a host or a path in front of it is recognised too.
constexpr char kOpenAttachment[] = "xsp/.ibmmodres/domino/OpenAttachment";
constexpr char kFileLink[] = "/$File/";
// Only the link made by AppendLink carries this class; links made from text notes get neither
// class nor title.
constexpr char kDownloadClass[] = "xspLinkFileDownload";
constexpr long kTraceLevel = 5;
// A marker needs this many bytes of text from its "(" on.
constexpr std::uint32_t kMinMarkerText = 5;

// One way a plain-text note is written. Both strings are compared byte for byte, so case and
// blanks must match exactly.
struct Marker {
  const char* opening;  // after the "("
  const char* closing;
};
// Each closing must stay two bytes long: LinkTextNote compares two bytes and skips two bytes
// whatever the marker. The first entry that matches wins.
constexpr Marker kMarkers[] = {{"(", "))"}, {"See attached file: '", "')"}, {"Attached file: '", "')"}};

// Accepts null, so callers can pass a firstChild or a sibling without testing it first.
bool IsElement(const HtmlNode* node) {
  return node != nullptr && (node->type == NodeStartTag || node->type == NodeEmptyTag) && node->element != nullptr;
}

bool Named(const HtmlNode* node, const char* name) { return IsElement(node) && strcasecmp(node->element, name) == 0; }

// Null stands both for a missing attribute and for one without a value; callers need not tell them
// apart.
const char* ValueOf(const HtmlNode* node, const char* name) {
  const HtmlAttribute* attribute = FindAttributeNoCase(node, name);
  return attribute != nullptr ? attribute->value : nullptr;
}

// Copies text into a name field, cut on a character boundary (UTF-8 or
// LMBCS by utf8).
void PutName(char (&field)[kAttachmentLinkNameSize], const std::string& text, bool utf8) {
  // Whole characters are counted until the next one would pass 255 bytes, which leaves room for
  // the terminator. With 254 ASCII bytes followed by a two-byte character, 254 + 2 is over the
  // limit, so n stays 254 and that character is dropped entirely.
  std::size_t n = 0;
  const BYTE* p = reinterpret_cast<const BYTE*>(text.data());
  while (n < text.size()) {
    std::size_t step = 1;
    if (utf8) {
      while (n + step < text.size() && (p[n + step] & 0xC0) == 0x80) ++step;
    } else {
      step = nn::LmbcsCharLength(p + n, text.size() - n);
      // A length of 0 would keep the loop from advancing, so such a byte counts as one character.
      if (step == 0) step = 1;
    }
    if (n + step > kAttachmentLinkNameSize - 1) break;
    n += step;
  }
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// Decides how names are cut and whether item texts are translated. A tree without a lexer counts
// as UTF-8; an input encoding of 0 means the bytes are taken as platform text.
bool TreeIsUtf8(const HtmlImportContext* context) {
  return context->parse.lexer == nullptr || context->parse.lexer->inputEncoding != 0;
}

// Appends an entry for the file name (and display name) as the HTML has
// them; null when no memory.
AttachmentLinkEntry* AddEntry(ImportPass* pass, const HtmlImportContext* context, const std::string& file,
                              const std::string& display) {
  // What the pass's attachment list points to depends on the mode: here it is the address of the
  // caller's head pointer, in RenameLink it is the old file name. Calling this in rename mode
  // would write through a string.
  auto** head = static_cast<AttachmentLinkEntry**>(const_cast<void*>(pass->AttachmentList));
  if (head == nullptr) return nullptr;
  // Zero filling matters: it ends the list at this entry, leaves Linked at 0 and leaves the
  // display names empty, which AppendLink tests for. The memory is released with std::free in
  // FreeAttachmentLinkList, not with the parser's own free.
  auto* entry = static_cast<AttachmentLinkEntry*>(std::calloc(1, sizeof(AttachmentLinkEntry)));
  if (entry == nullptr) {
    AddInLogMessageText("Out of memory at %d in %s", nnstatus::kNoMemory, __LINE__, "html.cpp");
    return nullptr;
  }
  const bool utf8 = TreeIsUtf8(context);
  PutName(entry->FileNameFound, file, utf8);
  // The platform name is converted from the already cut name, then cut again, since the conversion
  // may change its length. Existing entries are not compared, so a file named twice in the HTML
  // gets two entries.
  PutName(entry->FileName, ImportTextToLmbcs(context, reinterpret_cast<const unsigned char*>(entry->FileNameFound),
                                             std::strlen(entry->FileNameFound), false),
          false);
  if (!display.empty()) {
    PutName(entry->DisplayNameFound, display, utf8);
    PutName(entry->DisplayName,
            ImportTextToLmbcs(context, reinterpret_cast<const unsigned char*>(entry->DisplayNameFound),
                              std::strlen(entry->DisplayNameFound), false),
            false);
  }
  while (*head != nullptr) head = &(*head)->Next;
  *head = entry;
  return entry;
}

// Platform text of the item (path, item name) in the tree's encoding.
std::string TreeText(const ImportPass* pass, const HtmlImportContext* context, const std::string& text) {
  if (!TreeIsUtf8(context) || text.empty()) return text;
  char buffer[4096];
  // At most 4095 bytes are translated, which also keeps the length within a WORD. The result is
  // built from the returned count, not from a terminator.
  const WORD n = TranslateLmbcsForOutput(pass->Session, text.data(), static_cast<WORD>(std::min<std::size_t>(text.size(), 4095)),
                                         buffer, sizeof buffer, NLS_CS_UTF8, 0);
  return std::string(buffer, n);
}

// The link to file of the pass's item: path, UNID, item name and file.
std::string AttachmentHref(const ImportPass* pass, const HtmlImportContext* context, const std::string& file) {
  const NurvoRTItem* item = pass->Item;
  std::string path;
  std::string itemName;
  // Starts as zeros, so without an item or an open note the link still has its full shape, with 32
  // zeros as the UNID.
  ORIGINATORID oid{};
  if (item != nullptr) {
    path = item->DatabasePath;
    // The path stored in the item comes first; the database is asked only when that is empty and a
    // handle is there.
    if (path.empty() && item->DatabaseHandle != NULLHANDLE) {
      char canonical[1024] = "";
      char expanded[1024] = "";
      if (NSFDbPathGet(item->DatabaseHandle, canonical, expanded) == NOERROR) path = canonical;
    }
    itemName = item->ItemName;
    if (item->NoteHandle != NULLHANDLE) NSFNoteGetInfo(item->NoteHandle, _NOTE_OID, &oid);
  }
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  // Four 32-bit values of eight digits each make 32 characters, plus the terminator.
  char unid[33];
  std::snprintf(unid, sizeof unid, "%.8lX%.8lX%.8lX%.8lX", static_cast<unsigned long>(oid.File.Innards[1]),
                static_cast<unsigned long>(oid.File.Innards[0]), static_cast<unsigned long>(oid.Note.Innards[1]),
                static_cast<unsigned long>(oid.Note.Innards[0]));
  // Path and item name come from the item and are brought into the tree's encoding; file is used
  // as passed. EncodeLinkPart leaves "/" alone, so the path keeps its separators.
  return std::string(kLinkBase) + EncodeLinkPart(TreeText(pass, context, path)) + "/" + unid + "/" +
         EncodeLinkPart(TreeText(pass, context, itemName)) + "/" + EncodeLinkPart(file);
}

HtmlNode* NewElement(const char* name) {
  HtmlNode* node = CreateTreeNode();
  if (node == nullptr) return nullptr;
  node->type = NodeStartTag;
  node->element = ParserStrDup(name);
  // A node without its name is of no use to the callers, so it is released and they have just one
  // failure, null, to handle.
  if (node->element == nullptr) {
    ReleaseNodeList(node);
    return nullptr;
  }
  FindTagForNode(node);
  return node;
}

// <a href=... [title=...] [class=...]><img alt=... border="0" src=icon></a>;
// null when no memory.
HtmlNode* NewLink(const ImportPass* pass, const std::string& href, const std::string& alt, const char* title,
                  const char* className) {
  HtmlNode* link = NewElement("a");
  HtmlNode* icon = NewElement("img");
  // Both elements are requested before either is checked, so whichever one was made has to be
  // released here.
  if (link == nullptr || icon == nullptr) {
    if (link != nullptr) ReleaseNodeList(link);
    if (icon != nullptr) ReleaseNodeList(icon);
    return nullptr;
  }
  // The printer writes the list from its end: added last, printed first.
  if (className != nullptr) AddNodeAttribute(link, "class", className);
  if (title != nullptr) AddNodeAttribute(link, "title", title);
  AddNodeAttribute(link, "href", href.c_str());
  const char* source = pass->Item != nullptr ? pass->Item->AddFileImageToMime(alt.c_str()) : "/icons/fileatt.gif";
  AddNodeAttribute(icon, "src", source)->delimiter = 0;
  AddNodeAttribute(icon, "border", "0");
  AddNodeAttribute(icon, "alt", alt.c_str());
  AppendChildNode(link, icon);
  return link;
}

// The file name a link's href names (decoded), or false for other links.
bool LinkedFile(const char* href, std::string* file, std::size_t* nameStart) {
  if (href == nullptr) return false;
  const std::string value = href;
  std::size_t start = std::string::npos;
  if (ParserStrContainsNoCase(href, kOpenAttachment) != 0) {
    // The match above contains slashes, so rfind finds one. The file name is whatever follows the
    // last slash.
    start = value.rfind('/') + 1;
  } else if (const char* at = strcasestr(href, kFileLink)) {
    start = static_cast<std::size_t>(at - href) + std::strlen(kFileLink);
  } else {
    return false;
  }
  *nameStart = start;
  *file = DecodeLinkPart(value.substr(start));
  return true;
}

// Mode 1, a text node: its first attachment note becomes a link after it
// and the text after the note a new text node after the link. False when
// an entry could not be had.
bool LinkTextNote(ImportPass* pass, HtmlImportContext* context, HtmlNode* node) {
  const HtmlLexer* lexer = context->parse.lexer;
  // Text nodes hold only offsets into the lexer's buffer. Without it there is nothing to scan, and
  // true lets the walk go on.
  if (lexer == nullptr || lexer->textBuffer == nullptr) return true;
  const std::uint32_t start = node->textStart;
  const std::uint32_t end = std::min(node->textEnd, lexer->textLength);
  // This test also protects the loop below: the offsets are unsigned, and starting with at least
  // five bytes means end - at stops at 4 and cannot wrap.
  if (start >= end || end - start < kMinMarkerText) return true;
  const char* text = reinterpret_cast<const char*>(lexer->textBuffer);
  for (std::uint32_t at = start; end - at >= kMinMarkerText; ++at) {
    if (text[at] != '(') continue;
    const Marker* marker = nullptr;
    for (const Marker& m : kMarkers) {
      const std::size_t n = std::strlen(m.opening);
      // The quoted forms need one byte past their opening text.
      if (end - at - 1 >= n + (m.opening[0] == '(' ? 0 : 1) && std::memcmp(text + at + 1, m.opening, n) == 0) {
        marker = &m;
        break;
      }
    }
    if (marker == nullptr) continue;
    const std::uint32_t nameStart = at + 1 + static_cast<std::uint32_t>(std::strlen(marker->opening));
    std::uint32_t close = nameStart;
    while (close + 2 < end && std::memcmp(text + close, marker->closing, 2) != 0) ++close;
    if (close + 2 >= end) continue;  // no close, or nothing after it
    // An empty or one-byte name is not taken as a file, and the rest of this text node is not
    // searched either.
    if (close - nameStart < 2) return true;
    const std::string file(text + nameStart, close - nameStart);

    // Both nodes and the list entry are obtained before the text node is touched, so a failure
    // leaves the text as it was.
    HtmlNode* link = NewLink(pass, AttachmentHref(pass, context, file), file, nullptr, nullptr);
    HtmlNode* rest = CreateTreeNode();
    if (link == nullptr || rest == nullptr) {
      if (link != nullptr) ReleaseNodeList(link);
      if (rest != nullptr) ReleaseNodeList(rest);
      return false;
    }
    if (AddEntry(pass, context, file, "") == nullptr) {
      ReleaseNodeList(link);
      ReleaseNodeList(rest);
      return false;
    }
    // No text is copied; the two text nodes share the buffer. In "see ((a.txt)) now" the note
    // starts at 4, the name at 6 and the close at 11: the rest runs from 13 to 17, and the first
    // node ends at 3 because the blank there is dropped.
    rest->textStart = close + 2;
    rest->textEnd = end;
    node->textEnd = at > start && text[at - 1] == ' ' ? at - 1 : at;
    // The order becomes text, link, rest. The walk reaches the rest as a later sibling, so a text
    // with several notes is handled one note per visit.
    InsertNodeAfter(node, link);
    InsertNodeAfter(link, rest);
    return true;
  }
  return true;
}

// Mode 1, an a element: the attachment its href names.
bool CollectLink(ImportPass* pass, HtmlImportContext* context, HtmlNode* node) {
  std::string file;
  std::size_t nameStart = 0;
  const char* href = ValueOf(node, "href");
  // Other links, and hrefs that end right after the slash, are passed over without ending the walk
  // of the chain.
  if (!LinkedFile(href, &file, &nameStart) || file.empty()) return true;
  const char* title = ValueOf(node, "title");
  if ((title == nullptr || *title == '\0') && Named(node->firstChild, "img")) title = ValueOf(node->firstChild, "alt");
  std::string display;
  // A title counts as a display name only if it contains a dot and differs from the file name in
  // its first 255 bytes, the part an entry can hold. For the file "r1.pdf", the title "Report.pdf"
  // is kept and "Download" is ignored.
  if (title != nullptr && std::strchr(title, '.') != nullptr &&
      std::strncmp(title, file.c_str(), kAttachmentLinkNameSize - 1) != 0) {
    display = title;
  }
  return AddEntry(pass, context, file, display) != nullptr;
}

// Mode 5, an a element: a link to the old name names the new one.
void RenameLink(ImportPass* pass, HtmlNode* node) {
  const char* oldName = static_cast<const char*>(pass->AttachmentList);
  if (oldName == nullptr || pass->NewName == nullptr) return;
  HtmlAttribute* href = FindAttributeNoCase(node, "href");
  if (href == nullptr || href->value == nullptr) return;
  std::string file;
  std::size_t nameStart = 0;
  // The href's name is compared after decoding, so the old name must be given in plain form: "old
  // a.txt" matches "old%20a.txt".
  if (!LinkedFile(href->value, &file, &nameStart) || strcasecmp(file.c_str(), oldName) != 0) return;
  const std::string value = std::string(href->value, nameStart) + EncodeLinkPart(pass->NewName);
  // The copy is made before the old value is freed, so without memory the link keeps its old href.
  // The value belongs to the parser, hence its own allocator on both sides.
  char* copy = ParserStrDup(value.c_str());
  if (copy == nullptr) return;
  ParserFree(href->value);
  href->value = copy;
}

// Mode 3, after the body's children: an hr and the link to the first entry.
void AppendLink(ImportPass* pass, HtmlImportContext* context, HtmlNode* body) {
  auto** head = static_cast<AttachmentLinkEntry**>(const_cast<void*>(pass->AttachmentList));
  AttachmentLinkEntry* entry = head != nullptr ? *head : nullptr;
  if (entry == nullptr) return;
  entry->Linked = 1;
  // The names as found in the HTML come first; the platform names serve for entries where those
  // are empty.
  const std::string file = entry->FileNameFound[0] != '\0' ? entry->FileNameFound : entry->FileName;
  const char* display = entry->DisplayNameFound[0] != '\0' ? entry->DisplayNameFound : entry->DisplayName;
  HtmlNode* rule = NewElement("hr");
  HtmlNode* link = NewLink(pass, AttachmentHref(pass, context, file), display, display, kDownloadClass);
  // Nothing is appended unless both nodes exist, so the body does not end up with a rule and no
  // link.
  if (rule == nullptr || link == nullptr) {
    if (rule != nullptr) ReleaseNodeList(rule);
    if (link != nullptr) ReleaseNodeList(link);
    return;
  }
  AppendChildNode(body, rule);
  AppendChildNode(body, link);
}

// Returns -1 for other characters, which DecodeLinkPart uses to tell an escape from a plain "%".
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

} // namespace

std::string EncodeLinkPart(const std::string& text) {
  static constexpr char kBreaking[] = "\"'<> #?%";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // strchr also finds the terminator of the set, so a zero byte must be excluded or it would be
    // escaped. "%" is in the set so that decoding restores the text: "a b%.txt" becomes
    // "a%20b%25.txt".
    if (c != '\0' && std::strchr(kBreaking, c) != nullptr) {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", static_cast<unsigned char>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

std::string DecodeLinkPart(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An incomplete or invalid escape is kept as it stands: in "100%.txt" the "%" is followed by
    // ".t" and stays. "%20" gives 2 * 16 + 0 = 32, a blank.
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

void FreeAttachmentLinkList(AttachmentLinkEntry* head) {
  while (head != nullptr) {
    // Next has to be read before the entry that holds it is freed.
    AttachmentLinkEntry* next = head->Next;
    std::free(head);
    head = next;
  }
}

void RecurseAlter(ImportPass* pass, HtmlImportContext* context, HtmlNode* node, int depth) {
  if (pass == nullptr || context == nullptr || node == nullptr) return;
  const WORD mode = pass->AttachmentMode;
  HtmlNode* current = node;
  int level = depth;
  for (;;) {
    // Set when an entry could not be added: the current node's children and its later siblings are
    // then skipped, and the walk resumes after the parent.
    bool chainEnds = false;
    bool skipChildren = current->type == NodeComment || current->type == NodeProcessingInstruction;
    if (mode == kAttachmentModeLinks && current->type == NodeText) {
      chainEnds = !LinkTextNote(pass, context, current);
    } else if (mode == kAttachmentModeLinks && Named(current, "a")) {
      chainEnds = !CollectLink(pass, context, current);
    } else if (mode == kAttachmentModeRename && Named(current, "a")) {
      RenameLink(pass, current);
      // The contents of a link are not searched for further links in this mode.
      skipChildren = true;
    }
    if (!chainEnds && !skipChildren && current->firstChild != nullptr) {
      current = current->firstChild;
      ++level;
      continue;
    }
    // The node is done: its trace, the appended link, then the next
    // sibling, or the parent's next once a chain is done.
    for (;;) {
      if (current->type == NodeStartTag && JournalDebugLevel >= kTraceLevel && current->element != nullptr) {
        AddInLogMessageText("POSTPROCESS (RecurseAlter) StartTag done with %s", 0, current->element);
      }
      // This runs once the children are done, and also for a body without children. The nodes it
      // appends are therefore not walked.
      if (mode == kAttachmentModeAppend && Named(current, "body")) AppendLink(pass, context, current);
      if (!chainEnds && current->next != nullptr) {
        current = current->next;
        break;
      }
      // At the starting level the walk ends with the sibling chain, even if node has a parent;
      // that parent and its siblings are not touched.
      if (level <= depth || current->parent == nullptr) return;
      current = current->parent;
      --level;
      // The failure ended only the chain below, so the parent's own siblings are visited again.
      chainEnds = false;
    }
  }
}

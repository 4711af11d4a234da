// Pictures the import finds outside the HTML: image resources of a
// database, files under the base path, attachments of notes (this one, a
// profile document's, an image document's), and the image map of a
// picture.
#include "htmlimport/image_internal.h"

#include "EngineServices.h"
#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "compose/compose_inputs.h"
#include "compose/image_map.h"
#include "compose/image_records.h"
#include "htmlimport/graphic_composer.h"
#include "htmlimport/image_resource_composer.h"
#include "htmlimport/import_context.h"
#include "htmlimport/style_lookups.h"
#include "htmlimport/tree_search.h"
#include "htmlparse/html_tree.h"
#include "item/image_resource.h"
#include "item/item_faces.h"
#include "item/item_state.h"
#include "nnotes/design.h"
#include "nnotes/idtable.h"
#include "nnotes/log.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"
#include "session/attachment_services.h"
#include "session/database_helpers.h"
#include "session/option_string.h"
#include "session/session_globals.h"

#include <strings.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace picture {

namespace {

constexpr std::size_t kReplicaDigits = 16;
constexpr std::size_t kUnidDigits = 32;
constexpr std::size_t kViewKeyMax = 31;
constexpr std::size_t kOptionsSize = 512;
constexpr WORD kAttachmentSource = 1;  // ComposeGraphic: a file attached to the note
constexpr std::size_t kAttachKeySize = 256;
constexpr WORD kAttachmentNameSize = 260;

bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

bool ShowsImage(const std::string& src) { return Has(src, ".gif") || Has(src, ".jp"); }

WORD TypeByName(const char* name) { return std::strstr(name, ".gif") != nullptr ? 1 : 2; }

bool Named(const HtmlNode* n, const char* name) {
  return n != nullptr && n->element != nullptr && strcasecmp(n->element, name) == 0;
}

// An image resource of the database by name: its sizes fill those the
// picture lacks.
bool FindResource(ImportPass* pass, DBHANDLE db, const std::string& name, Picture* p) {
  if (db == NULLHANDLE || name.empty()) return false;
  WORD width = p->width;
  WORD height = p->height;
  if (FindImageResourceNote(pass->Session, db, name.c_str(), nullptr, &width, &height) == 0) return false;
  p->width = width;
  p->height = height;
  return true;
}

// The picture as a reference to a named image resource; replica (an option
// text, may be empty) names the database that holds it.
STATUS ComposeReference(ImportPass* pass, const Picture& p, const std::string& name, const char* replica,
                        bool withAlt = true) {
  ImageResourcePicture r;
  r.Width = p.width;
  r.Height = p.height;
  r.AltText = withAlt ? p.Text(p.hasAlt, p.alt) : nullptr;
  r.Align = p.Text(p.hasAlign, p.align);
  r.HSpace = p.Text(p.hasHspace, p.hspace);
  r.VSpace = p.Text(p.hasVspace, p.vspace);
  r.BorderWidth = p.Text(p.hasBorder, p.border);
  const FaceNameList faces = FacesOf(pass->Item);
  return ComposeImageFromSource(3, kImageResourceClass, name.c_str(), replica, 0, pass->Writer, &r, &faces);
}

// A replica ID from the address, as an option text that cannot add keys.
std::string ReplicaOption(const std::string& replica) {
  char text[64] = {};
  AppendOptionPair(text, sizeof text, "ReplicaID=", replica.c_str());
  return text;
}

bool IsLinkIcon(const std::string& src) {
  static const char* const kIcons[] = {"icons/doclink.gif", "icons/viewlink.gif", "icons/dblink.gif",
                                       "icons/textlink.gif", "cid:_a_doclink", "cid:_a_viewlink",
                                       "cid:_a_dblink", "cid:_a_textlink"};
  for (const char* icon : kIcons) {
    if (Has(src, icon)) return true;
  }
  return false;
}

// Link icons inside an open link: the link stands for itself; the
// attachment icons become the database's own icon resources.
bool LinkIcon(ImportPass* pass, HtmlImportContext* context, HtmlNode* node, Picture* p, STATUS* status) {
  if (context->hotspotOpen == 0 || !Named(node->parent, "a")) return false;
  if (IsLinkIcon(p->src)) {
    Trace(context, pass, "%s: %s", "Inside first condition");
    return true;
  }
  if (context->resolveLocalResources == 0) return false;
  if (Has(p->src, "/icons/fileatt.gif") && FindResource(pass, context->resourceDb, "icons/fileatt.gif", p)) {
    Trace(context, pass, "%s: %s", "Inside second condition");
    *status = ComposeReference(pass, *p, "icons/fileatt.gif", context->resourceReplicaText);
    return true;
  }
  if ((Has(p->src, "/icons/fileattsm.gif") || Has(p->src, "/icons/vwicn005.gif")) &&
      FindResource(pass, context->resourceDb, "icons/fileattsm.gif", p)) {
    Trace(context, pass, "%s: %s", "Inside third condition");
    // A link turned into an attachment shows its own icon.
    if (context->linkIsAttachment == 0) {
      *status = ComposeReference(pass, *p, "icons/fileattsm.gif", context->resourceReplicaText);
    }
    return true;
  }
  return false;
}

// The text after a separator that follows at; empty when none follows.
std::string AfterSeparator(const std::string& src, std::size_t at) {
  return at < src.size() ? src.substr(at + 1) : std::string();
}

// The 16 characters after marker in text, when that many follow.
bool ReplicaAfter(const std::string& text, std::size_t at, std::string* replica) {
  if (at == std::string::npos || at + kReplicaDigits > text.size()) return false;
  *replica = text.substr(at, kReplicaDigits);
  return true;
}

bool IsLocalPath(const std::string& path) {
  if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') return true;
  if (!path.empty() && path[0] == '\\') return path.size() < 2 || path[1] != '\\';
  if (!path.empty() && path[0] == '/') return path.size() < 2 || path[1] != '/';
  return false;
}

// The real path of a file (links followed), or empty.
std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

DBHANDLE ItemDatabase(const ImportPass* pass) {
  return pass->Item != nullptr ? pass->Item->DatabaseHandle : NULLHANDLE;
}

// The first attachment of the note as the picture.
STATUS InsertFirstAttachment(ImportPass* pass, HtmlImportContext* context, DBHANDLE db, NOTEHANDLE note,
                             const Picture& p) {
  char name[kAttachmentNameSize] = {};
  if (AttachmentExists(note, name, sizeof name, 1, 0) == 0) {
    AddInLogMessageText("HTML import: the picture's document holds no attachment", 0);
    return nnstatus::kMissingArgument;
  }
  Trace(context, pass, "%s: %s", "Resolved to generate inline");
  Trace(context, pass, "%s: %s", "About to GenerateCDRecordsFromGraphicFile");
  return InsertGraphicFromAttachment(db, note, name, TypeByName(name), pass->Writer, p.width, p.height,
                                     p.Text(p.hasAlt, p.alt), p.Text(p.hasAlign, p.align),
                                     p.Text(p.hasHspace, p.hspace), p.Text(p.hasVspace, p.vspace),
                                     p.Text(p.hasBorder, p.border));
}

// A profile picture: the attachment of the note the address names; the
// profile document the note's whole AttachKey names is deleted then.
STATUS ProfileImage(ImportPass* pass, HtmlImportContext* context, const std::string& src, std::size_t at,
                    const Picture& p) {
  UNID unid{};
  const DBHANDLE db = ItemDatabase(pass);
  if (!UnidAt(src, at + 3, &unid) || db == NULLHANDLE) return nnstatus::kMissingArgument;
  Trace(context, pass, "%s: %s", "Resolved as unid");
  NOTEHANDLE note = NULLHANDLE;
  const STATUS opened = OpenNoteByUnid(db, &unid, &note, 0, 0, nullptr);
  if (opened != NOERROR) {
    AddInLogMessageText("%s: Resolved as unid but unable to open", opened, "HTML import");
    return opened;
  }
  const STATUS status = InsertFirstAttachment(pass, context, db, note, p);
  char key[kAttachKeySize] = {};
  const WORD length = NSFItemGetText(note, "AttachKey", key, sizeof key);
  if (context->debugLevel > 0) AddInLogMessageText("%s: Recognized as profile note", 0, "HTML import");
  NSFNoteClose(note);
  if (length == 0 || length >= sizeof key - 1) {
    AddInLogMessageText("HTML import: the profile picture's note names no profile to remove", 0);
    return status;
  }
  const STATUS removed = NSFProfileDelete(db, key, length, nullptr, 0);
  if (removed != NOERROR) {
    AddInLogMessageText("HTML import: no profile document '%s' to remove after its picture", removed, key);
  }
  return status;
}

// An image document found by key in a view: its attachment is the
// picture; the document goes afterwards unless image notes are kept.
STATUS ImageViewDocument(ImportPass* pass, HtmlImportContext* context, DBHANDLE db, const std::string& view,
                         const std::string& key, const Picture& p) {
  DHANDLE table = NULLHANDLE;
  const STATUS built = BuildSelectionIdTable(pass->Session, db, view.c_str(), key.c_str(), nullptr, &table, 0);
  if (built != NOERROR) {
    AddInLogMessageText("%s: Resolved as note id but error", built, "HTML import");
    return built;
  }
  Trace(context, pass, "%s: %s", "Resolved as note id");
  NOTEID id = 0;
  const bool found = IDScan(table, TRUE, &id) != FALSE;
  IDDestroyTable(table);
  if (!found) {
    AddInLogMessageText("%s: Resolved as note id but no note id", 0, "HTML import");
    return nnstatus::kNotFound;
  }
  NOTEHANDLE note = NULLHANDLE;
  const STATUS opened = NSFNoteOpen(db, id, 0, &note);
  if (opened != NOERROR) return opened;
  const STATUS status = InsertFirstAttachment(pass, context, db, note, p);
  NSFNoteClose(note);
  if (status == NOERROR && context->preserveImageNotes == 0) NSFNoteDelete(db, id, 0);
  return status;
}

// The key of an image-view address: after the view and one separator, up
// to the separator before "$File".
std::string ViewKey(const std::string& src, const char* view) {
  const std::size_t at = src.find(view);
  const std::size_t file = src.find("$File");
  if (at == std::string::npos || file == std::string::npos) return {};
  const std::size_t begin = at + std::strlen(view) + 1;
  if (file < begin + 1) return {};
  std::string key = src.substr(begin, file - 1 - begin);
  if (key.size() > kViewKeyMax) key.resize(kViewKeyMax);
  return key;
}

}  // namespace

void Trace(const HtmlImportContext* context, const ImportPass* pass, const char* format, const char* text) {
  if (context->debugLevel <= 2) return;
  const char* label = pass->Session != nullptr ? pass->Session->ProductLabel : "HTML import";
  AddInLogMessageText(format, 0, label, text);
}

// The UNID of the 32 hexadecimal digits at text (File high and low, then
// Note high and low); false when they are not all digits.
bool UnidAt(const std::string& text, std::size_t at, UNID* unid) {
  if (at + kUnidDigits > text.size() || IsHexString(text.c_str() + at, kUnidDigits) == 0) return false;
  auto word = [&](std::size_t k) {
    return static_cast<DWORD>(std::strtoul(text.substr(at + 8 * k, 8).c_str(), nullptr, 16));
  };
  unid->File.Innards[1] = word(0);
  unid->File.Innards[0] = word(1);
  unid->Note.Innards[1] = word(2);
  unid->Note.Innards[0] = word(3);
  return true;
}

bool FromResource(ImportPass* pass, HtmlImportContext* context, HtmlNode* node, Picture* p, STATUS* status) {
  *status = NOERROR;
  if (LinkIcon(pass, context, node, p, status)) return true;
  const std::string& src = p->src;
  const char* replica = context->resourceReplicaText;

  // Of the resource database, by its path in the address.
  if (context->resourceDb != NULLHANDLE && context->resourceDbPath != nullptr && context->resourceDbPath[0] != '\0') {
    const char* at = FindNoCase(src.c_str(), context->resourceDbPath);
    if (at != nullptr) {
      const std::string name = AfterSeparator(src, static_cast<std::size_t>(at - src.c_str()) +
                                                       std::strlen(context->resourceDbPath));
      if (FindResource(pass, context->resourceDb, name, p)) {
        Trace(context, pass, "%s: %s", "Inside third and a half condition");
        *status = ComposeReference(pass, *p, name, replica);
        return true;
      }
    }
  }
  // Under the local-resource prefix: with the prefix's folder, then without.
  const char* prefix = context->localResourcePrefix;
  if (context->resolveLocalResources != 0 && prefix != nullptr && prefix[0] != '\0') {
    const std::size_t at = src.find(prefix);
    if (at != std::string::npos) {
      for (const std::string& name : {src.substr(at + 1), src.substr(at + std::strlen(prefix))}) {
        if (!FindResource(pass, context->resourceDb, name, p)) continue;
        Trace(context, pass, "%s: %s", "Inside fourth condition");
        *status = ComposeReference(pass, *p, name, replica);
        return true;
      }
    }
  }
  // Under the base path on this server.
  const std::string base = context->basePathname;
  if (context->resolveLocalResources != 0 && src.size() > 1 && src[0] == '/' && src[1] != '/' &&
      Has(src, "OpenImageResource") && !base.empty() && src.compare(1, base.size(), base) == 0 &&
      src.size() > base.size() + 1 && src[base.size() + 1] == '/') {
    const std::string name = src.substr(base.size() + 2);
    if (FindResource(pass, context->resourceDb, name, p)) {
      Trace(context, pass, "%s: %s", "Inside fifth condition");
      *status = ComposeReference(pass, *p, name, replica);
      return true;
    }
  }
  // A database named by its replica ID: /__<replica>.nsf/<name>.
  std::string id;
  if (src.rfind("/__", 0) == 0 && Has(src, "OpenImageResource") && ReplicaAfter(src, 3, &id) &&
      src.size() > 3 + kReplicaDigits + 5) {
    Trace(context, pass, "%s: %s", "Inside fifth plus condition");
    *status = ComposeReference(pass, *p, src.substr(3 + kReplicaDigits + 5), ReplicaOption(id).c_str());
    return true;
  }
  // An editor's cid reference whose alternate text says where it is from.
  if (context->editorMode != 0 && !p->alt.empty() && src.rfind("cid:", 0) == 0 && src.size() > 4) {
    const std::string name = src.substr(4);
    const std::size_t from = p->alt.find(" from __");
    if (p->alt.compare(0, name.size(), name) == 0 && from != std::string::npos && p->alt.size() - from > 27 &&
        ReplicaAfter(p->alt, from + 8, &id)) {
      *status = ComposeReference(pass, *p, name, ReplicaOption(id).c_str(), false);
      return true;
    }
  }
  return false;
}

bool FromLocalFile(ImportPass* pass, HtmlImportContext* context, const Picture& p, STATUS* status) {
  const std::string base = context->basePathname;
  if (!IsLocalPath(p.src) || !IsLocalPath(base)) return false;
  Trace(context, pass, "%s: %s", "Inside sixth condition");
  // A mail body must not pull the server's files into a note: only files
  // under the base path are read.
  std::string path = p.src;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  const std::string real = RealPath(path);
  std::string root = RealPath(base);
  if (!root.empty() && root.back() != '/') root += '/';
  if (Has(path, "..") || real.empty() || root.empty() || real.compare(0, root.size(), root) != 0) {
    AddInLogMessageText("HTML import: the picture file '%s' is not under BasePathname=: kept as a reference", 0,
                        p.src.c_str());
    return false;
  }
  const WORD type = Has(p.src, ".gif") ? 1 : Has(p.src, ".png") ? 3 : 2;
  *status = InsertGraphicFromFile(real.c_str(), type, pass->Writer, p.width, p.height, p.Text(p.hasAlt, p.alt),
                                  p.Text(p.hasAlign, p.align), p.Text(p.hasHspace, p.hspace),
                                  p.Text(p.hasVspace, p.vspace), p.Text(p.hasBorder, p.border),
                                  p.borderSet.empty() ? nullptr : p.borderSet.c_str());
  return true;
}

bool FromAttachment(ImportPass* pass, HtmlImportContext* context, HtmlNode*, const Picture& p, STATUS* status) {
  *status = NOERROR;
  const std::string& src = p.src;
  // An attachment of this note by its web address.
  if (Has(src, "$File") && Has(src, "?OpenElement") && !Has(src, "FieldElemFormat")) {
    const std::size_t at = src.find("$File/");
    if (at != std::string::npos) {
      const std::size_t begin = at + 6;
      const std::string name = src.substr(begin, src.find('/', begin) - begin);
      char options[kOptionsSize] = {};
      if (p.width != 0 || p.widthGiven) {
        std::snprintf(options, sizeof options, "ImageWidth='%d' ", p.width);
      }
      if (p.height != 0 || p.heightGiven) {
        const std::size_t n = std::strlen(options);
        std::snprintf(options + n, sizeof options - n, "ImageHeight='%d' ", p.height);
      }
      if (p.hasAlt) AppendOptionPair(options, sizeof options, "AltText=", p.alt.c_str(), true);
      if (p.hasHspace) AppendOptionPair(options, sizeof options, "HSpace=", p.hspace.c_str(), true);
      if (p.hasVspace) AppendOptionPair(options, sizeof options, "VSpace=", p.vspace.c_str(), true);
      if (p.hasBorder) AppendOptionPair(options, sizeof options, "Border=", p.border.c_str(), true);
      const CDTEXT* text =
          pass->Item != nullptr && pass->Item->State != nullptr ? &pass->Item->State->DefaultText : nullptr;
      const FaceNameList faces = FacesOf(pass->Item);
      *status = ComposeGraphic(kAttachmentSource, name.c_str(), options, pass->Writer, text, &faces);
      return true;
    }
  }
  // A mail template's icons inside a link.
  if (context->hotspotOpen != 0 && Has(src, "/M1.") && src.rfind("0/", 0) != 0) return true;

  // A profile picture: /0/<UNID>/$File/...
  const std::size_t zero = src.find("/0/");
  const std::size_t fileAt = zero != std::string::npos ? zero + 3 + kUnidDigits + 1 : std::string::npos;
  const std::string base = context->basePathname;
  // A source too short to hold the UNID has no $File after it.
  if (fileAt < src.size() && src.compare(fileAt, 5, "$File") == 0 && ShowsImage(src) &&
      !base.empty() && Has(src, base.c_str())) {
    Trace(context, pass, "%s: %s", "Resolved as local profile image");
    *status = ProfileImage(pass, context, src, zero, p);
    return true;
  }
  // An image document found through the image view.
  const std::string view = context->imageView;
  if (!view.empty() && Has(src, "$File") && Has(src, view.c_str()) && ShowsImage(src)) {
    const char* path = context->resourceDbPath;
    if (path != nullptr && path[0] != '\0' && Has(src, path) && context->resourceDb != NULLHANDLE) {
      Trace(context, pass, "%s: %s", "Resolved as local db resource image");
      *status = ImageViewDocument(pass, context, context->resourceDb, "$QMIV", ViewKey(src, view.c_str()), p);
      return true;
    }
    if (!base.empty() && Has(src, base.c_str()) && ItemDatabase(pass) != NULLHANDLE) {
      Trace(context, pass, "%s: %s", "Resolved as local image");
      const std::size_t slash = view.rfind('/');
      const std::string name = slash != std::string::npos ? view.substr(slash + 1) : view;
      *status = ImageViewDocument(pass, context, ItemDatabase(pass), name, ViewKey(src, view.c_str()), p);
      return true;
    }
  }
  return false;
}

STATUS ImageMap(ImportPass* pass, HtmlImportContext* context, const Picture& p) {
  if (p.usemap.size() < 2 || p.usemap[0] != '#') return NOERROR;
  HtmlNode* map = FindElementByAttribute(context, context->parse.root, "map", "name", p.usemap.c_str() + 1, 0);
  if (map == nullptr) {
    AddInLogMessageText("HTML import: no map '%s' for a picture: its areas are left out", 0, p.usemap.c_str());
    return NOERROR;
  }
  ComposeInputs in;
  in.Item = pass->Item;
  in.Options = context->parse.optionCopy;
  SessionGlobals* shared = pass->Session != nullptr ? pass->Session->Globals : nullptr;
  STATUS status = NOERROR;
  bool first = true;
  for (HtmlNode* area = map->firstChild; area != nullptr; area = area->next) {
    if (!Named(area, "area")) continue;
    const char* href = NodeAttributeValue(area, "href");
    if (href == nullptr) continue;
    if (shared != nullptr) {
      shared->HotspotType = 0;
      shared->HotspotCodeKind = 0;
    }
    // The areas go where the picture stands, so the cursor stays. An area
    // that makes no hotspot does not keep the map open.
    bool last = true;
    for (const HtmlNode* n = area->next; last && Named(n, "area"); n = n->next) {
      if (NodeAttributeValue(n, "href") != nullptr) last = false;
    }
    status = ComposeImageMap(NodeAttributeValue(area, "shape"), NodeAttributeValue(area, "coords"), href,
                             NodeAttributeValue(area, "id"), NodeAttributeValue(area, "target"), first, last,
                             context->parse.optionCopy, in, pass->Writer);
    first = false;
  }
  return status;
}

}  // namespace picture

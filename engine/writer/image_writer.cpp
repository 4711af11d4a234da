// PXMLGr: a picture as an img element. The picture's records are noted in
// one pass, the source is chosen by the image options, then the element is
// written with its size, border, alignment, alternate text, attributes,
// style and image map.
//
// Every value that comes from stored data (names, addresses, alternate
// texts) goes through the attribute escaper; addresses also have their
// blanks and controls percent-encoded. Each attribute is written once, and
// every img carries an alt.
#include "writer/image_writer.h"

#include "NurvoRTItem.h"
#include "codec/base64.h"
#include "codec/image_digest.h"
#include "codec/md5.h"
#include "item/image_export.h"
#include "records/image_chain.h"
#include "records/record_fields.h"
#include "records/record_header.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/conversion_context.h"
#include "session/image_content_id.h"
#include "session/image_size.h"
#include "session/image_types.h"
#include "session/messages.h"
#include "session/mime_pictures.h"
#include "session/option_string.h"
#include "session/output_file.h"
#include "session/database_helpers.h"
#include "session/text_format.h"
#include "writer/hotspot_call.h"
#include "writer/html_attributes.h"
#include "writer/image_files.h"
#include "writer/image_map.h"
#include "writer/output_buffer.h"
#include "writer/paragraph_css.h"
#include "writer/text_escape.h"
#include "writer/writer_services.h"

#include "nnotes/ini.h"
#include "nnotes/log.h"
#include "nnotes/nsfdb.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>
#include <optional>
#include <strings.h>
#include <sys/stat.h>
#include <string>
#include <memory>
#include <vector>

using namespace cdsig;

namespace {

// Storage link kinds.
constexpr WORD kStoredAttachment = 1;
constexpr WORD kStoredAddress = 4;
// Resource links naming an image resource.
constexpr WORD kResourceNamed = 3;
constexpr WORD kResourceClassImage = 19;
constexpr DWORD kResourceFormula = 0x0001;
constexpr DWORD kResourceReplica = 8;  // bytes of the replica ID after the hints (type 3)
// Vertical alignment values and the float value for the left side.
constexpr WORD kAlignMiddle = 1;
constexpr WORD kAlignTop = 2;
constexpr WORD kAlignBottom = 5;
constexpr WORD kFloatLeft = 1;
// Twips per pixel and per inch.
constexpr int kTwipsPerPixel = 15;
constexpr double kTwipsPerInch = 1440.0;
// Size of a picture nothing sizes.
constexpr int kDefaultSide = 100;
// Special replica IDs (low word, high word 0) of image resources.
constexpr DWORD kMailFileReplica = 3584;
constexpr DWORD kAddressBookReplica = 3585;
constexpr DWORD kHeadlinesReplica = 3586;
constexpr DWORD kBookmarksReplica = 3587;

const char* const kDefaultOpenImageResource = "?OpenImageResource";
const char* const kDefaultOpenElement = "?OpenElement&FieldElemFormat=";

// Keys the writer puts into the element itself; the free attribute text
// loses them so that each attribute is written once.
constexpr const char* kOwnKeys[] = {"src=",   "alt=",   "height=", "width=", "border=", "usemap=", "align=",
                                    "hspace=", "vspace=", "style=", "id=",    "name=",   "class=",  "title="};

// The records of one picture.
struct Picture {
  const RecordNode* graphic = nullptr;
  const RecordNode* imageHeader = nullptr;
  const RecordNode* bitmapHeader = nullptr;
  const RecordNode* verticalAlign = nullptr;
  const RecordNode* floating = nullptr;
  const RecordNode* storage = nullptr;
  const RecordNode* altText = nullptr;
  const RecordNode* caption = nullptr;
  const RecordNode* attributes = nullptr;
  const RecordNode* resource = nullptr;
  const RecordNode* border = nullptr;
  const RecordNode* map = nullptr;
  const RecordNode* last = nullptr;  // the last record of the picture
  // The image's bytes (with an image header followed by its segments) and
  // its type: what the bytes show, else what the header says.
  ImageChain chain{};
  bool haveChain = false;
  WORD type = kImageTypeGif;
};

// Records that end a picture's records.
bool EndsPicture(WORD s) {
  return s == kEnd || s == kBegin || IsTextRecord(s) || s == kParagraph || s == kPabReference ||
         IsHotspotEndSig(s) || IsHotspotBeginSig(s) || IsTableBegin(s) || IsTableCell(s) || IsTableEnd(s) ||
         s == kGraphic;
}

Picture ReadPicture(const RecordNode* graphic) {
  Picture p;
  p.graphic = graphic;
  p.last = graphic;
  for (const RecordNode* n = graphic->Next; n != nullptr && !EndsPicture(n->Signature); n = n->Next) {
    p.last = n;
    const RecordNode** slot = nullptr;
    switch (n->Signature) {
      case kImageHeader: slot = &p.imageHeader; break;
      case kBitmapHeader: slot = &p.bitmapHeader; break;
      case kVerticalAlign: slot = &p.verticalAlign; break;
      case kFloat: slot = &p.floating; break;
      case kStorageLink: slot = &p.storage; break;
      case kAltText: slot = &p.altText; break;
      case kCaption: slot = &p.caption; break;
      case kIdName:
      case kHtmlAttributes: slot = &p.attributes; break;
      case kHref: slot = &p.resource; break;
      case kBorderInfo: slot = &p.border; break;
      default: break;
    }
    if (slot != nullptr && *slot == nullptr) *slot = n;
  }
  p.map = FindImageMap(graphic);
  if (p.imageHeader != nullptr) {
    p.haveChain = OpenImageChain(p.imageHeader, &p.chain);
    p.type = p.haveChain ? ImageChainType(p.chain) : recfield::Word(p.imageHeader, cdoff::kImageHeaderType);
  }
  return p;
}

void Appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Appendf(std::string& out, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  const int n = FormatTextV(text, sizeof text, format, args);
  va_end(args);
  if (n > 0) out.append(text, static_cast<std::size_t>(n) < sizeof text ? n : sizeof text - 1);
}

// ' name="n"' and "name:npx;", n in decimal.
void AppendDecimal(std::string& out, int n) {
  char digits[kDecimalTextSize];
  out.append(DecimalText(n, digits));
}
void AppendSizeAttribute(std::string& tag, const char* name, int n) {
  tag.append(" ").append(name).append("=\"");
  AppendDecimal(tag, n);
  tag += '"';
}
void AppendPixels(std::string& style, const char* name, int n) {
  style.append(name).append(":");
  AppendDecimal(style, n);
  style.append("px;");
}

// Text in attribute form (entities for markup characters and quotes),
// escaped a piece at a time so that a WORD length always holds.
std::string Escaped(ConversionContext* c, const char* text, std::size_t length) {
  constexpr std::size_t kPiece = 2048;
  if (length <= kPiece) return AttributeText(c, std::string_view(text, length));
  std::string out;
  for (std::size_t at = 0; at < length; at += kPiece) {
    out += AttributeText(c, std::string_view(text + at, length - at < kPiece ? length - at : kPiece));
  }
  return out;
}
std::string Escaped(ConversionContext* c, const std::string& text) { return Escaped(c, text.data(), text.size()); }

// An address: blanks and controls percent-encoded, the rest escaped.
std::string EscapedAddress(ConversionContext* c, const std::string& address) {
  std::string encoded;
  for (unsigned char ch : address) {
    if (ch <= 0x20 || ch == 0x7F) {
      Appendf(encoded, "%%%02X", ch);
    } else {
      encoded += static_cast<char>(ch);
    }
  }
  return Escaped(c, encoded);
}

// A context text, or the fallback when the option was not given.
const char* TextOr(const ConversionContext* c, ContextText which, const char* fallback) {
  const char* t = c->Options.Texts[which];
  return t != nullptr ? t : fallback;
}

// A text stored after a length word, checked against the record's end.
bool StoredText(const RecordNode* n, DWORD lengthAt, DWORD textAt, std::string* out) {
  if (n->Length < textAt) {
    NN_CORRUPT_RECORD(n->Signature, 0, "record shorter than its fixed part");
    return false;
  }
  const WORD length = recfield::Word(n, lengthAt);
  if (n->Data == nullptr || n->Length - textAt < length) {
    NN_CORRUPT_RECORD(n->Signature, textAt, "text passes the record's end");
    return false;
  }
  out->assign(reinterpret_cast<const char*>(n->Data) + textAt, length);
  out->resize(std::strlen(out->c_str()));
  return true;
}

// The rendered note and its originator's UNID as 32 hex digits.
NOTEHANDLE NoteOf(const ConversionContext* c) {
  const NurvoRTItem* item = c->Writer.Frame.Item;
  return item != nullptr ? item->NoteHandle : NULLHANDLE;
}

std::string UnidText(const ConversionContext* c) {
  ORIGINATORID oid{};
  if (c->Render.OriginatorGiven != 0) {
    oid = c->Render.Originator;
  } else if (NoteOf(c) != NULLHANDLE) {
    NSFNoteGetInfo(NoteOf(c), _NOTE_OID, &oid);
  }
  // Four words as eight upper-case hex digits each, high digit first.
  static constexpr char kHex[] = "0123456789ABCDEF";
  const DWORD words[4] = {oid.File.Innards[1], oid.File.Innards[0], oid.Note.Innards[1], oid.Note.Innards[0]};
  std::string text(32, '0');
  for (int w = 0; w < 4; ++w) {
    for (int d = 0; d < 8; ++d) text[w * 8 + d] = kHex[(words[w] >> (28 - 4 * d)) & 0xF];
  }
  return text;
}

std::string ItemName(const ConversionContext* c) {
  const NurvoRTItem* item = c->Writer.Frame.Item;
  return item != nullptr ? item->ItemName : std::string();
}

// The database path of the rendered note, with forward slashes, as server
// addresses carry it.
std::string DatabasePath(const ConversionContext* c) {
  DBHANDLE db = NULLHANDLE;
  if (NoteOf(c) != NULLHANDLE) NSFNoteGetInfo(NoteOf(c), _NOTE_DB, &db);
  char path[MAXPATH] = "";
  if (db == NULLHANDLE || NSFDbPathGet(db, path, nullptr) != NOERROR) return "";
  std::string out = path;
  for (char& ch : out) {
    if (ch == '\\') ch = '/';
  }
  return out;
}

// The prefix of server addresses: the in-place image URL directory (empty
// with "*NONE*"), else "/" and the database path.
std::string ServerPrefix(const ConversionContext* c) {
  const char* dir = c->Options.Texts[kTextInPlaceImageURLDirectory];
  if (dir != nullptr) return dir;
  return "/" + DatabasePath(c);
}

// Type word of an image (data addresses and content IDs) and its file
// extension; every type but GIF and PNG is named as JPEG.
const char* TypeWord(WORD type) { return ImageMimeSubtype(type); }
const char* Extension(WORD type) { return ImageFileExtension(type); }
const char* TypeName(WORD type) { return type == kImageTypeGif ? "GIF" : type == kImageTypePng ? "PNG" : "JPEG"; }

// What the source step decided.
struct Source {
  std::string attributes;  // " src=..." (and anything the source adds)
  std::string alt;         // the generated alternate text (unescaped); empty: none
  bool haveAlt = false;
  bool data = false;  // the source is a data: address of the image's bytes
};

} // namespace

// The renderer's cid: and the MIME writer's resource parts both take their
// names from here, so the two always agree.
std::string ImageResourceName(ConversionContext* c, const RecordNode* r, DWORD replica[2]) {
  replica[0] = replica[1] = 0;
  if (r->Length < cdoff::kResourceFixed) {
    NN_CORRUPT_RECORD(r->Signature, 0, "record shorter than its fixed part");
    return "";
  }
  const DWORD hints = DWORD{recfield::Word(r, cdoff::kResourceServerHint)} + recfield::Word(r, cdoff::kResourceFileHint);
  const DWORD replicaAt = cdoff::kResourceFixed + hints;
  const DWORD at = replicaAt + kResourceReplica;
  const WORD length = recfield::Word(r, cdoff::kResourceNameLength);
  if (r->Data == nullptr || r->Length < at || r->Length - at < length) {
    NN_CORRUPT_RECORD(r->Signature, cdoff::kResourceFixed, "resource name passes the record's end");
    return "";
  }
  replica[0] = recfield::Dword(r, replicaAt);
  replica[1] = recfield::Dword(r, replicaAt + 4);
  const char* text = reinterpret_cast<const char*>(r->Data) + at;
  std::string name;
  if ((recfield::Dword(r, cdoff::kResourceFlags) & kResourceFormula) != 0) {
    // A formula that fails is logged where it is computed.
    const WORD n = ComputeFormulaText(c, text, length);
    if (n > 0) name.assign(c->Session->ResultBuffer, n);
  } else {
    name.assign(text, length);
    if (name.empty()) AddInLogMessageText("rtproc5: a picture names an image resource without a name", 0);
  }
  name.resize(std::strlen(name.c_str()));
  const std::size_t bar = name.find('|');
  if (bar != std::string::npos) name.resize(bar);
  return name;
}

namespace {

// The source of a named image resource.
STATUS ResourceSource(ConversionContext* c, const Picture& p, Source* out) {
  const ConversionOptions& o = c->Options;
  DWORD replica[2];
  std::string name = ImageResourceName(c, p.resource, replica);
  if (name.empty()) return NOERROR;
  // In an ePub page the resource is a file of the package's "imageres"
  // folder; a collection's package keeps one folder per database.
  if (o.EPubRendering) {
    const std::string source = c->Render.Collection != nullptr ? CollectionEpubResource(c, name) : "imageres/" + name;
    if (source.empty()) return NOERROR;  // not in the package: no picture
    out->attributes = " src=\"" + EscapedAddress(c, source) + "\"";
    out->haveAlt = true;
    out->alt = "Image resource: " + name;
    return NOERROR;
  }
  if (o.ImageHandling == kImageDisk && o.ImageResourceToDisk) {
    // Saved from the database the link names, else the document's, else
    // (in a collection) the collection's, the document's own first.
    std::vector<ResourceDatabase> databases;
    ResourceDatabase db;
    if (NamedResourceDatabase(c->Session, replica, &db)) databases.push_back(db);
    if (RenderedItemDatabase(c, &db)) AddResourceDatabases(&databases, {db});
    AddResourceDatabases(&databases, CollectionResourceDatabases(c));
    std::string file;
    const STATUS saved = SaveImageResourceFile(c, name, databases, &file);
    if (saved != NOERROR) {
      AddInLogMessageText("rtproc5: image resource '%s' was not saved to the image directory (status %u)", NOERROR,
                          name.c_str(), static_cast<unsigned>(saved));
    }
    out->attributes = " src=\"" + EscapedAddress(c, ImageUrlPrefix(c) + PathSegment(file)) + "\"";
    return NOERROR;
  }
  if (o.MimeFlag != 0) {
    for (char& ch : name) {
      if (ch == '/' || ch == '\\') ch = '_';
    }
    out->attributes = " src=\"cid:" + Escaped(c, name) + "\"";
    if (o.WAICompliant) {
      out->haveAlt = true;
      const bool special = replica[1] == 0;
      char from[64];
      if (replica[0] == 0 && replica[1] == 0) {
        from[0] = '\0';
      } else if (special && replica[0] == kMailFileReplica) {
        FormatText(from, sizeof from, " from user mail file");
      } else if (special && replica[0] == kAddressBookReplica) {
        FormatText(from, sizeof from, " from address book");
      } else if (special && replica[0] == kHeadlinesReplica) {
        FormatText(from, sizeof from, " from headlines");
      } else if (special && replica[0] == kBookmarksReplica) {
        FormatText(from, sizeof from, " from bookmark db");
      } else {
        FormatText(from, sizeof from, " from __%.8X%.8X.nsf", static_cast<unsigned>(replica[1]),
                      static_cast<unsigned>(replica[0]));
      }
      out->alt = name + from;
    }
    return NOERROR;
  }
  // On the server: under the resource database path, else under the in-place
  // directory, else relative to the page.
  const std::string open = TextOr(c, kTextOpenImageResourceString, kDefaultOpenImageResource);
  const char* dbResource = o.Texts[kTextDBResource];
  const char* inPlace = o.Texts[kTextInPlaceImageURLDirectory];
  std::string address;
  if (dbResource != nullptr && dbResource[0] != '\0') {
    address = std::string(dbResource) + "/" + name + open;
  } else if (inPlace != nullptr && inPlace[0] != '\0') {
    address = std::string(inPlace) + "/" + name + open;
  } else {
    address = name + open;
  }
  out->attributes = " src=\"" + EscapedAddress(c, address) + "\"";
  return NOERROR;
}

STATUS MimeSource(ConversionContext* c, const Picture& p, int piece, unsigned offset, Source* out);

// The server source of a picture (image or bitmap), or of its storage link.
STATUS ServerSource(ConversionContext* c, const Picture& p, Source* out) {
  const ConversionOptions& o = c->Options;
  const bool relative = o.ImageRelativeToPage;
  const std::string unid = UnidText(c);
  if (p.storage != nullptr) {
    std::string text;
    if (!StoredText(p.storage, cdoff::kStorageLength, cdoff::kStorageText, &text)) return NOERROR;
    const WORD kind = recfield::Word(p.storage, cdoff::kStorageKind);
    std::string address;
    if (kind == kStoredAddress) {
      address = text;
    } else if (kind == kStoredAttachment) {
      address = (relative ? "" : ServerPrefix(c) + "/0/") + unid + "/$File/" + text + "/" + text +
                ".gif?OpenElement";
    } else {
      NN_CORRUPT_RECORD(p.storage->Signature, cdoff::kStorageKind, "unknown storage kind");
      return NOERROR;
    }
    out->attributes = " src=\"" + EscapedAddress(c, address) + "\"";
    return NOERROR;
  }
  if (p.imageHeader == nullptr && p.bitmapHeader == nullptr) return NOERROR;
  const GraphicSide* side = static_cast<const GraphicSide*>(p.graphic->SideData);
  const int piece = side != nullptr ? side->PieceNumber : 0;
  const unsigned offset = side != nullptr ? side->ListSize : 0;
  if (o.MimeFlag != 0) return MimeSource(c, p, piece, offset, out);
  const std::string item = ItemName(c);
  const std::string open = TextOr(c, kTextOpenElementString, kDefaultOpenElement);
  const WORD type = p.type;
  const char* extension = p.imageHeader != nullptr ? TypeWord(type) : "gif";
  std::string address;
  if (o.EPubRendering && p.imageHeader != nullptr) {
    Appendf(address, "images/%s-%s%d_%x.%s", unid.c_str(), item.c_str(), piece, offset, Extension(type));
  } else if (relative) {
    Appendf(address, "%s/%s/%d.%x%s%s", unid.c_str(), item.c_str(), piece, offset, open.c_str(), extension);
  } else {
    Appendf(address, "%s/0/%s/%s/%d.%x%s%s", ServerPrefix(c).c_str(), unid.c_str(), item.c_str(), piece, offset,
            open.c_str(), extension);
  }
  out->attributes = " src=\"" + EscapedAddress(c, address) + "\"";
  if (o.WAICompliant) {
    out->haveAlt = true;
    out->alt = std::string("Inline ") + (p.imageHeader != nullptr ? TypeName(type) : "GIF") + " image";
  }
  return NOERROR;
}

// In a MIME message the picture is the part of its content ID (the MIME
// writer builds the same ID for the part it attaches); the pictures of
// link icons name the writer's icon parts.
STATUS MimeSource(ConversionContext* c, const Picture& p, int piece, unsigned offset, Source* out) {
  const WORD type = p.imageHeader != nullptr ? p.type : kImageTypeGif;
  // The MIME writer listed the picture's part: its address is the one.
  if (const MimePicture* listed =
          p.imageHeader != nullptr ? FindMimePictureOfRecord(c->Render.MimePictures, p.graphic->Number) : nullptr) {
    out->attributes = " src=\"" + EscapedAddress(c, listed->Address) + "\"";
    if (c->Options.WAICompliant) {
      out->haveAlt = true;
      out->alt = std::string("Inline ") + TypeName(type) + " image";
    }
    return NOERROR;
  }
  std::string alt;
  if (p.altText != nullptr) {
    StoredText(p.altText, cdoff::kAltTextLength, cdoff::kAltTextStart, &alt);
    static constexpr struct {
      const char* alt;
      const char* source;
      int icon;
    } kIcons[] = {{"Notes doclink", " src=\"cid:_a_doclink\"", 0},
                  {"Notes viewlink", " src=\"cid:_a_viewlink\"", 1},
                  {"Notes dblink", " src=\"cid:_a_dblink\"", 2}};
    for (const auto& icon : kIcons) {
      if (alt != icon.alt) continue;
      out->attributes = icon.source;
      c->Render.LinkIconFlags[icon.icon] = 1;
      return NOERROR;
    }
  }
  ORIGINATORID oid{};
  if (c->Render.OriginatorGiven != 0) {
    oid = c->Render.Originator;
  } else if (NoteOf(c) != NULLHANDLE) {
    NSFNoteGetInfo(NoteOf(c), _NOTE_OID, &oid);
  }
  char id[kImageContentIdSize];
  if (BuildImageContentId(id, sizeof id, ImageTypeCode(type), static_cast<DWORD>(piece), offset,
                          oid.Note.Innards[1], oid.Note.Innards[0]) == 0) {
    return NOERROR;
  }
  out->attributes = std::string(" src=\"cid:") + id + "\"";
  if (c->Options.WAICompliant) {
    out->haveAlt = true;
    out->alt = std::string("Inline ") + TypeName(type) + " image";
  }
  return NOERROR;
}

// The name the picture's HTML attributes give it (empty when none).
std::string AttributesName(const Picture& p) {
  HtmlAttributeTexts t{};
  if (p.attributes == nullptr || !ReadHtmlAttributeTexts(p.attributes, &t)) return "";
  std::string name(t.Text[kAttrName], t.Length[kAttrName]);
  name.resize(std::strlen(name.c_str()));
  return name;
}

// The picture's place in the item: the piece that holds its graphic record
// and the stored offset after it.
void PicturePlace(const Picture& p, int* piece, unsigned* offset) {
  const GraphicSide* side = static_cast<const GraphicSide*>(p.graphic->SideData);
  *piece = side != nullptr ? side->PieceNumber : 0;
  *offset = side != nullptr ? side->ListSize : 0;
}

// "<item>_<piece>_<offset>.<extension>", the name of a picture nothing
// else names; the item name is data and kept only as a plain name.
std::string PlaceName(ConversionContext* c, const Picture& p, const char* extension, bool fileName) {
  int piece = 0;
  unsigned offset = 0;
  PicturePlace(p, &piece, &offset);
  const std::string item = fileName ? SafeOutputFileName(ItemName(c).c_str(), 0) : ItemName(c);
  // "%s_%d_%x.%s"
  std::string name = item.c_str();
  name += '_';
  AppendDecimal(name, piece);
  name += '_';
  char hex[16];
  name.append(hex, std::to_chars(hex, hex + sizeof hex, offset, 16).ptr);
  name.append(".").append(extension);
  return name;
}

// The plain file name of a stored name, or empty when nothing of it is
// left to name a file ("..", "C:\", a lone separator).
std::string PlainName(const std::string& stored) {
  std::string plain = SafeOutputFileName(stored.c_str(), 0);
  if (plain != kDefaultOutputName) return plain;
  const std::size_t slash = stored.find_last_of("/\\");
  const std::string last = slash == std::string::npos ? stored : stored.substr(slash + 1);
  return last == kDefaultOutputName ? plain : "";
}

// Where a saved picture goes and how the page refers to it.
struct SavedPicture {
  std::string folder;  // inside the image directory
  std::string name;    // a plain file name
  std::string url;     // the address, unescaped
};

// The names event for a picture: the host may give another file and
// address, used as given (its folders are made).
void AskHostForNames(ConversionContext* c, const char* extension, SavedPicture* saved) {
  ConversionRenderState& r = c->Render;
  if (r.Events.QueryExportNames == nullptr) return;
  std::string kind = std::string("Image,") + extension;
  if (saved->name.find('.') == std::string::npos) kind += ",FileIcon";
  const std::string path = saved->folder + "/" + saved->name;
  HostEventAnswer answer{};
  r.Events.QueryExportNames(r.Events.Owner, kind.c_str(), path.c_str(), saved->url.c_str(), &answer);
  if (answer.Text[0] != nullptr && answer.Text[0][0] != '\0') {
    const std::string given = answer.Text[0];
    const std::size_t slash = given.find_last_of("/\\");
    if (slash != std::string::npos) {
      saved->folder = slash == 0 ? "/" : given.substr(0, slash);
      CreateDirectoryPath(saved->folder.c_str());
    }
    saved->name = slash == std::string::npos ? given : given.substr(slash + 1);
  }
  if (answer.Text[1] != nullptr) saved->url = answer.Text[1];
}

// DISK: the picture saved as a file in the image directory, named by the
// first rule that applies (the name of its HTML attributes, the digest of
// its bytes, the document's UNID as folder or prefix, else its place in
// the item below the default subdirectory); the source is the file's
// address. A picture that cannot be saved keeps its source (logged).
STATUS DiskSource(ConversionContext* c, const Picture& p, Source* out) {
  const ConversionOptions& o = c->Options;
  const char* extension = p.imageHeader != nullptr ? Extension(p.type) : "gif";
  const std::string unid = UnidText(c);
  const std::string place = PlaceName(c, p, extension, true);
  std::string directory;
  const bool ready = ReadyImageDirectory(c, &directory);
  SavedPicture saved{directory, "", ""};
  std::string urlPath;
  char digest[kMd5HexSize] = "";
  const std::string useName = o.ImageUseName ? PlainName(AttributesName(p)) : "";
  if (!useName.empty()) {
    saved.name = useName;
  } else if (o.ImageMD5Name && p.haveChain && ImageRecordsMd5(p.imageHeader, digest) == NOERROR) {
    saved.name = std::string(digest) + "." + extension;
  } else if (o.ImageUNIDFolder || o.ImageMD5Name) {
    saved.folder = directory + "/" + unid;
    saved.name = place;
    urlPath = unid + "/";
    if (ready) CreateDirectoryPath(saved.folder.c_str());
  } else if (o.ImageUNIDPrefix) {
    saved.name = unid + "_" + place;
  } else {
    saved.name = place;
    const char* subdirectory = o.Texts[kTextDefaultSubdirectory];
    if (subdirectory != nullptr && subdirectory[0] != '\0') {
      saved.folder = directory + "/" + subdirectory;
      urlPath = subdirectory;
      std::replace(urlPath.begin(), urlPath.end(), '\\', '/');
      urlPath += "/";
      if (ready) CreateDirectoryPath(saved.folder.c_str());
    }
  }
  saved.url = ImageUrlPrefix(c) + urlPath + PathSegment(saved.name);
  if (o.ImageNamesEvent) AskHostForNames(c, extension, &saved);

  const std::string path = saved.folder + "/" + saved.name;
  struct stat existing;
  if (!ready) {
    // Logged where the directory was refused.
  } else if (o.ImageNoOverwrite && ::lstat(path.c_str(), &existing) == 0) {
    if (JournalDebugLevel != 0) AddInLogMessageText("DBG: Keeping the existing image '%s'", NOERROR, path.c_str());
  } else {
    if (JournalDebugLevel != 0) AddInLogMessageText("DBG: Saving image to '%s'", NOERROR, path.c_str());
    const STATUS s = ExportGraphicToFile(c->Writer.Frame.Item, path.c_str(), p.graphic);
    if (s != NOERROR) {
      AddInLogMessageText("rtproc5: a picture could not be saved as '%s' (status %u); its address is written",
                          NOERROR, path.c_str(), static_cast<unsigned>(s));
    }
  }
  out->attributes = std::string(" src=\"") + (o.UseImageResourceRef ? "cid:" : "") + EscapedAddress(c, saved.url) +
                    "\"";
  if (o.WAICompliant) {
    out->haveAlt = true;
    out->alt = std::string("Inline ") + (p.imageHeader != nullptr ? TypeName(p.type) : "GIF") + " image";
  }
  return NOERROR;
}

// RESOURCE: the picture stored as an image resource of the image database
// (else the document's database), named by its HTML attributes or its
// place; an existing resource is replaced unless ImageOverwrite=No. A
// failed store keeps the source (logged).
STATUS StoredResourceSource(ConversionContext* c, const Picture& p, Source* out) {
  const ConversionOptions& o = c->Options;
  const char* extension = p.imageHeader != nullptr ? Extension(p.type) : "gif";
  std::string name = o.ImageUseName ? AttributesName(p) : "";
  name.erase(std::remove_if(name.begin(), name.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x20; }),
             name.end());
  if (name.empty()) name = UnidText(c) + "_" + PlaceName(c, p, extension, false);
  DBHANDLE db = o.ImageDb;
  if (db == NULLHANDLE && NoteOf(c) != NULLHANDLE) NSFNoteGetInfo(NoteOf(c), _NOTE_DB, &db);
  const STATUS s = db != NULLHANDLE ? CreateImageResource(name.c_str(), p.graphic, db, o.ImageNoOverwrite ? 0 : 1)
                                    : nnstatus::kMissingArgument;
  if (s != NOERROR) {
    AddInLogMessageText("rtproc5: a picture could not be stored as image resource '%s' (status %u)", NOERROR,
                        name.c_str(), static_cast<unsigned>(s));
  }
  const std::string open = TextOr(c, kTextOpenImageResourceString, kDefaultOpenImageResource);
  out->attributes = " src=\"" + EscapedAddress(c, ImageUrlPrefix(c) + name + open) + "\"";
  if (o.WAICompliant) {
    out->haveAlt = true;
    out->alt = "Image resource " + name;
  }
  return NOERROR;
}

// Step through the sources in order; an empty attributes text means the
// picture has nothing to show.
STATUS ChooseSource(ConversionContext* c, const Picture& p, Source* out) {
  const ConversionOptions& o = c->Options;
  const bool namedResource = p.resource != nullptr &&
                             recfield::Word(p.resource, cdoff::kResourceType) == kResourceNamed &&
                             recfield::Word(p.resource, cdoff::kResourceClass) == kResourceClassImage;
  if (namedResource) return ResourceSource(c, p, out);
  if (o.DataImageLimit != 0 && p.haveChain &&
      (o.DataImageLimit < 0 || p.chain.DeclaredSize <= static_cast<DWORD>(o.DataImageLimit))) {
    out->data = true;
    out->attributes = " src=\"data:";  // the bytes follow as the element is written
    if (o.WAICompliant) {
      out->haveAlt = true;
      out->alt = std::string("Inline ") + TypeWord(p.type) + " data image";
    }
    return NOERROR;
  }
  if (o.ImageHandling == kImageDisk) {
    if (p.storage != nullptr && recfield::Word(p.storage, cdoff::kStorageKind) == kStoredAddress) {
      std::string text;
      if (StoredText(p.storage, cdoff::kStorageLength, cdoff::kStorageText, &text)) {
        out->attributes = " src=\"" + EscapedAddress(c, text) + "\"";
      }
      return NOERROR;
    }
    if (p.imageHeader == nullptr && p.bitmapHeader == nullptr) return NOERROR;
    return DiskSource(c, p, out);
  }
  if (o.ImageHandling == kImageResource) {
    if (p.imageHeader == nullptr && p.bitmapHeader == nullptr) return NOERROR;
    return StoredResourceSource(c, p, out);
  }
  return ServerSource(c, p, out);
}

// A height= or width= value of the free attribute text: digits, then
// optionally "%" or "px" (dropped). Empty when absent or not a number.
std::string SizeAttribute(const std::string& other, const char* key) {
  const std::size_t keyLength = std::strlen(key);
  for (std::size_t at = 0; at + keyLength <= other.size(); ++at) {
    if (strncasecmp(other.c_str() + at, key, keyLength) != 0) continue;
    if (at > 0 && std::isalnum(static_cast<unsigned char>(other[at - 1]))) continue;
    std::size_t i = at + keyLength;
    const char quote = i < other.size() && (other[i] == '"' || other[i] == '\'') ? other[i] : '\0';
    if (quote != '\0') ++i;
    std::string digits;
    while (i < other.size() && std::isdigit(static_cast<unsigned char>(other[i])) && digits.size() < 6) {
      digits += other[i++];
    }
    if (digits.empty()) return "";
    if (i < other.size() && other[i] == '%') {
      digits += '%';
      ++i;
    } else if (other.compare(i, 2, "px") == 0) {
      i += 2;
    }
    const bool ended = quote != '\0' ? i < other.size() && other[i] == quote
                                     : i == other.size() || other[i] == ' ' || other[i] == '\t';
    return ended ? digits : "";
  }
  return "";
}

// Bytes read for a picture's own size: JPEG frame headers may follow
// large metadata segments.
constexpr DWORD kSizeScan = 65536;

// The size the image's own bytes state (GIF screen, PNG header, JPEG frame
// header); 0 where they state none. The chain is read through its first
// kSizeScan bytes whatever the type (what a damaged segment logs stays the
// same); a GIF or PNG states its size within its first kPngSizeBytes, so
// only a JPEG's bytes are kept beyond those.
void BytesSize(const Picture& p, WORD* width, WORD* height) {
  const DWORD length = std::min(ImageChainLength(p.chain), kSizeScan);
  BYTE head[kPngSizeBytes];
  std::vector<BYTE> jpeg;
  bool typed = false, isJpeg = false;
  DWORD n = 0;
  ImageChainReader reader(p.chain);
  const BYTE* run = nullptr;
  DWORD runLength = 0;
  while (n < length && reader.Next(&run, &runLength)) {
    const DWORD take = std::min(runLength, length - n);
    if (n < sizeof head) std::memcpy(head + n, run, std::min<DWORD>(take, sizeof head - n));
    if (!typed && n + take >= kImageSignatureBytes) {
      typed = true;
      isJpeg = ImageTypeFromBytes(head, std::min<DWORD>(n + take, sizeof head)) == kImageTypeJpeg;
      if (isJpeg) {
        jpeg.reserve(length);
        jpeg.assign(head, head + n);
      }
    }
    if (isJpeg) jpeg.insert(jpeg.end(), run, run + take);
    n += take;
  }
  const DWORD headLength = std::min<DWORD>(n, sizeof head);
  if (isJpeg) {
    ImageSizeFromBytes(kImageTypeJpeg, jpeg.data(), n, width, height);
  } else {
    ImageSizeFromBytes(ImageTypeFromBytes(head, headLength), head, headLength, width, height);
  }
}

// Height and width (step by step, first source wins) into the element and
// its style.
void WriteSize(ConversionContext* c, const Picture& p, const std::string& other, std::string& tag,
               std::string& style) {
  const ConversionOptions& o = c->Options;
  struct Side {
    const char* name;
    const char* key;  // of the free attribute text
    DWORD graphicAt, bitmapAt, headerAt;
  };
  const Side sides[] = {
      {"height", "height=", cdoff::kGraphicDestHeight, cdoff::kBitmapHeight, cdoff::kImageHeaderHeight},
      {"width", "width=", cdoff::kGraphicDestWidth, cdoff::kBitmapWidth, cdoff::kImageHeaderWidth}};
  const bool graphicSized = recfield::Byte(p.graphic, cdoff::kGraphicVersion) != 0;
  const bool pixels = (recfield::Byte(p.graphic, cdoff::kGraphicFlags) & cdoff::kGraphicPixels) != 0;
  WORD ownWidth = 0, ownHeight = 0;
  if (p.haveChain) BytesSize(p, &ownWidth, &ownHeight);
  for (const Side& s : sides) {
    const std::string given = SizeAttribute(other, s.key);
    if (!given.empty()) {
      Appendf(tag, " %s=\"%s\"", s.name, given.c_str());
      continue;
    }
    const WORD graphic = graphicSized ? recfield::Word(p.graphic, s.graphicAt) : 0;
    if (graphic != 0 && pixels) {
      AppendSizeAttribute(tag, s.name, graphic);
      AppendPixels(style, s.name, graphic);
      continue;
    }
    if (graphic != 0) {
      AppendSizeAttribute(tag, s.name, graphic / kTwipsPerPixel);
      Appendf(style, "%s:%3.1fin;", s.name, graphic / kTwipsPerInch);
      continue;
    }
    const WORD bitmap = recfield::Word(p.bitmapHeader, s.bitmapAt);
    const WORD header = recfield::Word(p.imageHeader, s.headerAt);
    const WORD own = s.headerAt == cdoff::kImageHeaderHeight ? ownHeight : ownWidth;
    const WORD stored = bitmap != 0 ? bitmap : header != 0 ? header : own;
    if (stored != 0) {
      AppendSizeAttribute(tag, s.name, stored);
      AppendPixels(style, s.name, stored);
      continue;
    }
    if (o.StandardFontTags) {
      AppendSizeAttribute(tag, s.name, kDefaultSide);
    } else {
      AppendPixels(style, s.name, kDefaultSide);
    }
  }
}

void WriteBorder(ConversionContext* c, const Picture& p, std::string& tag, std::string& style) {
  const ConversionOptions& o = c->Options;
  if (p.border == nullptr) {
    if (o.StandardFontTags) {
      tag += " border=\"0\"";
    } else {
      style += "border:none;";
    }
    return;
  }
  if (!o.EPubRendering) {
    const bool drawn = recfield::Word(p.border, cdoff::kBorderStyle) != 0 ||
                       recfield::Word(p.border, cdoff::kBorderShadow) != 0;
    Appendf(tag, " border=\"%d\"", drawn ? recfield::Word(p.border, cdoff::kBorderWidths + 2) : 0);
  }
  const WORD top = recfield::Word(p.border, cdoff::kBorderOuter);
  const WORD left = recfield::Word(p.border, cdoff::kBorderOuter + 2);
  const WORD bottom = recfield::Word(p.border, cdoff::kBorderOuter + 4);
  const WORD right = recfield::Word(p.border, cdoff::kBorderOuter + 6);
  Appendf(tag, " vspace=\"%d\" hspace=\"%d\"", top > bottom ? top : bottom, left > right ? left : right);
  if (o.LogImprovements) c->Writer.Frame.Improvements += 2;
  CssText css;
  css.Add(" ");
  BorderInfoToCss(p.border, c, &css);
  std::string declarations = css.Text();
  while (!declarations.empty() && declarations.front() == ' ') declarations.erase(0, 1);
  while (!declarations.empty() && declarations.back() == ' ') declarations.pop_back();
  if (!declarations.empty()) {
    style += declarations;
    if (style.back() != ';') style += ';';
  }
}

void WriteAlignment(ConversionContext* c, const Picture& p, std::string& tag, std::string& style) {
  const bool epub = c->Options.EPubRendering;
  const char* vertical = nullptr;
  if (p.verticalAlign != nullptr) {
    const WORD v = recfield::Word(p.verticalAlign, cdoff::kAlignValue);
    vertical = v == kAlignMiddle ? "middle" : v == kAlignTop ? "top" : v == kAlignBottom ? "bottom" : nullptr;
  }
  if (p.floating != nullptr) {
    const char* side = recfield::Word(p.floating, cdoff::kAlignValue) == kFloatLeft ? "left" : "right";
    if (epub) {
      Appendf(style, "float:%s;", side);
    } else {
      Appendf(tag, " align='%s'", side);
    }
  }
  if (vertical != nullptr) {
    // An img has one align attribute: beside a float the vertical
    // alignment goes into the style.
    if (epub || p.floating != nullptr) {
      Appendf(style, "vertical-align:%s;", vertical);
    } else {
      Appendf(tag, " align='%s'", vertical);
    }
  }
  if (p.floating != nullptr || vertical != nullptr) c->Writer.PendingClear = 1;
}

bool InsideHotspot(const ConversionContext* c) {
  return c->Writer.Frame.LinkOpen != 0 || c->Writer.Frame.AttachmentLinkOpen != 0;
}

// The alternate text: the record's (escaped; the blank-alt text gives an
// empty one), else the generated one with WAICompliant, else empty.
void WriteAlt(ConversionContext* c, const Picture& p, const Source& source, std::string& tag) {
  std::string text;
  if (p.altText != nullptr && StoredText(p.altText, cdoff::kAltTextLength, cdoff::kAltTextStart, &text)) {
    const char* blank = c->Options.Texts[kTextBlankAltString];
    if (blank != nullptr && text == blank) text.clear();
  } else if (c->Options.WAICompliant && InsideHotspot(c) && p.caption != nullptr &&
             StoredText(p.caption, cdoff::kCaptionLength, cdoff::kCaptionText, &text)) {
    // The picture's caption stands for it inside a hotspot.
  } else if (source.haveAlt) {
    text = source.alt;
  }
  tag += " alt=\"" + Escaped(c, text) + "\"";
}

// The free attribute text without the keys the writer writes itself.
std::string OtherText(const Picture& p) {
  HtmlAttributeTexts t{};
  if (p.attributes == nullptr || !ReadHtmlAttributeTexts(p.attributes, &t)) return "";
  std::string other(t.Text[kAttrOther], t.Length[kAttrOther]);
  other.resize(std::strlen(other.c_str()));
  return other;
}


// The data: address of the picture's bytes, written at the output's end:
// "<img src="data:image/<type>;base64," and the Base64 text in slices of
// kDataSlice characters, each after a check whether the output must be
// delivered first. A slice that cannot be written takes the element back
// while it is still in the buffer: the output never holds a cut address.
constexpr DWORD kDataSlice = 1024;
constexpr DWORD kSliceBytes = kDataSlice / 4 * 3;  // the bytes one slice encodes
constexpr DWORD kLineChars = kBase64LineMax;       // the encoder's line, and its bytes
constexpr DWORD kLineBytes = kBase64LineMax / 4 * 3;

// The chain's bytes for the encoding, run by run. The runs are read ahead
// of the encoding only as far as each slice check requires: the check before
// a slice comes once the chain has been read through the encoder line that
// completes the slice (through the end for the last slice), so what a
// damaged segment logs stands where it always stood beside what a delivery
// logs.
class ChainText {
 public:
  ChainText(const ImageChain* chain, DWORD bytes) : bytes_(bytes) {
    if (chain != nullptr) reader_.emplace(*chain);
  }

  // Reads as far as the check before slice k (of slices in all) needs.
  void ReadForCheck(DWORD k, DWORD slices) {
    if (k + 1 < slices) {
      const std::uint64_t lines = (std::uint64_t{kDataSlice} * (k + 1) + kLineChars - 1) / kLineChars;
      const std::uint64_t through = lines * kLineBytes;
      if (through <= bytes_) {
        while (read_ < through && ReadRun()) {
        }
        return;
      }
    }
    while (ReadRun()) {
    }
  }

  // Encodes the next count bytes (whole groups but at the chain's end) at
  // out, which has room for their text and a terminator; the text's end.
  char* Encode(char* out, DWORD count) {
    while (count > 0) {
      if (!HaveRun()) break;  // not reached: count never passes the chain
      const Run& run = runs_[head_];
      const DWORD avail = run.length - offset_;
      if (avail >= 3 || avail >= count) {
        DWORD take = std::min(avail, count);
        if (take < count) take -= take % 3;
        out += Base64EncodeBuffer(out, take / 3 * 4 + 5, run.bytes + offset_, take, nullptr, 0, 0);
        Consume(take);
        count -= take;
        continue;
      }
      // A group whose bytes lie in more than one run.
      BYTE group[3];
      DWORD n = 0;
      while (n < std::min<DWORD>(3, count) && HaveRun()) {
        group[n++] = runs_[head_].bytes[offset_];
        Consume(1);
      }
      out += Base64EncodeBuffer(out, 9, group, n, nullptr, 0, 0);
      count -= n;
    }
    return out;
  }

 private:
  struct Run {
    const BYTE* bytes;
    DWORD length;
  };

  bool ReadRun() {
    Run run{};
    if (!reader_ || ended_ || !reader_->Next(&run.bytes, &run.length)) {
      ended_ = true;
      return false;
    }
    runs_.push_back(run);
    read_ += run.length;
    return true;
  }
  bool HaveRun() { return head_ < runs_.size() || ReadRun(); }
  void Consume(DWORD n) {
    offset_ += n;
    if (offset_ < runs_[head_].length) return;
    offset_ = 0;
    if (++head_ == runs_.size()) {
      runs_.clear();
      head_ = 0;
    }
  }

  const DWORD bytes_;  // the chain's length
  std::optional<ImageChainReader> reader_;
  std::vector<Run> runs_;  // read, not yet encoded from head_ on
  std::size_t head_ = 0;
  DWORD offset_ = 0;  // encoded bytes of runs_[head_]
  std::uint64_t read_ = 0;
  bool ended_ = false;
};

// Writes the Base64 text of the image chain at header to the output. Where
// the checks between slices cannot deliver (the text stays within the
// flush limit) and the buffer has room, a run of slices is encoded straight
// into the buffer; a slice without room goes through OutWrite, which drains
// the buffer once and fails with 263 when it still does not fit.
STATUS WriteDataText(ConversionContext* c, const RecordNode* header) {
  ImageChain chain;
  const bool opened = OpenImageChain(header, &chain);
  const DWORD bytes = opened ? ImageChainLength(chain) : 0;
  ChainText text(opened ? &chain : nullptr, bytes);
  const DWORD total = Base64EncodedLength(bytes, Base64LineEnd::kNone);
  // Every slice is whole but the last, which may be empty: its check still
  // comes.
  const DWORD slices = total / kDataSlice + 1;
  auto sliceChars = [&](DWORD k) { return k + 1 < slices ? kDataSlice : total - kDataSlice * k; };
  auto sliceBytes = [&](DWORD k) { return k + 1 < slices ? kSliceBytes : bytes - kSliceBytes * k; };
  const DWORD limit = FlushWhenFullLimit(c);
  for (DWORD k = 0; k < slices;) {
    text.ReadForCheck(k, slices);
    const STATUS s = FlushWhenFull(c);
    if (s != NOERROR) return s;
    DWORD room = 0;
    char* at = OutFreeSpace(c, &room);
    if (at == nullptr || sliceChars(k) > room) {
      char slice[kDataSlice + 1];
      text.Encode(slice, sliceBytes(k));
      if (!OutWrite(c, kSelectOutput, slice, sliceChars(k))) return nnstatus::kNoMemory;
      ++k;
      continue;
    }
    const DWORD length = static_cast<DWORD>(at - c->Render.OutputBuffer);
    DWORD chars = sliceChars(k), count = sliceBytes(k), m = 1;
    while (k + m < slices && length + chars <= limit && chars + sliceChars(k + m) <= room) {
      chars += sliceChars(k + m);
      count += sliceBytes(k + m);
      ++m;
    }
    text.Encode(at, count);
    OutAdvance(c, chars);
    k += m;
  }
  return NOERROR;
}

STATUS WriteDataAddress(ConversionContext* c, const Picture& p) {
  char* buffer = c->Render.OutputBuffer;
  const std::size_t start = static_cast<std::size_t>(OutWritePosition(c, kSelectOutput) - buffer);
  std::string head = std::string("<img src=\"data:image/") + TypeWord(p.type) + ";base64,";
  STATUS status = OutWrite(c, kSelectOutput, head.data(), static_cast<DWORD>(head.size())) ? NOERROR
                                                                                            : nnstatus::kNoMemory;
  if (status == NOERROR) status = WriteDataText(c, p.imageHeader);
  if (status == NOERROR) return NOERROR;
  // Take the element back when it is still where it began.
  buffer = c->Render.OutputBuffer;
  const std::size_t now = static_cast<std::size_t>(OutWritePosition(c, kSelectOutput) - buffer);
  if (now >= start && std::strncmp(buffer + start, "<img src=\"data:", 15) == 0) {
    OutTruncate(c, static_cast<DWORD>(start));
  }
  AddInLogMessageText("rtproc5: the data: address of a picture did not fit the output; the picture is left out",
                      nnstatus::kNoMemory);
  c->Writer.OverflowStatus = nnstatus::kNoMemory;
  return nnstatus::kNoMemory;
}

// Traces at the rendering's debug level, which the renderer reads from
// notes.ini once as it starts: pictures do not read the file again.
void Trace(const char* step) {
  if (JournalDebugLevel > 2) AddInLogMessageText("PXMLGr - %s", NOERROR, step);
}

} // namespace

STATUS PXMLGr(ConversionContext* c, WORD stopSignature, WORD depth) {
  (void)stopSignature;
  (void)depth;
  if (c == nullptr || c->Writer.CurrentRecord == nullptr) return NOERROR;
  Trace("IN");
  const ConversionOptions& o = c->Options;
  RecordNode* graphic = c->Writer.CurrentRecord;
  const Picture p = ReadPicture(graphic);

  // The icon of an attachment link is the attachment's business.
  if (c->Writer.Frame.AttachmentLinkOpen != 0) {
    const WORD a = o.AttachmentHandling;
    const bool omitted = a == kAttachmentReference ||
                         ((a == kAttachmentName || a == kAttachmentDisk) && o.AttachmentImageOmitted != 0) ||
                         (a == kAttachmentUnnamed && o.EPubRendering);
    if (omitted) return NOERROR;
  }
  if (o.ImageHandling == kImageIgnore) return NOERROR;
  if (o.SuppressImages && c->Writer.Frame.AttachmentLinkOpen == 0) {
    if (JournalDebugLevel > 2) {
      AddInLogMessageText("Image suppressed due to SuppressImages setting", NOERROR);
    }
    c->Writer.CurrentRecord = const_cast<RecordNode*>(p.last);
    return NOERROR;
  }
  Trace("Step 1");
  if (p.border != nullptr && o.LogImprovements) ++c->Writer.Frame.Improvements;

  // The map comes first; it stays when the picture itself cannot be shown.
  if (p.map != nullptr) {
    const STATUS s = ProcessXMLImageMap(c, p.map, p.map->Signature, depth);
    if (s != NOERROR) return s;
  }
  Source source;
  const STATUS chosen = ChooseSource(c, p, &source);
  if (chosen != NOERROR || source.attributes.empty()) {
    Trace("OUT");
    return chosen;
  }
  Trace("Step 2");

  const std::string other = OtherText(p);
  std::string tag = "<img" + source.attributes;
  if (source.data) {
    const STATUS s = WriteDataAddress(c, p);
    if (s != NOERROR) return s;
    tag = "\"";
  }
  std::string style;
  WriteSize(c, p, other, tag, style);
  WriteBorder(c, p, tag, style);
  WriteAlignment(c, p, tag, style);
  WriteAlt(c, p, source, tag);
  if (!OutWrite(c, kSelectOutput, tag.data(), static_cast<DWORD>(tag.size()))) return nnstatus::kNoMemory;

  if (p.attributes != nullptr) {
    std::string cleaned = WithoutAttributeKeys(other, kOwnKeys, std::size(kOwnKeys));
    char authored[kScratchTextSize] = "";
    const STATUS s = WriteHtmlAttributes(p.attributes, c, cleaned.data(), authored, sizeof authored);
    if (s == nnstatus::kNoMemory) return s;
    std::string text = authored;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (!text.empty()) {
      style += text;
      if (!EndsStyleDeclaration(text.data(), text.size())) style += ';';
    }
  }
  std::string end;
  if (!style.empty()) end += " style=\"" + style + "\"";
  if (p.map != nullptr) {
    const std::string name = ImageMapName(c, p.map);
    if (!name.empty()) end += " usemap=\"#" + Escaped(c, name) + "\"";
  }
  end += o.OutputLanguage == kLanguageHtml ? ">" : " />";
  if (!OutWrite(c, kSelectOutput, end.data(), static_cast<DWORD>(end.size()))) return nnstatus::kNoMemory;
  Trace("OUT");
  return c->Writer.OverflowStatus;
}

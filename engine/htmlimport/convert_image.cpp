#include "htmlimport/convert_image.h"

#include "LSXLsiSession.h"
#include "codec/base64.h"
#include "compose/border_info.h"
#include "compose/image_records.h"
#include "compose/record_writer.h"
#include "htmlimport/css_borders.h"
#include "htmlimport/image_internal.h"
#include "htmlimport/import_context.h"
#include "htmlimport/package_entries.h"
#include "htmlimport/style_lookups.h"
#include "htmlimport/walk_internal.h"
#include "htmlparse/html_tree.h"
#include "item/mime_part_readers.h"
#include "nnotes/log.h"
#include "nnotes/status.h"
#include "records/signatures.h"
#include "session/option_string.h"
#include "session/session_globals.h"
#include "zipstorage.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr WORD kDefaultImageSize = 100;
constexpr WORD kEnclosedGraphic = 153;
constexpr WORD kGraphicPairVersion = 1;
constexpr std::size_t kBorderTextSize = 1024;
// Characters between "image/" and the comma of a data: address at least.
constexpr std::size_t kDataSubtypeMinimum = 9;

// Toward zero; the small step keeps 2.54cm from losing a pixel to the
// float unit factors.
WORD Pixels(double value) {
  if (!(value > 0)) return 0;
  if (value > 1e9) value = 1e9;
  return static_cast<WORD>(static_cast<unsigned long>(std::trunc(value + 1e-3)) & 0xFFFF);
}

// The first occurrence in the source (the node keeps its attributes last
// first), or null.
const HtmlAttribute* SourceAttribute(const HtmlNode* node, const char* name) {
  const HtmlAttribute* found = nullptr;
  for (const HtmlAttribute* a = node->attributes; a != nullptr; a = a->next) {
    if (a->name != nullptr && strcasecmp(a->name, name) == 0) found = a;
  }
  return found;
}

// The attribute list's first entry of the name.
const HtmlAttribute* ListAttribute(const HtmlNode* node, const char* name) {
  for (const HtmlAttribute* a = node->attributes; a != nullptr; a = a->next) {
    if (a->name != nullptr && strcasecmp(a->name, name) == 0) return a;
  }
  return nullptr;
}

// Picture type by a name's extension or a MIME subtype: 1 GIF, 2 JPEG, 3 PNG.
WORD TypeOf(const char* text) {
  if (FindNoCase(text, "gif") != nullptr) return 1;
  if (FindNoCase(text, "jpeg") != nullptr || FindNoCase(text, "jpg") != nullptr) return 2;
  if (FindNoCase(text, "png") != nullptr) return 3;
  return 0;
}

bool StartsWith(const std::string& text, const char* prefix) { return StartsNoCase(text, prefix); }

// Width or height from CSS, else the attribute.
void Measure(HtmlImportContext* context, HtmlNode* node, const char* name, WORD* size, bool* given) {
  StyleValue css = OwnStyle(context, node, name);
  std::string text;
  bool found = css.Found();
  if (found) {
    text = css.Text();
  } else if (const HtmlAttribute* a = ListAttribute(node, name)) {
    found = true;
    text = a->value != nullptr ? a->value : "";
  }
  if (!found) return;
  *size = ImageLengthToPixels(context, text.c_str(), kDefaultImageSize);
  *given = !(!text.empty() && text[0] >= '0' && text[0] <= '9' && *size == 0 && context->allowZeroSize == 0);
}

void TakeAttribute(const HtmlNode* node, const char* name, std::string* value, bool* has) {
  if (const HtmlAttribute* a = SourceAttribute(node, name)) {
    *has = true;
    *value = a->value != nullptr ? a->value : "";
  }
}

// A v:imagedata followed (directly or one further) by a square w:wrap
// floats left; otherwise an align attribute or an element gives way to
// the CSS float.
void Align(HtmlImportContext* context, HtmlNode* node, Picture* p) {
  if (!p->hasAlign && walk::Is(node, "v:imagedata")) {
    HtmlNode* wrap = node->next;
    if (wrap != nullptr && !walk::Is(wrap, "w:wrap")) wrap = wrap->next;
    if (wrap != nullptr && walk::Is(wrap, "w:wrap")) {
      const HtmlAttribute* type = SourceAttribute(wrap, "type");
      if (type != nullptr && type->value != nullptr && strcasecmp(type->value, "square") == 0) {
        p->align = "left";
        p->hasAlign = true;
      }
    }
    return;
  }
  StyleValue css = LookUpStyle(context, node, "float", 1);
  if (FindNoCase(css.Text(), "left") != nullptr) {
    p->align = "left";
    p->hasAlign = true;
  } else if (FindNoCase(css.Text(), "right") != nullptr) {
    p->align = "right";
    p->hasAlign = true;
  }
}

class ImageWriter {
 public:
  ImageWriter(ImportPass* pass, HtmlImportContext* context, const Picture& picture)
      : pass_(pass), context_(context), p_(picture) {}

  // The bytes as a picture, with the begin, border and end records around
  // it when it is decorated.
  STATUS Insert(const void* bytes, DWORD count, WORD type) {
    const bool decorated = p_.Decorated();
    const STATUS refused = CheckImageBuffer(bytes, count, type);
    if (refused != NOERROR) return refused;
    if (decorated) AppendBeginRecord(kEnclosedGraphic, kGraphicPairVersion, &context_->queue);
    STATUS status = InsertGraphicFromBuffer(bytes, count, type, pass_->Writer, p_.width, p_.height,
                                            p_.Text(p_.hasAlt, p_.alt), p_.Text(p_.hasAlign, p_.align),
                                            p_.Text(p_.hasHspace, p_.hspace), p_.Text(p_.hasVspace, p_.vspace),
                                            decorated ? 1 : 0);
    if (decorated) {
      BYTE record[kBorderInfoSize] = {};
      const WORD signature = cdsig::kBorderInfo;
      std::memcpy(record, &signature, sizeof signature);
      record[2] = static_cast<BYTE>(kBorderInfoSize);
      context_->conversionStatus = ComposeBorderInfo(signature, record, p_.borderSet.c_str(), 1);
      WriteCDRecord(record, signature, kBorderInfoSize, pass_->Writer);
      AppendEndRecord(kEnclosedGraphic, kGraphicPairVersion, &context_->queue);
    }
    return status;
  }

 private:
  ImportPass* pass_;
  HtmlImportContext* context_;
  const Picture& p_;
};

// Case 1: an entry of the session's package at the relative address.
bool FromPackage(ImportPass* pass, const Picture& p, ImageWriter* out, STATUS* status) {
  if (pass->Session == nullptr || pass->Session->Globals == nullptr) return false;
  auto* package = dynamic_cast<zipstorage*>(pass->Session->Globals->ZipPackage);
  if (package == nullptr || StartsWith(p.src, "http:") || StartsWith(p.src, "https:")) return false;
  std::string bytes;
  std::string name;
  const STATUS read = ReadPackageEntry(package, p.src.c_str(), &bytes, &name);
  if (read == nnstatus::kMissingArgument) return false;
  *status = read != NOERROR ? read : out->Insert(bytes.data(), static_cast<DWORD>(bytes.size()), TypeOf(name.c_str()));
  return true;
}

// Case 2: a base64 data: address of an image type.
bool FromDataAddress(const Picture& p, ImageWriter* out, STATUS* status) {
  if (!StartsWith(p.src, "data:")) return false;
  const std::size_t image = p.src.find("image/");
  if (image == std::string::npos) return false;
  const std::size_t subtype = image + 6;
  const std::size_t comma = p.src.find(',', subtype);
  if (comma == std::string::npos || comma - subtype < kDataSubtypeMinimum) return false;
  const std::string type = p.src.substr(subtype, comma - subtype);
  const DWORD textLength = static_cast<DWORD>(p.src.size() - comma - 1);
  std::vector<BYTE> bytes(textLength / 4 * 3 + 3);
  const DWORD n = Base64Decode(p.src.c_str() + comma + 1, bytes.data(), textLength, static_cast<DWORD>(bytes.size()));
  // An address that decodes to nothing is dropped.
  *status = n == 0 ? NOERROR : out->Insert(bytes.data(), n, TypeOf(type.c_str()));
  return true;
}

// Case 10: a part of the message being converted, by Content-ID or name.
bool FromMessagePart(ImportPass* pass, const Picture& p, ImageWriter* out, STATUS* status) {
  if (!StartsWith(p.src, "cid:") || pass->MimeParts == nullptr) return false;
  const std::string cid = p.src.substr(4);
  *status = NOERROR;
  // The link icons a mail writer names "_a_..." stand for links, not pictures.
  if (StartsWith(cid, "_a_") && cid.find('.') == std::string::npos) return true;
  for (MimeImageEntry* e = pass->MimeParts; e != nullptr; e = e->Next) {
    const char* names[] = {e->ContentId, e->AttachmentName, e->AlternateName};
    for (const char* name : names) {
      if (name == nullptr || strcasecmp(name, cid.c_str()) != 0) continue;
      if (e->Bytes != nullptr && e->Length != 0) {
        *status = out->Insert(e->Bytes, e->Length, static_cast<WORD>(e->ImageType));
        if (*status == NOERROR) e->Shown = 1;
      }
      return true;
    }
  }
  return true;  // no part of that name: the picture is dropped
}

// The first source that applies handles the picture.
STATUS Resolve(ImportPass* pass, HtmlImportContext* context, HtmlNode* node, Picture* p) {
  const bool packageOpen = pass->Session != nullptr && pass->Session->Globals != nullptr &&
                           pass->Session->Globals->ZipPackage != nullptr;
  if (!packageOpen && (context->editorFlags & 1) != 0 && p->src.rfind("../../", 0) == 0) p->src.erase(0, 5);
  picture::Trace(context, pass, "%s: Resolving image address '%s'", p->src.c_str());
  if (StartsWith(p->src, "cid:")) {
    picture::Trace(context, pass,
                   pass->MimeParts != nullptr ? "%s: Possible image packets to match '%s'"
                                              : "%s: No image packets to match '%s'",
                   p->src.c_str());
  }
  char border[kBorderTextSize] = {};
  // Sides of width 0 give no key: a picture without a border stays plain.
  CalcBorderSetFromHTML(context, node, border, sizeof border, 1);
  p->borderSet = border;

  ImageWriter writer(pass, context, *p);
  STATUS status = NOERROR;
  if (FromPackage(pass, *p, &writer, &status)) return status;
  if (FromDataAddress(*p, &writer, &status)) return status;
  if (picture::FromResource(pass, context, node, p, &status)) return status;
  if (picture::FromLocalFile(pass, context, *p, &status)) return status;
  if (FromMessagePart(pass, *p, &writer, &status)) return status;
  if (picture::FromAttachment(pass, context, node, *p, &status)) return status;
  picture::Trace(context, pass, "%s: %s", "Resolved another way");
  return picture::FromFieldOrReference(pass, context, node, *p);
}

}  // namespace

WORD ImageLengthToPixels(const HtmlImportContext* context, const char* text, WORD def) {
  if (context == nullptr || text == nullptr) return def;
  const double number = std::strtod(text, nullptr);
  const double perInch = 1440.0 / (context->twipsPerPixel != 0 ? context->twipsPerPixel : 15.0f);
  if (std::strstr(text, "in") != nullptr) return Pixels(number * perInch);
  if (std::strstr(text, "cm") != nullptr) return Pixels(number * context->inchesPerCm * perInch);
  if (std::strstr(text, "mm") != nullptr) return Pixels(number * context->inchesPerMm * perInch);
  if (std::strstr(text, "pt") != nullptr) return Pixels(number * context->inchesPerPoint * perInch);
  if (std::strstr(text, "pc") != nullptr) return Pixels(number * context->inchesPerPoint * 12 * perInch);
  if (std::strstr(text, "px") != nullptr) return static_cast<WORD>(std::atoi(text));
  if (std::strstr(text, "em") != nullptr || std::strstr(text, "ex") != nullptr) {
    return Pixels(number * context->inchesPerEm * perInch);
  }
  const std::size_t n = std::strlen(text);
  if (n != 0 && text[0] >= '0' && text[0] <= '9' && text[n - 1] >= '0' && text[n - 1] <= '9') {
    const long value = std::atol(text);
    if (value > 0 || context->allowZeroSize != 0) return static_cast<WORD>(value);
  }
  return def;
}

STATUS ConvertImage(ImportPass* pass, HtmlImportContext* context, HtmlNode* node) {
  if (pass == nullptr || context == nullptr || node == nullptr) return nnstatus::kMissingArgument;
  Picture p;
  Measure(context, node, "width", &p.width, &p.widthGiven);
  Measure(context, node, "height", &p.height, &p.heightGiven);
  TakeAttribute(node, "src", &p.src, &p.hasSrc);
  TakeAttribute(node, "usemap", &p.usemap, &p.hasUsemap);
  TakeAttribute(node, "border", &p.border, &p.hasBorder);
  TakeAttribute(node, "align", &p.align, &p.hasAlign);
  TakeAttribute(node, "alt", &p.alt, &p.hasAlt);
  TakeAttribute(node, "hspace", &p.hspace, &p.hasHspace);
  TakeAttribute(node, "vspace", &p.vspace, &p.hasVspace);
  if (p.hasAlt && p.alt.empty() && context->blankAltString != nullptr) p.alt = context->blankAltString;
  Align(context, node, &p);
  STATUS status = NOERROR;
  if (p.hasSrc && !p.src.empty()) status = Resolve(pass, context, node, &p);
  // A picture that cannot be made is left out; the rest of the page goes
  // on and the import does not fail for it. Only memory stops it.
  if (status != NOERROR && status != nnstatus::kNoMemory) {
    AddInLogMessageText("HTML import: the picture '%.200s' is left out", status, p.src.c_str());
    status = NOERROR;
  }
  if (!p.hasUsemap) return status;
  const STATUS mapped = picture::ImageMap(pass, context, p);
  return mapped != NOERROR || status == NOERROR ? mapped : status;
}

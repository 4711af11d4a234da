/*
 * Builds the small texts, names and picture entries that go into an ePub package. HTML text is
 * first decoded to plain characters and then escaped for XML, in that order, and both the escaping
 * and the label cut step through their input with the same strict UTF-8 decoder. Other functions
 * derive values from names and ids: a UUID from a seed, a media type from an extension, a page
 * stem from a UNID. The functions that write pictures ask the zip for the name first, so a picture
 * several pages use is stored once.
 */
#include "collection/epub_package.h"

#include "NurvoCollection.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "codec/md5.h"
#include "htmlparse/entity_table.h"
#include "session/lmbcs_output.h"
#include "session/lookup_tables.h"
#include "writer/epub_page.h"
#include "zipstorage.h"

#include "nnotes/ids.h"
#include "nnotes/log.h"
#include "nnotes/names.h"
#include "nnotes/nls.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Expects a code of at most 0x10FFFF that is no surrogate; nothing is checked here, so callers
// filter first. For example 0xE9 takes the two-byte form: 0xC0 | 3 = 0xC3, then 0x80 | 0x29 =
// 0xA9.
void AppendUtf8(DWORD code, std::string* out) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// Also a character that text may really hold. The length tells the two apart: a genuine U+FFFD
// decodes with length 3, a bad byte with length 1.
constexpr DWORD kReplacement = 0xFFFD;

// The code point of the UTF-8 sequence at text[at] and its length in *n;
// kReplacement with *n 1 for a byte that starts no well-formed sequence.
DWORD DecodeUtf8(const std::string& text, std::size_t at, std::size_t* n) {
  const auto b = static_cast<unsigned char>(text[at]);
  *n = 1;
  if (b < 0x80) return b;
  std::size_t len = 0;
  DWORD code = 0;
  // The smallest code that needs this many bytes. It refuses overlong forms: C0 80 decodes to 0,
  // which is below 0x80.
  DWORD least = 0;
  if ((b & 0xE0) == 0xC0) {
    len = 2, code = b & 0x1F, least = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    len = 3, code = b & 0x0F, least = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    len = 4, code = b & 0x07, least = 0x10000;
  } else {
    return kReplacement;
  }
  // Checked before the loop, so the continuation bytes read below lie inside the text.
  if (at + len > text.size()) return kReplacement;
  for (std::size_t i = 1; i < len; ++i) {
    const auto c = static_cast<unsigned char>(text[at + i]);
    if ((c & 0xC0) != 0x80) return kReplacement;
    code = (code << 6) | (c & 0x3F);
  }
  // The length is set only after this test, so a failure moves the caller on by one byte and the
  // bytes after it get their own try. E2 28 A1 gives U+FFFD, "(" and U+FFFD.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return kReplacement;
  *n = len;
  return code;
}

// Characters XML 1.0 does not allow, beyond the surrogates UTF-8 refuses.
bool IsXmlCharacter(DWORD code) {
  if (code < 0x20) return code == 0x09 || code == 0x0A || code == 0x0D;
  if (code == 0x7F) return false;
  return code != 0xFFFE && code != 0xFFFF;
}

}  // namespace

std::string EpubLines(std::initializer_list<std::string> lines) {
  std::string out;
  for (const std::string& line : lines) out += line + kEpubCrLf;
  return out;
}

// Takes plain text, not text already escaped: the '&' of an entity is escaped again, so "&amp;"
// would become "&amp;amp;".
std::string XmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    std::size_t n = 1;
    const DWORD code = DecodeUtf8(text, at, &n);
    switch (code) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // Only a bad byte comes here; its own value is not copied. A genuine U+FFFD has n 3 and is
        // copied below like other characters.
        if (code == kReplacement && n == 1) {
          AppendUtf8(kReplacement, &out);
        } else if (IsXmlCharacter(code)) {
          out.append(text, at, n);
        }
        break;
    }
    // Also passes characters that were dropped above, so each turn of the loop consumes at least
    // one byte.
    at += n;
  }
  return out;
}

std::string XmlTextFromHtml(const std::string& html) { return XmlEscape(TextFromHtml(html)); }

std::string TitleFieldText(WORD charset, const char* field) {
  // The field may fill its whole array without a closing zero, hence the bounded length.
  const std::string text(field, strnlen(field, CollectionTitleBlock::kTitleSize));
  if (charset == 0) return TextFromHtml(text);
  // Three LMBCS bytes at the most for each byte of the set's text.
  std::string lmbcs(3 * text.size() + 4, '\0');
  // The buffer is cut to the length the translation returns, so its spare zeros do not reach the
  // UTF-8 conversion.
  lmbcs.resize(TranslateLmbcs(nullptr, text.data(), static_cast<WORD>(text.size()), lmbcs.data(),
                              static_cast<WORD>(lmbcs.size()), charset));
  return nn::LmbcsToUtf8(lmbcs);
}

std::string TextFromHtml(const std::string& html) {
  // Must come before the first EntityCodeForName below, which looks names up in this table.
  EnsureEntityTable();
  std::string plain;
  plain.reserve(html.size());
  for (std::size_t at = 0; at < html.size();) {
    // The distance allowed below is 12 bytes, so at most 11 characters may stand between '&' and
    // ';'. Decoded output is not scanned again: "&amp;lt;" becomes the text "&lt;", not "<".
    const std::size_t semicolon = html[at] == '&' ? html.find(';', at) : std::string::npos;
    // References are short: a longer run is text with a lone '&'.
    if (semicolon != std::string::npos && semicolon - at <= 12) {
      const std::string reference = html.substr(at, semicolon - at + 1);
      DWORD code = reference == "&nbsp;" ? 0xA0 : EntityCodeForName(reference.c_str());
      if (code != 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
        // A reference to a character XML does not allow is still consumed, but leaves nothing in
        // the output.
        if (IsXmlCharacter(code)) AppendUtf8(code, &plain);
        at = semicolon + 1;
        continue;
      }
    }
    // For an unknown reference only the '&' is copied here. The scan goes on right behind it, so a
    // second reference starting before the same ';' still gets its own lookup.
    plain.push_back(html[at]);
    ++at;
  }
  return plain;
}

// keep must not exceed max, or the cut may never be set. With the defaults a label of 72
// characters is returned whole, while one of 73 keeps 70 and gains the ellipsis reference.
std::string CutEpubLabel(const std::string& written, std::size_t max, std::size_t keep) {
  // Character starts; an entity's characters are counted as written.
  std::size_t characters = 0;
  std::size_t cut = std::string::npos;  // byte offset after `keep` characters
  for (std::size_t at = 0; at < written.size();) {
    if (characters == keep) cut = at;
    std::size_t n = 1;
    DecodeUtf8(written, at, &n);
    at += n;
    ++characters;
  }
  if (characters <= max) return written;
  // Never inside an entity: back to its '&' when the cut falls in one.
  const std::size_t amp = written.rfind('&', cut == 0 ? 0 : cut - 1);
  if (amp != std::string::npos && cut > 0) {
    const std::size_t semicolon = written.find(';', amp);
    if (semicolon != std::string::npos && semicolon >= cut) {
      // A lone '&' with a ';' somewhere later is ordinary text. Only letters, digits and '#'
      // between them make it an entity; a space, for example, leaves the cut where it was.
      bool entity = true;
      for (std::size_t i = amp + 1; i < semicolon; ++i) {
        const auto c = static_cast<unsigned char>(written[i]);
        entity = entity && (std::isalnum(c) != 0 || c == '#');
      }
      if (entity) cut = amp;
    }
  }
  return written.substr(0, cut) + "&#8230;";
}

std::string EpubBookIdentifier(const std::string& seed) {
  Md5Context md5;
  Md5Init(&md5);
  Md5Update(&md5, seed.data(), static_cast<DWORD>(seed.size()));
  char hex[kMd5HexSize] = {};
  Md5FinalHex(&md5, hex);
  std::string h(hex, 32);
  h[12] = '3';  // version 3: a name hashed with MD5
  static const char kVariant[] = "89ab";
  // The first digit of the fourth group must carry the bits 10 on top. Its two low bits are kept
  // and pick the letter: 'f' is 15, 15 & 3 = 3, giving 'b'; '4' gives '8'.
  h[16] = kVariant[std::strtoul(h.substr(16, 1).c_str(), nullptr, 16) & 3];
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

const char* EpubMediaType(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  const std::size_t slash = name.rfind('/');
  // A dot before the last slash belongs to a folder name, so "a.b/c" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "application/octet-stream";
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const struct {
    const char* ext;
    const char* type;
  } kTypes[] = {
      {"css", "text/css"},
      {"xhtml", "application/xhtml+xml"},
      {"html", "application/xhtml+xml"},
      {"htm", "application/xhtml+xml"},
      {"ncx", "application/x-dtbncx+xml"},
      {"gif", "image/gif"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"jpe", "image/jpeg"},
      {"png", "image/png"},
      {"svg", "image/svg+xml"},
      {"bmp", "image/bmp"},
      {"txt", "text/plain"},
      {"pdf", "application/pdf"},
      {"zip", "application/zip"},
      {"xml", "application/xml"},
  };
  // Searched before the general lookup because a book needs its own answers for some extensions:
  // "html" has to come out as XHTML here.
  for (const auto& t : kTypes) {
    if (ext == t.ext) return t.type;
  }
  // A file a document carries (a calendar a message sent, a spreadsheet)
  // is listed with the type its name gives everywhere else.
  return MimeTypeForFileName(name.c_str());
}

std::string UnidFileStem(const UNID& unid) {
  // Four numbers of eight zero-padded digits make 32 characters and the closing zero, which fits.
  // The padding keeps the stem's length fixed, and the high word of each pair comes first.
  char text[40];
  std::snprintf(text, sizeof text, "%.8lX%.8lX%.8lX%.8lX", static_cast<unsigned long>(unid.File.Innards[1]),
                static_cast<unsigned long>(unid.File.Innards[0]), static_cast<unsigned long>(unid.Note.Innards[1]),
                static_cast<unsigned long>(unid.Note.Innards[0]));
  return text;
}

std::string EpubContainerXml() {
  return EpubLines({"<?xml version=\"1.0\"?>",
                    "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">",
                    "   <rootfiles>",
                    "      <rootfile full-path=\"content.opf\" media-type=\"application/oebps-package+xml\"/>",
                    "   </rootfiles>", "</container>"});
}

std::string EpubStyleSheet() {
  return EpubLines({"@namespace h \"http://www.w3.org/1999/xhtml\";", "a {", "    color: inherit;",
                    "    text-decoration: inherit;", "    cursor: default", "    }", "a[href] {", "    color: blue;",
                    "    text-decoration: underline;", "    cursor: pointer", "    }"});
}

std::string EpubCurrentUser() {
  char user[MAXUSERNAME] = {};
  char canonical[MAXUSERNAME] = {};
  char abbreviated[MAXUSERNAME] = {};
  if (SECKFMGetUserName(user) != NOERROR || user[0] == '\0') return {};
  if (DNCanonicalize(0, nullptr, user, canonical, sizeof canonical, nullptr) != NOERROR) return {};
  if (DNAbbreviate(0, nullptr, canonical, abbreviated, sizeof abbreviated, nullptr) != NOERROR) return {};
  return abbreviated;
}

std::string EpubIconName(LinkIconKind kind) {
  return std::string(kLinkIconFolder) + "/" + GetLinkIcon(kind).FileName;
}

int AddEpubIcon(zipstorage* zip, LinkIconKind kind) {
  const std::string name = EpubIconName(kind);
  // An icon already in the package counts as success, so callers can ask for the same icon on page
  // after page.
  if (zip->FindWritten(name.c_str()) != nullptr) return 0;
  const LinkIcon& icon = GetLinkIcon(kind);
  return zip->AddEntry(name.c_str(), reinterpret_cast<const char*>(icon.Gif), icon.GifSize, 1, 1, 0);
}

int AddEpubPageIcons(zipstorage* zip, const DWORD flags[4], DWORD extra) {
  const DWORD icons = EpubIconsOfFlags(flags, extra);
  int status = 0;
  // Bit k of the mask stands for icon kind k: a mask of 0x5 adds kinds 0 and 2. The first failure
  // ends the loop, and icons added before it stay in the zip.
  for (int k = 0; k < kLinkIconKinds && status == 0; ++k) {
    if ((icons & (1u << k)) != 0) status = AddEpubIcon(zip, static_cast<LinkIconKind>(k));
  }
  return status;
}

void AddEpubStoredPictures(NurvoRTItem* item, zipstorage* zip, const std::string& unidStem) {
  NurvoRTChunk* chunk = item->DefineChunk("Graphic 1");
  if (chunk == nullptr) return;
  // Each graphic's walks start where it begins: one walk of the item for
  // all of them, not several per graphic.
  chunk->KeepTargetStarts();
  for (int more = chunk->Exists(); more != 0; more = chunk->GetNextTarget(1)) {
    char format[1025] = {};
    chunk->GetPropertyText("GraphicFormat", format, 1024);
    const char* kind = strcasecmp(format, "JPEG") == 0  ? "jpg"
                       : strcasecmp(format, "GIF") == 0 ? "gif"
                       : strcasecmp(format, "PNG") == 0 ? "png"
                                                        : nullptr;
    // Skipping still goes through the loop's GetNextTarget, so one graphic of another format does
    // not end the walk.
    if (kind == nullptr) continue;
    char offset[64] = {};
    chunk->GetPropertyText("GraphicOffset", offset, sizeof offset - 1);
    std::string name = "images/" + unidStem + "-" + item->ItemName + offset;
    // Starts at 7, behind "images/", and runs before the extension is added, so the extension's
    // dot is the only one left. Dots in the item name change as well: an offset "3.12" becomes
    // "3_12".
    for (std::size_t at = 7; at < name.size(); ++at) {
      if (name[at] == '.') name[at] = '_';
    }
    name += std::string(".") + kind;
    if (zip->FindWritten(name.c_str()) != nullptr) continue;
    const STATUS added = chunk->AddImageToZip(zip, name.c_str());
    // A failure costs only this picture; the walk goes on with the next one.
    if (added != NOERROR) {
      AddInLogMessageText("%s: ePub output: picture %s not written (status %u)", added,
                          item->Session != nullptr ? item->Session->ProductLabel : "Larim", name.c_str(),
                          static_cast<unsigned>(added));
    }
  }
  // The chunk made by DefineChunk belongs to this function, and no return lies between the null
  // check and here.
  delete chunk;
}

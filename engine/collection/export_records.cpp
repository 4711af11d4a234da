// JSON objects and CSV rows of the collection exports.
//
// Members and cells are joined by a separator written before each but the
// first, so a record parses whichever columns are missing. Item values are
// read whole; text is made HTML text (no Charset=) or translated into the
// Charset= set, then escaped for the format line by line, so line ends
// survive.
#include "collection/export_records.h"

#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "collection/collection_render.h"
#include "item/element_kinds.h"
#include "session/export_file_names.h"
#include "session/made_paths.h"
#include "session/memory_pool.h"
#include "session/messages.h"
#include "session/option_string.h"
#include "session/run_failures.h"
#include "writer/text_services.h"

#include "nnotes/attach.h"
#include "nnotes/itemvalue.h"
#include "nnotes/log.h"
#include "nnotes/nls.h"
#include "nnotes/nsfdata.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/timedate.h"

#include <strings.h>
#include <sys/stat.h>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

namespace {

// The shortest text that reads back as the same number.
std::string NumberText(double v) {
  char text[40];
  const auto r = std::to_chars(text, text + sizeof text, v);
  return std::string(text, r.ptr);
}

// Text as the format writes it inside quotation marks (JSON) or as a CSV
// field's content (quotes doubled). JSON of HTML text (no Charset=) keeps
// markup characters and line ends as HTML; JSON of plain text (a Charset=
// given) writes them as the characters they are.
std::string EscapeText(const std::string& text, bool json, bool html = true) {
  std::string out;
  out.reserve(text.size() + 8);
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (!json) {
      if (c == 0)
        out += ' ';
      else if (c == '"')
        out += "\"\"";
      else
        out += ch;
      continue;
    }
    if (!html && (c == '<' || c == '>')) {
      out += ch;
      continue;
    }
    if (!html && (c == '\t' || c == '\n' || c == '\r')) {
      out += c == '\t' ? "\\t" : c == '\n' ? "\\n" : "\\r";
      continue;
    }
    switch (c) {
      case 0:
      case '\t':
        out += ' ';
        break;
      case '\n':
        out += "<br />";
        break;
      case '"':
        out += "\\\"";
        break;
      case '/':
        out += "\\/";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        if (html && ((c >= 1 && c <= 8) || c == 12 || c == 13)) break;  // dropped
        if (c < 32 || c == 127) {
          char u[8];
          std::snprintf(u, sizeof u, "\\u%04X", c);
          out += u;
        } else {
          out += ch;
        }
    }
  }
  return out;
}

// Makes text valid UTF-8: bytes that do not decode become U+FFFD.
std::string ValidUtf8(const std::string& s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = n > 0 && i + n <= s.size();
    for (int k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (ok && n == 2 && c < 0xC2) ok = false;
    if (ok && n == 3) {
      const unsigned char d = static_cast<unsigned char>(s[i + 1]);
      if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0)) ok = false;
    }
    if (ok && n == 4) {
      const unsigned char d = static_cast<unsigned char>(s[i + 1]);
      if ((c == 0xF0 && d < 0x90) || c > 0xF4 || (c == 0xF4 && d >= 0x90)) ok = false;
    }
    if (!ok) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(s, i, static_cast<std::size_t>(n));
    i += static_cast<std::size_t>(n);
  }
  return out;
}

// Bytes of the LMBCS character at text[at] (1 for a character cut by the
// end of the text).
std::size_t CharacterAt(const std::string& text, std::size_t at) {
  const std::size_t n =
      nn::LmbcsCharLength(reinterpret_cast<const BYTE*>(text.data()) + at, text.size() - at);
  return n == 0 ? 1 : n;
}

// True when the character at text[at] is the one-byte character c: a
// byte of a longer character (the second byte of a Unicode character may
// well be 0x0A) is none.
bool IsByteCharacter(const std::string& text, std::size_t at, char c) {
  return text[at] == c && CharacterAt(text, at) == 1;
}

// True when the character at text[at] is a control character of one byte
// (TAB, CR, a stray byte), not the group byte of a longer character.
bool IsLoneControl(const std::string& text, std::size_t at) {
  return static_cast<unsigned char>(text[at]) < 32 && CharacterAt(text, at) == 1;
}

// Bytes of the whole characters from text[at] that fit in limit bytes.
std::size_t WholeCharacters(const std::string& text, std::size_t at, std::size_t limit) {
  std::size_t n = 0;
  while (at + n < text.size() && n + CharacterAt(text, at + n) <= limit) n += CharacterAt(text, at + n);
  return n;
}

// LMBCS text translated into the character set charset. Control
// characters pass as they are (the translation would make them '?'); the
// escaping rules decide about them.
std::string TranslateLine(LSXLsiSession* session, WORD charset, const std::string& line) {
  std::string out;
  std::size_t at = 0;
  while (at < line.size()) {
    if (IsLoneControl(line, at)) {
      out += line[at++];
      continue;
    }
    std::size_t n = 0;
    while (at + n < line.size() && n < 16000 && !IsLoneControl(line, at + n)) n += CharacterAt(line, at + n);
    std::vector<char> dest(n * 4 + 16, '\0');
    WORD room = static_cast<WORD>(dest.size());
    const WORD length = TranslateCharset(session, charset, line.data() + at,
                                         static_cast<WORD>(n), dest.data(), &room);
    out.append(dest.data(), length);
    at += n;
  }
  return charset == NLS_CS_UTF8 ? ValidUtf8(out) : out;
}

// One line of LMBCS text as output text (HTML text, or translated). Pieces
// end between characters.
std::string ConvertLine(const ExportRunState& run, const std::string& line) {
  if (line.empty()) return line;
  LSXLsiSession* session = run.Collection->Session;
  if (run.CharsetId == 0) {
    const DWORD size = static_cast<DWORD>(line.size()) * 10 + 16;
    std::vector<char> dest(size, '\0');
    // A line longer than a WORD goes in pieces.
    std::string out;
    for (std::size_t at = 0, n = 0; at < line.size(); at += n) {
      dest[0] = '\0';
      n = WholeCharacters(line, at, 60000);
      TextToHtmlEntities(session, line.data() + at, static_cast<WORD>(n), dest.data(), size, TRUE,
                         FALSE);
      out += dest.data();
    }
    return out;
  }
  return TranslateLine(session, run.CharsetId, line);
}

// A text value: NULs at the ends dropped, inner ones blanks, converted line
// by line; the line feeds stay, and a CR before one is kept for the
// escaping rules to judge.
std::string ConvertText(const ExportRunState& run, std::string text) {
  while (!text.empty() && text.back() == '\0') text.pop_back();
  std::size_t lead = 0;
  while (lead < text.size() && text[lead] == '\0') ++lead;
  text.erase(0, lead);
  for (char& c : text) {
    if (c == '\0') c = ' ';
  }
  std::string out;
  std::size_t start = 0;
  std::size_t last = 0;  // where the line's last character starts
  for (std::size_t at = 0; at <= text.size();) {
    if (at < text.size() && !IsByteCharacter(text, at, '\n')) {
      last = at;
      at += CharacterAt(text, at);
      continue;
    }
    const bool cr = at > start && IsByteCharacter(text, last, '\r');
    out += ConvertLine(run, text.substr(start, at - start - (cr ? 1 : 0)));
    if (cr) out += '\r';
    if (at == text.size()) break;
    out += '\n';
    start = ++at;
  }
  return out;
}

bool IsFalseWord(const std::string& t) {
  return t.empty() || strcasecmp(t.c_str(), "f") == 0 || strcasecmp(t.c_str(), "n") == 0 ||
         strcasecmp(t.c_str(), "no") == 0 || strcasecmp(t.c_str(), "false") == 0;
}

// A quoted or bare text value for the format.
std::string QuotedText(const ExportRunState& run, const std::string& text) {
  if (run.Json) return "\"" + EscapeText(text, true, run.CharsetId == 0) + "\"";
  const bool comma = run.Separator == ",";
  if (text.empty()) return comma ? std::string() : "\"\"";
  const bool bare = comma && text.find_first_of("\",\n\r") == std::string::npos;
  return bare ? text : "\"" + EscapeText(text, false) + "\"";
}

std::string TimeText(const TIMEDATE& t) {
  char text[MAXALPHATIMEDATE + 1] = {};
  WORD length = 0;
  if (ConvertTIMEDATEToText(nullptr, nullptr, &t, text, sizeof text, &length) != NOERROR) {
    AddInLogMessageText("LARIM: A time of an export column cannot be converted; the value is empty",
                        NOERROR);
    return {};
  }
  return std::string(text, length);
}

std::string TimePairText(const TIMEDATE_PAIR& p) {
  char text[2 * MAXALPHATIMEDATE + 4] = {};
  WORD length = 0;
  if (ConvertTIMEDATEPAIRToText(nullptr, nullptr, &p, text, sizeof text, &length) != NOERROR)
    return {};
  return std::string(text, length);
}

// A list of texts: a JSON array of strings; CSV entries joined by ";".
std::string ListValue(const ExportRunState& run, const std::vector<std::string>& entries,
                      bool convert) {
  if (run.Json) {
    std::string out = "[";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (i > 0) out += ", ";
      out += QuotedText(run, convert ? ConvertText(run, entries[i]) : entries[i]);
    }
    return out + "]";
  }
  std::string joined;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) joined += ";";
    joined += convert ? ConvertText(run, entries[i]) : entries[i];
  }
  return QuotedText(run, joined);
}

std::string NumberValue(const ExportRunState& run, double v, const ExportColumn& column) {
  if ((column.Flags & kColumnBoolean) != 0) return v != 0 ? "true" : "false";
  if (!std::isfinite(v)) return run.Json ? "null" : "";
  const std::string text = NumberText(v);
  const bool quote = !run.Json && (run.Separator != "," || (column.Flags & kColumnLimited) != 0);
  return quote ? "\"" + text + "\"" : text;
}

// A chunk property of the item as the cell's text (unquoted).
std::string PropertyText(NurvoRTItem* item, const ExportColumn& column) {
  const char* name = column.ChunkProperty.c_str();
  if (strcasecmp(name, "Convertible") == 0) {
    char kind[kElementKindNameSize] = {};
    return FindElementOfKinds(item, "+", kind) == 1 ? "0" : "1";
  }
  std::unique_ptr<NurvoRTChunk> own(item->DefineChunk(
      column.ChunkDefinition.empty() ? "Everything" : column.ChunkDefinition.c_str()));
  NurvoRTChunk* chunk = own.get();
  if (chunk == nullptr) {
    // A named definition that does not parse gives no value; "Everything"
    // falls back to the item's own chunk.
    if (!column.ChunkDefinition.empty()) return {};
    chunk = item->DefaultChunk;
  }
  if ((column.Flags & kColumnCountProperty) != 0) {
    if (own == nullptr) return "0";
    return std::to_string(chunk->GetCount(name));
  }
  if ((column.Flags & kColumnNumericProperty) != 0)
    return NumberText(chunk->GetPropertyNumber(name));
  const WORD limit =
      (column.Flags & kColumnLimited) != 0 && column.MaxLength > 0 && column.MaxLength < 65342
          ? static_cast<WORD>(column.MaxLength)
          : 65342;
  std::vector<char> buffer(static_cast<std::size_t>(limit) + 1, '\0');
  const WORD length =
      chunk->GetPropertyText(name, buffer.data(), limit, nullptr,
                             column.FilterText.empty() ? nullptr : column.FilterText.c_str());
  std::string text(buffer.data(), std::min<std::size_t>(length, limit));
  for (std::size_t at = 0; at < text.size(); at += CharacterAt(text, at)) {
    if (!IsLoneControl(text, at)) continue;
    char& c = text[at];
    if (c == '\0')
      c = ' ';
    else if (c != '\t' && c != '\n' && c != '\r')
      c = '?';
  }
  return text;
}

// The JSON tree of the MIME writer for the item's note (option M): the
// HTML part, with a text/plain part for the "Plain Text" definition, its
// pictures and attachments; for an item stored as MIME parts, its parts.
// JSON: the tree itself; CSV: one quoted field.
std::string MimeTreeValue(ExportRunState& run, NurvoRTItem* item, bool plainText) {
  const std::string empty = run.Json || run.Separator != "," ? "\"\"" : "";
  FILE* scratch = std::tmpfile();
  if (scratch == nullptr) {
    AddInLogMessageText("%s: no scratch file for the MIME tree of %s", 257, "LARIM", item->ItemName.c_str());
    return empty;
  }
  const std::string htmlHeader = "Content-Type: text/html; charset=\"" + run.CharsetName + "\"";
  const std::string plainHeader = "Content-Type: text/plain; charset=\"" + run.CharsetName + "\"";
  // The part headers name the set the run writes in, so no charset= of
  // its own is added here.
  const std::string htmlOptions =
      run.RenderOptions + " CSSBorders='Yes' XPage='Yes' Overwrite='Yes' ForceSave='No' ";
  WORD attachments = 0, finished = 0;
  item->GenerateMIMEForRTItem(0, htmlHeader.c_str(), plainText ? plainHeader.c_str() : nullptr, "XHTML",
                              "JSON='yes' ", 0, htmlOptions.c_str(), 0, nullptr, nullptr, nullptr, nullptr,
                              scratch, &attachments, &finished);
  std::fflush(scratch);
  std::rewind(scratch);
  std::string tree;
  char piece[8192];
  for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, scratch)) > 0;) tree.append(piece, n);
  std::fclose(scratch);
  while (!tree.empty() && (tree.back() == '\n' || tree.back() == ' ')) tree.pop_back();
  if (tree.empty()) return empty;
  if (run.Json) return tree;
  return "\"" + EscapeText(tree, false) + "\"";
}

// True when a message bound as rich text stayed stored as MIME parts (its
// HTML was not converted): the MIME writer writes its tree from the parts.
bool StaysMime(NurvoRTItem* item) {
  WORD type = 0;
  return item->IsConnected == 0 && item->NoteHandle != NULLHANDLE &&
         NSFItemInfo(item->NoteHandle, item->ItemName.c_str(), static_cast<WORD>(item->ItemName.size()), nullptr,
                     &type, nullptr, nullptr) == NOERROR &&
         type == TYPE_MIME_PART;
}

// The rendering of a rich-text item; "\"\"" when nothing came back.
std::string RichTextValue(ExportRunState& run, NOTEHANDLE note, const ExportColumn& column,
                          const std::string* rowDefinition) {
  if (column.ItemName.empty() || column.ItemName[0] == '$')
    return run.Json || run.Separator != "," ? "\"\"" : "";
  NurvoCollection* c = run.Collection;
  auto item = std::make_unique<NurvoRTItem>(c->Session);
  const bool property = (column.Flags & (kColumnHasProperty | kColumnCountProperty)) != 0;
  const bool plainText = strcasecmp(column.ChunkDefinition.c_str(), "Plain Text") == 0;
  const bool mimeTree = (column.Flags & kColumnMime) != 0 && !property && rowDefinition == nullptr &&
                        (column.ChunkDefinition.empty() || plainText);
  // A MIME tree column writes a message that stays MIME from its parts,
  // every part there as sent.
  const MimeShownAsText shown(c->Session, !mimeTree);
  if (item->ConnectBackend(note, column.ItemName.c_str(), 1) != NOERROR ||
      item->DefaultChunk == nullptr) {
    if (mimeTree && StaysMime(item.get())) return MimeTreeValue(run, item.get(), plainText);
    return run.Json || run.Separator != "," ? "\"\"" : "";
  }
  if (run.RichTextEvent) {
    item->DefaultChunk->ConvertBitmaps("");
    c->RaiseActOnResult(item.get());
  } else if (!property || !column.ChunkDefinition.empty()) {
    // Legacy bitmaps render as GIF pictures.
    item->DefaultChunk->ConvertBitmaps("");
  }
  if (property) {
    const bool isText = (column.Flags & (kColumnCountProperty | kColumnNumericProperty)) == 0;
    // A text property is the item's own text: in the set the export is
    // written in.
    std::string text = PropertyText(item.get(), column);
    if (isText) text = TranslateLine(c->Session, run.CharsetId != 0 ? run.CharsetId : NLS_CS_UTF8, text);
    if (text.empty()) return "\"\"";
    const bool quote = (run.Json && isText) ||
                       text.find_first_of(run.Separator.substr(0, 1) + "\"'") != std::string::npos;
    if (!quote) return text;
    if (run.Json) return "\"" + EscapeText(text, true, run.CharsetId == 0) + "\"";
    return "\"" + EscapeText(text, false) + "\"";
  }
  if (mimeTree) return MimeTreeValue(run, item.get(), plainText);
  std::string definition = column.ChunkDefinition.empty() ||
                                   strcasecmp(column.ChunkDefinition.c_str(), "Everything") == 0
                               ? std::string()
                               : column.ChunkDefinition;
  if (rowDefinition != nullptr) {
    definition = definition.empty() ? *rowDefinition : *rowDefinition + "; " + definition;
  }
  // A definition that selects nothing leaves the cell empty: rendering it
  // would close the cell on the document's frame before its body.
  if (!definition.empty()) {
    std::unique_ptr<NurvoRTChunk> probe(item->DefineChunk(definition.c_str()));
    if (probe == nullptr || probe->Exists() != 1) return run.Json || run.Separator != "," ? "\"\"" : "";
  }
  // The text comes back to the record through a memory stream: the writer
  // hands it each piece of its output as its buffer fills, so a cell holds
  // the whole rendering whatever its length. The host's text callback is
  // kept for the output itself.
  char* streamed = nullptr;
  std::size_t streamedLength = 0;
  FILE* stream = open_memstream(&streamed, &streamedLength);
  if (stream == nullptr) {
    AddInLogMessageText("%s: no memory to render the %s field", 263, "LARIM", column.ItemName.c_str());
    NoteAllocationFailure();
    run.RenderFailed = true;
    return run.Json || run.Separator != "," ? "\"\"" : "";
  }
  // With a stream the writer would link the icons of document links as
  // files beside the output (LocalDominoSymbols= defaults to Yes then);
  // the export writes none, so the server's icons stay unless asked.
  std::string options = run.RenderOptions;
  if (GetOptionValue(options.c_str(), "LocalDominoSymbols=", nullptr) == 0) options += " LocalDominoSymbols='No'";
  CollectionActOnText keep = c->ActOnText;
  c->ActOnText = nullptr;
  NurvoRTChunk* chunk = item->DefaultChunk;
  chunk->StatusWord = NOERROR;
  char* text = chunk->GenerateHTML(definition.c_str(), "HTML", options.c_str(),
                                   static_cast<WORD>(std::min<std::size_t>(options.size(), 65535)), c, stream,
                                   nullptr, reinterpret_cast<void*>(c->QueryLinkData));
  c->ActOnText = keep;
  const bool written = std::fclose(stream) == 0;
  std::string out(streamed != nullptr ? streamed : "", streamed != nullptr ? streamedLength : 0);
  std::free(streamed);
  // Text the stream did not take stays in the writer's buffer: a delivery
  // that failed; the cell would be cut.
  const bool left = text != nullptr && text[0] != '\0';
  if (text != nullptr) NurvoDealloc(c->Session, text);
  if (!written || left || chunk->StatusWord == 263) {
    AddInLogMessageText("%s: the rendering of the %s field does not fit the writer's output buffer; the %s "
                        "export stops",
                        263, "LARIM", column.ItemName.c_str(), run.Json ? "JSON" : "CSV");
    // The stream grows as it is written: only memory it could not get
    // stops it.
    NoteAllocationFailure();
    run.RenderFailed = true;
  }
  if (out.empty()) return run.Json || run.Separator != "," ? "\"\"" : "";
  return out;
}

// The value of a found item by its type.
std::string ItemValue(ExportRunState& run, NOTEHANDLE note, const ExportColumn& column, WORD type,
                      const BYTE* data, std::size_t length, const std::string* rowDefinition) {
  switch (type) {
    case TYPE_TEXT: {
      std::string raw(reinterpret_cast<const char*>(data), length);
      if ((column.Flags & kColumnBoolean) != 0) return IsFalseWord(raw) ? "false" : "true";
      if ((column.Flags & kColumnNumber) != 0)
        return NumberValue(run, std::strtod(raw.c_str(), nullptr), column);
      std::string text = ConvertText(run, raw);
      if ((column.Flags & kColumnLimited) != 0 && column.MaxLength > 0 &&
          text.size() > column.MaxLength) {
        text.resize(column.MaxLength);
      }
      return QuotedText(run, text);
    }
    case TYPE_TEXT_LIST: {
      std::vector<std::string> entries;
      if (!nn::DecodeTextList(data, length, &entries)) return QuotedText(run, "");
      return ListValue(run, entries, true);
    }
    case TYPE_NUMBER: {
      if (length < sizeof(NUMBER)) return QuotedText(run, "");
      NUMBER v;
      std::memcpy(&v, data, sizeof v);
      return NumberValue(run, v, column);
    }
    case TYPE_NUMBER_RANGE: {
      std::vector<NUMBER> singles;
      std::vector<NUMBER_PAIR> pairs;
      if (!nn::DecodeNumbers(data, length, &singles, &pairs) || singles.empty())
        return QuotedText(run, "");
      if (singles.size() == 1) return NumberValue(run, singles[0], column);
      std::string out = run.Json ? "[" : "";
      for (std::size_t i = 0; i < singles.size(); ++i) {
        if (i > 0) out += run.Json ? ", " : ";";
        const double v = singles[i];
        out += std::isfinite(v) ? NumberText(v) : (run.Json ? "null" : "");
      }
      if (run.Json) return out + "]";
      return run.Separator != "," ? "\"" + out + "\"" : out;
    }
    case TYPE_TIME: {
      if (length < sizeof(TIMEDATE)) return QuotedText(run, "");
      TIMEDATE t;
      std::memcpy(&t, data, sizeof t);
      return QuotedText(run, TimeText(t));
    }
    case TYPE_TIME_RANGE: {
      std::vector<TIMEDATE> singles;
      std::vector<TIMEDATE_PAIR> pairs;
      if (!nn::DecodeTimes(data, length, &singles, &pairs)) return QuotedText(run, "");
      std::vector<std::string> entries;
      for (const TIMEDATE& t : singles) entries.push_back(TimeText(t));
      for (const TIMEDATE_PAIR& p : pairs) entries.push_back(TimePairText(p));
      if (entries.size() == 1) return QuotedText(run, entries[0]);
      return ListValue(run, entries, false);
    }
    case TYPE_NOTEREF_LIST: {
      // A list of UNIDs: a 16-bit count, then the identifiers.
      std::vector<char> text(length * 3 + 64, '\0');
      FormatUnidList(data, static_cast<DWORD>(length), text.data(), static_cast<DWORD>(text.size()),
                     run.Json ? "\", \"" : ";");
      return run.Json ? "[\"" + std::string(text.data()) + "\"]" : QuotedText(run, text.data());
    }
    case TYPE_COMPOSITE:
    case TYPE_MIME_PART: {
      std::string value;
      try {
        value = RichTextValue(run, note, column, rowDefinition);
      } catch (const std::bad_alloc&) {
        throw;  // the run stops (ExportCollection), not the column
      } catch (const std::exception&) {
        // One column failed: the document is marked and goes on.
        NurvoCollection* c = run.Collection;
        c->DocumentErrorMarker = NurvoCollection::kDocumentFailed;
        AddInLogMessageText(
            "%s: Catastrophic error while generating HTML for %s field. Operation aborted. [Line "
            "%d]",
            257, "LARIM", column.ItemName.c_str(), __LINE__);
        std::string line =
            "Catastrophic error while generating HTML for  " + column.ItemName + " field.";
        ReportMessage(line.c_str());
        value = run.Json || run.Separator != "," ? "\"\"" : "";
      }
      NurvoCollection* c = run.Collection;
      if (c->ErrorNumber == NurvoCollection::kErrorCsvCellCut) {
        if (run.RaiseOnFieldSize)
          ReportMessage("CSV field size limit exceeded - field truncated");
        else
          c->ErrorNumber = 0;
      }
      return value;
    }
    default:
      return run.Json || run.Separator != "," ? "\"\"" : "";
  }
}

// The parent UNID from $REF, or 32 zeros.
std::string ParentUnid(NOTEHANDLE note) {
  BLOCKID value{};
  DWORD length = 0;
  WORD type = 0;
  if (NSFItemInfo(note, "$REF", 4, nullptr, &type, &value, &length) == NOERROR &&
      type == TYPE_NOTEREF_LIST && length >= 2 + sizeof(WORD) + sizeof(UNID)) {
    const BYTE* data = static_cast<const BYTE*>(OSLockBlock(value)) + 2;
    UNID unid;
    std::memcpy(&unid, data + sizeof(WORD), sizeof unid);
    char text[UNID_TEXT_SIZE];
    UnidToText(&unid, text);
    return text;
  }
  return std::string(32, '0');
}

}  // namespace

std::string ExportLinkExtension(const char* value) {
  if (value == nullptr || *value == '\0') return {};
  std::string ext(value, strnlen(value, 10));
  if (ext[0] != '.') ext.insert(0, 1, '.');
  return ext;
}

std::string ExportObjectName(const char* value) {
  std::string out;
  if (value != nullptr) {
    const char* p = value;
    while (*p != '\0' && std::isalpha(static_cast<unsigned char>(*p)) == 0) ++p;
    for (; *p != '\0' && out.size() < 63; ++p) {
      if (std::isalnum(static_cast<unsigned char>(*p)) != 0 || *p == '-') out += *p;
    }
  }
  return out.empty() ? "larim-results" : out;
}

void WriteExportHead(const ExportRunState& run, std::string* out) {
  if (run.Json) {
    if (run.MongoDB)
      *out += "[\n";
    else if (run.Single)
      *out += "{\"" + run.ObjectName + "\": ";
    if (run.MongoDB || run.Single) return;
    const bool chunks = run.RepeatMode == ExportRunState::Repeat::kChunk;
    if (run.Cloudant)
      *out += chunks ? "{\"chunks\": [" : "{\"docs\": [";
    else
      *out +=
          "{\"" + run.ObjectName + "\": {\n" + (chunks ? " \"chunks\": [" : " \"documents\": [");
    return;
  }
  if (!run.FieldTitles) return;
  std::vector<std::string> titles;
  const bool attachments = run.RepeatMode == ExportRunState::Repeat::kAttachment;
  if (run.RepeatInfo && run.RepeatMode == ExportRunState::Repeat::kChunk) {
    titles.push_back("RT_FIELD");
    titles.push_back("TARGET");
  }
  if (run.RepeatInfo && attachments) {
    titles.push_back("ATTNAME");
    titles.push_back("ATTPOS");
    titles.push_back("ATTCOUNT");
  }
  if (run.IncludeUnid || attachments) titles.push_back("UNID");
  if (run.IncludeParentUnid) titles.push_back("PARENTUNID");
  if (!run.LinkDirectory.empty() || !run.LinkExtension.empty()) titles.push_back("LINKPATH");
  for (WORD i = 0; i < run.Columns->Count; ++i) {
    if (attachments && (run.Columns->Columns[i].Flags & kColumnRichText) != 0) continue;
    titles.push_back(run.Columns->Columns[i].OutputName);
    if (run.RepeatInfo && run.RepeatMode == ExportRunState::Repeat::kItem && i < run.RepeatItems) {
      titles.push_back("Pos" + std::to_string(i + 1));
    }
  }
  for (std::size_t i = 0; i < titles.size(); ++i) {
    if (i > 0) *out += run.Separator;
    *out += titles[i];
  }
  *out += "\n";
}

void WriteExportTail(const ExportRunState& run, DWORD count, std::string* out) {
  if (!run.Json) return;
  if (run.MongoDB)
    *out += "]";
  else if (run.Cloudant)
    *out += "] }";
  else if (run.Single)
    *out += (run.Records == 0 ? "null }" : " }");
  else {
    const DWORD n = run.RepeatMode == ExportRunState::Repeat::kChunk ? run.RowsWritten : count;
    *out += "],\n \"Count\": " + std::to_string(n) + "\n}}";
  }
}

namespace {

// What one row of a repeated document changes.
struct RowInfo {
  DWORD Number = 0;  // 1-based; 0 for a plain row
  DWORD Count = 0;
  const std::string* ChunkDefinition = nullptr;  // chunk repeat: the row's definition
  std::vector<std::vector<std::string>>* Values =
      nullptr;                                  // item repeat: a list per repeated column
  const std::string* AttachmentName = nullptr;  // attachment repeat: the row's file
};

void WriteRow(ExportRunState& run, NOTEHANDLE note, const char* unid, const RowInfo& row,
              std::string* out) {
  const bool json = run.Json;
  if (json && run.Records > 0) *out += run.MongoDB ? ",\n" : ",";
  ++run.Records;
  bool need = false;
  auto separate = [&] {
    if (need) *out += json ? ", " : run.Separator;
    need = true;
  };
  if (json) *out += "{";
  if (run.RepeatInfo && run.RepeatMode == ExportRunState::Repeat::kChunk &&
      row.ChunkDefinition != nullptr) {
    separate();
    if (json) {
      *out += "\"RT_Field\": " + QuotedText(run, run.RepeatBody) + ", \"target\": " +
              QuotedText(run, run.RepeatChunk + " " + std::to_string(row.Number));
    } else {
      *out +=
          QuotedText(run, run.RepeatBody) + run.Separator + QuotedText(run, *row.ChunkDefinition);
    }
  }
  const bool attachments = row.AttachmentName != nullptr;
  if (run.RepeatInfo && attachments) {
    separate();
    if (json) {
      *out += "\"attname\": " + QuotedText(run, *row.AttachmentName) +
              ", \"attpos\": " + std::to_string(row.Number) +
              ", \"attcount\": " + std::to_string(row.Count);
    } else {
      *out += QuotedText(run, *row.AttachmentName) + run.Separator + std::to_string(row.Number) +
              run.Separator + std::to_string(row.Count);
    }
  }
  const bool keyed = run.MongoDB || run.Cloudant;
  if (run.IncludeUnid || (attachments && !json)) {
    separate();
    *out += json ? std::string("\"") + (keyed ? "_id" : "UNID") + "\": \"" + unid + "\""
                 : std::string(unid);
  }
  if (run.IncludeParentUnid) {
    separate();
    const std::string parent = ParentUnid(note);
    *out +=
        json ? std::string("\"") + (keyed ? "_id_parent" : "PARENTUNID") + "\": \"" + parent + "\""
             : parent;
  }
  if (!run.LinkDirectory.empty() || !run.LinkExtension.empty()) {
    separate();
    const std::string link = run.LinkDirectory + unid + run.LinkExtension;
    *out += json ? "\"LINKPATH\": " + QuotedText(run, link) : QuotedText(run, link);
  }
  const bool comma = run.Separator == ",";
  for (WORD i = 0; i < run.Columns->Count; ++i) {
    const ExportColumn& column = run.Columns->Columns[i];
    if (attachments && (column.Flags & kColumnRichText) != 0) continue;
    const std::string member = json ? "\"" + column.OutputName + "\": " : std::string();
    if (row.Values != nullptr && i < row.Values->size()) {
      // A repeated column: its n-th value, then its position.
      const std::vector<std::string>& list = (*row.Values)[i];
      separate();
      *out +=
          member +
          QuotedText(run, row.Number <= list.size() ? ConvertText(run, list[row.Number - 1]) : "");
      if (row.Number <= list.size()) ++run.RowsWritten;
      if (run.RepeatInfo) {
        *out += json ? ", \"Pos" + std::to_string(i + 1) + "\": " + std::to_string(row.Number)
                     : run.Separator + std::to_string(row.Number);
      }
      continue;
    }
    if (column.ItemName == "#Responses") {
      separate();
      *out += member + "-1";
      continue;
    }
    if ((column.Flags & kColumnSpecial) != 0 || column.ItemName.empty()) {
      separate();
      *out += member + (json || !comma ? "\"\"" : "");
      continue;
    }
    if (column.Formula != 0) {
      std::vector<char> text(65342, '\0');
      WORD type = TYPE_TEXT;
      ItemOrFormulaAsText(note, nullptr, 0, column.Formula, &type, text.data(),
                          static_cast<WORD>(text.size()), FALSE);
      separate();
      std::string raw(text.data());
      *out += member + ItemValue(run, note, column, TYPE_TEXT,
                                 reinterpret_cast<const BYTE*>(raw.data()), raw.size(), nullptr);
      continue;
    }
    BLOCKID value{};
    DWORD length = 0;
    WORD type = 0;
    const bool found =
        NSFItemInfo(note, column.ItemName.c_str(), static_cast<WORD>(column.ItemName.size()),
                    nullptr, &type, &value, &length) == NOERROR &&
        length >= sizeof(WORD);
    if (!found) {
      if (!json) {
        // A CSV cell keeps its place whatever AllItems= says.
        separate();
        if ((column.Flags & kColumnBoolean) != 0)
          *out += comma ? "" : "\"false\"";
        else if ((column.Flags & kColumnNumber) != 0)
          *out += "0";
        else
          *out += comma ? "" : "\"\"";
      } else if ((column.Flags & kColumnBoolean) != 0) {
        separate();
        *out += member + "false";
      } else if ((column.Flags & kColumnNumber) != 0) {
        separate();
        *out += member + "0";
      } else if (run.AllItems) {
        separate();
        *out += member + "\"\"";
      }
      continue;
    }
    const BYTE* data = static_cast<const BYTE*>(OSLockBlock(value)) + sizeof(WORD);
    separate();
    const bool repeated = row.ChunkDefinition != nullptr &&
                          strcasecmp(column.ItemName.c_str(), run.RepeatBody.c_str()) == 0;
    *out += member + ItemValue(run, note, column, type, data, length - sizeof(WORD),
                               repeated ? row.ChunkDefinition : nullptr);
  }
  *out += json ? "}" : "\n";
}

// The value lists of the repeated columns: each column's value as text,
// split at ";" (empty pieces dropped, pieces cut to 127 characters).
std::vector<std::vector<std::string>> RepeatedValues(const ExportRunState& run, NOTEHANDLE note) {
  std::vector<std::vector<std::string>> lists;
  for (WORD i = 0; i < run.Columns->Count && i < run.RepeatItems; ++i) {
    const ExportColumn& column = run.Columns->Columns[i];
    std::vector<std::string> list;
    std::vector<char> text(65535, '\0');
    if (!column.ItemName.empty() && column.Formula == 0) {
      NSFItemConvertToText(note, column.ItemName.c_str(), text.data(),
                           static_cast<WORD>(text.size()), ';');
    } else if (column.Formula != 0) {
      ItemOrFormulaAsText(note, nullptr, 0, column.Formula, nullptr, text.data(),
                          static_cast<WORD>(text.size()), FALSE);
    }
    const std::string value(text.data());
    std::size_t at = 0;
    while (at <= value.size()) {
      std::size_t end = value.find(';', at);
      if (end == std::string::npos) end = value.size();
      if (end > at) list.push_back(value.substr(at, std::min<std::size_t>(end - at, 127)));
      at = end + 1;
    }
    lists.push_back(std::move(list));
  }
  return lists;
}

// The chunk definition of row n of the chunk repeat.
std::string RowChunkDefinition(const std::string& repeatChunk, DWORD n) {
  const std::size_t star = repeatChunk.rfind('*');
  if (star == std::string::npos) return repeatChunk + " " + std::to_string(n);
  return repeatChunk.substr(0, star) + std::to_string(n) + repeatChunk.substr(star + 1);
}

// The chunks of RepeatBody the repeat counts in note.
DWORD RepeatedChunkCount(const ExportRunState& run, NOTEHANDLE note) {
  NurvoRTItem item(run.Collection->Session);
  if (item.ConnectBackend(note, run.RepeatBody.c_str(), 1) != NOERROR ||
      item.DefaultChunk == nullptr)
    return 0;
  item.DefaultChunk->ConvertBitmaps("");
  std::string counted = run.RepeatChunk;
  const std::size_t star = counted.rfind('*');
  if (star != std::string::npos) counted.resize(star);
  const LONG n = item.DefaultChunk->GetCount(counted.c_str());
  return n > 0 ? static_cast<DWORD>(n) : 0;
}

// The file name of a stored attachment name: its last path component
// (a stored name must not place an extracted file elsewhere), commas as '-'.
std::string AttachmentFileName(const std::string& stored) {
  const std::size_t slash = stored.find_last_of("/\\");
  std::string name = slash == std::string::npos ? stored : stored.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") name = "attachment";
  for (char& c : name) {
    if (c == ',') c = '-';
  }
  return name;
}

// Whether the item holds nothing but attachments: its "File" chunks
// removed in a copy of the note (never stored), nothing is left. An item
// that does not connect counts as holding more.
bool HoldsOnlyAttachments(const ExportRunState& run, NOTEHANDLE note, const std::string& name) {
  NOTEHANDLE copy = NULLHANDLE;
  if (NSFNoteCopy(note, &copy) != NOERROR) return false;
  bool only = false;
  {
    NurvoRTItem item(run.Collection->Session);
    if (item.ConnectBackend(copy, name.c_str(), 1) == NOERROR) {
      // Each removal takes one attachment; the guard ends a walk that
      // removes nothing.
      for (int guard = 0; guard < 65535; ++guard) {
        std::unique_ptr<NurvoRTChunk> file(item.DefineChunk("File 1"));
        if (file == nullptr || file->Exists() == 0 || file->Remove() != NOERROR) break;
      }
      std::unique_ptr<NurvoRTChunk> all(item.DefineChunk("Everything"));
      only = all != nullptr && all->GetPropertyNumber("ContainsSomething") == 0;
    }
  }
  NSFNoteClose(copy);
  return only;
}

void WriteAttachmentRows(ExportRunState& run, NOTEHANDLE note, const char* unid, std::string* out) {
  std::vector<BLOCKID> files;
  BLOCKID item{};
  for (STATUS s = NSFItemInfo(note, "$FILE", 5, &item, nullptr, nullptr, nullptr); s == NOERROR;
       s = NSFItemInfoNext(note, item, "$FILE", 5, &item, nullptr, nullptr, nullptr)) {
    files.push_back(item);
  }
  // Each rich-text item is written as an .htm file, a row of its own after
  // the attachments.
  std::vector<std::string> written;
  for (WORD i = 0; i < run.Columns->Count; ++i) {
    const ExportColumn& column = run.Columns->Columns[i];
    if ((column.Flags & kColumnRichText) == 0 || column.ItemName.empty() ||
        column.ItemName[0] == '$')
      continue;
    if (NSFItemIsPresent(note, column.ItemName.c_str(),
                         static_cast<WORD>(column.ItemName.size())) == FALSE)
      continue;
    if (run.SkipAttachmentOnlyFields && HoldsOnlyAttachments(run, note, column.ItemName)) continue;
    auto html = std::make_unique<NurvoRTItem>(run.Collection->Session);
    if (html->ConnectBackend(note, column.ItemName.c_str(), 1) != NOERROR) continue;
    // The item name becomes part of a file name: no folder separators.
    std::string fileName = std::string(unid) + "_" + column.ItemName + ".htm";
    for (char& c : fileName) {
      if (c == '/' || c == '\\' || c == ',' || static_cast<unsigned char>(c) < 32) c = '-';
    }
    const std::string target = run.OutputDirectory + fileName;
    try {
      html->ExportToHTML(target.c_str(), "XHTML", run.RenderOptions.c_str(),
                         static_cast<WORD>(std::min<std::size_t>(run.RenderOptions.size(), 65535)),
                         reinterpret_cast<void*>(run.Collection->QueryLinkData));
    } catch (const std::bad_alloc&) {
      throw;  // the run stops (ExportCollection), not the field
    } catch (const std::exception&) {
      run.Collection->DocumentErrorMarker = NurvoCollection::kDocumentFailed;
      AddInLogMessageText(
          "%s: Catastrophic error while exporting %s field to HTML.  [Line %d] UNID: %s. Operation "
          "aborted.",
          257, "LARIM", column.ItemName.c_str(), __LINE__, unid);
      continue;
    }
    if (html->LastStatus == NOERROR) written.push_back(fileName);
  }
  RowInfo row;
  row.Count = static_cast<DWORD>(files.size() + written.size());
  if (row.Count == 0) {
    if (!run.IncludeNoAttachments) return;
    const std::string none = "-NoAttachments-";
    row.AttachmentName = &none;
    WriteRow(run, note, unid, row, out);
    return;
  }
  for (row.Number = 1; row.Number <= row.Count; ++row.Number) {
    if (row.Number > files.size()) {
      row.AttachmentName = &written[row.Number - files.size() - 1];
      WriteRow(run, note, unid, row, out);
      ++run.RowsWritten;
      continue;
    }
    FILEOBJECT object{};
    std::string stored;
    nn::ReadAttachmentInfo(note, files[row.Number - 1], &object, &stored);
    std::string name = AttachmentFileName(stored);
    if (!run.SkipExtracts) {
      // A file of that name already in the folder is not written over.
      const std::string claimed =
          ClaimExportFileName(run.OutputDirectory, std::string(unid) + "_" + name, std::string(unid) + "/" + stored);
      const std::string target = run.OutputDirectory + claimed;
      struct stat st;
      const bool free = ::lstat(target.c_str(), &st) != 0;
      // An attachment that cannot be extracted is still listed, and the
      // run is told it left a file out.
      if (claimed.empty() || NSFNoteExtractFile(note, files[row.Number - 1], target.c_str(), nullptr) != NOERROR) {
        NoteOutputWriteFailure();
        AddInLogMessageText("LARIM: Attachment '%s' of %s could not be extracted", NOERROR,
                            name.c_str(), unid);
      }
      if (free && ::lstat(target.c_str(), &st) == 0) NoteMadeFile(target);
      name = claimed.empty() ? std::string(unid) + "_" + name : claimed;
    }
    row.AttachmentName = &name;
    WriteRow(run, note, unid, row, out);
    ++run.RowsWritten;
  }
}

}  // namespace

void WriteExportRecord(ExportRunState& run, NOTEHANDLE note, const char* unid, std::string* out) {
  RowInfo row;
  switch (run.RepeatMode) {
    case ExportRunState::Repeat::kNone:
      WriteRow(run, note, unid, row, out);
      return;
    case ExportRunState::Repeat::kChunk: {
      row.Count = RepeatedChunkCount(run, note);
      for (row.Number = 1; row.Number <= row.Count; ++row.Number) {
        const std::string definition = RowChunkDefinition(run.RepeatChunk, row.Number);
        row.ChunkDefinition = &definition;
        WriteRow(run, note, unid, row, out);
        ++run.RowsWritten;
      }
      return;
    }
    case ExportRunState::Repeat::kAttachment:
      WriteAttachmentRows(run, note, unid, out);
      return;
    case ExportRunState::Repeat::kItem: {
      std::vector<std::vector<std::string>> lists = RepeatedValues(run, note);
      for (const auto& list : lists)
        row.Count = std::max<DWORD>(row.Count, static_cast<DWORD>(list.size()));
      row.Values = &lists;
      for (row.Number = 1; row.Number <= row.Count; ++row.Number)
        WriteRow(run, note, unid, row, out);
      return;
    }
  }
}

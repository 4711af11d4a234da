// The message tree of a message stored as MIME part items (see
// mime_message_tree.h; the part item layout is in mime_part_readers.h).
#include "item/mime_message_tree.h"

#include "codec/quoted_printable.h"
#include "item/mime_part_readers.h"
#include "session/attachment_services.h"
#include "session/run_failures.h"

#include "nnotes/fileobject.h"
#include "nnotes/nsfdata.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace mimepart {
namespace {

// A parameter of a Content-Type value ("boundary"): a token, or a quoted
// string without its quotes; trailing blanks cut, as mail readers take a
// boundary. Empty when the value has none.
std::string ParameterValue(std::string_view value, std::string_view name) {
  for (std::size_t semi = value.find(';'); semi != std::string_view::npos; semi = value.find(';', semi + 1)) {
    std::size_t at = semi + 1;
    while (at < value.size() && std::isspace(static_cast<unsigned char>(value[at])) != 0) ++at;
    if (FindNoCase(value.substr(at, name.size()), name) != 0) continue;
    at += name.size();
    while (at < value.size() && (value[at] == ' ' || value[at] == '\t')) ++at;
    if (at >= value.size() || value[at] != '=') continue;
    ++at;
    while (at < value.size() && (value[at] == ' ' || value[at] == '\t')) ++at;
    std::string_view text;
    if (at < value.size() && value[at] == '"') {
      const std::size_t close = value.find('"', at + 1);
      text = value.substr(at + 1, close == std::string_view::npos ? std::string_view::npos : close - at - 1);
    } else {
      text = value.substr(at, value.find_first_of("; \t\r\n", at) - at);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return std::string(text);
  }
  return {};
}

// Bounds against hostile nesting: the deepest level of enclosed messages
// and multipart bodies kept whole in one part that is read, and the most
// body parts read out of them.
constexpr int kMaxNesting = 16;
constexpr std::size_t kMaxReadParts = 1000;

// The boundary of the delimiter line stored before a part ("--B" with line
// ends around it, trailing blanks cut); empty when there is none.
std::string DelimiterBoundary(std::string_view stored) {
  const std::size_t dashes = stored.find("--");
  if (dashes == std::string_view::npos) return {};
  std::string_view rest = stored.substr(dashes + 2);
  rest = rest.substr(0, rest.find_first_of("\r\n"));
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
  return std::string(rest);
}

// Splits an entity (header lines, a blank line, the body) into its headers
// (with the blank line) and its body. An entity that starts with a blank
// line has no headers; one without a blank line is headers only.
void SplitHeaders(std::string_view bytes, PartView* part) {
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t eol = bytes.find('\n', at);
    const std::size_t next = eol == std::string_view::npos ? bytes.size() : eol + 1;
    const std::string_view line = bytes.substr(at, next - at);
    if (line == "\n" || line == "\r\n") {
      part->Headers = bytes.substr(0, next);
      part->Body = bytes.substr(next);
      return;
    }
    at = next;
  }
  part->Headers = bytes;
  part->Body = {};
}

// The children of a multipart body: the text between its delimiter lines
// ("--B" at a line start, only blanks after it), the line end before a
// delimiter being the delimiter's (RFC 2046 5.1.1). The last child ends at
// the closing delimiter ("--B--"), or with the body when none comes.
std::vector<std::string_view> MultipartChildren(std::string_view body, const std::string& boundary) {
  std::vector<std::string_view> children;
  const std::string dash = "--" + boundary;
  std::size_t start = std::string_view::npos;
  for (std::size_t at = 0; at < body.size();) {
    const std::size_t eol = body.find('\n', at);
    const std::size_t next = eol == std::string_view::npos ? body.size() : eol + 1;
    std::string_view rest = body.substr(at, next - at);
    if (rest.substr(0, dash.size()) == dash) {
      rest.remove_prefix(dash.size());
      const bool closing = rest.substr(0, 2) == "--";
      if (closing) rest.remove_prefix(2);
      if (rest.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        if (start != std::string_view::npos) children.push_back(WithoutLastLineEnd(body.substr(start, at - start)));
        if (closing) return children;
        start = next;
      }
    }
    at = next;
  }
  if (start != std::string_view::npos) children.push_back(body.substr(start));
  return children;
}

// The message a message/rfc822 part encloses: its body, read from the
// attachment that keeps it, transfer-decoded when a sender encoded it
// (RFC 2046 allows neither, but mail has both).
std::string_view EnclosedBytes(NOTEHANDLE note, const PartView& part, TreeBytes* held) {
  std::string_view body = part.Body;
  if (part.InAttachment()) {
    const std::string name = BodyAttachmentName(part);
    BYTE* bytes = nullptr;
    DWORD size = 0;
    if (name.empty() || CountNoMemory(ReadAttachment(note, name.c_str(), &bytes, &size, 0)) != NOERROR ||
        bytes == nullptr) {
      std::free(bytes);
      return {};
    }
    body = held->Hold(std::string(reinterpret_cast<const char*>(bytes), size));
    std::free(bytes);
    // An attachment keeps a body decoded.
    return body;
  }
  switch (part.HasHeaders() ? TransferEncoding(part.Headers) : Encoding::kPlain) {
    case Encoding::kBase64: return held->Hold(DecodeBase64Text(body));
    case Encoding::kQuotedPrintable: return held->Hold(QuotedPrintableDecode(body));
    case Encoding::kBinary:
    case Encoding::kPlain: return body;
  }
  return body;
}

void ReadEntity(NOTEHANDLE note, std::string_view bytes, const char* absent, int depth, std::size_t item,
                const std::vector<MimeBranch>& path, TreeBytes* held, MessageTree* tree);

// Adds a body part of the type to the tree (path: the multiparts around
// it): a multipart body kept whole in one part gives its children, an
// enclosed message its own tree as well.
void AddBodyPart(NOTEHANDLE note, const PartView& part, const std::string& type, int depth,
                 const std::vector<MimeBranch>& path, TreeBytes* held, MessageTree* tree) {
  if (type.compare(0, 10, "multipart/") == 0 && depth < kMaxNesting) {
    const std::string boundary = ParameterValue(ContentTypeValue(part.Headers), "boundary");
    if (!boundary.empty() && !part.InAttachment()) {
      const char* childDefault = type == "multipart/digest" ? "message/rfc822" : "text/plain";
      std::vector<MimeBranch> inner = path;
      inner.push_back({held->Multiparts++, type == "multipart/alternative", 0});
      for (std::string_view child : MultipartChildren(part.Body, boundary)) {
        ReadEntity(note, child, childDefault, depth + 1, part.Item, inner, held, tree);
        ++inner.back().Branch;
      }
      return;
    }
  }
  tree->Parts.push_back({part, type, path});
  if (type != "message/rfc822" || depth >= kMaxNesting) return;
  MessageTree enclosed;
  ReadEntity(note, EnclosedBytes(note, part, held), "text/plain", depth + 1, part.Item, {}, held, &enclosed);
  tree->Enclosed.push_back(std::move(enclosed));
}

// One entity of an enclosed message or of a multipart body kept whole.
void ReadEntity(NOTEHANDLE note, std::string_view bytes, const char* absent, int depth, std::size_t item,
                const std::vector<MimeBranch>& path, TreeBytes* held, MessageTree* tree) {
  if (++held->Parts > kMaxReadParts) return;
  PartView part;
  part.Type = MIME_PART_BODY;
  part.Item = item;
  SplitHeaders(bytes, &part);
  part.Flags = part.Headers.empty() ? 0 : MIME_PART_HAS_HEADERS;
  AddBodyPart(note, part, PartMediaType(part.HasHeaders() ? part.Headers : std::string_view(), absent), depth, path,
              held, tree);
}

// A multipart stored as part items, open while its parts come: its
// boundary, and which of its parts is the latest.
struct OpenMultipart {
  std::string Boundary;
  MimeBranch Branch;
  std::size_t Parts = 0;
};

// Where a stored part stands: the multipart its delimiter names (the
// innermost open one when it names none that is open: a part stored
// without its delimiter) gains it as its next part; an epilog closes that
// multipart. The multiparts around the part, outermost first.
std::vector<MimeBranch> PlacePart(const PartView& part, std::vector<OpenMultipart>* open) {
  std::string boundary = DelimiterBoundary(part.Boundary);
  const bool closing = part.Type == MIME_PART_EPILOG;
  if (closing && boundary.size() >= 2 && boundary.compare(boundary.size() - 2, 2, "--") == 0) {
    boundary.resize(boundary.size() - 2);
  }
  const auto named = std::find_if(open->rbegin(), open->rend(),
                                  [&](const OpenMultipart& m) { return !boundary.empty() && m.Boundary == boundary; });
  if (named != open->rend()) open->erase(named.base(), open->end());
  if (closing) {
    if (!open->empty()) open->pop_back();
    return {};
  }
  if (!open->empty()) open->back().Branch.Branch = open->back().Parts++;
  std::vector<MimeBranch> path;
  for (const OpenMultipart& m : *open) path.push_back(m.Branch);
  return path;
}

}  // namespace

void ReadStoredTree(NOTEHANDLE note, const std::vector<ItemValue>& values, TreeBytes* held, MessageTree* tree) {
  std::vector<PartView> parts;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const ItemValue& v = values[i];
    PartView part;
    if (v.Type == TYPE_MIME_PART &&
        ReadPart(reinterpret_cast<const BYTE*>(v.Bytes.data()), static_cast<DWORD>(v.Bytes.size()), &part)) {
      part.Item = i;
      parts.push_back(part);
    }
  }
  std::vector<std::string> digests;  // boundaries of the stored multipart/digest parts
  std::vector<OpenMultipart> open;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    PartView& part = parts[i];
    part.EndsAtDelimiter = i + 1 < parts.size() && DelimiterTakesLineEnd(parts[i + 1].Boundary);
    const std::vector<MimeBranch> path = PlacePart(part, &open);
    if (part.Type == MIME_PART_PROLOG) {
      const std::string type = part.HasHeaders() ? PartMediaType(part.Headers) : std::string();
      const std::string boundary = part.HasHeaders() ? ParameterValue(ContentTypeValue(part.Headers), "boundary") : "";
      if (type == "multipart/digest") digests.push_back(boundary);
      open.push_back({boundary, {held->Multiparts++, type == "multipart/alternative", 0}});
    }
    if (part.Type != MIME_PART_BODY) continue;
    const bool inDigest =
        std::find(digests.begin(), digests.end(), DelimiterBoundary(part.Boundary)) != digests.end();
    const char* absent = inDigest ? "message/rfc822" : "text/plain";
    AddBodyPart(note, part, part.HasHeaders() ? PartMediaType(part.Headers, absent) : std::string(absent), 0, path,
                held, tree);
  }
}

}  // namespace mimepart

// ComposeLinkHotspot (see link_composer.h).
#include "compose/link_composer.h"

#include "compose/record_writer.h"
#include "records/signatures.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

#include <cstring>
#include <strings.h>
#include <vector>

using namespace cdsig;

namespace {

constexpr DWORD kReplicaDigits = 16;
constexpr DWORD kUnidDigits = 32;
constexpr DWORD kNoteLinkSize = 40;
constexpr DWORD kLinkTexts = 4 + kNoteLinkSize;
constexpr char kDefaultComment[] = "Click here to view...";

// count hexadecimal digits as a 32-bit word; false for any other character.
bool HexWord(const char* text, DWORD count, DWORD* word) {
  DWORD value = 0;
  for (DWORD i = 0; i < count; ++i) {
    const char c = text[i];
    DWORD digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<DWORD>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<DWORD>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<DWORD>(c - 'a' + 10);
    } else {
      return false;
    }
    value = value << 4 | digit;
  }
  *word = value;
  return true;
}

// A UNID text: four groups of eight digits holding the words 2, 1, 4, 3.
bool ParseUnid(const char* text, DWORD words[4]) {
  DWORD group[4];
  for (int i = 0; i < 4; ++i) {
    if (!HexWord(text + 8 * i, 8, &group[i])) return false;
  }
  words[0] = group[1];
  words[1] = group[0];
  words[2] = group[3];
  words[3] = group[2];
  return true;
}

// A given length never reaches past the text's NUL.
DWORD Measured(const char* text, DWORD* length) {
  if (text == nullptr) return *length = 0;
  *length = *length == 0 ? static_cast<DWORD>(std::strlen(text)) : static_cast<DWORD>(strnlen(text, *length));
  return *length;
}

bool Empty(const char* text) { return text == nullptr || text[0] == '\0'; }

void Put32(BYTE* p, DWORD v) { std::memcpy(p, &v, sizeof v); }

} // namespace

STATUS ComposeLinkHotspot(const char* linkText, DWORD linkTextLength, LinkFields* link, RecordWriterState* writer) {
  if (link == nullptr || Empty(link->Target)) return nnstatus::kMissingArgument;
  const char* target = link->Target;
  if (linkText != nullptr && std::strpbrk(target, ":/.") != nullptr) link->Kind = kLinkKindUrl;
  if (link->Kind == kLinkKindUrl || link->Kind == kLinkKindWithText) {
    AddInLogMessageText("Link composer: a link with link text or a URL target cannot be written yet",
                        nnstatus::kUnsupported);
    return nnstatus::kUnsupported;
  }
  (void)linkTextLength;

  DWORD note[10] = {};  // replica (2 words), view UNID (4), note UNID (4)
  if (std::strlen(target) != kReplicaDigits || !HexWord(target + 8, 8, &note[0]) || !HexWord(target, 8, &note[1])) {
    AddInLogMessageText("Link composer: link target is not a replica ID of 16 hexadecimal digits",
                        nnstatus::kGeneralFailure);
    return nnstatus::kGeneralFailure;
  }
  int level = 1;
  if (!Empty(link->ViewUnid)) {
    level = 2;
    // A view text of another length leaves the view zero but still lets
    // the note follow.
    if (std::strlen(link->ViewUnid) != kUnidDigits || !ParseUnid(link->ViewUnid, note + 2)) {
      std::memset(note + 2, 0, 16);
    }
  }
  if (level == 2 && !Empty(link->NoteUnid) && std::strlen(link->NoteUnid) == kUnidDigits &&
      ParseUnid(link->NoteUnid, note + 6)) {
    level = 3;
  }

  const char* comment = Empty(link->Comment) ? kDefaultComment : link->Comment;
  if (Empty(link->Comment)) link->CommentLength = 0;
  const char* hint = Empty(link->Hint) || strncasecmp(link->Hint, "*NONE*", 6) == 0 ? "" : link->Hint;
  if (hint[0] == '\0') link->HintLength = 0;
  const char* anchor = level == 3 && !Empty(link->Anchor) ? link->Anchor : "";
  if (anchor[0] == '\0') link->AnchorLength = 0;
  const DWORD commentLength = Measured(comment, &link->CommentLength);
  const DWORD hintLength = Measured(hint, &link->HintLength);
  const DWORD anchorLength = Measured(anchor, &link->AnchorLength);

  const DWORD length = kLinkTexts + commentLength + 1 + hintLength + 1 + (anchorLength != 0 ? anchorLength + 1 : 0);
  if (length > kMaxWriterRecord) {
    AddInLogMessageText("Link composer: link texts too long", nnstatus::kGeneralFailure);
    return nnstatus::kGeneralFailure;
  }
  std::vector<BYTE> record(length + 1, 0);
  const WORD signature = kLinkExport2;
  std::memcpy(record.data(), &signature, 2);
  const WORD recordLength = static_cast<WORD>(length);
  std::memcpy(record.data() + 2, &recordLength, 2);
  for (int i = 0; i < 10; ++i) Put32(record.data() + 4 + 4 * i, note[i]);
  BYTE* at = record.data() + kLinkTexts;
  std::memcpy(at, comment, commentLength);
  at += commentLength + 1;
  std::memcpy(at, hint, hintLength);
  at += hintLength + 1;
  if (anchorLength != 0) std::memcpy(at, anchor, anchorLength);

  WriteBeginRecord(kLinkExport2, 0, writer);
  const STATUS status = WriteCDRecord(record.data(), kLinkExport2, length, writer);
  if (status != NOERROR) return status;
  WriteEndRecord(kLinkExport2, 0, writer);
  return NOERROR;
}

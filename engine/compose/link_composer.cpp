// The link and hotspot composers (see link_composer.h).
#include "compose/link_composer.h"
#include "records/host_bytes.h"

#include "compose/compose_inputs.h"
#include "compose/font_runs.h"
#include "compose/identity_record.h"
#include "compose/record_writer.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/messages.h"
#include "session/option_string.h"
#include "session/session_globals.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"

#include "nnotes/log.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

using namespace cdsig;

namespace {

// The hexadecimal texts pack two digits into a byte: 16 digits make the 8-byte replica ID, 32
// digits a 16-byte UNID.
constexpr DWORD kReplicaDigits = 16;
constexpr DWORD kUnidDigits = 32;
// One replica ID and two UNIDs: 8 + 16 + 16 = 40 bytes.
constexpr DWORD kNoteLinkSize = 40;
// Offset of the first text in a document link: the 4-byte word header plus the note link, 44.
constexpr DWORD kLinkTexts = 4 + kNoteLinkSize;
constexpr DWORD kResourceFixed = 28;
constexpr DWORD kHotspotFixed = 16;
constexpr WORD kV4EndSignature = kV4HotspotEnd;  // 174
constexpr WORD kLinkHotspotType = 11;
constexpr DWORD kUrlHotspotFlags = 0x1008;
constexpr DWORD kLinkHotspotFlags = 8;
constexpr char kDefaultComment[] = "Click here to view...";
constexpr char kDefaultLinkFont[] = "BLUE +UNDERLINE";
constexpr char kDefaultPopupFont[] = "+Highlight";
// What a text record holds at most.
constexpr DWORD kMaxRunText = kMaxWriterRecord - 8;

// count hexadecimal digits as a 32-bit word; false for any other character.
bool HexWord(const char* text, DWORD count, DWORD* word) {
  // The first digit ends up highest, so "1A" gives 0x1A. Eight digits fill the 32 bits; more would
  // push the first ones out. The value is built locally, so word keeps its old content when a
  // character is refused.
  DWORD value = 0;
  for (DWORD i = 0; i < count; ++i) {
    const int digit = HexDigitValue(text[i]);
    if (digit < 0) return false;
    value = value << 4 | static_cast<DWORD>(digit);
  }
  *word = value;
  return true;
}

// A UNID text: four groups of eight digits holding the words 2, 1, 4, 3.
bool ParseUnid(const char* text, DWORD words[4]) {
  // The groups are parsed into a local array first, so words is either filled completely or not
  // touched. The callers have checked for 32 characters, which this loop reads without looking for
  // a NUL.
  DWORD group[4];
  for (int i = 0; i < 4; ++i) {
    if (!HexWord(text + 8 * i, 8, &group[i])) return false;
  }
  // Within each half the text puts the second word first. The groups 00000001 00000002 00000003
  // 00000004 are stored as 2, 1, 4, 3.
  words[0] = group[1];
  words[1] = group[0];
  words[2] = group[3];
  words[3] = group[2];
  return true;
}

// A given length never reaches past the text's NUL.
DWORD Measured(const char* text, DWORD* length) {
  // Zero means "not measured", so "abc" gives 3 for a length of 0, 2 for 2 and 3 for 9. An empty
  // text therefore can't be asked for with a length of 0; the caller has to pass null or "". The
  // result is also written back through length.
  if (text == nullptr) return *length = 0;
  *length = *length == 0 ? static_cast<DWORD>(std::strlen(text)) : static_cast<DWORD>(strnlen(text, *length));
  return *length;
}

bool Empty(const char* text) { return text == nullptr || text[0] == '\0'; }

using hostbytes::Put16;
using hostbytes::Put32;

// A word-header record of length bytes (zeroed), signature and length set.
std::vector<BYTE> NewRecord(WORD signature, DWORD length) {
  // The zero fill does real work: the builders below set only the fields that are not zero and
  // rely on it for NULs and pad bytes. The length must be at least 4. The length word keeps only
  // 16 bits, so Write judges the vector's size and not this word.
  std::vector<BYTE> r(length, 0);
  Put16(r.data(), signature);
  Put16(r.data() + 2, static_cast<WORD>(length));
  return r;
}

STATUS Write(const std::vector<BYTE>& r, WORD signature, RecordWriterState* writer) {
  // This check can't be left to WriteCDRecord: while an import list is set, that function hands
  // the record to AppendOutputRecord before it reaches its own size check.
  if (r.size() > kMaxWriterRecord) {
    AddInLogMessageText("Link composer: a record of %lu bytes is longer than a record may be",
                        nnstatus::kMissingArgument, static_cast<unsigned long>(r.size()));
    return nnstatus::kMissingArgument;
  }
  return WriteCDRecord(r.data(), signature, static_cast<DWORD>(r.size()), writer);
}

STATUS WriteSpanBegin(RecordWriterState* writer) {
  // The writer tracks hotspot types only for kHotspotBegin and kV4HotspotBegin, so this record
  // opens no hotspot in its bookkeeping.
  std::vector<BYTE> r = NewRecord(kV5HotspotBegin, 16);
  Put16(r.data() + 4, 32);
  Put32(r.data() + 8, 8);
  return Write(r, kV5HotspotBegin, writer);
}

STATUS WriteUrlResource(const char* url, DWORD urlLength, RecordWriterState* writer) {
  // The URL is stored without a NUL; the word at 12 bounds it. The writer reads the word at 8 as a
  // region kind and marks a non-nestable region for 1 or 2, so the value matters beyond the stored
  // record.
  std::vector<BYTE> r = NewRecord(kHref, kResourceFixed + urlLength);
  Put16(r.data() + 8, 1);
  Put16(r.data() + 12, static_cast<WORD>(urlLength));
  std::memcpy(r.data() + kResourceFixed, url, urlLength);
  return Write(r, kHref, writer);
}

// Note-link form: hint, comment, note link and anchor back to back.
STATUS WriteNoteResource(const std::string& hint, const std::string& comment, const BYTE note[kNoteLinkSize],
                         const std::string& anchor, RecordWriterState* writer) {
  // The length words run anchor, hint, comment (12, 14, 16), but the data runs hint, comment, note
  // link, anchor. A hint of 3 bytes, a comment of 2 and no anchor give 28 + 3 + 2 + 40 = 73 bytes,
  // with the comment at 31 and the note link at 33. No text has a NUL, so a reader depends on
  // these lengths.
  std::vector<BYTE> r = NewRecord(kHref, kResourceFixed + hint.size() + comment.size() + kNoteLinkSize + anchor.size());
  Put32(r.data() + 4, 2);
  Put16(r.data() + 8, 2);
  Put16(r.data() + 10, 1);
  Put16(r.data() + 12, static_cast<WORD>(anchor.size()));
  Put16(r.data() + 14, static_cast<WORD>(hint.size()));
  Put16(r.data() + 16, static_cast<WORD>(comment.size()));
  BYTE* at = r.data() + kResourceFixed;
  std::memcpy(at, hint.data(), hint.size());
  at += hint.size();
  std::memcpy(at, comment.data(), comment.size());
  at += comment.size();
  std::memcpy(at, note, kNoteLinkSize);
  at += kNoteLinkSize;
  std::memcpy(at, anchor.data(), anchor.size());
  return Write(r, kHref, writer);
}

// A hotspot begin (0xFFA9 or 0xFFAD) whose data is text, its NUL and pad
// zero bytes.
STATUS WriteHotspotBegin(WORD signature, WORD type, DWORD flags, const char* data, DWORD dataLength, DWORD pad,
                         RecordWriterState* writer) {
  // The length word counts the NUL but not the pad. Two bytes of data with a pad of 2 make a
  // record of 16 + 2 + 1 + 2 = 21 bytes whose length word at 12 is 3.
  std::vector<BYTE> r = NewRecord(signature, kHotspotFixed + dataLength + 1 + pad);
  Put16(r.data() + 4, type);
  Put32(r.data() + 8, flags);
  Put16(r.data() + 12, static_cast<WORD>(dataLength + 1));
  std::memcpy(r.data() + kHotspotFixed, data, dataLength);
  return Write(r, signature, writer);
}

// The document link: note link, then each text with its NUL (an empty
// anchor left out).
STATUS WriteDocumentLink(const BYTE note[kNoteLinkSize], const std::string& comment, const std::string* hint,
                         const std::string& anchor, RecordWriterState* writer) {
  // A null hint takes no space, while an empty one still takes its NUL. That NUL keeps the anchor
  // in third place: comment "Go", an empty hint and anchor "top" give 44 + 3 + 1 + 4 = 52 bytes.
  DWORD length = kLinkTexts + comment.size() + 1;
  if (hint != nullptr) length += hint->size() + 1;
  if (!anchor.empty()) length += anchor.size() + 1;
  std::vector<BYTE> r = NewRecord(kLinkExport2, length);
  std::memcpy(r.data() + 4, note, kNoteLinkSize);
  BYTE* at = r.data() + kLinkTexts;
  std::memcpy(at, comment.data(), comment.size());
  // Stepping one byte past the text leaves a zero from NewRecord as its NUL.
  at += comment.size() + 1;
  if (hint != nullptr) {
    std::memcpy(at, hint->data(), hint->size());
    at += hint->size() + 1;
  }
  if (!anchor.empty()) std::memcpy(at, anchor.data(), anchor.size());
  return Write(r, kLinkExport2, writer);
}

// Longer texts are cut, not refused. The limit has to be applied before the cast: 70000 narrowed
// to a WORD would become 4464.
WORD RunCount(DWORD length) { return static_cast<WORD>(length > kMaxRunText ? kMaxRunText : length); }

// The member pointer picks which of the item's font fields to read. The result points into the
// item or at the fallback constant, so the caller must not free it.
const char* ItemFont(const NurvoRTItem* item, const char* NurvoRTItem::*font, const char* fallback) {
  if (item == nullptr || Empty(item->*font)) return fallback;
  return item->*font;
}

bool Quiet(const ComposeInputs& in) {
  return MessageSuppressionFlag != 0 || (in.Item != nullptr && in.Item->SuppressMessages != 0);
}

SessionGlobals* Globals(RecordWriterState* writer) {
  return writer != nullptr && writer->Session != nullptr ? writer->Session->Globals : nullptr;
}

// The doclink's identifiers and texts, parsed and published as the last
// composed link.
struct ParsedLink {
  // Holds the link in record order: replica ID at 0, view UNID at 8, note UNID at 24.
  BYTE Note[kNoteLinkSize] = {};
  std::string Comment;
  std::string Hint;
  std::string Anchor;
};

STATUS ParseDocLink(LinkFields* link, RecordWriterState* writer, ParsedLink* out) {
  SessionGlobals* g = Globals(writer);
  LastComposedLink* last = g != nullptr ? &g->LastLink : nullptr;
  // The replica ID and the three flags are cleared before anything is checked, so a refused target
  // doesn't leave the previous link looking current. The UNIDs and texts of that link stay in
  // place, so readers must go by the flags.
  if (last != nullptr) {
    std::memset(last->ReplicaId, 0, sizeof last->ReplicaId);
    last->ReplicaParsed = last->ViewParsed = last->NoteParsed = 0;
  }
  const char* target = link->Target;
  DWORD words[10] = {};  // replica (2), view UNID (4), note UNID (4)
  // The length is checked first because HexWord reads a fixed 8 characters. The second half of the
  // text becomes the first word: "0000000100000002" is stored as 2, 1.
  if (std::strlen(target) != kReplicaDigits || !HexWord(target + 8, 8, &words[0]) ||
      !HexWord(target, 8, &words[1])) {
    AddInLogMessageText("Link composer: link target is not a replica ID of 16 hexadecimal digits",
                        nnstatus::kGeneralFailure);
    return nnstatus::kGeneralFailure;
  }
  bool viewParsed = false, noteParsed = false;
  int level = 1;
  if (!Empty(link->ViewUnid)) {
    level = 2;
    // A view text of another length leaves the view zero but still lets
    // the note follow.
    viewParsed = std::strlen(link->ViewUnid) == kUnidDigits && ParseUnid(link->ViewUnid, words + 2);
    if (!viewParsed) std::memset(words + 2, 0, 16);
  }
  // A missing or malformed note UNID is no error: the level stays below 3, the note words stay
  // zero and the link names the view or the database. Only level 3 lets an anchor through below.
  if (level == 2 && !Empty(link->NoteUnid) && std::strlen(link->NoteUnid) == kUnidDigits &&
      ParseUnid(link->NoteUnid, words + 6)) {
    level = 3;
    noteParsed = true;
  }
  for (int i = 0; i < 10; ++i) Put32(out->Note + 4 * i, words[i]);

  const char* comment = Empty(link->Comment) ? kDefaultComment : link->Comment;
  // The length belongs to the caller's empty text, not to the default. A leftover 5 would cut the
  // 21-character default to "Click"; 0 makes Measured count it in full. The hint and anchor
  // lengths are reset for the same reason.
  if (Empty(link->Comment)) link->CommentLength = 0;
  const char* hint = Empty(link->Hint) || strncasecmp(link->Hint, "*NONE*", 6) == 0 ? "" : link->Hint;
  if (hint[0] == '\0') link->HintLength = 0;
  const char* anchor = level == 3 && !Empty(link->Anchor) ? link->Anchor : "";
  if (anchor[0] == '\0') link->AnchorLength = 0;
  out->Comment.assign(comment, Measured(comment, &link->CommentLength));
  out->Hint.assign(hint, Measured(hint, &link->HintLength));
  out->Anchor.assign(anchor, Measured(anchor, &link->AnchorLength));
  // The same texts go into both the resource and the document link, so both sizes are checked
  // here, before the caller writes a record. The 3 allows for three NULs, even when there is no
  // anchor.
  if (kResourceFixed + out->Hint.size() + out->Comment.size() + kNoteLinkSize + out->Anchor.size() > kMaxWriterRecord ||
      kLinkTexts + out->Comment.size() + out->Hint.size() + out->Anchor.size() + 3 > kMaxWriterRecord) {
    AddInLogMessageText("Link composer: link texts too long", nnstatus::kGeneralFailure);
    return nnstatus::kGeneralFailure;
  }
  // Published only after every check has passed. A flag that stays 0 tells a reader that the
  // matching UNID was not parsed.
  if (last != nullptr) {
    std::memcpy(last->ReplicaId, out->Note, 8);
    std::memcpy(last->ViewUnid, out->Note + 8, 16);
    std::memcpy(last->NoteUnid, out->Note + 24, 16);
    last->ReplicaParsed = 'Y';
    if (viewParsed) last->ViewParsed = 'Y';
    if (noteParsed) last->NoteParsed = 'Y';
    last->Comment = out->Comment;
    last->Hint = out->Hint;
    last->Anchor = out->Anchor;
  }
  return NOERROR;
}

// The link text of a doclink or URL link: the import's run when it has one,
// else the text in the font.
STATUS WriteLinkText(const char* text, DWORD length, const char* font, bool bracket, const ComposeInputs& in,
                     RecordWriterState* writer) {
  // A text run from the import replaces the text altogether: text, length, font and bracket are
  // then ignored.
  if (in.TextRun != nullptr) return in.TextRun(in.TextRunContext, writer);
  return WriteFontTextRun(text != nullptr ? text : "", RunCount(length), font, bracket, in.Item, writer);
}

} // namespace

bool ParseLinkIdentifier(const char* text, DWORD length, BYTE* out, DWORD size) {
  if (text == nullptr || out == nullptr) return false;
  // Only the first length characters count, so a text of 40 digits with a length of 32 passes as a
  // UNID. The words are parsed locally and copied at the end, which leaves out untouched on
  // failure.
  const DWORD n = static_cast<DWORD>(strnlen(text, length));
  DWORD words[4] = {};
  if (size == 8) {
    if (n != kReplicaDigits || !HexWord(text + 8, 8, &words[0]) || !HexWord(text, 8, &words[1])) return false;
  } else if (size == 16) {
    if (n != kUnidDigits || !ParseUnid(text, words)) return false;
  } else {
    return false;
  }
  for (DWORD i = 0; i < size / 4; ++i) Put32(out + 4 * i, words[i]);
  return true;
}

STATUS AppendHotspotEnd(WORD endSignature, RecordWriterState* writer) {
  // This is a byte header: signature in the first byte, total length 2 in the second. The cast
  // suits only signatures below 256, such as 174.
  const BYTE end[2] = {static_cast<BYTE>(endSignature), 2};
  WriteCDRecord(end, endSignature, sizeof end, writer);
  return WriteEndRecord(endSignature, 0, writer);
}

STATUS ComposePopupHotspot(const char* visible, const char* popup, const char* options, const ComposeInputs& in,
                           RecordWriterState* writer) {
  if (visible == nullptr) visible = "";
  if (popup == nullptr) popup = "";
  if (!Quiet(in)) {
    std::string line = "Adding popup text to " + std::string(visible) + "...";
    ReportMessage(line.c_str());
  }
  // GetOptionValue is passed no buffer size, so the buffer has to be kOptionValueSize. It is
  // reused for each option.
  std::vector<char> value(kOptionValueSize);
  WORD type = 1;
  // Any other value, or no Hotspot= at all, leaves type 1. The writer marks a popup as open for
  // both 1 and 22.
  if (GetOptionValue(options, "Hotspot=", value.data()) != 0 && strcasecmp(value.data(), "Mouseover") == 0) type = 22;
  DWORD flags = 4;
  if (GetOptionValue(options, "Style=", value.data()) != 0) {
    if (strcasecmp(value.data(), "Highlight") == 0) {
      // Highlight gives 4 | 0x100008 = 0x10000C; None gives 0xC. Other styles keep the plain 4.
      flags |= 0x100008;
    } else if (strcasecmp(value.data(), "None") == 0) {
      flags |= 8;
    }
  }
  const DWORD popupLength = static_cast<DWORD>(std::strlen(popup));
  // Checked ahead of the BEGIN so that a refusal leaves no opened hotspot behind. The popup text
  // is refused when too long, while the visible text is cut by RunCount.
  if (kHotspotFixed + popupLength + 1 > kMaxWriterRecord) {
    AddInLogMessageText("Link composer: popup text too long", nnstatus::kMissingArgument);
    return nnstatus::kMissingArgument;
  }
  WriteBeginRecord(kV4HotspotBegin, 0, writer);
  STATUS status = WriteHotspotBegin(kHotspotBegin, type, flags, popup, popupLength, 0, writer);
  if (status != NOERROR) return status;
  status = WriteFontTextRun(visible, RunCount(std::strlen(visible)),
                            ItemFont(in.Item, &NurvoRTItem::PopUpFont, kDefaultPopupFont), false, in.Item, writer);
  if (status != NOERROR) return status;
  return AppendHotspotEnd(kV4EndSignature, writer);
}

STATUS ComposeUrlHotspot(const char* text, DWORD textLength, const char* url, DWORD urlLength,
                         const ComposeInputs& in, RecordWriterState* writer, bool openOnly) {
  if (url == nullptr) url = "";
  Measured(url, &urlLength);
  if (!openOnly) Measured(text, &textLength);
  // Both records carry the URL. The 3 stands for the NUL and the two pad bytes requested below.
  if (kResourceFixed + urlLength > kMaxWriterRecord || kHotspotFixed + urlLength + 3 > kMaxWriterRecord) {
    AddInLogMessageText("Link composer: URL too long", nnstatus::kMissingArgument);
    return nnstatus::kMissingArgument;
  }
  WriteBeginRecord(kV4HotspotBegin, 0, writer);
  WriteSpanBegin(writer);
  WriteUrlResource(url, urlLength, writer);
  STATUS status = WriteHotspotBegin(kV4HotspotBegin, kLinkHotspotType, kUrlHotspotFlags, url, urlLength, 2, writer);
  if (status == NOERROR && !openOnly) {
    // Font order: the LinkFont of the inputs, then the item's URLFont, then the built-in default.
    const char* font = !Empty(in.LinkFont) ? in.LinkFont : ItemFont(in.Item, &NurvoRTItem::URLFont, kDefaultLinkFont);
    status = WriteLinkText(text, textLength, font, true, in, writer);
    if (status != NOERROR) return status;
  }
  // The search ignores case. The identity record goes after the link text and before the hotspot
  // end, which is why it is written here and not by the closing function. If no record can be
  // built, the earlier status stands.
  if (in.Options != nullptr && FindNoCase(in.Options, "HTML") != nullptr) {
    std::vector<BYTE> identity = NewIdNameRecord();
    if (BuildIdNameRecord(&identity, "", in.Options, nullptr)) status = WriteBuiltIdNameRecord(&identity, writer);
  }
  return status;
}

STATUS ComposeUrlHotspotClosed(const char* text, DWORD textLength, const char* url, DWORD urlLength,
                               const ComposeInputs& in, RecordWriterState* writer) {
  // Callers that still have records to put inside the hotspot use ComposeUrlHotspot and write the
  // end themselves.
  const STATUS status = ComposeUrlHotspot(text, textLength, url, urlLength, in, writer, false);
  if (status != NOERROR) return status;
  return AppendHotspotEnd(kV4EndSignature, writer);
}

namespace {

// The doclink or URL link both entry points write; *closeKind the kind
// that decides the closing records.
STATUS ComposeLink(const char* text, DWORD textLength, const ComposeInputs& in, RecordWriterState* writer,
                   bool openOnly, bool whole, WORD* closeKind) {
  LinkFields* link = in.Link;
  if (link == nullptr || Empty(link->Target)) return nnstatus::kMissingArgument;
  // This changes the caller's LinkFields. With a null text the kind is left alone, so a URL target
  // of kind 1 or 3 goes on to ParseDocLink and is refused there. A replica ID holds none of these
  // characters and stays a doclink.
  if (text != nullptr && std::strpbrk(link->Target, ":/.") != nullptr) link->Kind = kLinkKindUrl;
  *closeKind = link->Kind;
  if (link->Kind == kLinkKindUrl) {
    SessionGlobals* g = Globals(writer);
    // A URL has no replica ID, so the one an earlier doclink published is zeroed; the other
    // LastLink fields are not touched.
    if (g != nullptr) std::memset(g->LastLink.ReplicaId, 0, sizeof g->LastLink.ReplicaId);
    return ComposeUrlHotspot(text, textLength, link->Target, 0, in, writer, openOnly);
  }
  ParsedLink parsed;
  STATUS status = ParseDocLink(link, writer, &parsed);
  if (status != NOERROR) return status;
  const bool withText = link->Kind == kLinkKindWithText;
  // Kind 3 gets a hotspot around it in every case. Kind 1 gets one only through
  // ComposeLinkHotspotBegin with openOnly, where the caller will add content and close it;
  // otherwise its document link stands alone.
  if (withText || (openOnly && !whole)) {
    WriteBeginRecord(kV4HotspotBegin, 0, writer);
    status = WriteSpanBegin(writer);
    if (status != NOERROR) return status;
    status = WriteNoteResource(parsed.Hint, parsed.Comment, parsed.Note, parsed.Anchor, writer);
    if (status != NOERROR) return status;
    status = WriteHotspotBegin(kV4HotspotBegin, kLinkHotspotType, kLinkHotspotFlags, parsed.Comment.c_str(),
                               static_cast<DWORD>(parsed.Comment.size()), 0, writer);
    if (status != NOERROR) return status;
  }
  // The document link has a BEGIN and END pair of its own, inside the hotspot's pair when there is
  // one.
  WriteBeginRecord(kLinkExport2, 0, writer);
  // The hint is passed even when empty, so its NUL is present: with the default comment the record
  // has 44 + 22 + 1 = 67 bytes.
  status = WriteDocumentLink(parsed.Note, parsed.Comment, &parsed.Hint, parsed.Anchor, writer);
  if (status != NOERROR) return status;
  WriteEndRecord(kLinkExport2, 0, writer);
  if (withText && !openOnly) {
    Measured(text, &textLength);
    if (in.TextRun != nullptr) {
      in.TextRun(in.TextRunContext, writer);  // its status is not the link's
    } else {
      status = WriteFontTextRun(text != nullptr ? text : "", RunCount(textLength),
                                ItemFont(in.Item, &NurvoRTItem::HyperlinkFont, kDefaultLinkFont), false, in.Item,
                                writer);
      if (status != NOERROR) return status;
    }
  }
  return status;
}

} // namespace

STATUS ComposeLinkHotspotBegin(const char* text, DWORD textLength, const ComposeInputs& in,
                               RecordWriterState* writer, bool openOnly) {
  WORD kind = 0;
  // Passing false for whole is what lets openOnly open a hotspot even for kind 1.
  const STATUS status = ComposeLink(text, textLength, in, writer, openOnly, false, &kind);
  if (status != NOERROR || kind == kLinkKindUrl) return status;
  return NOERROR;
}

STATUS ComposeLinkHotspot(const char* text, DWORD textLength, const ComposeInputs& in, RecordWriterState* writer) {
  WORD kind = 0;
  const STATUS status = ComposeLink(text, textLength, in, writer, false, true, &kind);
  // Kind 1 opened no hotspot here, so an end would have no partner. The kind comes from
  // ComposeLink after its URL test, so a link passed in as kind 1 that turned out to be a URL is
  // still closed.
  if (status != NOERROR || kind == kLinkKindIconOnly) return status;
  return AppendHotspotEnd(kV4EndSignature, writer);
}

STATUS ComposeNoteLinkHotspot(const char* keyword, const char* matched, NOTEID noteId, const char* options,
                              const ComposeInputs& in, RecordWriterState* writer) {
  if (keyword == nullptr) keyword = "";
  ORIGINATORID oid{};
  // Read before any record is written, so an unreadable note leaves the output as it was. It also
  // supplies the UNID stored below.
  STATUS status = NSFDbGetNoteInfo(in.MatchDb, noteId, &oid, nullptr, nullptr);
  if (status != NOERROR) return status;
  if (!Quiet(in)) {
    std::string line = "Adding hypertext link to " + std::string(keyword) + "...";
    ReportMessage(line.c_str());
  }
  BYTE note[kNoteLinkSize];
  std::memcpy(note, &in.MatchReplica, 8);
  std::memcpy(note + 8, &in.MatchView, 16);
  // The two 8-byte halves, File and then Note, form the 16-byte note UNID at offset 24. These
  // values are already binary and need no reordering.
  std::memcpy(note + 24, &oid.File, 8);
  std::memcpy(note + 32, &oid.Note, 8);
  // The display text goes into the document link and the resource. The hotspot begin and the
  // visible run use the keyword.
  const std::string display = !Empty(matched) ? matched : keyword;
  std::vector<char> value(kOptionValueSize);
  std::string anchor;
  if (GetOptionValue(options, "Anchor=", value.data()) != 0) anchor = value.data();
  const bool withOptions = !Empty(options);
  const std::string keywordText = keyword;
  // All three sizes are checked before the first write. The resource is counted even without
  // options, when it won't be written.
  if (kResourceFixed + display.size() + kNoteLinkSize + anchor.size() > kMaxWriterRecord ||
      kLinkTexts + display.size() + anchor.size() + 3 > kMaxWriterRecord ||
      kHotspotFixed + keywordText.size() + 1 > kMaxWriterRecord) {
    AddInLogMessageText("Link composer: note link texts too long", nnstatus::kMissingArgument);
    return nnstatus::kMissingArgument;
  }
  if (withOptions) {
    WriteBeginRecord(kV4HotspotBegin, 0, writer);
    status = WriteSpanBegin(writer);
    if (status != NOERROR) return status;
    status = WriteNoteResource("", display, note, anchor, writer);
    if (status != NOERROR) return status;
  }
  WriteHotspotBegin(kV4HotspotBegin, kLinkHotspotType, kLinkHotspotFlags, keywordText.c_str(),
                    static_cast<DWORD>(keywordText.size()), 0, writer);
  const std::string noHint;
  // Without an anchor the hint is left out entirely; with one, an empty hint has to hold its
  // place. Display text "Go" gives 47 bytes alone and 50 with the anchor "a".
  WriteDocumentLink(note, display, anchor.empty() ? nullptr : &noHint, anchor, writer);
  WriteFontChangeRun(keyword, RunCount(keywordText.size()), in.FontChange, in.FontGiven, false, in.Item, writer);
  if (withOptions) {
    // Built directly: its keys have no prefix family, and two titles stand
    // for the keyword and the matched text.
    static constexpr const char* kKeys[] = {"ID=", "Class=", "Style=", "Title=", "Other=", "Name="};
    std::string texts[6];
    for (int i = 0; i < 6; ++i) {
      if (GetOptionValue(options, kKeys[i], value.data()) != 0) texts[i] = value.data();
    }
    // Placeholders count only as the whole option value: "$1" becomes the keyword, but "$1 page"
    // stays as written.
    if (texts[1] == "WikiLink$3") texts[1] = std::string("WikiLink") + (in.SecondText != nullptr ? in.SecondText : "");
    if (texts[3] == "$1") texts[3] = keywordText;
    else if (texts[3] == "$2") texts[3] = matched != nullptr ? matched : "";
    std::vector<BYTE> r = NewIdNameRecord();
    // Six length words sit at 4, 6, 8, 10, 12 and 14, and the texts follow in the same order
    // without NULs. An absent option gives length 0. r.data() has to be fetched anew in each round
    // because insert may move the buffer.
    for (int i = 0; i < 6; ++i) {
      Put16(r.data() + 4 + 2 * i, static_cast<WORD>(texts[i].size()));
      r.insert(r.end(), texts[i].begin(), texts[i].end());
    }
    // Set last, since the record has grown with each text.
    Put16(r.data() + 2, static_cast<WORD>(r.size()));
    WriteBuiltIdNameRecord(&r, writer);
  }
  // AppendHotspotEnd doesn't fit here because it also writes an END, and without options there was
  // no BEGIN to match it.
  const BYTE end[2] = {static_cast<BYTE>(kV4EndSignature), 2};
  WriteCDRecord(end, kV4EndSignature, sizeof end, writer);
  if (withOptions) WriteEndRecord(kV4EndSignature, 0, writer);
  return NOERROR;
}

// Itemizing a message into its note: the part items, the items written
// before the first part and after the last, the save, and the undo of a
// call whose part could not be appended.
//
// Every text here ends its lines with CR LF, as stored MIME does.
#include "mime/mime_itemize.h"

#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "chunk/chunk_state.h"
#include "codec/base64.h"
#include "item/item_state.h"
#include "mime/header_block.h"
#include "mime/journal_header.h"
#include "mime/part_header.h"
#include "mime/stored_mime.h"
#include "mime/unnamed_attachments.h"
#include "records/image_chain.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/attachment_services.h"
#include "session/link_icons.h"
#include "session/mime_pictures.h"
#include "session/option_string.h"

#include "nnotes/fileobject.h"
#include "nnotes/log.h"
#include "nnotes/names.h"
#include "nnotes/nsfdata.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/ods.h"
#include "nnotes/status.h"
#include "nnotes/timedate.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Turns a rich-text item of an open note into a run of MIME part items under the output name.
// ItemizeMime checks its input and hands it to an Itemizer, whose Run takes a snapshot, sets up
// the version and message-id items, writes the parts, then stamps and perhaps saves the note. Part
// order is the order of the Append calls, so prologs, bodies and epilogs have to be issued in
// nesting order. The first failure is kept in failure_, which turns later appends into no-ops and
// makes Run undo the call. Rendering the HTML also collects which icons and pictures the later
// image parts must supply.
constexpr char CRLF[] = "\r\n";
// One part, record included, fits the platform's 65406-byte block.
constexpr DWORD kPartBlock = 65406;
// Room for a part's boundary, headers and body.
constexpr DWORD kPartRoom = 65394;
// An inline image whose base64 text is this long or longer goes into an
// attachment that the part names.
constexpr DWORD kInlineImageLimit = 32704;
// Given to every part item, so that signing and encrypting the note take in its MIME.
constexpr WORD kPartItemFlags = ITEM_SIGN | ITEM_SEAL;

// Names the product in log lines and in the track text; the fixed name serves a call without a
// session.
const char* Label(LSXLsiSession* session) { return session != nullptr ? session->ProductLabel : "Larim"; }

// Lengths are compared first, so a mere prefix does not match. The casts to unsigned char matter
// because tolower is undefined for negative char values.
bool EqualNoCase(const std::string& a, const char* b) {
  const std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// Lower-cases the text but not what is looked for, so callers must pass the second argument in
// lower case.
bool ContainsNoCase(const std::string& text, const char* what) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find(what) != std::string::npos;
}

// An absent key and a key with an empty value both give "". A caller that must tell them apart
// passes present, as Finish does for MimeTrack=.
std::string OptionValue(const std::string& options, const char* key, bool* present = nullptr) {
  std::vector<char> value(kOptionValueSize);
  int found = GetOptionValue(options.c_str(), key, value.data());
  if (present != nullptr) *present = found != 0;
  return found != 0 ? std::string(value.data()) : std::string();
}

// Every instance of one item, as it was before the call.
struct SavedItem {
  // Handed back to NSFItemAppend by Undo, so a restored item has the flags it had before.
  WORD Flags = 0;
  WORD Type = 0;
  std::string Value;  // without the type word
};

// Copies the values out of the note, so they outlive the deletion of the items. A note without the
// item gives an empty list, which makes Undo simply delete whatever the call added.
std::vector<SavedItem> SaveItems(NOTEHANDLE note, const char* name) {
  std::vector<SavedItem> saved;
  BLOCKID item{}, value{};
  WORD type = 0;
  DWORD length = 0;
  STATUS status = NSFItemInfo(note, name, MAXWORD, &item, &type, &value, &length);
  while (status == NOERROR) {
    SavedItem s;
    s.Type = type;
    NSFItemQuery(note, item, nullptr, 0, nullptr, &s.Flags, nullptr);
    const auto* bytes = static_cast<const char*>(OSLockBlock(value));
    // The stored length counts the two-byte type word in front of the value. NSFItemAppend takes
    // the type as its own argument, so those two bytes are dropped here: a length of 12 leaves 10
    // bytes.
    if (bytes != nullptr && length >= 2) s.Value.assign(bytes + 2, length - 2);
    if (bytes != nullptr) OSUnlockBlock(value);
    saved.push_back(std::move(s));
    // One name can stand on several items, as long rich text and MIME parts do. The walk goes on
    // from the item just found and keeps their order.
    status = NSFItemInfoNext(note, item, name, MAXWORD, &item, &type, &value, &length);
  }
  return saved;
}

// The MIME_Version item: the RFC 822 item descriptor and its four texts.
std::string MimeVersionValue() {
  // The texts follow the descriptor without separators, so a reader finds them by the descriptor's
  // lengths alone. A change to one of them needs the matching length changed too: "1.0" is 3,
  // "MIME-Version" 12, ": " 2, and "1.0" with its CR LF 5.
  static const char kNative[] = "1.0";
  static const char kName[] = "MIME-Version";
  static const char kDelimiter[] = ": ";
  static const char kBody[] = "1.0\r\n";
  // The on-disk size can differ from the size of the struct in memory, so it comes from ODSLength
  // and not from sizeof.
  std::vector<BYTE> descriptor(ODSLength(_RFC822ITEMDESC));
  // ODSWriteMemory reads this struct by address as an RFC822ITEMDESC, so the order and types of
  // the fields have to match that record.
  struct {
    WORD Length;
    DWORD Flags;
    WORD NativeLength, NameLength, DelimiterLength, BodyLength;
  } fields{static_cast<WORD>(descriptor.size()), 10, 3, 12, 2, 5};
  void* at = descriptor.data();
  // Writes the canonical on-disk form and moves at past it; the value is therefore built from
  // descriptor.data(), not from at.
  ODSWriteMemory(&at, _RFC822ITEMDESC, &fields, 1);
  std::string value(reinterpret_cast<const char*>(descriptor.data()), descriptor.size());
  return value + kNative + kName + kDelimiter + kBody;
}

// "hh:mm:ss.hh" on the 24-hour clock; "" when the time cannot be had.
std::string TrackTime() {
  TIMEDATE now{};
  OSCurrentTIMEDATE(&now);
  INTLFORMAT intl{};
  OSGetIntlSettings(&intl, sizeof intl);
  // The other settings stay those of the system; forcing the 24-hour clock keeps an AM or PM mark
  // out of the text.
  intl.Flags |= CLOCK_24_HOUR;
  TFMT format{TDFMT_FULL, TTFMT_FULL, TZFMT_NEVER, TSFMT_TIME};
  char text[MAXALPHATIMEDATE + 1] = {};
  WORD length = 0;
  if (ConvertTIMEDATEToText(&intl, &format, &now, text, sizeof text, &length) != NOERROR || length == 0) return {};
  int hundredths = 0;
  nn::TimeDateToUnix(now, &hundredths);
  char tail[8];
  // Two digits with a leading zero, so 7 hundredths give ".07" and not ".7".
  std::snprintf(tail, sizeof tail, ".%02lu", static_cast<unsigned long>(hundredths % 100));
  return std::string(text, length) + tail;
}

// The process's user name, canonical then abbreviated; "" when none.
std::string TrackUser() {
  // Each step that fails falls back to the best form reached so far: the raw name if it cannot be
  // made canonical, the canonical one if it cannot be abbreviated. CN=X/O=Y normally comes back as
  // X/Y.
  char user[MAXUSERNAME] = {};
  if (SECKFMGetUserName(user) != NOERROR || user[0] == '\0') return {};
  char canonical[MAXUSERNAME] = {};
  char abbreviated[MAXUSERNAME] = {};
  if (DNCanonicalize(0, nullptr, user, canonical, sizeof canonical, nullptr) != NOERROR) return user;
  if (DNAbbreviate(0, nullptr, canonical, abbreviated, sizeof abbreviated, nullptr) != NOERROR) return canonical;
  return abbreviated;
}

// Pieces that cannot be had are left out together with their joining words. With a user and a time
// the text reads "Itemized by Larim on X/Y at 14:05:09.07"; without a time it ends after the user.
// ProcName= is used just when there is a user name.
std::string TrackText(LSXLsiSession* session, const std::string& options) {
  const std::string time = TrackTime();
  const std::string at = time.empty() ? "" : " at ";
  const std::string user = TrackUser();
  bool named = false;
  const std::string program = OptionValue(options, "ProcName=", &named);
  if (user.empty()) return std::string("Itemized by ") + Label(session) + at + time;
  if (named && !program.empty()) {
    return std::string("Itemized by ") + Label(session) + " in '" + program + "' on " + user + at + time;
  }
  return std::string("Itemized by ") + Label(session) + " on " + user + at + time;
}

class Itemizer {
 public:
  // Reads through in.Body.Item at once, so ItemizeMime has to check that pointer first. The input
  // is held by reference and must outlive the Itemizer.
  explicit Itemizer(const ItemizeInput& in)
      : in_(in), body_(in.Body), item_(in.Body.Item), session_(in.Body.Session), note_(in.Body.Item->NoteHandle),
        name_(in.Body.OutputName) {}

  STATUS Run();

 private:
  // -- items of the call and their undo --
  void Snapshot();
  STATUS Setup();
  void Undo();
  STATUS Finish();
  STATUS Append(BYTE type, DWORD flags, const std::string& boundary, const std::string& headers,
                const std::string& body);
  // True from the first failure to the end of the call. Loops over parts test it to stop early,
  // though Append would refuse further parts anyway.
  bool Pending() const { return failure_ != NOERROR; }
  // A body too large for its part goes into an attachment of this name.
  std::string AttachText(const std::string& wanted, const std::string& text);

  // -- parts --
  void Parts();
  void EnvelopeParts();
  void Prologs();
  void PlainPart();
  void HtmlPart();
  std::string Render(NurvoRTChunk* chunk, const char* language, const std::string& options, int kind, DWORD room,
                     const std::string& headers, std::string* attachmentName, MimePictureList* pictures = nullptr);
  void ImageParts();
  void LinkIconParts();
  void IconPart(const LinkIcon& icon);
  void DecorationParts();
  void PicturePart(const char* subtype, const char* contentId, const void* bytes, DWORD size);
  std::string LastUnidDigits() const;
  void ImagePart(const std::string& headers, const RecordNode* header, const std::string& attachmentName);
  void ResourceParts();
  void Attachments();
  void AttachmentPart(const AttachmentNames& names);
  void LinkFiles();
  // Bytes left for a body once the boundary, the headers and the fixed part record are taken off.
  // The extra 2 are the CR LF that PlainPart and HtmlPart put in front of the text. With 200 bytes
  // of boundary and headers, 65192 less the record size remain.
  DWORD Room(const std::string& boundary, const std::string& headers) const {
    const DWORD used = static_cast<DWORD>(boundary.size() + headers.size()) + ODS_MIME_PART_SIZE + 2;
    // The subtraction is unsigned; without this test, oversized headers would wrap round to a huge
    // room instead of giving 0.
    return used < kPartRoom ? kPartRoom - used : 0;
  }

  const ItemizeInput& in_;
  const MimeBodyInput& body_;
  NurvoRTItem* item_;
  LSXLsiSession* session_;
  NOTEHANDLE note_;
  std::string name_;
  // Zero selects the plain rendering in HtmlPart, leaves out the related pictures and lets Finish
  // save the note. Run sets it, and forces it to zero for an envelope.
  int convertFirst_ = 1;
  MimeStructure s_;
  MimeBoundaries b_;
  // Set while a text is rendered and read by LinkIconParts, so the HTML part must come first. The
  // slots stand for document, view, database and anchor links, in that order.
  DWORD linkIcons_[4] = {};
  DWORD collapse_ = 0;  // the HTML used the section twisty
  MimePictureList pictures_;  // the pictures the HTML names by their parts' addresses
  // Holds the first failure of the part writing. Because it sticks, callers of Append can ignore
  // the returned status.
  STATUS failure_ = NOERROR;
  int partsAppended_ = 0;
  // Numbers the attachments of oversized renderings, so a large plain part and a large HTML part
  // ask for different names.
  int largeParts_ = 0;
  // What the undo puts back.
  std::vector<SavedItem> oldOutput_, oldVersion_, oldMessageId_;
  WORD oldContainer_ = kContainerRichText;
  // Serves two purposes: Undo detaches these names, and Attachments keeps them from being listed
  // as files of the message.
  std::vector<std::string> madeAttachments_;
};

// Gives back the name really used, which can differ from the wanted one, or "" when no attachment
// was made. Callers must put the returned name into the part.
std::string Itemizer::AttachText(const std::string& wanted, const std::string& text) {
  DBHANDLE db = NULLHANDLE;
  NSFNoteGetInfo(note_, _NOTE_DB, &db);
  std::string name = wanted;
  // The counter goes in front of the last dot to keep the extension: if mime3_0000ABCD.gif is
  // taken, mime3_0000ABCD_2.gif is tried next. A name without a dot gets the counter at its end.
  const std::size_t dot = wanted.rfind('.');
  for (int n = 2; AttachmentExists(note_, name.data(), 0, 0, 0) != 0; ++n) {
    // The suffixes run from _2 to _999; if all of those are taken, the empty name tells the caller
    // to do without an attachment.
    if (n > 999) return {};
    name = dot == std::string::npos ? wanted + "_" + std::to_string(n)
                                    : wanted.substr(0, dot) + "_" + std::to_string(n) + wanted.substr(dot);
  }
  STATUS status = AttachBuffer(db, note_, name.c_str(), text.data(), static_cast<DWORD>(text.size()));
  if (status != NOERROR) {
    AddInLogMessageText("%s: MIME writer: the attachment '%s' for a large part could not be made",
                        status, Label(session_), name.c_str());
    return {};
  }
  // Recorded only once the attachment exists, so Undo does not detach a file that this call failed
  // to make.
  madeAttachments_.push_back(name);
  return name;
}

// Has to run before Setup, which deletes these items and changes the container type.
void Itemizer::Snapshot() {
  oldOutput_ = SaveItems(note_, name_.c_str());
  oldVersion_ = SaveItems(note_, "MIME_Version");
  oldMessageId_ = SaveItems(note_, "$MessageID");
  oldContainer_ = item_->State->ContainerType;
  // An attachment flagged AttachedHere counts as made by this call: a failure detaches it, and
  // Attachments gives it no part of its own.
  if (in_.AttachedHere) madeAttachments_.push_back(body_.Reuse.AttachedName);
}

// Any failure returned here sends Run straight to Undo, so a half-done setup needs no cleaning up
// at this point.
STATUS Itemizer::Setup() {
  // NSFItemAppend adds another item of the name and does not replace one, so the old items must go
  // first.
  NSFItemDelete(note_, "MIME_Version", MAXWORD);
  const std::string version = MimeVersionValue();
  STATUS status = NSFItemAppend(note_, ITEM_SUMMARY, "MIME_Version", MAXWORD, TYPE_RFC822_TEXT, version.data(),
                                static_cast<DWORD>(version.size()));
  if (status != NOERROR) return status;
  const NOTEHANDLE header = body_.HeaderNote != NULLHANDLE ? body_.HeaderNote : note_;
  std::string id;
  // When no id is generated, a $MessageID already in the note is left as it is.
  if (GeneratedMessageId(session_, header, body_.Envelope, convertFirst_, &id)) {
    NSFItemDelete(note_, "$MessageID", MAXWORD);
    status = NSFItemAppend(note_, ITEM_SUMMARY, "$MessageID", MAXWORD, TYPE_TEXT, id.data(),
                           static_cast<DWORD>(id.size()));
    if (status != NOERROR) return status;
  }
  // At level 0 the old output items are removed, so the new parts stand alone under the name. At
  // other levels they stay, and the new parts are appended after them.
  if (in_.JournalHeaderLevel == 0) {
    NSFItemDelete(note_, name_.c_str(), MAXWORD);
    item_->State->ContainerType = kContainerMime;
  }
  return NOERROR;
}

// Works on the open note and does not save it.
void Itemizer::Undo() {
  auto restore = [this](const char* name, const std::vector<SavedItem>& saved) {
    // Clears the parts written so far, which would otherwise stand beside the restored items of
    // the same name.
    NSFItemDelete(note_, name, MAXWORD);
    for (const SavedItem& s : saved) {
      STATUS status = NSFItemAppend(note_, s.Flags, name, MAXWORD, s.Type, s.Value.data(),
                                    static_cast<DWORD>(s.Value.size()));
      // A failed item is logged and the loop goes on, so one bad item does not cost the note the
      // others.
      if (status != NOERROR) {
        AddInLogMessageText("%s: MIME writer: the item %s could not be put back", status, Label(session_), name);
      }
    }
  };
  restore(name_.c_str(), oldOutput_);
  restore("MIME_Version", oldVersion_);
  restore("$MessageID", oldMessageId_);
  for (std::string& name : madeAttachments_) DetachAttachment(note_, name.data(), 0, 0);
  item_->State->ContainerType = oldContainer_;
}

// Runs after the parts are complete. Each step is taken only if the one before succeeded, and the
// first error goes back to Run, which then undoes the call.
STATUS Itemizer::Finish() {
  STATUS status = NSFItemSetText(note_, "$NoteHasNativeMIME", "1", 1);
  if (status == NOERROR) status = NSFItemSetText(note_, "$MsgTrackFlags", "0", 1);
  if (status == NOERROR) {
    bool given = false;
    std::string track = OptionValue(body_.Options, "MimeTrack=", &given);
    // Tests whether the option was given, not whether it has text: an empty MimeTrack= writes an
    // empty track instead of the generated one.
    if (!given) track = TrackText(session_, body_.Options);
    // The length parameter is a WORD. Without the cap a text of 65536 bytes would be cast to
    // length 0; with it, 65535 bytes are written.
    status = NSFItemSetText(note_, "$MIMETrack", track.data(), static_cast<WORD>(std::min<std::size_t>(track.size(), 0xFFFF)));
  }
  if (status != NOERROR) return status;
  // In the other cases the note is changed in memory but not saved here, and saving it is left to
  // the caller.
  if (convertFirst_ == 0 && !EqualNoCase(OptionValue(body_.Options, "OverrideSave="), "yes")) {
    status = NSFNoteUpdate(note_, 0);
  }
  return status;
}

// The single place where part items enter the note. Each call adds one more item under the output
// name, so the sequence of calls is the sequence of the stored MIME.
STATUS Itemizer::Append(BYTE type, DWORD flags, const std::string& boundary, const std::string& headers,
                        const std::string& body) {
  // Once a part is missing, later ones would make a broken message, so nothing more is added.
  if (Pending()) return failure_;
  const std::string value = MimePartValue(type, flags, boundary, headers, body);
  STATUS status = NOERROR;
  // Measures the finished value, record included, because the byte count inside the record is
  // capped and cannot show an overflow.
  if (value.size() > kPartBlock) {
    status = nnstatus::kBufferTooSmall;
    AddInLogMessageText("%s: MIME writer: a part of %lu bytes does not fit the part block", status,
                        Label(session_), static_cast<unsigned long>(value.size()));
  } else {
    status = NSFItemAppend(note_, kPartItemFlags, name_.c_str(), MAXWORD, TYPE_MIME_PART, value.data(),
                           static_cast<DWORD>(value.size()));
  }
  if (status != NOERROR) {
    failure_ = status;
    AddInLogMessageText("%s: MIME writer: MIME part %d could not be added to the note; the note is put back as "
                        "it was",
                        status, Label(session_), partsAppended_ + 1);
    return status;
  }
  ++partsAppended_;
  return NOERROR;
}

// Renders a part's text. The rendering goes to a scratch file first, so a
// text of any length arrives whole; one longer than room goes into an
// attachment of the note, whose name comes back in attachmentName, decoded
// from the transfer encoding the part's headers name (as stored MIME keeps
// a body in an attachment).
std::string Itemizer::Render(NurvoRTChunk* chunk, const char* language, const std::string& options, int kind,
                             DWORD room, const std::string& headers, std::string* attachmentName,
                             MimePictureList* pictures) {
  // A rendering that cannot start is a failure of the whole call, not an empty part, so failure_
  // is set and the next Append does nothing.
  FILE* scratch = std::tmpfile();
  if (scratch == nullptr) {
    AddInLogMessageText("%s: MIME writer: no scratch file for a rendered part", nnstatus::kFileIo,
                        Label(session_));
    if (failure_ == NOERROR) failure_ = nnstatus::kFileIo;
    return {};
  }
  DWORD length = room;
  char name[256] = {};
  // A named object, so that it lasts through the rendering below; a temporary would be gone before
  // the call.
  const MimePicturesOfChunk handed(chunk, pictures);
  // A collection's keys are read from the rendering's copy of the options,
  // which a length makes.
  const WORD optionLength =
      body_.Collection != nullptr ? static_cast<WORD>(std::min<std::size_t>(options.size(), 0xFFFF)) : 0;
  chunk->GenerateHTMLToMime(0, 1, language, options.c_str(), optionLength, nullptr, &length, static_cast<WORD>(kind), name,
                            scratch, body_.OutputName.c_str(), body_.Collection, nullptr, body_.QueryLinkData, linkIcons_,
                            &collapse_, nullptr, body_.Originator, body_.RenderFlag);
  // C requires a flush or a repositioning between writing a stream and reading it back.
  std::fflush(scratch);
  std::rewind(scratch);
  // Files take LF line ends; stored parts keep CR LF.
  std::string text;
  char piece[8192];
  std::size_t n;
  char last = '\0';
  while ((n = std::fread(piece, 1, sizeof piece, scratch)) > 0) {
    for (std::size_t i = 0; i < n; ++i) {
      // A CR is added just where the LF has none before it: "a", LF becomes "a", CR, LF, while an
      // existing CR LF stays as it is. Since last outlives the piece, a CR at the end of one
      // 8192-byte read and an LF at the start of the next are still seen as a pair.
      if (piece[i] == '\n' && last != '\r') text += '\r';
      text += piece[i];
      last = piece[i];
    }
  }
  std::fclose(scratch);
  // Compared after the line ends have grown to CR LF, since that is the size the part will hold.
  if (text.size() <= room) return text;
  ++largeParts_;
  char wanted[40];
  // The first large part asks for $MIME_PART_ followed by 00000000 and 00000001; AttachText may
  // still add a suffix.
  std::snprintf(wanted, sizeof wanted, "$MIME_PART_%08d%08d", 0, largeParts_);
  *attachmentName = AttachText(wanted, StoredBodyBytes(text, headers));
  // Unlike an image, a rendering too long for its part has no inline fallback, so a missing
  // attachment ends the call.
  if (attachmentName->empty() && failure_ == NOERROR) failure_ = nnstatus::kGeneralFailure;
  return {};
}

// Opens the containers from the outside in: mixed, then related, then alternative. Parts must
// close them in the reverse order.
void Itemizer::Prologs() {
  const std::string L = CRLF;
  if (s_.Mixed) {
    Append(MIME_PART_PROLOG, MIME_PART_HAS_HEADERS, "",
           "Content-type: multipart/mixed;" + L + "\tboundary=\"" + b_.Mixed + "\"" + L + L,
           "MIME-Version: 1.0" + L + L);
    // A mixed message gets a related part inside it even if none was decided on. Parts tests this
    // flag later, so the matching epilog and the related pictures follow from it.
    s_.Related = true;
  }
  if (s_.Related) {
    const std::string headers = "Content-type: multipart/related; boundary=\"" + b_.Related + "\"" + L + L;
    // Inside a mixed part the related prolog needs the mixed boundary in front; as the outermost
    // container it has none.
    if (s_.Mixed) {
      Append(MIME_PART_PROLOG, MIME_PART_HAS_BOUNDARY | MIME_PART_HAS_HEADERS, "--" + b_.Mixed + L, headers, L);
    } else {
      Append(MIME_PART_PROLOG, MIME_PART_HAS_HEADERS, "", headers, L);
    }
  }
  if (s_.Alternative) {
    const std::string boundary = s_.Mixed || s_.Related ? "--" + b_.Related + L : "";
    Append(MIME_PART_PROLOG, MIME_PART_HAS_BOUNDARY | MIME_PART_HAS_HEADERS, boundary,
           "Content-type: multipart/alternative; " + L + "\tBoundary=\"" + b_.Alternative + "\"" + L, L);
  }
}

// The text/plain alternative: the AltMimeField item's rich text when the
// note has it, else the item's own, rendered as plain text.
void Itemizer::PlainPart() {
  const std::string L = CRLF;
  const std::string boundary = L + "--" + b_.Alternative + L;
  const std::string headers = s_.PlainHeader + L + L;
  // The options are fitted to this part's own header, as the HTML part does with its header.
  const std::string options = RenderOptionsForHeader(body_.Options, s_.PlainHeader);
  const DWORD room = Room(boundary, headers);
  std::string attachment;
  std::string text;
  if (!s_.AltItem.empty() &&
      NSFItemIsPresent(note_, s_.AltItem.c_str(), static_cast<WORD>(s_.AltItem.size())) != FALSE) {
    NurvoRTItem alt(session_);
    if (alt.ConnectBackend(note_, s_.AltItem.c_str(), 0) == NOERROR) {
      // The chunk is owned here and declared after alt, so it is destroyed before the item it came
      // from.
      std::unique_ptr<NurvoRTChunk> chunk(alt.DefineChunk("Everything"));
      if (chunk != nullptr) text = Render(chunk.get(), "Plain Text", options, 1, room, headers, &attachment);
    }
  } else if (item_->DefaultChunk != nullptr) {
    text = Render(item_->DefaultChunk, "Plain Text", options, 1, room, headers, &attachment);
  }
  const DWORD flags = MIME_PART_HAS_BOUNDARY | MIME_PART_HAS_HEADERS;
  if (!attachment.empty()) {
    // With the database-object flag the body is the attachment's name, not text.
    Append(MIME_PART_BODY, flags | MIME_PART_BODY_IN_DBOBJECT, boundary, headers, attachment);
  } else {
    // The leading CR LF is the 2 bytes that Room has already set aside.
    Append(MIME_PART_BODY, flags, boundary, headers, L + text);
  }
}

void Itemizer::HtmlPart() {
  // With SkipHTML=yes no part is written and nothing is rendered, so the icon flags get no values
  // from the HTML.
  if (EqualNoCase(OptionValue(body_.Options, "SkipHTML="), "yes")) return;
  const std::string L = CRLF;
  DWORD flags = MIME_PART_HAS_HEADERS;
  std::string boundary;
  if (s_.Alternative) {
    boundary = L + L + "--" + b_.Alternative + L;
  } else if (body_.Envelope > 0) {
    // Inside the envelope's mixed part the message always has its boundary.
    boundary = L + L + "--" + b_.Mixed + L;
  }
  if (!boundary.empty()) flags |= MIME_PART_HAS_BOUNDARY;
  const std::string headers = body_.HtmlPartHeader + L + L;
  const DWORD room = Room(boundary, headers);
  // A message kept in an attachment of the note is the body as it stands.
  if (!body_.Reuse.AttachedName.empty()) {
    Append(MIME_PART_BODY, flags | MIME_PART_BODY_IN_DBOBJECT, boundary, headers, body_.Reuse.AttachedName);
    return;
  }
  NurvoRTChunk* chunk = item_->DefaultChunk;
  const char* language = body_.HtmlFormat.empty() ? "HTML" : body_.HtmlFormat.c_str();
  // An unbound item still gets a part with an empty body, so the message keeps its shape. The
  // error is logged but does not fail the call.
  if (item_->IsConnected == 0 || chunk == nullptr || chunk->State == nullptr) {
    AddInLogMessageText("%s: MIME writer: Failed to GenerateHTMLToMime(%s): the item is not bound",
                        nnstatus::kItemNotConnected, Label(session_), language);
    Append(MIME_PART_BODY, flags, boundary, headers, L);
    return;
  }
  std::string attachment;
  std::string text;
  if (convertFirst_ != 0) {
    // The 4 bytes held back are the two CR LF pairs added after the text. The test keeps the
    // unsigned subtraction from wrapping when room is 4 or less.
    text = Render(chunk, language, RenderOptionsForHeader(body_.HtmlOptions, body_.HtmlPartHeader), 2,
                  room > 4 ? room - 4 : 0, headers, &attachment, &pictures_);
    // When the text went into an attachment this leaves just line ends in text, which the
    // attachment branch below does not use.
    text += L + L;
  } else {
    text = Render(chunk, "Plain Text", RenderOptionsForHeader(body_.Options, body_.HtmlPartHeader), 3, room,
                  headers, &attachment);
    // Plain text shows no icons, so whatever the rendering noted is cleared and cannot call for
    // icon parts.
    for (DWORD& flag : linkIcons_) flag = 0;
    collapse_ = 0;
  }
  chunk->State->ActOnText = body_.ActOnText;
  if (!attachment.empty()) {
    Append(MIME_PART_BODY, flags | MIME_PART_BODY_IN_DBOBJECT, boundary, headers, attachment);
  } else {
    Append(MIME_PART_BODY, flags, boundary, headers, L + text);
  }
}

// The last eight digits of the header note's UNID, which name the
// attachments of large image parts.
std::string Itemizer::LastUnidDigits() const {
  ORIGINATORID oid{};
  NSFNoteGetInfo(body_.HeaderNote != NULLHANDLE ? body_.HeaderNote : note_, _NOTE_OID, &oid);
  char digits[9];
  // Padded to eight digits, so a value of 1A2B gives 00001A2B; the array has room for these and
  // the final zero.
  std::snprintf(digits, sizeof digits, "%.8lX", static_cast<unsigned long>(oid.Note.Innards[0]));
  return digits;
}

// Supplies the pictures the HTML refers to by Content-ID. The last callback writes the twisty
// picture and works with collapse_, which the rendering set, so this has to follow HtmlPart.
void Itemizer::ImageParts() {
  const std::string L = CRLF;
  const std::string digits = LastUnidDigits();
  ItemRecords* records = item_->State->PendingRecords;
  ForEachInlineImage(body_, [&](const char* subtype, const std::string& contentId, const RecordNode* header,
                                const RecordNode*) {
    const std::string headers = std::string("Content-Type: image/") + subtype + L +
                                "Content-Transfer-Encoding: base64" + L + "Content-ID: " + contentId + L + L + L;
    // The record's place in the list names the attachment.
    long number = 1;
    // Counts from 1 over all records, not just images: an image whose header is the third record
    // asks for a name like mime3_0000ABCD.gif.
    for (RecordNode* node = NextRecord(records, nullptr); node != nullptr && node != header;
         node = NextRecord(records, node))
      ++number;
    ImagePart(headers, header, "mime" + std::to_string(number) + "_" + digits + "." + subtype);
  }, &collapse_, [this] { IconPart(GetLinkIcon(LinkIconKind::kTwisty)); });
}

// The bytes of an image record chain; empty when the node starts none.
std::string ImageBytes(const RecordNode* header) {
  // The picture can be spread over several records; the reader hands out its runs in turn and they
  // are joined here.
  ImageChain chain;
  std::string bytes;
  if (!OpenImageChain(header, &chain)) return bytes;
  ImageChainReader reader(chain);
  const BYTE* run = nullptr;
  DWORD length = 0;
  while (reader.Next(&run, &length)) bytes.append(reinterpret_cast<const char*>(run), length);
  return bytes;
}

// An image part of the related part: the picture's base64 text, or, when
// that is too large for a part, an attachment of the name (or the next
// free one like it) that holds the picture; as stored MIME keeps a body in
// an attachment, decoded.
void Itemizer::ImagePart(const std::string& headers, const RecordNode* header, const std::string& attachmentName) {
  const std::string boundary = "--" + b_.Related + CRLF;
  // The length of the encoded text, not of the picture, since the text is what has to fit the
  // part.
  const DWORD length = Base64ImageLength(header, 0, 1);
  const DWORD flags = MIME_PART_HAS_BOUNDARY | MIME_PART_HAS_HEADERS;
  // Built on demand, so a picture that goes into an attachment is not encoded for nothing.
  auto base64Text = [&] {
    std::string text(length + 1, '\0');
    // One byte more than the text is allocated for the encoder; resize then cuts the string to the
    // length really written.
    text.resize(Base64ImageToBuffer(text.data(), length + 1, header, nullptr, 0, 1, nullptr));
    return text;
  };
  // A text of 32703 bytes stays in the part, while one of 32704 goes into an attachment.
  if (length < kInlineImageLimit) {
    Append(MIME_PART_BODY, flags, boundary, headers, base64Text());
    return;
  }
  const std::string name = AttachText(attachmentName, ImageBytes(header));
  // Without an attachment the text is tried inline after all. Append still checks the block size,
  // so a picture that does not fit fails the call there.
  if (name.empty()) {
    Append(MIME_PART_BODY, flags, boundary, headers, base64Text());
  } else {
    Append(MIME_PART_BODY, flags | MIME_PART_BODY_IN_DBOBJECT, boundary, headers, name);
  }
}

void Itemizer::LinkIconParts() {
  // The order has to match the slots of linkIcons_, as the index is shared.
  static constexpr LinkIconKind kKinds[4] = {LinkIconKind::kDocument, LinkIconKind::kView, LinkIconKind::kDatabase,
                                             LinkIconKind::kAnchor};
  const std::string L = CRLF;
  for (int i = 0; i < 4; ++i) {
    if (linkIcons_[i] != 0) IconPart(GetLinkIcon(kKinds[i]));
  }
}

// A built-in picture under its Content-ID.
void Itemizer::IconPart(const LinkIcon& icon) { PicturePart("gif", icon.ContentId, icon.Gif, icon.GifSize); }

// The decorations of a collection export, first in the related part.
void Itemizer::DecorationParts() {
  for (const MimeDecoration& d : CollectionDecorations(body_)) {
    PicturePart(d.Subtype, d.ContentId, d.Bytes.data(), static_cast<DWORD>(d.Bytes.size()));
  }
}

// Takes the Content-ID without angle brackets and adds them here, whereas ImageParts and
// ResourceParts write the id exactly as they receive it.
void Itemizer::PicturePart(const char* subtype, const char* contentId, const void* bytes, DWORD size) {
  const std::string L = CRLF;
  // The size allows for the CR LF line ends of the encoded text and one byte more; resize then
  // trims the string to what was written.
  std::string text(Base64EncodedLength(size, Base64LineEnd::kCrLf) + 1, '\0');
  text.resize(Base64EncodeBuffer(text.data(), static_cast<DWORD>(text.size()), bytes, size, nullptr, 0, 1));
  Append(MIME_PART_BODY, MIME_PART_HAS_BOUNDARY | MIME_PART_HAS_HEADERS, "--" + b_.Related + L,
         std::string("Content-Type: image/") + subtype + L + "Content-ID: <" + contentId + ">" + L +
             "Content-Transfer-Encoding: base64" + L + L,
         text);
}

// One part per image resource the text names, under the Content-ID the
// HTML refers to; a body too large for its part goes into an attachment
// named after the link's record number and the note.
void Itemizer::ResourceParts() {
  const std::string L = CRLF;
  const std::string digits = LastUnidDigits();
  ForEachImageResource(body_, [&](const char* subtype, const std::string& contentId, const RecordNode* header,
                                  const RecordNode* link) {
    const std::string headers = std::string("Content-Type: image/") + subtype + L + "Content-ID: " + contentId +
                                L + "Content-Transfer-Encoding: base64" + L + L;
    // The name carries no extension, so if mime5_0000ABCD is taken, the next one tried is
    // mime5_0000ABCD_2.
    ImagePart(headers, header, "mime" + std::to_string(link->Number) + "_" + digits);
  });
}

// One part per file attachment of the text, then one per attachment of
// the note that no hotspot names; each body names the $FILE the note
// already holds.
void Itemizer::Attachments() {
  // Must run after the text and picture parts, because attachments made for their large bodies
  // have to be in madeAttachments_ by then.
  ItemRecords* records = item_->State->PendingRecords;
  const NOTEHANDLE note = body_.HeaderNote != NULLHANDLE ? body_.HeaderNote : note_;
  char work[kOptionWordSize];
  const bool attachedImages = PropGetBool(body_.Options.c_str(), "UseAttachedImages=", work, 0) != 0;
  std::optional<NoteAttachmentIndex> files;  // the note's, read at the first hotspot
  for (RecordNode* node = NextRecord(records, nullptr); node != nullptr; node = NextRecord(records, node)) {
    if (!IsFileAttachmentHotspot(node)) continue;
    // Counts each file hotspot met, including those passed over further down.
    if (body_.AttachmentCount != nullptr) ++*body_.AttachmentCount;
    AttachmentNames names;
    if (!ReadAttachmentNames(session_, node, &names)) {
      AddInLogMessageText("%s: MIME writer: a file hotspot names no attachment; passed over",
                          nnstatus::kMissingArgument, Label(session_));
      continue;
    }
    if (ContainsNoCase(names.Stored, ".icon.gif") || ContainsNoCase(names.Display, ".icon.gif")) continue;
    // With UseAttachedImages= on, a file whose name marks it as an inline image gets no attachment
    // part.
    if (attachedImages && IsInlineImageName(names.Display)) continue;
    if (!files) files.emplace(note);
    // A part naming a file the note lacks would have no body, so the hotspot is skipped.
    // LastStatus tells the caller, but the call itself goes on and can still succeed.
    if (files->Find(names.Stored) == nullptr) {
      AddInLogMessageText("%s: MIME writer: the attachment '%s' of a file hotspot is not in the note; no part "
                          "written",
                          nnstatus::kMissingArgument, Label(session_), names.StoredUtf8.c_str());
      item_->LastStatus = nnstatus::kMissingArgument;
      continue;
    }
    AttachmentPart(names);
  }
  // The files that serve as bodies of other parts, or that the writer uses for itself, must not
  // show up as attachments of the message.
  std::vector<std::string> own = WriterOwnAttachments(body_, true);
  own.insert(own.end(), madeAttachments_.begin(), madeAttachments_.end());
  ForEachUnnamedAttachment(body_, own, [this](NOTEHANDLE holder, const AttachmentRef& file) {
    const std::string& stored = file.StoredName;
    AttachmentPart(NamesOfFile(session_, stored, UnnamedAttachmentName(holder, stored)));
    // Returns false once a part has failed.
    return !Pending();
  });
}

// The part of one attachment: its body names the $FILE the note holds.
void Itemizer::AttachmentPart(const AttachmentNames& names) {
  const std::string L = CRLF;
  // Two names are at work: the body and the name parameter use the stored name, which finds the
  // $FILE, while the filename parameter carries the display name. The headers take the UTF-8
  // forms; the body takes the name as stored.
  Append(MIME_PART_BODY,
         MIME_PART_HAS_BOUNDARY | MIME_PART_HAS_HEADERS | MIME_PART_BODY_IN_DBOBJECT | MIME_PART_SHARED_DBOBJECT,
         "--" + b_.Mixed + L,
         names.TypeLine + "name=\"" + AttachmentNameParameter(names.StoredUtf8) + "\"" + L +
             "Content-Disposition: attachment; filename=\"" + AttachmentNameParameter(names.DisplayUtf8) + "\"" + L +
             "Content-Transfer-Encoding: binary" + L + L,
         names.Stored);
}

// The link files the caller attached to the note, Link1.ndl to Linkn.ndl.
void Itemizer::LinkFiles() {
  const std::string L = CRLF;
  // ForceMixed is the number of link files: 3 looks for Link1.ndl, Link2.ndl and Link3.ndl, and 0
  // writes nothing.
  for (int n = 1; n <= body_.ForceMixed && !Pending(); ++n) {
    const std::string file = "Link" + std::to_string(n) + ".ndl";
    // AttachmentExists takes a writable pointer, so it gets a copy and file stays fit for the
    // headers and the body.
    std::string lookup = file;
    if (AttachmentExists(note_, lookup.data(), 0, 0, 0) == 0) {
      AddInLogMessageText("%s: MIME writer: the link file %s is not attached to the note; no part written",
                          nnstatus::kMissingArgument, Label(session_), file.c_str());
      // A missing link file costs its own part but does not fail the call.
      continue;
    }
    Append(MIME_PART_BODY,
           MIME_PART_HAS_BOUNDARY | MIME_PART_HAS_HEADERS | MIME_PART_BODY_IN_DBOBJECT | MIME_PART_SHARED_DBOBJECT,
           "--" + b_.Mixed + L,
           "Content-Type: application/vnd.lotus-notes; name=\"" + file + "\"" + L +
               "Content-Disposition: attachment; filename=\"" + file + "\"" + L +
               "Content-Transfer-Encoding: binary" + L + L,
           file);
  }
}

// The journal envelope: one mixed part holding the journal-header part
// (from its attachment) and the message.
void Itemizer::EnvelopeParts() {
  const std::string L = CRLF;
  Append(MIME_PART_PROLOG, MIME_PART_HAS_HEADERS, "",
         "Content-type: multipart/mixed;" + L + "\tboundary=\"" + b_.Mixed + "\"" + L + L, L);
  // The journal header needs both its part header and the attachment that holds its text. With
  // just the part header it is logged and left out, and the message still follows.
  if (!body_.PlainPartHeader.empty() && !body_.Reuse.HeaderName.empty()) {
    Append(MIME_PART_BODY, MIME_PART_HAS_BOUNDARY | MIME_PART_HAS_HEADERS | MIME_PART_BODY_IN_DBOBJECT,
           "--" + b_.Mixed + L, body_.PlainPartHeader + L + L, body_.Reuse.HeaderName);
  } else if (!body_.PlainPartHeader.empty()) {
    AddInLogMessageText("%s: MIME writer: no UseHeaderFile= attachment: the journal-header part is left out",
                        NOERROR, Label(session_));
  }
  // For an envelope convertFirst_ is zero, so the message is rendered as plain text unless an
  // attachment already holds it.
  HtmlPart();
}

// Decides the structure, then writes the parts from the outermost prolog to the outermost epilog.
// Failures are not tested after each step, because Append does nothing once one has occurred.
void Itemizer::Parts() {
  const std::string L = CRLF;
  ItemRecords* records = item_->State->PendingRecords;
  if (body_.Envelope > 0) {
    // An envelope has a fixed shape, mixed and nothing else, so the records are not examined to
    // find one.
    s_ = MimeStructure();
    s_.Multipart = s_.Mixed = true;
    // With link files to write, the mixed part is marked as kept open, which makes the code below
    // leave out the ordinary attachments.
    s_.KeepMixedOpen = body_.ForceMixed > 0;
    EnvelopeParts();
  } else {
    int shortRecords = 0;
    s_ = DecideMimeStructure(item_, records, body_, WriterOwnAttachments(body_, true), &shortRecords);
    if (shortRecords > 0) {
      AddInLogMessageText("%s: MIME writer: %d records too short for their fields were passed over",
                          nnstatus::kBadArgument, Label(session_), shortRecords);
    }
    // A single-part message has no containers to close and nowhere to put attachments, so it ends
    // with its HTML part.
    if (!s_.Multipart) {
      HtmlPart();
      return;
    }
    Prologs();
    if (!s_.PlainHeader.empty()) PlainPart();
    // The list must be filled before HtmlPart, whose rendering is given it; afterwards it tells
    // which built-in pictures were used.
    if (s_.Related && convertFirst_ != 0) ListMimePictures(body_, &pictures_);
    HtmlPart();
    // The innermost container closes first. The related part stays open for the pictures, and the
    // mixed part for the files after that.
    if (s_.Alternative) Append(MIME_PART_EPILOG, MIME_PART_HAS_BOUNDARY, L + L + "--" + b_.Alternative + "--" + L, "", "");
    if (s_.Related) DecorationParts();
    if (s_.Related && convertFirst_ != 0) {
      if (s_.ImagesSeen || (s_.Mixed && !s_.KeepMixedOpen)) ImageParts();
      LinkIconParts();
      ForEachUsedBuiltInPicture(pictures_, [this](const LinkIcon& icon) { IconPart(icon); });
      ResourceParts();
    }
    if (s_.Related) Append(MIME_PART_EPILOG, MIME_PART_HAS_BOUNDARY, "--" + b_.Related + "--" + L + L + L, "", "");
  }
  // Attachments carry the mixed boundary, so they come after the related part is closed and before
  // the mixed one is.
  if (s_.Mixed && !s_.KeepMixedOpen && records != nullptr) Attachments();
  LinkFiles();
  if (s_.Mixed) Append(MIME_PART_EPILOG, MIME_PART_HAS_BOUNDARY, "--" + b_.Mixed + "--" + L + L + L, "", "");
}

// Each stage runs only if the ones before it succeeded; a failure in any of them, the save
// included, leads to Undo.
STATUS Itemizer::Run() {
  // An envelope overrides the caller's choice, so its message takes the plain rendering.
  convertFirst_ = body_.Envelope > 0 ? 0 : body_.ConvertFirst;
  b_ = MakeBoundaries(body_.HeaderNote != NULLHANDLE ? body_.HeaderNote : note_, body_.Envelope);
  Snapshot();
  STATUS status = Setup();
  if (status == NOERROR) {
    Parts();
    status = failure_;
  }
  if (status == NOERROR) status = Finish();
  if (status != NOERROR) {
    // A failure of the part writing has been logged where it arose; this message covers the setup
    // and finishing steps.
    if (failure_ == NOERROR) {
      AddInLogMessageText("%s: MIME writer: itemizing into the note failed; the note is put back as it was",
                          status, Label(session_));
    }
    Undo();
  }
  return status;
}

} // namespace

// Lays out one stored part: the record, then boundary, headers and body without separators.
// Readers split the value by the two lengths in the record, so these must be exact.
std::string MimePartValue(BYTE partType, DWORD flags, const std::string& boundary, const std::string& headers,
                          const std::string& body) {
  MIME_PART part{};
  part.wVersion = 2;
  part.dwFlags = flags;
  part.cPartType = partType;
  const std::size_t total = boundary.size() + headers.size() + body.size();
  // Capped instead of wrapped: 70000 bytes are recorded as 65535, where a plain cast would give
  // 4464. Append measures the value itself and refuses one that large.
  part.wByteCount = static_cast<WORD>(total > 0xFFFF ? 0xFFFF : total);
  // These two lengths are not capped, so boundary and headers must each stay below 65536 bytes.
  part.wBoundaryLen = static_cast<WORD>(boundary.size());
  part.wHeadersLen = static_cast<WORD>(headers.size());
  std::string value(ODS_MIME_PART_SIZE, '\0');
  void* at = value.data();
  ODSWriteMemory(&at, _MIME_PART, &part, 1);
  return value + boundary + headers + body;
}

STATUS ItemizeMime(const ItemizeInput& in) {
  // Checked before the Itemizer is built, since its constructor already reads through the item and
  // Snapshot reads through the state. The note is untouched when this fails.
  if (in.Body.Item == nullptr || in.Body.Item->State == nullptr || in.Body.Item->NoteHandle == NULLHANDLE) {
    return nnstatus::kItemNotConnected;
  }
  Itemizer itemizer(in);
  return itemizer.Run();
}

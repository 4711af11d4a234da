// The body of a message the MIME writer builds from rich text: the part
// structure the records call for, the multipart headers, the text/plain and
// text/html parts, one part per file attachment, and the closing boundaries.
//
// The structure: a message is multipart/alternative when it has any part
// beside the HTML one; images, sections, tab labels and links put the
// alternative part inside a multipart/related part; file attachments put
// the related part inside a multipart/mixed part, after which each
// attachment follows as a base64 part.
#pragma once

#include "nnotes/global.h"
#include "nnotes/ids.h"

#include <functional>
#include <string>
#include <vector>

class LSXLsiSession;
class NurvoCollection;
class NurvoRTChunk;
class NurvoRTItem;
struct LinkIcon;
struct MimePictureList;
struct ItemRecords;
struct MimeOutput;
struct RecordNode;

// The parts a message needs, decided from the records and the options.
struct MimeStructure {
  bool Multipart = false;      // false: a single text/html part
  bool Mixed = false;          // attachments follow the body
  bool Related = false;        // images and icons follow the alternative part
  bool Alternative = false;
  bool ImagesSeen = false;
  bool KeepMixedOpen = false;  // the caller forced mixed and the records hold no attachment
  std::string AltItem;         // item whose rich text gives the text/plain part; "" none
  std::string PlainHeader;     // header of the text/plain part; "" none
};

// Output of an earlier call that a message reuses in place of rendering its
// rich text (a journal report wraps such output).
struct ReuseOptions {
  std::string AttachedName;  // UseAttachedFile=: the body is this attachment of the item's note
  std::string HeaderName;    // UseHeaderFile=: the journal-header part is this attachment
  bool Cached = false;       // UseCachedFile=: the body is the session cache "ActOnText"
  std::string AttachedPath;  // AttachedFile=: a file to attach to the note and use as the body
};

// The reuse keys of options as they apply: UseAttachedFile= with no part
// number (partNumber < 0) or an envelope; UseHeaderFile= with it at
// envelope 2; UseCachedFile= (its presence) when UseAttachedFile= is
// absent, under the same condition; AttachedFile= when neither applies and
// there is no part number, its attachment named after the text behind the
// last '\' or '/'. UseHeaderCache= changes nothing: the journal-header part
// always comes from the cache "JournalHeader".
ReuseOptions ReadReuseOptions(const std::string& options, int envelope, long partNumber);

// True when the item's note holds an attachment of the name.
bool ReuseAttachmentPresent(NurvoRTItem* item, const std::string& name);

struct MimeBodyInput {
  LSXLsiSession* Session = nullptr;
  NurvoRTItem* Item = nullptr;
  NOTEHANDLE HeaderNote = NULLHANDLE;
  MimeOutput* Out = nullptr;
  bool BufferMode = false;          // else file or stream mode
  long PartNumber = 0;              // buffer mode: 0 the whole message
  int ToFile = 0;
  int ConvertFirst = 1;
  WORD ForceMixed = 0;
  int Envelope = 0;                 // 1, 2: the message is a journal report
  ReuseOptions Reuse;               // output of an earlier call the report wraps
  std::string OutputName;           // file name, searched by the file-handling rule
  std::string Options;              // the writer's options
  std::string HtmlOptions;          // the rendering options
  std::string HtmlFormat;           // the rendering language ("HTML" when empty)
  std::string PlainPartHeader;      // the caller's; may be empty
  std::string HtmlPartHeader;       // the caller's or the one the writer built
  void* ActOnText = nullptr;        // buffer mode: the host's text routine
  void* QueryLinkData = nullptr;
  const ORIGINATORID* Originator = nullptr;
  WORD RenderFlag = 0;               // in a collection export: the document's slot + 1
  WORD* AttachmentCount = nullptr;  // may be null
  // The collection an export renders for (null otherwise): its links,
  // databases and decorations.
  NurvoCollection* Collection = nullptr;
  // A JSON tree: each part one object of the content array, bodies JSON
  // strings, pictures and attachments base64 without line breaks.
  bool Json = false;
};

// Three boundaries of one message, from the note's universal ID; a journal
// report (envelope above 0) has its own prefixes.
struct MimeBoundaries {
  std::string Mixed, Related, Alternative;
};
MimeBoundaries MakeBoundaries(NOTEHANDLE note, int envelope = 0);

// The structure of the message (level-0 envelope). Records too short for the
// fields read are passed over; *shortRecords counts them. ownFiles: the
// note's attachments the writer puts in the message itself
// (WriterOwnAttachments), which make no attachment parts.
MimeStructure DecideMimeStructure(NurvoRTItem* item, ItemRecords* records, const MimeBodyInput& in,
                                  const std::vector<std::string>& ownFiles, int* shortRecords);

// Writes the body after the header block (in JSON mode the objects of
// the content array, each but the first after a comma). The status of the first failure
// that ends the output, else 0; item->LastStatus receives statuses of parts
// passed over (a missing attachment: 1028).
STATUS WriteMimeBody(const MimeBodyInput& in);

// The fixed pictures of a collection export that sit in the related part:
// the capsule's navigation bar (a JPEG) unless the rendering options say
// Capsule= No, and the contents icon (a GIF) when Threadmap= is present and
// not No and IncludeTOC= is absent or not No. None outside a collection.
struct MimeDecoration {
  const char* Subtype;    // "jpeg" or "gif"
  const char* ContentId;  // without angle brackets
  std::string Bytes;      // the picture
};
std::vector<MimeDecoration> CollectionDecorations(const MimeBodyInput& in);

// "DataImages=" of the rendering options: the largest image the HTML carries
// as a data address (-1 every image; 0 none), as the renderer reads it.
long DataImageLimit(const std::string& htmlOptions);

// Options for rendering a part under header: the charset and transfer
// encoding the header names are added when options lack them.
std::string RenderOptionsForHeader(const std::string& options, const std::string& header);

// The value of a file name parameter: CR, LF and NUL dropped, the text after
// the last '/' or '\' kept; a name holding '"', a control byte or a byte
// above 127 becomes one "=?UTF-8?B?...?=" word.
std::string AttachmentNameParameter(const std::string& utf8Name);

// The names of a file-attachment hotspot: the stored $FILE name (LMBCS, at
// most 255 bytes), the name shown (the text after it, else the stored
// name), their UTF-8 forms, and the part's "Content-Type: ...; " text.
struct AttachmentNames {
  std::string Stored, Display;
  std::string StoredUtf8, DisplayUtf8;
  std::string TypeLine;
};
// A hotspot begin record of type 4 or 10 that carries data.
bool IsFileAttachmentHotspot(const RecordNode* node);
// false when the hotspot names no attachment.
bool ReadAttachmentNames(LSXLsiSession* session, const RecordNode* node, AttachmentNames* names);
// The names of an attachment from its stored and shown names (LMBCS).
AttachmentNames NamesOfFile(LSXLsiSession* session, const std::string& stored, const std::string& display);
// A shown name whose last extension is .gif, .png, .jpg or .jpeg (exact
// case): its picture is used inline under UseAttachedImages=.
bool IsInlineImageName(const std::string& displayName);

// Each picture of the item's records that gets an image part, in document
// order: its subtype ("gif", "png", "jpeg"), its Content-ID in angle
// brackets, the image header that starts its data, and its graphic record
// (null for the icon of a file attachment). With a collapse flag the
// rendering raised (the HTML refers to the section twisty), twisty is
// called at the first section bar met and the flag cleared.
using InlineImageVisitor = std::function<void(const char* subtype, const std::string& contentId,
                                              const RecordNode* header, const RecordNode* graphic)>;
void ForEachInlineImage(const MimeBodyInput& in, const InlineImageVisitor& visit, DWORD* collapse = nullptr,
                        const std::function<void()>& twisty = {});

// Each image resource the item's records name (resource links of type 3,
// class 19) that is found, once per name, in document order: its subtype,
// its Content-ID in angle brackets (the name the HTML's cid: gives), the
// image header of the resource's picture (valid during the call only) and
// the link record. Resources that are not found, bitmaps and drawings,
// and names unfit for a header are passed over with a log line.
using ImageResourceVisitor = std::function<void(const char* subtype, const std::string& contentId,
                                                const RecordNode* header, const RecordNode* link)>;
void ForEachImageResource(const MimeBodyInput& in, const ImageResourceVisitor& visit);

// The pictures the HTML part of a message names by the addresses of their
// parts (call it only when the message has a related part for them): the
// writer's check-box bullets by name, then each picture of the text that
// ForEachInlineImage gives a part, by its graphic record.
void ListMimePictures(const MimeBodyInput& in, MimePictureList* list);

// The built-in pictures of the list that the HTML named, in list order.
void ForEachUsedBuiltInPicture(const MimePictureList& list, const std::function<void(const LinkIcon&)>& visit);

// Hands a picture list to the renderings of a chunk while it lives.
class MimePicturesOfChunk {
 public:
  MimePicturesOfChunk(NurvoRTChunk* chunk, MimePictureList* list);
  ~MimePicturesOfChunk();
  MimePicturesOfChunk(const MimePicturesOfChunk&) = delete;
  MimePicturesOfChunk& operator=(const MimePicturesOfChunk&) = delete;

 private:
  NurvoRTChunk* chunk_;
};

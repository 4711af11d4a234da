// The run of a collection's HTML, MHT and EML export (SaveAsMIMEInternal),
// shared by its steps: the documents and the capsule (mime_export.cpp) and
// the contents documents (mime_contents.cpp).
//
// Kind 0 writes HTML or XHTML through the item's HTML writer; kinds 1 and 2
// write .mht and .eml messages through the item's MIME writer, which takes
// the collection as context. Files are named by the path base and prefix
// (the caller's file name without its extension, or its folder and
// CollectionPrefix=), "_" after a non-empty prefix, and the document's UNID
// or "toc<n>", with the kind's extension: the names the writers' links give.
#pragma once

#include "NurvoCollection.h"
#include "collection/collection_render.h"

#include <initializer_list>
#include <string>
#include <vector>

class NurvoRTChunk;
class NurvoRTItem;

// The kinds of output.
constexpr WORD kMimeExportHtml = 0;
constexpr WORD kMimeExportWebArchive = 1;
constexpr WORD kMimeExportMailArchive = 2;

// What the caller's buffer and each document's block hold: 65406 bytes.
constexpr DWORD kMimeExportBufferSize = NurvoCollection::kExportBufferSize;

struct MimeExportRun {
  NurvoCollection* Collection = nullptr;
  WORD Kind = kMimeExportHtml;
  std::string Extension;        // ".html", ".htm", ".mht", ".eml"
  const char* KindName = "HTML";
  bool Xhtml = false;           // kind 0 in XHTML: the capsule texts close their void elements
  WORD ContentsLevel = 1;
  bool Capsule = true;
  bool Chapters = false;
  CollectionFormMode FormMode;
  DWORD DataImageLimit = 0;     // 0xFFFFFFFF: no limit
  DWORD ReportInterval = 0;

  // Names: the caller's file name ("" none), path base and prefix.
  std::string FileName;
  std::string PathBase;
  std::string Prefix;

  // The writers' arguments.
  std::string Options;          // the caller's options with the run's keys
  const char* HtmlHeader = nullptr;
  const char* Format = nullptr;
  std::string MimeOptions;
  bool HaveMimeOptions = false;
  CollectionQueryLinkData LinkData = nullptr;

  // Buffer mode: the caller's buffer (or an internal one) and its length.
  bool BufferMode = false;
  char* Buffer = nullptr;
  DWORD Length = 0;
  bool BufferFull = false;

  DWORD Visited = 0;            // entries and rows visited
  DWORD Written = 0;            // documents written (capsule: put into it)
  std::vector<std::string> LeftOut;  // UNIDs of documents left without output
  bool Ended = false;           // a failure ended the run (546 set)
  bool Failed = false;          // a contents document or the capsule failed (257)
  bool OutOfMemory = false;     // an allocation failed: the run stopped (263)
  DBHANDLE Database = NULLHANDLE;  // the first entry's database, then the current document's
  // Render handles this run registered (and removes at its end).
  std::vector<DWORD> Handles;

  // The document's file: path base, "_" after a non-empty prefix, stem
  // (UNID text or "toc<n>"), extension.
  std::string FileFor(const std::string& stem) const;
  // The name of a contents link to that stem: prefix, "_", stem, extension.
  std::string LinkFor(const std::string& stem) const;
  // Registers a handle for the writers' markers, once.
  void RegisterHandle(DWORD handle);
};

// Rich text that grows by many small appends (a capsule, a long contents
// list): each append walks what it appends to, so the pieces go into a
// small part item of the same note, which joins a group of parts now and
// then, and the groups the item.
class PartedItem {
 public:
  // item: connected, on note; the part is the item partName of note.
  PartedItem(NurvoRTItem* item, NOTEHANDLE note, const char* partName);
  ~PartedItem();
  PartedItem(const PartedItem&) = delete;
  PartedItem& operator=(const PartedItem&) = delete;
  // Where to append now: the part, or the item when no part could be made.
  NurvoRTChunk* Chunk() const;
  // The part joins the item; a new part is started.
  void Join();
  // The last join; the part items are removed from the note.
  void Finish();
  // 0 while every join kept what was appended; else the status of the
  // first part that could not be written or joined (263 when memory ran
  // out): the item lacks that part's text and must not be written.
  STATUS Failure() const { return failure_; }

 private:
  static constexpr unsigned kPartsPerGroup = 10;
  // A new, empty part item of that name; null when it cannot be made.
  NurvoRTItem* Make(const char* name);
  // *from joins to and is removed.
  void Move(NurvoRTItem** from, const char* name, NurvoRTItem* to);
  NurvoRTItem* item_;
  NOTEHANDLE note_;
  const char* partName_;
  std::string groupName_;
  NurvoRTItem* part_ = nullptr;
  NurvoRTItem* group_ = nullptr;  // parts gathered before they join the item
  unsigned joins_ = 0;
  STATUS failure_ = NOERROR;
};

// Writes item through the kind's writer to file (a path; "" when the run
// has no file name: the writers get the names buffer mode gives them).
// contents: a contents document (the MIME writer hands its text events to
// the collection's act-on-text). originator may be null. True when the
// writer reports success and, in buffer mode, the text fitted the buffer.
bool WriteMimeExportItem(MimeExportRun* run, NurvoRTItem* item, const std::string& file, const char* bufferName,
                         bool contents, const ORIGINATORID* originator, WORD slot);

// Ends the run: "<what><status text>" reported, the databases closed,
// status 546 and error 20017.
void EndMimeExportRun(MimeExportRun* run, const char* what, STATUS status);

// Test seam: called with "contents" while the plain contents document is
// built, with "join" before a part of a parted item is written and joined,
// and with "capsule" when the capsule step starts; a test may make it
// throw or arm a platform fault. Does nothing unless set.
extern void (*MimeExportSeamHook)(const char* step);
inline void MimeExportSeam(const char* step) {
  if (MimeExportSeamHook != nullptr) MimeExportSeamHook(step);
}

// The contents documents of a run without capsule: a page per category and
// an index, or one document listing the entries. False when the run ended
// (a temporary note or item could not be made: 546 and 20017 set).
bool WriteMimeContents(MimeExportRun* run, NurvoRTItem* front, NurvoRTItem* end);

// The attachment variants' end: the text attached to the note the options
// name (AttachDBHandle=, AttachNoteHandle=, registered render handles
// only) under fileName, with the server-log line of the kind. failLine is
// the source line number the failure line carries.
void AttachMimeExport(NurvoCollection* collection, const char* fileName, const char* options, WORD optionLength,
                      const char* text, DWORD length, bool html, int failLine);

// The wrappers' extension test: a file name whose last component's
// extension starts with one of refused (without case) is refused with
// "LARIM: Invalid extension '<ext>' for <what>", reported and logged,
// status 1028 and error 20017. True when refused.
bool RefuseExportExtension(NurvoCollection* collection, const char* fileName,
                           std::initializer_list<const char*> refused, const char* what);

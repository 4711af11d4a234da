// What the collection's page exports (ePub, HTML, MHT, EML) share to
// render one document: the document opened from its entry's database, and
// its rich text bound to an item, through its form into a temporary note
// when the export renders with forms.
#pragma once

#include "NurvoCollection.h"
#include "NurvoRTItem.h"
#include "session/temporary_note.h"

#include <string>

struct SessionGlobals;

// How an export renders documents, read from RenderWithForm=.
struct CollectionFormMode {
  bool WithForm = true;  // "No" turns it off
  bool Exact = false;    // "Exact": the form name without a suffix
};

// Reads RenderWithForm= (Yes, Exact, No, or a pattern that replaces the
// collection's render-with-form pattern).
CollectionFormMode ReadCollectionFormMode(NurvoCollection* collection, const char* options);

// The contents level IncludeTOC= asks for: No 0; a number above 0 that
// number, or 0 when the collection has fewer entries; absent, empty or any
// other value 1 (0 for an empty collection).
WORD ReadContentsLevel(const std::string& options, DWORD entryCount);

// While one lives (an export's run), a MIME body that cannot become rich
// text is bound as its MIME text in plain text, in the note the export
// reads and never stores: every road shows such a message whole and the
// run completes, where an empty page would pass for the message. With
// shown false it stays MIME meanwhile (a column written from the stored
// parts). The state before is restored at the end.
class MimeShownAsText {
 public:
  explicit MimeShownAsText(LSXLsiSession* session, bool shown = true);
  ~MimeShownAsText();
  MimeShownAsText(const MimeShownAsText&) = delete;
  MimeShownAsText& operator=(const MimeShownAsText&) = delete;

 private:
  SessionGlobals* globals_;
  WORD before_;
};

// One document of an entry, opened and bound for rendering. Closes what it
// opened when it goes.
class CollectionDocument {
 public:
  explicit CollectionDocument(NurvoCollection* collection) : collection_(collection) {}
  ~CollectionDocument();
  CollectionDocument(const CollectionDocument&) = delete;
  CollectionDocument& operator=(const CollectionDocument&) = delete;

  // Opens the entry's current document in its database (the slot becomes
  // current): false when the database or the document cannot be had.
  bool Open(const nurvo_collection* entry);
  // Binds item to what renders: without forms the document's storedItem
  // (its epubItem when it has one and epubItem is given, else storedItem);
  // with forms the document rendered through its form (the document's
  // Form item or the collection's pattern, with suffix unless exact; its
  // own form when it names none) into the Body of a temporary note in the
  // slot's database. colour gets the form's paper colour ("" without a
  // form). A document whose fields are MIME (mail as it arrives) renders
  // from a copy with those fields converted into rich text, as binding
  // converts them: the form rendering takes rich text. False with a
  // reported line "RenderWithForm [title]: <status text>" when the
  // rendering through the form fails; false without a line when the
  // temporary note cannot be made.
  bool Bind(NurvoRTItem* item, const CollectionFormMode& mode, const char* suffix, const char* storedItem,
            const char* epubItem, std::string* colour);

  NOTEHANDLE Note() const { return note_; }
  // The note the rendering came from, whose files and links its records
  // name: the document, or its copy with the MIME fields converted.
  NOTEHANDLE Source() const { return converted_.Handle() != NULLHANDLE ? converted_.Handle() : note_; }
  // The document's originator (its identity in the rendering).
  ORIGINATORID Originator() const;

 private:
  // The document's copy with its MIME fields converted into rich text
  // (never saved); the document itself when it has none or no copy can
  // be made.
  NOTEHANDLE ConvertMimeFields();

  NurvoCollection* collection_;
  const nurvo_collection* entry_ = nullptr;
  NOTEHANDLE note_ = NULLHANDLE;
  TemporaryNote converted_;
  TemporaryNote temporary_;
};

// The run of a collection's ePub export, shared by the book's steps (its
// pages, fixed files and package document in epub_export.cpp; contents
// pages and navigation map in epub_contents.cpp).
#pragma once

#include "NurvoCollection.h"
#include "collection/computed_text.h"
#include "session/epub_resources.h"
#include "zipstorage.h"

#include <string>
#include <vector>

// One document page written into the book, in the order written. A book
// holds thousands: its file name and title are not copied but made again
// from the UNID and the entry's title block when the lists are written.
struct EpubPage {
  // Its entry; null for a view's row (the entry has moved on to later rows
  // and has no title block).
  const nurvo_collection* Entry;
  UNID Unid;
  WORD IndentLevel;
  bool Linked;  // added by following a document link
};

// "<UNID>.html".
std::string EpubPageFile(const EpubPage& page);
// The entry's title field as stored (HTML text, or in the collection's
// TitleCharset); "" without a title block.
std::string EpubPageTitle(const EpubPage& page);

struct EpubRun {
  NurvoCollection* Collection = nullptr;
  std::string Options;
  WORD ContentsLevel = 0;      // 0: no contents pages
  DWORD ContentsPosition = 0;  // after that many document pages
  WORD ExpandLevels = 1;
  bool ContentsIcon = false;
  std::string Theme;
  zipstorage* Zip = nullptr;
  int ZipStatus = 0;           // first failed zip write
  std::vector<EpubPage> Pages;
  // Category pages written, in order: the node and its page name.
  std::vector<std::pair<const CollectionCategory*, std::string>> CategoryPages;
  std::string Identifier;      // the book's UUID
  std::string ContentsTitle;   // XML text
  std::string DocumentTitle;   // XML text
  std::string DatabaseTitle;   // XML text: slot 0's database (themed pages)

  // Writes text as the whole entry name; a failure is kept in ZipStatus.
  void Add(const std::string& name, const std::string& text);
};

// Assembles one file of the book in pieces of about 32 KB, each written
// into its entry as it fills; Finish writes the rest and closes it.
class EpubFileWriter {
 public:
  EpubFileWriter(EpubRun* run, std::string name) : run_(run), name_(std::move(name)) {}
  void Line(const std::string& text);  // text and CR LF
  void Text(const std::string& text);
  void Finish();

 private:
  void Flush(bool close);
  EpubRun* run_;
  std::string name_;
  std::string buffer_;
  bool open_ = true;
};

// The contents pages (toc.html and a page per category holding written
// pages) when the contents level is above 0; CategoryPages is filled.
void WriteEpubContents(EpubRun* run);
// toc.ncx.
void WriteEpubNavigation(EpubRun* run);

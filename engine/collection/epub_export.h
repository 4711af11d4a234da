// The run of a collection's ePub export, shared by the book's steps (its
// pages, fixed files and package document in epub_export.cpp; contents
// pages and navigation map in epub_contents.cpp).
#pragma once

#include "NurvoCollection.h"
#include "collection/computed_text.h"
#include "session/epub_resources.h"
#include "zipstorage.h"

#include <string>
#include <unordered_map>
#include <vector>

// One document page written into the book, in the order written.
struct EpubPage {
  const nurvo_collection* Entry;  // its entry (a view-bound entry's row is gone by now)
  UNID Unid;
  std::string File;       // "<UNID>.html"
  std::string Title;      // the entry's title as HTML text ("" without a title block)
  const CollectionCategory* Category;
  WORD IndentLevel;
  bool Linked;            // added by following a document link
};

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
  // Index of each written page by its entry (document entries only).
  std::unordered_map<const nurvo_collection*, std::size_t> PageOfEntry;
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

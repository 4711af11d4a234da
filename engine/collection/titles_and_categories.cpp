// NurvoCollection::SetTitleAndCats: a display title of at most 62 bytes
// for every entry (converted to the output character set or to HTML text)
// and its filing under a node of up to two category levels.
//
// Every call computes afresh: titles are cleared and the category list and
// the entries' chains emptied first, so a repeated call (SortCollection
// after SetTitleAndCats) titles and files every entry as a first call does.
// Nodes are found by a hash of their two texts, not by walking the list.
#include "NurvoCollection.h"

#include "collection/collection_index.h"
#include "collection/title_texts.h"
#include "session/database_helpers.h"
#include "session/lookup_tables.h"
#include "session/messages.h"
#include "session/option_string.h"

#include "nnotes/log.h"
#include "nnotes/nnotes.h"

#include <cstdio>
#include <string>
#include <strings.h>

namespace {

// Item texts are read into 64 bytes: 63 and a terminator.
constexpr WORD kItemTextSize = 64;

// A missing key and a key with an empty value both give "", so callers cannot tell them apart.
std::string OptionText(const char* options, const char* key) {
  char value[kOptionValueSize] = "";
  if (GetOptionValue(options, key, value) == 0) return {};
  return value;
}

// Converts the item whatever its type, with list values joined by commas, and keeps at most 63
// bytes. An empty name gives "" without touching the note.
std::string ItemText(NOTEHANDLE note, const std::string& name) {
  if (name.empty()) return {};
  char text[kItemTextSize] = "";
  WORD n = NSFItemConvertToText(note, name.c_str(), text, kItemTextSize, ',');
  return std::string(text, n);
}

std::string FirstText(NOTEHANDLE note, const char* name) {
  char text[kItemTextSize] = "";
  WORD n = NSFItemGetText(note, name, text, kItemTextSize);
  return std::string(text, n);
}

// A category or title: the prepared formula's value, else the named item.
std::string SourceValue(const PreparedFormula& formula, const std::string& source, NOTEHANDLE note) {
  // A ready formula decides alone: when it evaluates to "", its source text is not then tried as
  // an item name.
  if (formula.Ready()) return formula.Evaluate(note);
  return ItemText(note, source);
}

STATUS Prepare(PreparedFormula* formula, const std::string& source, const char* message) __attribute__((format(printf, 3, 0)));
// An empty source or a plain item name returns NOERROR and leaves the formula not ready, which is
// how SourceValue knows to read an item. message must hold exactly one %s, filled with the source.
STATUS Prepare(PreparedFormula* formula, const std::string& source, const char* message) {
  if (source.empty() || !IsFormulaText(source)) return NOERROR;
  STATUS s = formula->Prepare(source);
  if (s == NOERROR) return NOERROR;
  char line[LSXLsiSession::kMessageBufferSize];
  std::snprintf(line, sizeof line, message, source.c_str());
  ReportMessage(line);
  AddInLogMessageText("%s", s, line);
  return s;
}

// The zero byte keeps the two levels apart: "ab" with "c" and "a" with "bc" would otherwise share
// one key. C strings cannot contain it themselves.
std::string CategoryKey(const char* category1, const char* category2) {
  std::string key(category1);
  key.push_back('\0');
  key.append(category2);
  return key;
}

}  // namespace

void NurvoCollection::ClearTitlesAndCategories() {
  for (nurvo_collection* e = FirstEntry; e != nullptr; e = e->Next) {
    CollectionTitleBlock* block = e->Title();
    if (block == nullptr) continue;
    block->Title[0] = '\0';
    block->Category = nullptr;
    block->NextInCategory = nullptr;
  }
  CollectionCategory* node = FirstCategory;
  while (node != nullptr) {
    // Read before the delete, since the link lives in the node being freed.
    CollectionCategory* next = node->Next;
    delete node;
    node = next;
  }
  FirstCategory = LastCategory = nullptr;
  // The index holds plain pointers to the nodes just deleted; left in place, the next filing would
  // follow one into freed memory.
  Index->Categories.clear();
}

// Needs an entry that has a title block and is in no chain yet. Filing A under X, B under Y and C
// under X gives the nodes X, Y in order of first use, with X's chain running from A to C.
void NurvoCollection::FileUnderCategory(nurvo_collection* entry, const char* category1, const char* category2) {
  CollectionTitleBlock* block = entry->Title();
  const std::string key = CategoryKey(category1, category2);
  auto found = Index->Categories.find(key);
  if (found != Index->Categories.end()) {
    CollectionCategory* node = found->second;
    node->LastEntry->Title()->NextInCategory = entry;
    node->LastEntry = entry;
    block->Category = node;
    block->NextInCategory = nullptr;
    return;
  }
  auto* node = new CollectionCategory{};
  std::snprintf(node->Category1, sizeof node->Category1, "%s", category1);
  std::snprintf(node->Category2, sizeof node->Category2, "%s", category2);
  node->FirstEntry = node->LastEntry = entry;
  if (LastCategory == nullptr) {
    FirstCategory = node;
  } else {
    LastCategory->Next = node;
  }
  LastCategory = node;
  Index->Categories.emplace(key, node);
  block->Category = node;
  block->NextInCategory = nullptr;
}

STATUS NurvoCollection::SetTitleAndCats(const char* title, const char* category1, const char* category2,
                                        const char* options) {
  nurvo_collection* first = FirstEntry != nullptr ? FirstEntry->NextEntry(1, 1) : nullptr;
  if (first == nullptr) return nnstatus::kMissingArgument;
  // Checked for the whole list before anything changes, so a refused call leaves earlier titles
  // and categories as they were.
  for (nurvo_collection* e = FirstEntry; e != nullptr; e = e->Next) {
    if ((e->Flags & kEntryDocument) == 0) return nnstatus::kGeneralFailure;
  }
  for (nurvo_collection* e = FirstEntry; e != nullptr; e = e->Next) {
    // Blocks from an earlier call are reused; only entries without Data get a new one.
    if (e->Data != nullptr) continue;
    e->Data = new CollectionTitleBlock{};
    e->Flags |= kEntryTitled;
  }
  // Must follow the allocation loop's checks but precedes the formulas, so a call that fails to
  // compile one returns with empty titles and no categories.
  ClearTitlesAndCategories();

  const std::string titleSource = title != nullptr ? title : OptionText(options, "Title=");
  TitleConversion conversion;
  const std::string charset = OptionText(options, "Charset=");
  // No charset and XHTML both leave Charset at 0, which makes StoreTitleText write HTML entities.
  if (!charset.empty() && strcasecmp(charset.c_str(), "XHTML") != 0) {
    conversion.Charset = CharsetNameToId(charset.c_str(), 32);
  }
  std::string cat1Source = category1 != nullptr ? category1 : OptionText(options, "Category1=");
  // The Category2= option counts only when category1 was not passed either; a caller that passes
  // category1 alone gets a single level.
  std::string cat2Source = category2 != nullptr ? category2
                         : category1 == nullptr ? OptionText(options, "Category2=")
                                                : std::string();
  // A second level cannot stand without a first, because entries are filed only when the first has
  // text.
  if (cat1Source.empty()) cat2Source.clear();

  PreparedFormula titleFormula, cat1Formula, cat2Formula;
  STATUS s = Prepare(&titleFormula, titleSource, "LARIM: Title formula '%s' failed to compile.");
  if (s == NOERROR) s = Prepare(&cat1Formula, cat1Source, "LARIM: Category formula '%s' failed to compile.");
  if (s == NOERROR) s = Prepare(&cat2Formula, cat2Source, "LARIM: Category 2 formula '%s' failed to compile.");
  if (s != NOERROR) return s;

  int opened = 0;
  for (nurvo_collection* e = FirstEntry; e != nullptr; e = e->Next) {
    // An entry whose database or note cannot be opened keeps its empty title and stays unfiled;
    // the loop goes on and the call still returns NOERROR.
    if (GetAvailableDatabase(&e->ReplicaId, 1) == 0 || SlotHandles[CurrentSlot] == NULLHANDLE) continue;
    NOTEHANDLE note = NULLHANDLE;
    if (OpenNoteByUnid(SlotHandles[CurrentSlot], &e->NoteUnid, &note, 0, 0, nullptr) != NOERROR) continue;
    ++opened;
    CollectionTitleBlock* block = e->Title();
    std::string text = SourceValue(titleFormula, titleSource, note);
    // The fallbacks apply only to a title read from an item. A title formula that gives "" leaves
    // the title empty.
    if (!titleFormula.Ready() && text.empty()) text = FirstText(note, "Title");
    if (!titleFormula.Ready() && text.empty()) text = FirstText(note, "Subject");
    if (!titleFormula.Ready() && text.empty()) text = "Document " + std::to_string(opened + 1);
    StoreTitleText(Session, conversion, text, block->Title);
    if (!cat1Source.empty()) {
      char c1[CollectionCategory::kTextSize] = "";
      char c2[CollectionCategory::kTextSize] = "";
      // Filing uses the converted and shortened texts, so two categories that differ only beyond
      // the cut end up in one node.
      StoreTitleText(Session, conversion, SourceValue(cat1Formula, cat1Source, note), c1);
      if (!cat2Source.empty()) StoreTitleText(Session, conversion, SourceValue(cat2Formula, cat2Source, note), c2);
      // An entry without first-level text is not filed, even when c2 has text; an empty c2 files
      // it under the first level alone.
      if (c1[0] != '\0') FileUnderCategory(e, c1, c2);
    }
    NSFNoteClose(note);
  }
  return NOERROR;
}

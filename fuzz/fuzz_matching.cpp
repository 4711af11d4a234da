// Keyword and wiki matching: the input, split at its first four NULs, is
// an options text, three keywords (the Key items of the three documents of
// a fixed keyword database, view "Keywords") and the text of a Body item
// (at most 4 KB).
// The text is matched with LinkMatching, KeywordMatching and
// ReplaceMatching (the options the first byte picks a match kind for),
// then WikiMatching; the item must read back cleanly after each.
#include "fuzz_support.h"

#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "records/record_list.h"
#include "session/memory_pool.h"

#include "nnotes/nnotes.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kKeywordDb = "fuzzkw.nsf";
// Each matching walks the text once per keyword found in it; what a longer
// text adds, a shorter one reaches too.
constexpr std::size_t kMaxTextBytes = 4096;

// The keyword database: three documents and the view; their note IDs.
std::vector<NOTEID>& KeyDocuments() {
  static std::vector<NOTEID> ids;
  if (!ids.empty()) return ids;
  DBHANDLE db = NULLHANDLE;
  if (NSFDbCreate(kKeywordDb, DBCLASS_NOTEFILE, FALSE) != NOERROR || NSFDbOpen(kKeywordDb, &db) != NOERROR) {
    std::abort();
  }
  for (int i = 0; i < 3; ++i) {
    NOTEHANDLE note = NULLHANDLE;
    NSFNoteCreate(db, &note);
    NSFItemSetText(note, "Key", "key", MAXWORD);
    NSFItemSetText(note, "Note", "a value", MAXWORD);
    NSFNoteUpdate(note, 0);
    NOTEID id = 0;
    NSFNoteGetInfo(note, _NOTE_ID, &id);
    NSFNoteClose(note);
    ids.push_back(id);
  }
  NOTEHANDLE view = NULLHANDLE;
  NSFNoteCreate(db, &view);
  WORD viewClass = NOTE_CLASS_VIEW;
  NSFNoteSetInfo(view, _NOTE_CLASS, &viewClass);
  NSFItemSetText(view, "$TITLE", "Keywords", MAXWORD);
  NSFItemSetText(view, "$Flags", "", MAXWORD);
  NSFItemAppendTextList(view, "$NNViewColumns", "S|Key|Key", MAXWORD, TRUE);
  NSFNoteUpdate(view, 0);
  NSFNoteClose(view);
  NSFDbClose(db);
  return ids;
}

// Sets the Key items of the three documents, unless they hold these keys
// already (an update rewrites the database and its view).
void SetKeys(const std::vector<std::string>& keys) {
  static std::vector<std::string> current;
  if (keys == current) return;
  current = keys;
  DBHANDLE db = NULLHANDLE;
  if (NSFDbOpen(kKeywordDb, &db) != NOERROR) return;
  const std::vector<NOTEID>& ids = KeyDocuments();
  for (std::size_t i = 0; i < ids.size() && i < keys.size(); ++i) {
    NOTEHANDLE note = NULLHANDLE;
    if (NSFNoteOpen(db, ids[i], 0, &note) != NOERROR) continue;
    NSFItemSetText(note, "Key", keys[i].c_str(), MAXWORD);
    NSFNoteUpdate(note, 0);
    NSFNoteClose(note);
  }
  NSFDbClose(db);
}


const char* const kMatchKinds[] = {"", "MatchText=Starts ReplaceExtra=Yes ", "MatchText=Substr "};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nnfuzz::Setup();
  KeyDocuments();
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    const std::size_t nul = input.find('\0', at);
    if (nul == std::string::npos) break;
    parts.push_back(input.substr(at, nul - at));
    at = nul + 1;
  }
  if (parts.size() < 4) return 0;
  std::string text = input.substr(at);
  if (text.size() > kMaxTextBytes) text.resize(kMaxTextBytes);
  for (char& c : text) {
    if (c == '\0') c = ' ';
  }
  SetKeys({parts[1], parts[2], parts[3]});
  const std::string options = kMatchKinds[size % 3] + parts[0];

  LSXLsiSession* session = nnfuzz::Session();
  NOTEHANDLE note = nnfuzz::NewNote();
  if (note == NULLHANDLE) return 0;
  {
    std::unique_ptr<NurvoRTItem> item(new NurvoRTItem(session));
    if (item->ConnectBackend(note, "Body", 1) == NOERROR) {
      item->CacheLinkMatching = 0;
      std::unique_ptr<NurvoRTChunk> chunk(item->DefineChunk("Everything"));
      if (chunk != nullptr) {
        chunk->AppendText(text.c_str(), static_cast<WORD>(text.size()), nullptr);
        item->Save();
        chunk->LinkMatching("", kKeywordDb, "Keywords", "Key", "", options.c_str(), 2386);
        chunk->KeywordMatching("", kKeywordDb, "Keywords", "Key", "", options.c_str());
        chunk->ReplaceMatching("", kKeywordDb, "Keywords", "Key", "Note + \"!\"", options.c_str());
        item->Save();
        if (!nnfuzz::ReadsCleanly(session, item.get(), note)) std::abort();
        chunk->WikiMatching("", kKeywordDb, "Keywords", "Body", "", ("WikiDelimiters=[[]] " + parts[0]).c_str());
        item->Save();
        if (!nnfuzz::ReadsCleanly(session, item.get(), note)) std::abort();
      }
    }
  }
  NSFNoteClose(note);
  return 0;
}

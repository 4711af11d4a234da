// Keyword matching: NurvoRTChunk::LinkMatching and its six kinds, and
// NurvoRTItem::LinkMatching, which runs the same procedure on the item's
// default chunk. One procedure builds (or reuses) the session's keyword
// list from the documents of a view and runs op 2386 in passes until no
// match is left (at most 50).
//
// The two callers differ where their users rely on it: the item's
// procedure keeps trailing blanks, tabs and line feeds on key values and
// keywords and opens the database with the server as given; the chunk's
// trims them, translates the server "@DbName" to the local one and reads
// "WikiDelimiters=". A list kept in the session serves either as it was
// built.
#include "NurvoRTChunk.h"

#include "NurvoRTItem.h"
#include "EngineServices.h"
#include "chunk/chunk_state.h"
#include "chunk/matching_operations.h"
#include "item/item_chunks.h"
#include "item/item_commit.h"
#include "item/item_state.h"
#include "session/database_helpers.h"
#include "session/match_list_cache.h"
#include "session/memory_pool.h"
#include "session/messages.h"
#include "session/option_string.h"
#include "session/selection_ids.h"
#include "session/session_globals.h"

#include "nnotes/formula.h"
#include "nnotes/idtable.h"
#include "nnotes/log.h"
#include "nnotes/nif.h"
#include "nnotes/nls.h"
#include "nnotes/nsfdb.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/osmem.h"
#include "nnotes/status.h"
#include "nnotes/textlist.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// Takes keywords from the documents of a view and runs them against a chunk's text. Both
// LinkMatching methods describe themselves in a MatchingCaller, and RunMatching puts a
// MatchingCall on the stack whose destructor gives back what the call took. Run checks the
// arguments and starts the formulas; Match then opens the database and reuses the session's list
// or has ListBuilder fill one; RunPasses walks the chunk. The steps share their state through
// SessionGlobals, so formulas, options and list have to be in place there before the first pass.
constexpr const char* kSourceName = "rtchunki";
constexpr WORD kMaxPasses = 50;
constexpr WORD kOpMergeText = 49;
// The note-ID block: one 32-bit note ID per keyword slot.
constexpr DWORD kNoteIdBlockSize = 65406;
// Room of a key value read from an item (the platform's text of it).
constexpr WORD kKeyValueRoom = 65342;
// Texts of the match-list identity that fit its 64-byte fields.
constexpr std::size_t kIdentityTextRoom = 63;

struct KindName {
  WORD kind;
  const char* name;
};
// Run looks up the name for its messages here; a kind that is not listed is handled as kMatchLink.
constexpr KindName kKinds[] = {{kMatchLink, "LinkMatching"},         {kMatchAppend, "AppendMatching"},
                               {kMatchHighlight, "HighlightMatching"}, {kMatchInsert, "InsertMatching"},
                               {kMatchKeyword, "KeywordMatching"},     {kMatchPopup, "PopupMatching"},
                               {kMatchReplace, "ReplaceMatching"}};

// What differs between the chunk's and the item's procedure.
struct MatchingCaller {
  NurvoRTChunk* Chunk;   // the passes run on it
  NurvoRTItem* Item;
  STATUS* StatusWord;    // the chunk's status word, or the item's last status
  bool TrimValues;       // chunk: trailing blanks, tabs and line feeds removed
  bool TranslateDbName;  // chunk: "@DbName" is the local server
  bool ReadDelimiters;   // chunk: "WikiDelimiters=" restyles the delimited runs
};

struct MatchingArgs {
  const char* Server;
  const char* Database;
  const char* View;
  const char* Key;
  const char* Result;
  const char* Options;
  WORD Kind;
};

bool Empty(const char* text) { return text == nullptr || text[0] == '\0'; }
// The first character alone decides. A key such as Subject is therefore read as an item name,
// while one starting with a quote, a parenthesis or an at sign is compiled.
bool IsFormula(const char* text) { return text != nullptr && (text[0] == '"' || text[0] == '(' || text[0] == '@'); }
bool IsTrailingBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// ASCII ranges whatever the locale: a byte of a multibyte character counts as neither letter nor
// digit.
bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsLetterOrDigit(unsigned char c) { return IsLetter(c) || (c >= '0' && c <= '9'); }

// The 0 in the attribute has the compiler check the format text alone, as no variable arguments
// follow it.
void Report(const char* format, const char* name) __attribute__((format(printf, 1, 0)));
void Report(const char* format, const char* name) {
  char line[256];
  std::snprintf(line, sizeof line, format, name);
  ReportMessage(line);
}

void TrimTrailing(std::string* text) {
  while (!text->empty() && IsTrailingBlank(text->back())) text->pop_back();
}

// Compiles formula and starts it; the status, and *compute 0 on failure.
STATUS StartFormula(const char* formula, DHANDLE* compute) {
  *compute = NULLHANDLE;
  const std::size_t length = std::strlen(formula);
  // Tested before the length is narrowed to a WORD for the compile call.
  if (length > MAXFORMULATEXT) return nnstatus::kFormulaResultTooLarge;
  FORMULAHANDLE compiled = NULLHANDLE;
  WORD compiledLength = 0;
  STATUS s = NSFFormulaCompile(nullptr, 0, formula, static_cast<WORD>(length), &compiled, &compiledLength, nullptr,
                               nullptr, nullptr, nullptr, nullptr);
  if (s != NOERROR) return s;
  s = NSFComputeStart(0, OSLockObject(compiled), compute);
  OSUnlockObject(compiled);
  OSMemFree(compiled);
  if (s != NOERROR) *compute = NULLHANDLE;
  return s;
}

// Nulls the handle after stopping, so a second call, or one on a formula that was never started,
// does nothing.
void StopFormula(DHANDLE* compute) {
  if (*compute != NULLHANDLE) NSFComputeStop(*compute);
  *compute = NULLHANDLE;
}

// Null and empty compare as equal, so a call with a null server finds a list kept under an empty
// one.
bool SameNoCase(const char* a, const char* b) { return strcasecmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0; }

std::tm LocalTime(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm out{};
  localtime_r(&t, &out);
  return out;
}

// The call's arguments name the list the session keeps, built within the
// same hour of the same day.
bool CachedListServes(const SessionGlobals& g, const MatchingArgs& a) {
  const MatchListCache* cache = g.MatchList;
  const MatchListIdentity& id = g.MatchIdentity;
  if (cache == nullptr || cache->ListHandles[0] == NULLHANDLE || cache->NoteIdHandle == NULLHANDLE) return false;
  // Empty names mark an identity that was cleared or not kept, which can serve no call.
  if (id.Database[0] == '\0' || id.View[0] == '\0' || id.KeyFormula[0] == '\0') return false;
  if (!SameNoCase(id.Server, a.Server) || !SameNoCase(id.Database, a.Database) || !SameNoCase(id.View, a.View) ||
      !SameNoCase(id.KeyFormula, a.Key)) {
    return false;
  }
  // A call without a result formula accepts a list kept with one; a call that has one needs the
  // same text, letter case aside.
  if (!Empty(a.Result) && !SameNoCase(id.ResultFormula, a.Result)) return false;
  // The calendar hour counts, not the time elapsed: a list built at 10:05 still serves at 10:59
  // and is rebuilt at 11:00.
  const std::tm built = LocalTime(id.BuildTime);
  const std::tm now = LocalTime(std::time(nullptr));
  return id.BuildTime != 0 && built.tm_year == now.tm_year && built.tm_yday == now.tm_yday &&
         built.tm_hour == now.tm_hour;
}

// Leaves ViewId and KeywordCount as they are; the empty names and the zero time are enough for
// CachedListServes to refuse the list.
void ClearIdentity(MatchListIdentity* id) {
  id->Server[0] = id->Database[0] = id->View[0] = id->KeyFormula[0] = id->ResultFormula[0] = '\0';
  id->BuildTime = 0;
}

// List and identity go together, so that no identity is left describing a deleted list.
void DestroyCache(SessionGlobals* g) {
  delete g->MatchList;
  g->MatchList = nullptr;
  ClearIdentity(&g->MatchIdentity);
}

// The key value of a document: a formula's value (a text list: one value
// per entry), else the item's text with "`" between list entries.
std::vector<std::string> KeyValues(DHANDLE keyFormula, const char* keyItem, NOTEHANDLE note) {
  std::vector<std::string> values;
  if (keyFormula != NULLHANDLE) {
    std::vector<std::string> entries;
    std::string text = MatchFormulaText(keyFormula, note, &entries);
    // The entries win when there are any; otherwise the single text is the value, even when it is
    // empty.
    if (!entries.empty()) return entries;
    values.push_back(std::move(text));
    return values;
  }
  std::vector<char> buffer(kKeyValueRoom);
  // The separator is the one AddTokens splits on: an item holding Red and Blue arrives as Red`Blue
  // and becomes two keywords.
  const WORD n = NSFItemConvertToText(note, keyItem, buffer.data(), kKeyValueRoom, '`');
  values.emplace_back(buffer.data(), n);
  return values;
}

// Builds a match list from the documents of the view.
class ListBuilder {
 public:
  // Holds caller by reference, so the caller's description has to outlive the builder.
  ListBuilder(LSXLsiSession* session, const MatchingCaller& caller, WORD minLength)
      : session_(session), g_(session->Globals), caller_(caller), minLength_(minLength) {}

  STATUS Build(DBHANDLE db, const MatchingArgs& a, DHANDLE keyFormula, const char* name) {
    DHANDLE table = NULLHANDLE;
    // ReadDocuments gets the ids through GetSelectionIdArray; the table itself is only destroyed
    // again below.
    STATUS s = BuildSelectionIdTable(session_, db, a.View, nullptr, nullptr, &table, 1);
    if (s != NOERROR) {
      g_->MatchIdentity.BuildTime = 0;
      return s;
    }
    s = Allocate();
    if (s == NOERROR) s = ReadDocuments(db, a, keyFormula, name);
    // The pointer is good only while the block is locked, so it is nulled along with the unlock;
    // the handle stays in the cache for the passes.
    if (cache_ != nullptr && cache_->NoteIds != nullptr) {
      OSUnlockObject(cache_->NoteIdHandle);
      cache_->NoteIds = nullptr;
    }
    if (table != NULLHANDLE) IDDestroyTable(table);
    return s;
  }

  WORD Total() const { return total_; }

 private:
  STATUS Allocate() {
    if (g_->MatchList == nullptr) g_->MatchList = new (std::nothrow) MatchListCache(session_);
    cache_ = g_->MatchList;
    if (cache_ == nullptr) return nnstatus::kNoMemory;
    // The session's cache object is used again, but its handles and first letters are replaced, so
    // that slots of an earlier list do not mix with the new ones.
    cache_->FreeHandles();
    NurvoDealloc(session_, cache_->FirstLetters);
    cache_->FirstLetters =
        static_cast<BYTE*>(NurvoAlloc(session_, __LINE__, kSourceName, MatchListCache::kMaxKeywords, 1));
    if (cache_->FirstLetters == nullptr) return nnstatus::kNoMemory;
    STATUS s = OSMemAlloc(0x8000, kNoteIdBlockSize, &cache_->NoteIdHandle);
    if (s != NOERROR) return s;
    void* list = nullptr;
    WORD size = 0;
    // TRUE puts the data type word in front of the list, and each ListAddEntry must pass the same.
    // The list comes back locked, and is unlocked because entries are added through the handle.
    s = ListAllocate(0, 0, TRUE, &cache_->ListHandles[0], &list, &size);
    if (s != NOERROR) return s;
    OSUnlockObject(cache_->ListHandles[0]);
    // ListAddEntry keeps this size up to date, so it must always be that of the list being filled.
    listSize_ = size;
    cache_->ShortestLength = 0;
    cache_->NoteIds = static_cast<DWORD*>(OSLockObject(cache_->NoteIdHandle));
    std::memset(cache_->NoteIds, 0, kNoteIdBlockSize);
    return NOERROR;
  }

  STATUS ReadDocuments(DBHANDLE db, const MatchingArgs& a, DHANDLE keyFormula, const char* name) {
    SelectionIdArray* ids = GetSelectionIdArray(session_);
    // No more documents are read than the arrays have slots; one document can still fill several
    // slots, which Add checks on its own.
    const DWORD count = ids != nullptr ? std::min<DWORD>(ids->Count, MatchListCache::kMaxKeywords) : 0;
    if (ids != nullptr && ids->Count >= kSelectionIdLimit) {
      AddInLogMessageText("%s: the view selects more documents than a list takes; the first %lu are read", NOERROR,
                          name, static_cast<unsigned long>(count));
    }
    std::unordered_set<NOTEID> seen;
    DWORD unopened = 0;
    STATUS firstFailure = NOERROR;
    for (DWORD i = 0; i < count; ++i) {
      const NOTEID id = ids->Ids[i];
      // An id that the view lists more than once is read once, so its keywords do not take further
      // slots.
      if (!seen.insert(id).second) continue;
      NOTEHANDLE note = NULLHANDLE;
      // A document that does not open contributes nothing; the list is
      // built from the others, and one line per call tells how many.
      const STATUS opened = NSFNoteOpen(db, id, 0, &note);
      if (opened != NOERROR) {
        if (unopened++ == 0) firstFailure = opened;
        continue;
      }
      for (std::string value : KeyValues(keyFormula, a.Key, note)) {
        if (caller_.TrimValues) TrimTrailing(&value);
        // A first test on the whole value; AddTokens tests each piece again after splitting.
        if (value.size() >= minLength_) AddTokens(value, id, name);
      }
      NSFNoteClose(note);
    }
    if (unopened > 0) {
      // The status text appended is the first failure's.
      AddInLogMessageText("%s: %lu documents of the view did not open; their keywords are left out", firstFailure,
                          name, static_cast<unsigned long>(unopened));
    }
    // Counts the keywords stored, not the documents read. Match sizes the work array by it.
    total_ = static_cast<WORD>(slot_);
    return NOERROR;
  }

  void AddTokens(const std::string& value, NOTEID id, const char* name) {
    const NLS_PINFO info = g_->CharsetInfo;
    std::size_t at = 0;
    // Runs once more when at equals the size, so A`B` yields A, B and an empty piece that the
    // length test below drops. The last step puts at one past the size, which ends the loop.
    while (at <= value.size()) {
      std::size_t end = value.find('`', at);
      if (end == std::string::npos) end = value.size();
      std::string token = value.substr(at, end - at);
      at = end + 1;
      if (token.size() > kMaxKeywordLength) {
        WORD bytes = 0;
        WORD chars = 0;
        // Cut on a character boundary: whole characters within 80 bytes.
        NLS_string_chars(reinterpret_cast<const BYTE*>(token.data()), static_cast<WORD>(kMaxKeywordLength), &chars,
                         info);
        // The characters counted are turned back into bytes. Should that fail or come out too
        // long, the cut falls at the plain byte limit.
        if (NLS_string_bytes(reinterpret_cast<const BYTE*>(token.data()), chars, &bytes, info) != 0 ||
            bytes > kMaxKeywordLength) {
          bytes = static_cast<WORD>(kMaxKeywordLength);
        }
        token.resize(bytes);
      }
      // Cutting the token can expose a blank at its end, so it is trimmed after the cut and before
      // its length is tested.
      if (caller_.TrimValues) TrimTrailing(&token);
      if (token.size() < minLength_ || token.empty()) continue;
      // With word boundaries in force, a keyword must begin and end with an ASCII letter or digit:
      // C3 stays, C++ is left out.
      if (caller_.Chunk != nullptr && caller_.Chunk->SearchWordBoundaries != 0 &&
          (!IsLetterOrDigit(static_cast<unsigned char>(token.front())) ||
           !IsLetterOrDigit(static_cast<unsigned char>(token.back())))) {
        continue;
      }
      Add(token, id, name);
    }
  }

  void Add(const std::string& token, NOTEID id, const char* name) {
    if (slot_ >= MatchListCache::kMaxKeywords) {
      DropOnce(name);
      return;
    }
    STATUS s = ListAddEntry(cache_->ListHandles[list_], TRUE, &listSize_, inList_, token.data(),
                            static_cast<WORD>(token.size()));
    // A failed add is taken as a full list: the next list is started and the same token tried
    // there once.
    if (s != NOERROR) {
      if (list_ + 1 >= MatchListCache::kListHandles) {
        DropOnce(name);
        return;
      }
      void* p = nullptr;
      WORD size = 0;
      if (ListAllocate(0, 0, TRUE, &cache_->ListHandles[list_ + 1], &p, &size) != NOERROR) {
        DropOnce(name);
        return;
      }
      OSUnlockObject(cache_->ListHandles[list_ + 1]);
      // Moves on only after the new list exists. The entry number starts again at 0 in each list,
      // while slot_ keeps counting across them.
      ++list_;
      inList_ = 0;
      listSize_ = size;
      s = ListAddEntry(cache_->ListHandles[list_], TRUE, &listSize_, inList_, token.data(),
                       static_cast<WORD>(token.size()));
      if (s != NOERROR) {
        DropOnce(name);
        return;
      }
    }
    ++inList_;
    // First letter, note ID and list entry share one slot number. These lines run only after the
    // entry has gone in, so a dropped keyword leaves no gap between them.
    const unsigned char first = static_cast<unsigned char>(token.front());
    // Setting bit 0x20 lowers an ASCII letter, so M (0x4D) is stored as m (0x6D); 0 stands for a
    // keyword that does not start with a letter.
    cache_->FirstLetters[slot_] = IsLetter(first) ? static_cast<BYTE>(first | 0x20) : 0;
    cache_->NoteIds[slot_] = id;
    ++slot_;
    const WORD length = static_cast<WORD>(token.size());
    // 0 means that no keyword is in yet. It cannot be confused with a length, because AddTokens
    // lets no empty token through.
    if (cache_->ShortestLength == 0 || length < cache_->ShortestLength) cache_->ShortestLength = length;
  }

  // Keywords past the arrays or the tenth list are dropped, the arrays
  // kept in step; one line per call says so.
  void DropOnce(const char* name) {
    if (dropped_) return;
    dropped_ = true;
    AddInLogMessageText("%s: the keyword list is full; further keywords are left out", NOERROR, name);
  }

  LSXLsiSession* session_;
  SessionGlobals* g_;
  const MatchingCaller& caller_;
  WORD minLength_;
  // Belongs to the session; the builder only fills it, and has none until Allocate runs.
  MatchListCache* cache_ = nullptr;
  int list_ = 0;
  WORD inList_ = 0;
  WORD listSize_ = 0;
  // Next free slot of the arrays, counted over all lists, where inList_ counts within the current
  // one.
  DWORD slot_ = 0;
  WORD total_ = 0;
  bool dropped_ = false;
};

void CopyField(char* field, std::size_t size, const char* text) {
  std::snprintf(field, size, "%s", text != nullptr ? text : "");
}

// The options of the call: "MinLength=" (3; 0 gives 1, above 132 gives 3).
WORD MinLengthOf(const char* options) {
  char value[kOptionValueSize];
  if (GetOptionValue(options, "MinLength=", value) == 0) return 3;
  // Text that is no number reads as 0 and so gives 1. Thus 5 stays 5, 0 becomes 1 and 200 falls
  // back to 3.
  const WORD n = static_cast<WORD>(std::strtoul(value, nullptr, 10));
  if (n == 0) return 1;
  return n > 132 ? 3 : n;
}

void ApplyMatchOptions(MatchListCache* cache, const char* options, WORD kind) {
  // Set anew for each call, since a list kept in the session still carries the previous call's
  // choice.
  cache->MatchKind = 1;
  char value[kOptionValueSize];
  if (GetOptionValue(options, "MatchText=", value) != 0) {
    // Only the leading letters are compared, in either case, so StartsWith gives 2 as Starts does;
    // an unknown word leaves 1.
    if (strncasecmp(value, "Starts", 6) == 0) cache->MatchKind = 2;
    else if (strncasecmp(value, "Ends", 4) == 0) cache->MatchKind = 3;
    else if (strncasecmp(value, "Substr", 6) == 0) cache->MatchKind = 4;
    char extra[kOptionValueSize];
    cache->ReplaceExtra = GetOptionValue(options, "ReplaceExtra=", extra) != 0 && strcasecmp(extra, "Yes") == 0;
  }
  // RunPasses stops after one pass when this is set. Keyword matching always has it; the other
  // kinds need the option.
  cache->SingleMatch = kind == kMatchKeyword;
  if (GetOptionValue(options, "SingleMatch=", value) != 0 && strcasecmp(value, "Yes") == 0) cache->SingleMatch = 1;
}

// The state a call holds and gives back on every path.
class MatchingCall {
 public:
  MatchingCall(LSXLsiSession* session, const MatchingCaller& caller) : session_(session), g_(session->Globals),
                                                                        caller_(caller) {}
  ~MatchingCall() {
    // The collection is closed ahead of the database further down.
    if (g_->OpenViewCollection != NULLHANDLE) {
      NIFCloseCollection(static_cast<HCOLLECTION>(g_->OpenViewCollection));
      g_->OpenViewCollection = NULLHANDLE;
    }
    StopFormula(&keyFormula_);
    StopFormula(&g_->MatchResultFormula);
    StopFormula(&g_->MatchPropertiesFormula);
    FreeSelectionIdArray(session_);
    if (db_ != NULLHANDLE) NSFDbClose(db_);
    g_->MatchDb = NULLHANDLE;
    g_->Pass.CurrentOptions = nullptr;
    if (keywords_ != nullptr) {
      // The keywords found are handed to the caller in the session's result buffer, cut to leave
      // room for the terminating zero. This happens after a failed call too, with whatever length
      // was reached.
      const DWORD n = std::min<DWORD>(g_->MatchKeywordsLength, LSXLsiSession::kResultBufferSize - 1);
      std::memcpy(session_->ResultBuffer, keywords_, n);
      session_->ResultBuffer[n] = '\0';
      session_->ResultLength = static_cast<WORD>(n);
      NurvoDealloc(session_, keywords_);
    }
    // Points to the block freed just above, so it must not outlive this call.
    g_->MatchKeywords = nullptr;
    g_->MatchKeywordsLength = 0;
  }
  // A copy would release the same handles and buffer a second time.
  MatchingCall(const MatchingCall&) = delete;
  MatchingCall& operator=(const MatchingCall&) = delete;

  STATUS Run(const MatchingArgs& a) {
    const char* name = "LinkMatching";
    WORD kind = kMatchLink;
    for (const KindName& k : kKinds) {
      if (k.kind == a.Kind) {
        kind = k.kind;
        name = k.name;
      }
    }
    if (kind == kMatchKeyword) {
      keywords_ = static_cast<char*>(NurvoAlloc(session_, __LINE__, kSourceName, kMatchKeywordBufferSize, 1));
      if (keywords_ == nullptr) return nnstatus::kNoMemory;
      // The buffer is reachable through the session during the passes; this object stays its owner
      // and frees it.
      g_->MatchKeywords = keywords_;
      g_->MatchKeywordsLength = 0;
    }
    STATUS s = CheckArguments(a, name);
    if (s == NOERROR) s = StartFormulas(a, kind, name);
    if (s != NOERROR) {
      // A zero build time keeps CachedListServes from reusing the list after a call that failed
      // here.
      g_->MatchIdentity.BuildTime = 0;
      return s;
    }
    // Holds plain option text only. When the options are a formula it is null at this point, and
    // the formula waits in MatchPropertiesFormula.
    const char* options = g_->Pass.CurrentOptions;
    const WORD minLength = MinLengthOf(options);
    if (caller_.ReadDelimiters) RestyleDelimited(options);
    return Match(a, kind, name, minLength);
  }

 private:
  // Reports the first missing argument only. The server is not tested, since an empty one is
  // allowed.
  STATUS CheckArguments(const MatchingArgs& a, const char* name) {
    if (Empty(a.Database)) Report("LARIM: %s method passed an invalid database filepath.", name);
    else if (Empty(a.View)) Report("LARIM: %s method passed an invalid view name.", name);
    else if (Empty(a.Key)) Report("LARIM: %s missing reference fieldname.", name);
    else return NOERROR;
    return nnstatus::kEngineBadArgument;
  }

  STATUS StartFormulas(const MatchingArgs& a, WORD kind, const char* name) {
    if (IsFormula(a.Key)) {
      const STATUS s = StartFormula(a.Key, &keyFormula_);
      if (s != NOERROR) {
        Report(kind == kMatchLink ? "LARIM: %s URL fieldname formula failed to compile."
                                  : "LARIM: %s result fieldname formula failed to compile.",
               name);
        char text[201];
        OSLoadString(NULLHANDLE, s, text, sizeof text);
        AddInLogMessageText("LARIM: %s", NOERROR, text);
        *caller_.StatusWord = s;
        // The status word gets the formula's own error, while the return value is the engine's
        // code for a bad argument.
        return nnstatus::kEngineBadArgument;
      }
    }
    // Compiled without asking IsFormula, unlike the key: a plain field name is itself a valid
    // formula.
    if (!Empty(a.Result)) {
      const STATUS s = StartFormula(a.Result, &g_->MatchResultFormula);
      if (s != NOERROR) {
        Report("LARIM: %s properties formula failed to compile.", name);
        *caller_.StatusWord = s;
        return nnstatus::kEngineImportFailed;
      }
    }
    // Cleared first, so that a call without options, or with a formula for them, does not see an
    // earlier call's text.
    g_->Pass.CurrentOptions = nullptr;
    if (IsFormula(a.Options)) {
      const STATUS s = StartFormula(a.Options, &g_->MatchPropertiesFormula);
      if (s != NOERROR) {
        ReportMessage("LARIM: LinkMatching properties formula failed to compile.");
        *caller_.StatusWord = s;
        return nnstatus::kEngineImportFailed;
      }
    } else if (!Empty(a.Options)) {
      // Copied, so that the pointer put in the session stays good until the destructor takes it
      // out again.
      options_ = a.Options;
      g_->Pass.CurrentOptions = options_.c_str();
    }
    return NOERROR;
  }

  // "WikiDelimiters=" of four characters: every run from the opener to the
  // closer becomes a run of its own, so that a pass sees it alone.
  void RestyleDelimited(const char* options) {
    NurvoRTChunk* chunk = caller_.Chunk;
    NurvoRTItem* item = caller_.Item;
    char value[kOptionValueSize];
    if (chunk == nullptr || item == nullptr || GetOptionValue(options, "WikiDelimiters=", value) == 0 ||
        std::strlen(value) != 4) {
      return;
    }
    chunk->TextWildcards = 1;
    // The font is lent to the item for this one highlight and put back afterwards.
    const char* saved = item->HighlightFont;
    item->HighlightFont = "-Underline Black";
    char pattern[6];
    // The first two characters open and the last two close: the value [[]] gives the pattern
    // [[*]], five characters that fill the array together with the terminator.
    std::snprintf(pattern, sizeof pattern, "%.2s*%.2s", value, value + 2);
    chunk->HighlightText(pattern, 5);
    item->HighlightFont = saved;
  }

  STATUS Match(const MatchingArgs& a, WORD kind, const char* name, WORD minLength) {
    MatchListIdentity& identity = g_->MatchIdentity;
    const bool useCache = caller_.Item->CacheLinkMatching != 0;
    const bool reuse = useCache && CachedListServes(*g_, a);
    if (!reuse) {
      // The old list and its identity go before the database is opened, so a failure from here on
      // leaves nothing that could be taken for a list in service.
      if (g_->MatchList != nullptr) g_->MatchList->FreeHandles();
      ClearIdentity(&identity);
    }
    const char* server = a.Server != nullptr ? a.Server : "";
    if (caller_.TranslateDbName && std::strcmp(server, "@DbName") == 0) server = "";
    STATUS s = OpenDatabaseByName(session_, server, a.Database, &db_);
    if (s != NOERROR) {
      // Nulled so that the destructor does not close a database that was not opened.
      db_ = NULLHANDLE;
      *caller_.StatusWord = s;
      identity.BuildTime = 0;
      return s;
    }
    g_->MatchDb = db_;
    if (reuse) {
      // The view's ID was kept with the list, which spares a reused list both the building and the
      // lookup of the view.
      std::memcpy(g_->MatchWorkArea, identity.ViewId, sizeof g_->MatchWorkArea);
    } else {
      ListBuilder builder(session_, caller_, minLength);
      s = builder.Build(db_, a, keyFormula_, name);
      // The view's ID is looked up only when no result formula was given.
      if (s == NOERROR && Empty(a.Result)) s = FetchMatchViewId(db_, a.View, g_->MatchWorkArea);
      if (s != NOERROR) {
        *caller_.StatusWord = s;
        DestroyCache(g_);
        return s;
      }
      identity.KeywordCount = builder.Total();
    }
    MatchListCache* cache = g_->MatchList;
    NurvoDealloc(session_, cache->WorkArray);
    // One DWORD per keyword, and room for at least one, so that an empty list still gets a block
    // and null can only mean that memory ran out.
    cache->WorkArray = static_cast<DWORD*>(
        NurvoAlloc(session_, __LINE__, kSourceName, std::max<DWORD>(1, identity.KeywordCount) * sizeof(DWORD), 1));
    if (cache->WorkArray == nullptr) {
      DestroyCache(g_);
      return nnstatus::kNoMemory;
    }
    // The match options are stored in the list object, so they can be applied only once a list
    // exists, and must be before the passes.
    ApplyMatchOptions(cache, g_->Pass.CurrentOptions, kind);
    const STATUS committed = RunPasses(a, kind);
    if (!reuse) Keep(a, useCache);  // a list used from the cache stays kept for its identity
    return committed;
  }

  // The commit's status once the passes have run (0 when there was none to
  // make); a failure inside a pass stays in the status word.
  STATUS RunPasses(const MatchingArgs& a, WORD kind) {
    NurvoRTChunk* chunk = caller_.Chunk;
    NurvoRTItem* item = caller_.Item;
    *caller_.StatusWord = NOERROR;
    // The item's settings are saved here, changed for the passes and put back below. Merging of
    // text is off while matching runs and is made up for once at the end.
    const WORD cacheRecords = item->CacheRecords;
    const WORD autoMerge = item->AutoMergeText;
    const SWORD wildcards = chunk->TextWildcards;
    item->CacheRecords = 1;
    item->AutoMergeText = 0;
    const bool mime = item->GetContainerType() == kContainerMime;
    const bool single = g_->MatchList->SingleMatch != 0;
    // Goes on as long as a pass sets MatchFlag, which is cleared before each one; the limit ends a
    // run in which every pass still sets it.
    for (WORD pass = 0; pass < kMaxPasses; ++pass) {
      chunk->State->MatchFlag = 0;
      chunk->State->MatchesRemaining = 0;
      if (mime) {
        // A MIME item has no records to walk: nothing is matched.
        chunk->AlterMIME(kOpMatching, kind, 0, 0, 0, a.Result, keywords_, nullptr, nullptr);
      } else {
        chunk->AlterRichText(kOpMatching, kind, 0, 0, 0, a.Result, keywords_, nullptr, nullptr);
      }
      // For the chunk's own call both are the same word. For the item's call the result has to be
      // carried over to LastStatus.
      if (caller_.StatusWord != &chunk->StatusWord) *caller_.StatusWord = chunk->StatusWord;
      if (chunk->State->MatchFlag == 0 || single) break;
    }
    item->AutoMergeText = autoMerge;
    chunk->TextWildcards = wildcards;
    // Done only when the item had merging switched on, and while its records are still cached, so
    // that the commit below covers the merge as well.
    if (kind != kMatchKeyword && autoMerge != 0 && !mime) {
      chunk->AlterRichText(kOpMergeText, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    }
    item->CacheRecords = cacheRecords;
    // An item that was caching before the call keeps its records pending, and their commit is left
    // to its user.
    if (kind == kMatchKeyword || cacheRecords != 0 || mime) return NOERROR;
    // Records that could not be written leave the item's old value: the
    // caller must not save it as the edit.
    const STATUS committed = CommitPendingRecords(item);
    if (committed != NOERROR) *caller_.StatusWord = committed;
    return committed;
  }

  // A built list stays in the session for its identity when the item asks
  // for it and the identity fits its fields; else it goes.
  void Keep(const MatchingArgs& a, bool useCache) {
    MatchListIdentity& id = g_->MatchIdentity;
    const std::size_t key = std::strlen(a.Key);
    const std::size_t result = a.Result != nullptr ? std::strlen(a.Result) : 0;
    // An identity cut to its field could pass for that of another call with the same beginning, so
    // one that does not fit is not kept. A key of 63 characters fits; one of 64 makes the list go.
    const bool fits = key <= kIdentityTextRoom && result <= kIdentityTextRoom &&
                      std::strlen(a.Server != nullptr ? a.Server : "") < sizeof id.Server &&
                      std::strlen(a.Database) < sizeof id.Database && std::strlen(a.View) < sizeof id.View;
    if (!useCache || !fits) {
      // The count stays in the session although the list itself goes.
      const WORD total = id.KeywordCount;
      DestroyCache(g_);
      id.KeywordCount = total;
      return;
    }
    CopyField(id.Server, sizeof id.Server, a.Server);
    CopyField(id.Database, sizeof id.Database, a.Database);
    CopyField(id.View, sizeof id.View, a.View);
    CopyField(id.KeyFormula, sizeof id.KeyFormula, a.Key);
    CopyField(id.ResultFormula, sizeof id.ResultFormula, a.Result);
    // Kept so that a call reusing the list can fill MatchWorkArea from it without asking the
    // database.
    std::memcpy(id.ViewId, g_->MatchWorkArea, sizeof id.ViewId);
    // A time other than 0 is what makes the identity acceptable to CachedListServes.
    id.BuildTime = std::time(nullptr);
  }

  LSXLsiSession* session_;
  SessionGlobals* g_;
  const MatchingCaller& caller_;
  DHANDLE keyFormula_ = NULLHANDLE;
  DBHANDLE db_ = NULLHANDLE;
  std::string options_;
  char* keywords_ = nullptr;
};

STATUS RunMatching(const MatchingCaller& caller, const MatchingArgs& a) {
  // Tested before the MatchingCall is made, because its constructor and destructor use the
  // session's globals without asking.
  if (caller.Chunk == nullptr || caller.Item == nullptr || caller.Chunk->Session == nullptr ||
      caller.Chunk->Session->Globals == nullptr || caller.Chunk->State == nullptr) {
    return nnstatus::kItemNotConnected;
  }
  // On the stack, so that its cleanup follows every return from Run.
  MatchingCall call(caller.Chunk->Session, caller);
  return call.Run(a);
}

}  // namespace

WORD NurvoRTChunk::LinkMatching(const char* server, const char* database, const char* view, const char* key,
                                const char* result, const char* options, WORD kind) {
  // The flags turn on trimming, the "@DbName" server and "WikiDelimiters=", in that order.
  const MatchingCaller caller{this, Item, &StatusWord, true, true, true};
  return RunMatching(caller, {server, database, view, key, result, options, kind});
}

WORD NurvoRTChunk::AppendMatching(const char* server, const char* database, const char* view, const char* key,
                                  const char* result, const char* options) {
  return LinkMatching(server, database, view, key, result, options, kMatchAppend);
}

WORD NurvoRTChunk::HighlightMatching(const char* server, const char* database, const char* view, const char* key,
                                     const char* result, const char* options) {
  return LinkMatching(server, database, view, key, result, options, kMatchHighlight);
}

WORD NurvoRTChunk::InsertMatching(const char* server, const char* database, const char* view, const char* key,
                                  const char* result, const char* options) {
  return LinkMatching(server, database, view, key, result, options, kMatchInsert);
}

WORD NurvoRTChunk::KeywordMatching(const char* server, const char* database, const char* view, const char* key,
                                   const char* result, const char* options) {
  return LinkMatching(server, database, view, key, result, options, kMatchKeyword);
}

WORD NurvoRTChunk::PopupMatching(const char* server, const char* database, const char* view, const char* key,
                                 const char* result, const char* options) {
  return LinkMatching(server, database, view, key, result, options, kMatchPopup);
}

WORD NurvoRTChunk::ReplaceMatching(const char* server, const char* database, const char* view, const char* key,
                                   const char* result, const char* options) {
  return LinkMatching(server, database, view, key, result, options, kMatchReplace);
}

WORD NurvoRTItem::LinkMatching(const char* server, const char* database, const char* view, const char* key,
                               const char* result, const char* options, WORD kind) {
  // The passes need a chunk to run on. If there is still none after this, RunMatching returns
  // kItemNotConnected and LastStatus stays 0.
  EnsureDefaultChunk();
  LastStatus = NOERROR;
  const MatchingCaller caller{DefaultChunk, this, &LastStatus, false, false, false};
  return RunMatching(caller, {server, database, view, key, result, options, kind});
}

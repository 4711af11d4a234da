// Ops 2386 (keyword matching) and 2816 (wiki names) on text runs.
//
// The match list's keywords sit in platform text lists (canonical form:
// packed, little-endian): the type word, the entry count, one length word
// per entry, then the entries back to back. The pass copies them once
// before the walk, with their note IDs and first letters.
#include "chunk/matching_operations.h"

#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "EngineServices.h"
#include "chunk/chunk_state.h"
#include "chunk/pass_context.h"
#include "chunk/source_insertion.h"
#include "chunk/text_run_parts.h"
#include "compose/compose_inputs.h"
#include "compose/file_hotspot.h"
#include "compose/link_composer.h"
#include "compose/record_writer.h"
#include "htmlimport/font_color_change.h"
#include "item/item_faces.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/attachment_services.h"
#include "session/lookup_tables.h"
#include "session/match_list_cache.h"
#include "session/option_string.h"
#include "session/selection_ids.h"
#include "session/session_globals.h"
#include "writer/text_services.h"

#include "nnotes/formula.h"
#include "nnotes/idtable.h"
#include "nnotes/ini.h"
#include "nnotes/itemvalue.h"
#include "nnotes/log.h"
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

namespace {

// The view wiki names are looked up in when the pass names none.
constexpr const char* kDefaultWikiView = "$ZKWL";
// Room of a formula value's text (the session's result buffer less its end).
constexpr std::size_t kFormulaTextRoom = LSXLsiSession::kResultBufferSize;
// Longest attachment name an "attach:" wiki name may give.
constexpr std::size_t kMaxAttachmentName = 255;

bool IsLetter(BYTE c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
BYTE Lower(BYTE c) { return (c >= 'A' && c <= 'Z') ? static_cast<BYTE>(c + 32) : c; }

bool SameNoCase(const BYTE* a, const char* b, DWORD n) {
  for (DWORD i = 0; i < n; ++i) {
    if (Lower(a[i]) != Lower(static_cast<BYTE>(b[i]))) return false;
  }
  return true;
}

SessionGlobals* GlobalsOf(ChunkPassContext* x) { return x->Session != nullptr ? x->Session->Globals : nullptr; }

// Reads the keywords, note IDs and first letters of the list into the
// pass. A list block whose entries pass its size ends the reading there.
void ReadMatchList(const MatchListCache& cache, MatchingPassState* state) {
  const NOTEID* ids = nullptr;
  if (cache.NoteIdHandle != NULLHANDLE) ids = static_cast<const NOTEID*>(OSLockObject(cache.NoteIdHandle));
  for (DHANDLE handle : cache.ListHandles) {
    if (handle == NULLHANDLE) break;
    const auto* list = static_cast<const BYTE*>(OSLockObject(handle));
    if (list == nullptr) break;
    const DWORD size = ListGetSize(list, TRUE);
    const WORD count = ListGetNumEntries(list, TRUE);
    // Type word, count, lengths: the texts follow.
    DWORD at = 4 + 2 * static_cast<DWORD>(count);
    for (WORD i = 0; i < count && at <= size && state->Keys.size() < MatchListCache::kMaxKeywords; ++i) {
      WORD length;
      std::memcpy(&length, list + 4 + 2 * i, 2);
      if (length > size - at) break;
      const std::size_t slot = state->Keys.size();
      state->Keys.emplace_back(reinterpret_cast<const char*>(list + at), length);
      state->NoteIds.push_back(ids != nullptr ? ids[slot] : 0);
      state->FirstLetters.push_back(cache.FirstLetters != nullptr ? cache.FirstLetters[slot] : 0);
      at += length;
    }
    OSUnlockObject(handle);
  }
  if (ids != nullptr) OSUnlockObject(cache.NoteIdHandle);
}

// The parts of a match the kinds write: the keyword's slot, the matched
// bytes and the values the formulas gave.
struct Match {
  std::size_t Slot = 0;
  DWORD Start = 0;
  DWORD End = 0;
  std::string Matched;
  std::string Value;
  std::string Options;  // the properties formula's text, or the current options
  bool OptionsFromFormula = false;
  NOTEHANDLE Document = NULLHANDLE;
};

// The composers' view of the pass.
ComposeInputs InputsFor(ChunkPassContext* x, const char* options) {
  ComposeInputs in;
  in.Item = x->Item;
  in.Options = options != nullptr && options[0] != '\0' ? options : nullptr;
  in.FontChange = &x->NewTextFont[0];
  in.FontGiven = &x->NewTextGiven[0];
  in.SecondText = x->Text2;
  in.ErrorNumber = &x->ExtraStatus;
  SessionGlobals* g = GlobalsOf(x);
  if (g != nullptr) {
    in.MatchDb = g->MatchDb;
    DBREPLICAINFO replica{};
    if (g->MatchDb != NULLHANDLE && NSFDbReplicaInfoGet(g->MatchDb, &replica) == NOERROR) {
      std::memcpy(&in.MatchReplica, &replica.ID, sizeof in.MatchReplica);
    }
    std::memcpy(&in.MatchView, g->MatchWorkArea, sizeof in.MatchView);
  }
  return in;
}

// Writes through the pass's writer with the matching mark on.
class MarkedOutput {
 public:
  explicit MarkedOutput(ChunkPassContext* x) : globals_(GlobalsOf(x)) {
    if (globals_ != nullptr) globals_->MarkNewRecords = 1;
  }
  ~MarkedOutput() {
    if (globals_ != nullptr) globals_->MarkNewRecords = 0;
  }
  MarkedOutput(const MarkedOutput&) = delete;
  MarkedOutput& operator=(const MarkedOutput&) = delete;

 private:
  SessionGlobals* globals_;
};

// A result field spec that is a formula rather than an item name.
bool SpecIsFormula(const char* spec) { return spec != nullptr && std::strpbrk(spec, " @\"+") != nullptr; }

// The value as text in the run's own parts, or (a result item) that item
// of the matched document as rich text.
STATUS WriteResult(ChunkPassContext* x, const RunParts& run, const Match& m) {
  SessionGlobals* g = GlobalsOf(x);
  const bool asText = g == nullptr || g->MatchResultFormula == NULLHANDLE || SpecIsFormula(x->Text1);
  if (asText) return m.Value.empty() ? NOERROR : WriteRunOwnPieces(m.Value, run, x);
  if (m.Document == NULLHANDLE) return NOERROR;
  // The insertion reads its source from the session's slots.
  const DBHANDLE db = g->SourceDbHandle;
  const NOTEHANDLE note = g->SourceNoteHandle;
  g->SourceDbHandle = g->MatchDb;
  g->SourceNoteHandle = m.Document;
  RecordNode* cursor = x->Cursor;
  const DWORD number = x->RecordNumber;
  const STATUS status = InsertSourceRichText(x->Chunk, x, g->PabIdBase);
  x->Cursor = cursor;
  x->RecordNumber = number;
  g->SourceDbHandle = db;
  g->SourceNoteHandle = note;
  return status;
}

// HTMLName= and the other option values built from stored text are quoted
// with a character the value does not hold; false when it holds all four.
bool QuotedOption(std::string* out, const char* key, const std::string& value) {
  const char quote = ChooseQuoteChar(value.c_str(), static_cast<WORD>(std::min<std::size_t>(value.size(), 0xFFFF)));
  if (value.find(quote) != std::string::npos) return false;
  *out += key;
  *out += quote;
  *out += value;
  *out += quote;
  *out += ' ';
  return true;
}

// A link to a Twitter user in place of the plain URL link, when the
// installation asks for it and the document names one.
std::string TwitterOptions(const Match& m) {
  char connect[64] = {};
  if (m.Document == NULLHANDLE || !OSGetEnvironmentString("ZelkConnect", connect, sizeof connect) ||
      strncasecmp(connect, "Twitter", 7) != 0) {
    return {};
  }
  char id[65] = {};
  if (NSFItemConvertToText(m.Document, "TwitterID", id, sizeof id, ';') == 0) return {};
  std::string options = "HTMLClass='twitter-anywhere-user' ";
  if (!QuotedOption(&options, "HTMLName=", id)) return {};
  return options;
}

// The match written as the pass's kind asks; nothing for KeywordMatching.
STATUS WriteMatch(ChunkPassContext* x, const RunParts& run, const MatchingPassState& state, Match& m) {
  SessionGlobals* g = GlobalsOf(x);
  const bool result = g != nullptr && g->MatchResultFormula != NULLHANDLE;
  const char* options = m.Options.empty() ? nullptr : m.Options.c_str();
  const WORD kind = static_cast<WORD>(x->SubCode);
  MarkedOutput marked(x);
  auto link = [&]() -> STATUS {
    // The link shows the text as the document has it (a widened match
    // included), never the keyword in its place.
    if (!result) return ComposeNoteLinkHotspot(m.Matched.c_str(), m.Matched.c_str(), state.NoteIds[m.Slot], nullptr,
                                              InputsFor(x, options), &x->Writer);
    char hotspot[kOptionValueSize] = "URL";
    GetOptionValue(options, "Hotspot=", hotspot);
    if (strcasecmp(hotspot, "URL") != 0) {
      return ComposePopupHotspot(m.Matched.c_str(), m.Value.c_str(), options, InputsFor(x, options), &x->Writer);
    }
    const std::string twitter = options == nullptr ? TwitterOptions(m) : std::string();
    return ComposeUrlHotspotClosed(m.Matched.c_str(), static_cast<DWORD>(m.Matched.size()), m.Value.c_str(),
                                  static_cast<DWORD>(m.Value.size()),
                                  InputsFor(x, twitter.empty() ? options : twitter.c_str()), &x->Writer);
  };
  const BYTE* matched = reinterpret_cast<const BYTE*>(m.Matched.data());
  const DWORD matchedLength = static_cast<DWORD>(m.Matched.size());
  switch (kind) {
    case kMatchAppend: {
      const STATUS s = WriteRunOwn(matched, matchedLength, run, &x->Writer);
      return s != NOERROR ? s : WriteResult(x, run, m);
    }
    case kMatchHighlight: {
      const ChangedRun changed = RunChangeOf(x, run);
      return WriteRunChanged(reinterpret_cast<const BYTE*>(m.Value.data()), static_cast<DWORD>(m.Value.size()), run,
                             changed, &x->Writer);
    }
    case kMatchInsert: {
      const STATUS s = WriteResult(x, run, m);
      return s != NOERROR ? s : WriteRunOwn(matched, matchedLength, run, &x->Writer);
    }
    case kMatchPopup:
      if (!result) return link();
      return ComposePopupHotspot(m.Matched.c_str(), m.Value.c_str(), options, InputsFor(x, options), &x->Writer);
    case kMatchReplace:
      return WriteResult(x, run, m);
    default:
      return link();
  }
}

// KeywordMatching: the value joined to the collected keywords, while the
// buffer holds at most kMatchKeywordFill characters.
void CollectKeyword(ChunkPassContext* x, const Match& m) {
  SessionGlobals* g = GlobalsOf(x);
  if (g == nullptr || g->MatchKeywords == nullptr) return;
  char separator[kOptionValueSize] = ",";
  if (GetOptionValue(m.Options.empty() ? nullptr : m.Options.c_str(), "Separator=", separator) == 0) {
    std::strcpy(separator, ",");
  }
  const DWORD used = g->MatchKeywordsLength;
  const DWORD sep = used > 0 ? static_cast<DWORD>(std::strlen(separator)) : 0;
  if (used > kMatchKeywordFill || m.Value.size() + sep > kMatchKeywordFill - used) {
    AddInLogMessageText("KeywordMatching: the keyword buffer is full; \"%s\" left out", NOERROR, m.Value.c_str());
    return;
  }
  std::memcpy(g->MatchKeywords + used, separator, sep);
  std::memcpy(g->MatchKeywords + used + sep, m.Value.data(), m.Value.size());
  g->MatchKeywordsLength = used + sep + static_cast<DWORD>(m.Value.size());
  g->MatchKeywords[g->MatchKeywordsLength] = '\0';
}

// The values of a match from its document: the properties formula's text
// becomes the options of this match, the result formula's its value
// (without one, the matched text).
void EvaluateMatch(ChunkPassContext* x, Match* m) {
  SessionGlobals* g = GlobalsOf(x);
  m->Value = m->Matched;
  m->Options = g != nullptr && g->Pass.CurrentOptions != nullptr ? g->Pass.CurrentOptions : "";
  if (g == nullptr || (g->MatchResultFormula == NULLHANDLE && g->MatchPropertiesFormula == NULLHANDLE)) return;
  const NOTEID id = x->Matching->NoteIds[m->Slot];
  if (g->MatchDb == NULLHANDLE || NSFNoteOpen(g->MatchDb, id, 0, &m->Document) != NOERROR) m->Document = NULLHANDLE;
  if (g->MatchPropertiesFormula != NULLHANDLE) {
    m->Options = MatchFormulaText(g->MatchPropertiesFormula, m->Document);
    m->OptionsFromFormula = true;
  }
  if (g->MatchResultFormula != NULLHANDLE) m->Value = MatchFormulaText(g->MatchResultFormula, m->Document);
}

// The boundary test of the list's match kind at a hit [start, end) of
// text; it may widen the match to the word's edge. False: the hit is no
// match.
bool AcceptHit(const BYTE* text, DWORD textStart, DWORD textEnd, DWORD floor, WORD kind, bool extra,
               DWORD* start, DWORD* end) {
  const bool letterBefore = *start > textStart && IsLetter(text[*start - 1]);
  const bool letterAfter = *end < textEnd && IsLetter(text[*end]);
  switch (kind) {
    case 4:
      return true;
    case 2:
      if (letterBefore) return false;
      if (extra) {
        while (*end < textEnd && IsLetter(text[*end])) ++*end;
      }
      return true;
    case 3:
      if (letterAfter) return false;
      if (extra) {
        while (*start > textStart && *start > floor && IsLetter(text[*start - 1])) --*start;
      }
      return true;
    default:
      return !letterBefore && !letterAfter;
  }
}

// Per letter a..z the first word start at or after from that leaves room
// for the shortest keyword; length where none.
void FindWordStarts(const BYTE* text, DWORD from, DWORD last, DWORD length, DWORD starts[26]) {
  std::fill(starts, starts + 26, length);
  for (DWORD p = from; p <= last && p < length; ++p) {
    if (!IsLetter(text[p]) || (p > 0 && IsLetter(text[p - 1]))) continue;
    DWORD& slot = starts[Lower(text[p]) - 'a'];
    if (slot == length) slot = p;
  }
}

// Writes a run that is not converted: as it stands, keeping its matching
// mark.
STATUS KeepRun(ChunkPassContext* x, const RunParts& run) {
  const bool marked = run.Text != nullptr && (run.Text->Flags & kNodeNewMark) != 0;
  if (!marked) return CopyTextRun(x, run, nullptr, nullptr);
  MarkedOutput keep(x);
  return CopyTextRun(x, run, nullptr, nullptr);
}

bool RunFontPasses(ChunkPassContext* x, const RunParts& run) {
  ColorValue colour{};
  const ColorValue* value = nullptr;
  if (run.Colour != nullptr && run.Colour->Length >= 2 + sizeof(ColorValue)) {
    std::memcpy(&colour, run.Colour->Data + 2, sizeof colour);
    value = &colour;
  }
  return FontMatchesFilter(RunFontOf(run), value, x->NewTextFont[1], x->NewTextGiven[1]) != 0;
}

STATUS MatchKeywords(ChunkPassContext* x, const RunParts& run, bool* wrote) {
  SessionGlobals* g = GlobalsOf(x);
  const MatchingPassState* state = x->Matching.get();
  if (g == nullptr || g->MatchList == nullptr || state == nullptr || state->Keys.empty()) return NOERROR;
  if ((run.Text->Flags & kNodeNewMark) != 0 || x->HotspotDepth > 0) return NOERROR;
  const BYTE* text = run.Text->Data + cdoff::kTextStart;
  const DWORD length = std::min<DWORD>(run.Text->Length - cdoff::kTextStart, 0xFFFF);
  const DWORD open = static_cast<DWORD>(std::strlen(x->WikiOpen));
  const DWORD close = static_cast<DWORD>(std::strlen(x->WikiClose));
  const DWORD minLength = state->MinLength;
  if (length < open + close + minLength) return NOERROR;
  if (open > 0 && std::memcmp(text, x->WikiOpen, open) != 0) return NOERROR;
  if (!RunFontPasses(x, run)) return NOERROR;
  const DWORD textStart = open;
  const DWORD textEnd = close > 0 && std::memcmp(text + length - close, x->WikiClose, close) == 0 ? length - close
                                                                                                   : length;
  const bool collecting = x->SubCode == kMatchKeyword;
  MatchListCache& cache = *g->MatchList;
  const bool single = cache.SingleMatch != 0 || collecting;
  DWORD starts[26];
  DWORD cur = textStart;
  FindWordStarts(text, cur, textEnd - std::min(textEnd, minLength), length, starts);
  bool converted = false;
  STATUS status = NOERROR;
  for (std::size_t k = 0; k < state->Keys.size() && cur < textEnd; ++k) {
    const BYTE first = state->FirstLetters[k];
    const bool letter = first >= 'a' && first <= 'z';
    // Whole words and starts begin at a word start; ends and substrings
    // may lie inside a word, so the word starts do not narrow their search.
    const bool atWordStart = cache.MatchKind <= 2;
    if (atWordStart && letter && starts[first - 'a'] == length) continue;
    if (single && cache.WorkArray != nullptr && cache.WorkArray[k] != 0) continue;
    const std::string& key = state->Keys[k];
    const DWORD keyLength = static_cast<DWORD>(std::min<std::size_t>(key.size(), kMaxKeywordLength));
    if (keyLength <= 1 || keyLength > textEnd - cur) continue;
    DWORD from = atWordStart && letter ? starts[first - 'a'] : cur;
    while (from + keyLength <= textEnd) {
      // A key is looked for up to its first candidate only: one that fails
      // the boundary test ends its search in this run.
      DWORD p = from;
      const BYTE lead = Lower(static_cast<BYTE>(key[0]));
      while (p + keyLength <= textEnd && !(Lower(text[p]) == lead && SameNoCase(text + p, key.data(), keyLength))) ++p;
      if (p + keyLength > textEnd) break;
      DWORD start = p, end = p + keyLength;
      if (!AcceptHit(text, textStart, textEnd, cur, cache.MatchKind, cache.ReplaceExtra != 0, &start, &end)) break;
      Match m;
      m.Slot = k;
      m.Start = start;
      m.End = end;
      m.Matched.assign(reinterpret_cast<const char*>(text + start), end - start);
      EvaluateMatch(x, &m);
      if (collecting) {
        CollectKeyword(x, m);
      } else {
        if (start > cur) {
          const STATUS s = WriteRunOwn(text + cur, start - cur, run, &x->Writer);
          if (s != NOERROR) status = s;
        }
        const STATUS s = WriteMatch(x, run, *state, m);
        if (s != NOERROR) {
          // A match the composer refused is skipped; the text stays.
          const STATUS own = WriteRunOwn(text + start, end - start, run, &x->Writer);
          if (own != NOERROR) status = own;
        }
        cur = end;
        converted = true;
      }
      if (m.Document != NULLHANDLE) NSFNoteClose(m.Document);
      if (cache.WorkArray != nullptr) cache.WorkArray[k] = 1;
      if (x->Item != nullptr && !collecting) x->Item->Modified = 1;
      if (x->Chunk != nullptr && x->Chunk->State != nullptr) x->Chunk->State->MatchFlag = 1;
      if (!collecting) FindWordStarts(text, cur, textEnd - std::min(textEnd, minLength), length, starts);
      if (single) break;
      from = end;
    }
  }
  if (!converted) return status;
  if (cur < textEnd) {
    const STATUS s = WriteRunOwn(text + cur, textEnd - cur, run, &x->Writer);
    if (s != NOERROR) status = s;
  }
  *wrote = true;
  return status;
}

// -- wiki names ----------------------------------------------------------------

// The parts of a wiki name: its target, the anchor after the target's
// last "#" (a "#" that begins the target is part of it), and its label.
struct WikiName {
  std::string Target;
  std::string Anchor;
  std::string Label;
  bool Labelled = false;
};

WikiName SplitWikiName(const std::string& inner, char closeFirst) {
  WikiName w;
  const std::size_t bar = inner.find('|');
  w.Target = inner.substr(0, bar);
  if (bar != std::string::npos) {
    w.Labelled = true;
    w.Label = inner.substr(bar + 1);
    while (w.Label.size() > 1 && w.Label.back() == closeFirst) w.Label.pop_back();
  }
  const std::size_t hash = w.Target.rfind('#');
  std::string page = w.Target;
  if (hash != std::string::npos && hash > 0) {
    w.Anchor = w.Target.substr(hash + 1);
    page = w.Target.substr(0, hash);
  }
  if (!w.Labelled) w.Label = page;
  return w;
}

bool StartsNoCase(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// A URL's text without its scheme: the target after skip characters and
// the slashes and colons that follow.
std::string WithoutScheme(const std::string& target, std::size_t skip) {
  std::size_t at = std::min(skip, target.size());
  while (at < target.size() && (target[at] == '/' || target[at] == ':')) ++at;
  return target.substr(at);
}

// The first note of the view whose key is the page name; 0 when none.
NOTEID FindWikiPage(ChunkPassContext* x, const std::string& key) {
  SessionGlobals* g = GlobalsOf(x);
  if (g == nullptr || g->MatchDb == NULLHANDLE || key.empty()) return 0;
  const char* view = x->Text1 != nullptr && x->Text1[0] != '\0' ? x->Text1 : kDefaultWikiView;
  DHANDLE table = NULLHANDLE;
  if (BuildSelectionIdTable(x->Session, g->MatchDb, view, key.c_str(), nullptr, &table, 0) != NOERROR ||
      table == NULLHANDLE) {
    return 0;
  }
  NOTEID id = 0;
  if (!IDScan(table, TRUE, &id)) id = 0;
  IDDestroyTable(table);
  return id;
}

// Note links of wiki names: the class is the tag (none without one), so a
// later run of the wiki front end leaves the link as it is.
STATUS WriteWikiPageLink(ChunkPassContext* x, const WikiName& w, const std::string& page, NOTEID id) {
  std::string options;
  if (x->Text2 != nullptr && x->Text2[0] != '\0') QuotedOption(&options, "Class=", x->Text2);
  if (!QuotedOption(&options, "Title=", w.Target)) {
    AddInLogMessageText("WikiMatching: the title of \"%s\" holds every quote character; left as text", NOERROR,
                        w.Target.c_str());
    return nnstatus::kGeneralFailure;
  }
  if (!w.Anchor.empty()) {
    std::string anchor = w.Anchor;
    for (char& c : anchor) {
      if (c == ' ' || c == '"' || c == ':') c = '_';
    }
    if (!QuotedOption(&options, "Anchor=", anchor)) return nnstatus::kGeneralFailure;
  }
  (void)page;
  return ComposeNoteLinkHotspot(w.Label.c_str(), w.Label.c_str(), id, options.c_str(), InputsFor(x, nullptr),
                                &x->Writer);
}

STATUS ConvertWikiName(ChunkPassContext* x, const WikiName& w) {
  const std::string& t = w.Target;
  const ComposeInputs in = InputsFor(x, nullptr);
  auto url = [&](const std::string& label, const std::string& address) {
    return ComposeUrlHotspotClosed(label.c_str(), static_cast<DWORD>(label.size()), address.c_str(),
                                   static_cast<DWORD>(address.size()), in, &x->Writer);
  };
  const bool bare = !w.Labelled;
  if (t.size() >= 6 && (StartsNoCase(t, "http:") || StartsNoCase(t, "https:") || StartsNoCase(t, "file:"))) {
    return url(bare ? WithoutScheme(t, 5) : w.Label, t);
  }
  if (t.size() >= 7 && StartsNoCase(t, "mailto:")) return url(bare ? WithoutScheme(t, 6) : w.Label, t);
  if (t.size() >= 8 && StartsNoCase(t, "attach:")) {
    const std::string path = t.substr(7);
    const std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name.size() > kMaxAttachmentName) return nnstatus::kNotFound;
    char stored[kMaxAttachmentName + 1];
    std::snprintf(stored, sizeof stored, "%s", name.c_str());
    const NOTEHANDLE note = x->Item != nullptr ? x->Item->NoteHandle : NULLHANDLE;
    // Only an attachment the note holds is shown; nothing is read from disk.
    if (note == NULLHANDLE || !AttachmentExists(note, stored, sizeof stored, 0, 0)) return nnstatus::kNotFound;
    return ComposeFileHotspot(path.c_str(), name.c_str(), (bare ? name : w.Label).c_str(), "AlreadyAttached='Yes'",
                              in, &x->Writer);
  }
  if (t.size() >= 8 && StartsNoCase(t, "google:")) {
    const std::string term = t.substr(7);
    return url(bare ? term : w.Label, WikiSearchUrl(term));
  }
  const std::size_t hash = t.rfind('#');
  const std::string page = hash != std::string::npos && hash > 0 ? t.substr(0, hash) : t;
  const NOTEID id = FindWikiPage(x, page);
  if (id == 0) return nnstatus::kNotFound;
  return WriteWikiPageLink(x, w, page, id);
}

STATUS MatchWikiName(ChunkPassContext* x, const RunParts& run, bool* wrote) {
  if ((run.Text->Flags & kNodeNewMark) != 0 || x->HotspotDepth > 0) return NOERROR;
  const DWORD open = static_cast<DWORD>(std::strlen(x->WikiOpen));
  const DWORD close = static_cast<DWORD>(std::strlen(x->WikiClose));
  if (open != 2 || close != 2) return NOERROR;
  const std::string tag = x->Text2 != nullptr ? x->Text2 : "";
  const BYTE* text = run.Text->Data + cdoff::kTextStart;
  const DWORD length = std::min<DWORD>(run.Text->Length - cdoff::kTextStart, 0xFFFF);
  const DWORD tagged = tag.empty() ? 0 : static_cast<DWORD>(tag.size()) + 1;
  if (length < 5 + tagged || std::memcmp(text, x->WikiOpen, 2) != 0 ||
      std::memcmp(text + length - 2, x->WikiClose, 2) != 0) {
    return NOERROR;
  }
  std::string inner(reinterpret_cast<const char*>(text + 2), length - 4);
  if (!tag.empty()) {
    if (!StartsNoCase(inner, tag.c_str()) || inner[tag.size()] != ':') return NOERROR;
    inner.erase(0, tag.size() + 1);
  }
  const WikiName w = SplitWikiName(inner, x->WikiClose[0]);
  if (w.Target.empty() || w.Label.empty()) return NOERROR;
  STATUS status;
  {
    MarkedOutput marked(x);
    status = ConvertWikiName(x, w);
  }
  if (status == nnstatus::kNotFound) return NOERROR;  // left as text
  if (status != NOERROR) return status;
  if (x->Item != nullptr) x->Item->Modified = 1;
  if (x->Chunk != nullptr && x->Chunk->State != nullptr) x->Chunk->State->MatchFlag = 1;
  *wrote = true;
  return NOERROR;
}

}  // namespace

bool IsMatchingOperation(WORD op) { return op == kOpMatching || op == kOpWikiNames; }

STATUS PrepareMatchingPass(ChunkPassContext* x) {
  if (!IsMatchingOperation(x->Op)) return NOERROR;
  const bool linking = x->Op == kOpWikiNames || x->SubCode == kMatchLink;
  const char* font = nullptr;
  if (x->Item != nullptr) font = linking ? x->Item->HyperlinkFont : x->Item->HighlightFont;
  if (font == nullptr) font = linking ? NurvoRTItem::kDefaultHyperlinkFont : NurvoRTItem::kDefaultHighlightFont;
  SessionGlobals* g = GlobalsOf(x);
  const std::string filter = OptionValueText(g != nullptr ? g->Pass.CurrentOptions : nullptr, "MatchFont=");
  const FaceNameList faces = FacesOf(x->Item);
  ParseFontSpec(font, filter.empty() ? nullptr : filter.c_str(), &faces, x->NewTextFont, x->NewTextGiven);
  if (x->Op != kOpMatching || g == nullptr || g->MatchList == nullptr) return NOERROR;
  x->Matching = std::make_unique<MatchingPassState>();
  ReadMatchList(*g->MatchList, x->Matching.get());
  // The used flags are allocated for the identity's count: never more keys.
  MatchingPassState& state = *x->Matching;
  const std::size_t count = g->MatchIdentity.KeywordCount;
  if (state.Keys.size() > count) {
    state.Keys.resize(count);
    state.NoteIds.resize(count);
    state.FirstLetters.resize(count);
  }
  x->Matching->MinLength = std::max<WORD>(1, g->MatchList->ShortestLength);
  return NOERROR;
}

STATUS MatchTextRun(ChunkPassContext* x, const RunParts& run, bool* wrote) {
  *wrote = false;
  if (!x->Rewrite && x->SubCode != kMatchKeyword) return NOERROR;
  const STATUS status = x->Op == kOpWikiNames ? MatchWikiName(x, run, wrote) : MatchKeywords(x, run, wrote);
  if (*wrote || !x->Rewrite) return status;
  *wrote = true;
  const STATUS kept = KeepRun(x, run);
  return status != NOERROR ? status : kept;
}

std::string MatchFormulaText(DHANDLE compute, NOTEHANDLE note, std::vector<std::string>* entries) {
  if (compute == NULLHANDLE) return {};
  DHANDLE result = NULLHANDLE;
  WORD resultLength = 0;
  if (NSFComputeEvaluate(compute, note, &result, &resultLength, nullptr, nullptr, nullptr) != NOERROR ||
      result == NULLHANDLE) {
    return {};
  }
  std::string text;
  const auto* block = static_cast<const BYTE*>(OSLockObject(result));
  if (block != nullptr && resultLength >= sizeof(WORD)) {
    WORD type;
    std::memcpy(&type, block, sizeof type);
    std::vector<char> out(kFormulaTextRoom);
    const std::size_t n = FormulaValueText(type, block + sizeof type, resultLength - sizeof type, out.data(),
                                           out.size());
    text.assign(out.data(), n);
    if (entries != nullptr && type == TYPE_TEXT_LIST) {
      nn::DecodeTextList(block + sizeof type, resultLength - sizeof type, entries);
    }
  }
  OSUnlockObject(result);
  OSMemFree(result);
  return text;
}

STATUS FetchMatchViewId(DBHANDLE db, const char* view, BYTE workArea[28]) {
  NOTEID viewId = 0;
  STATUS s = FindSelectionView(db, view, &viewId);
  if (s != NOERROR) return s;
  ORIGINATORID oid{};
  s = NSFDbGetNoteInfo(db, viewId, &oid, nullptr, nullptr);
  if (s != NOERROR) return s;
  std::memcpy(workArea, &oid, std::min<std::size_t>(sizeof oid, 28));
  return NOERROR;
}

std::string WikiSearchUrl(const std::string& lmbcsTerm) {
  char prefix[512] = {};
  if (!OSGetEnvironmentString("ZELKWikiSearchURL", prefix, sizeof prefix) || prefix[0] == '\0') {
    std::snprintf(prefix, sizeof prefix, "%s", "https://www.google.com/search?q=");
  }
  std::string utf8(lmbcsTerm.size() * 3 + 1, '\0');
  const WORD n = OSTranslate(OS_TRANSLATE_LMBCS_TO_NATIVE, lmbcsTerm.data(),
                             static_cast<WORD>(std::min<std::size_t>(lmbcsTerm.size(), 0xFFFE)), utf8.data(),
                             static_cast<WORD>(std::min<std::size_t>(utf8.size(), 0xFFFF)));
  utf8.resize(std::min<std::size_t>(n, utf8.size()));
  std::string url = prefix;
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const unsigned char c : utf8) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~';
    if (plain) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

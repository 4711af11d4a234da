// Design-note lookup by name, class and design-flag pattern (pattern
// language in design.h), and profile documents.
#include "nnotes/design.h"

#include "nnotes/itemvalue.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"
#include "nnotes/textutil.h"
#include "nsf_store.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

using nn::store::SqlFailure;
using nn::store::Stmt;

namespace {

bool IsMark(char c) { return c == '+' || c == '-' || c == '*'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Removes a single outer pair only: "(Lookup)" gives "Lookup" and "((a))" gives "(a)". A lone "("
// has size 1 and comes back whole.
std::string_view Unparen(std::string_view s) {
  if (s.size() >= 2 && s.front() == '(' && s.back() == ')') return s.substr(1, s.size() - 2);
  return s;
}

// True when one of the title's names (aliases split at '|') is `name`.
bool TitleNames(const std::vector<std::string>& titles, std::string_view name) {
  // Spaces go before parentheses, so " (Lookup) " and "lookup" name the same note. Titles below
  // get the same two steps in the same order; changing one side alone would break matches.
  std::string_view want = Unparen(Trim(name));
  for (const std::string& title : titles) {
    std::string_view rest(title);
    while (true) {
      std::size_t bar = rest.find('|');
      // When no bar is left, substr(0, npos) takes the whole rest, so the last or only alias is
      // compared before the loop ends.
      if (nn::EqualsNoCase(Unparen(Trim(rest.substr(0, bar))), want)) return true;
      if (bar == std::string_view::npos) break;
      rest.remove_prefix(bar + 1);
    }
  }
  return false;
}

// Turns a stored item value into strings. A text item gives exactly one string, even when empty; a
// type other than text or text list gives none.
std::vector<std::string> TextsOf(WORD type, const std::vector<BYTE>& data) {
  std::vector<std::string> out;
  if (type == TYPE_TEXT) out.emplace_back(data.begin(), data.end());
  if (type == TYPE_TEXT_LIST) nn::DecodeTextList(data.data(), data.size(), &out);
  return out;
}

// Builds the text that identifies a profile note. Profile "Ab" with user "C" gives
// "$profile_002ab_c". The length field keeps the split between the names unambiguous: "a_b" with
// "c" starts 003, while "a" with "b_c" starts 001.
std::string ProfileKey(std::string_view profile, std::string_view user) {
  std::string key = "$profile_";
  char count[8];
  std::snprintf(count, sizeof count, "%03zu", profile.size());
  key += count;
  for (char c : profile) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  key += '_';
  for (char c : user) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

constexpr const char* kProfileItem = "$Name";

// Finding nothing is not an error here: the result is NOERROR with *id left at 0, so callers must
// test both. If several notes carry the key, the lowest row is taken.
STATUS FindProfile(const nn::store::Database& db, const std::string& key, NOTEID* id) {
  *id = 0;
  Stmt q(db, "SELECT note FROM items WHERE name = ? COLLATE NOCASE AND type = ? AND value = ? "
             "ORDER BY note LIMIT 1");
  // The value is compared byte for byte, which is why ProfileKey has already lowered the case of
  // both names.
  q.Bind(1, kProfileItem).Bind(2, TYPE_TEXT).BindBlob(3, key.data(), key.size());
  int rc = q.Step();
  if (rc == SQLITE_ROW) *id = nn::store::NoteIdFromRow(q.Int(0));
  if (rc == SQLITE_ROW || rc == SQLITE_DONE) return NOERROR;
  return SqlFailure(db, rc, "profile lookup");
}

} // namespace

namespace nn {

// Splits the pattern into groups, each a mark and the letters after it, and every group must hold.
// For flags "FY" and pattern "(+FG-Q*Y", the parenthesis is dropped, F satisfies +FG, Q is absent,
// and Y is present, so the result is true. Null arguments count as empty, and an empty pattern
// accepts all flags.
bool DesignFlagsMatch(const char* flags, const char* pattern) {
  std::string_view have(flags ? flags : "");
  std::string_view p(pattern ? pattern : "");
  if (!p.empty() && p.front() == '(') p.remove_prefix(1);
  std::size_t i = 0;
  while (i < p.size()) {
    char mark = p[i++];
    std::size_t end = i;
    while (end < p.size() && !IsMark(p[end])) ++end;
    std::string_view set = p.substr(i, end - i);
    i = end;
    if (!IsMark(mark)) continue;  // stray text before the first mark
    auto has = [&](char c) { return have.find(c) != std::string_view::npos; };
    // none_of is true for an empty set, so without the size test a bare "+" would reject every
    // note. Bare "-" and "*" pass by themselves.
    if (mark == '+' && !set.empty() && std::none_of(set.begin(), set.end(), has)) return false;
    if (mark == '-' && std::any_of(set.begin(), set.end(), has)) return false;
    if (mark == '*' && !std::all_of(set.begin(), set.end(), has)) return false;
  }
  return true;
}

} // namespace nn

STATUS NIFFindDesignNoteExt(DBHANDLE hDB, const char* name, WORD noteClass, const char* flagsPattern,
                            NOTEID* retNoteID, DWORD) {
  STATUS s;
  auto db = nn::store::LookupDb(hDB, &s);
  if (!db) return s;
  if (name == nullptr || retNoteID == nullptr) return nnstatus::kBadArgument;
  *retNoteID = 0;
  struct Candidate {
    std::vector<std::string> titles;
    std::string flags;
  };
  std::map<long long, Candidate> notes;  // ordered by row: the lowest ID wins
  // Ordering by ord within a note keeps its titles in item order and decides which $Flags item
  // comes first. The join leaves out notes that have neither item.
  Stmt q(*db, "SELECT n.id, i.name, i.type, i.value FROM notes n JOIN items i ON i.note = n.id "
              "WHERE n.class = ? AND i.name COLLATE NOCASE IN ('$TITLE', '$Flags') ORDER BY n.id, i.ord");
  // The class is compared for equality after masking, so a combination of class bits does not act
  // as a list of alternatives.
  q.Bind(1, noteClass & NOTE_CLASS_ALL);
  int rc;
  while ((rc = q.Step()) == SQLITE_ROW) {
    Candidate& c = notes[q.Int(0)];
    std::vector<std::string> texts = TextsOf(static_cast<WORD>(q.Int(2)), q.Blob(3));
    if (nn::EqualsNoCase(q.Text(1), "$TITLE")) {
      // Titles pile up from every $TITLE item, while flags come from the first entry of the first
      // $Flags item that gives a non-empty one.
      c.titles.insert(c.titles.end(), texts.begin(), texts.end());
    } else if (c.flags.empty() && !texts.empty()) {
      c.flags = texts[0];
    }
  }
  // The loop also stops on a database error, so candidates are examined only once the whole result
  // has been read.
  if (rc != SQLITE_DONE) return SqlFailure(*db, rc, "design note lookup");
  for (const auto& [row, c] : notes) {
    if (TitleNames(c.titles, name) && nn::DesignFlagsMatch(c.flags.c_str(), flagsPattern)) {
      *retNoteID = nn::store::NoteIdFromRow(row);
      return NOERROR;
    }
  }
  return nnstatus::kNotFound;
}

STATUS NIFFindDesignNote(DBHANDLE hDB, const char* name, WORD noteClass, NOTEID* retNoteID) {
  // A null pattern puts no condition on the flags, so name and class alone decide.
  return NIFFindDesignNoteExt(hDB, name, noteClass, nullptr, retNoteID, 0);
}

STATUS NSFProfileOpen(DBHANDLE hDB, const char* profileName, WORD profileNameLength, const char* userName,
                      WORD userNameLength, BOOL, NOTEHANDLE* rethProfileNote) {
  STATUS s;
  auto db = nn::store::LookupDb(hDB, &s);
  if (!db) return s;
  std::string_view profile = nn::store::NameArg(profileName, profileNameLength);
  // The upper limit keeps the length field of the key at three digits.
  if (profile.empty() || profile.size() > 999 || rethProfileNote == nullptr) return nnstatus::kBadArgument;
  std::string key = ProfileKey(profile, nn::store::NameArg(userName, userNameLength));
  NOTEID id;
  s = FindProfile(*db, key, &id);
  if (s != NOERROR) return s;
  // An existing profile is opened as it is; the items below are set only on a new note.
  if (id != 0) return NSFNoteOpen(hDB, id, 0, rethProfileNote);
  s = NSFNoteCreate(hDB, rethProfileNote);
  if (s != NOERROR) return s;
  // This item is what FindProfile searches for, so a new profile can be found again only if it is
  // saved with it. Form, set next, keeps the caller's spelling of the name.
  s = NSFItemSetText(*rethProfileNote, kProfileItem, key.c_str(), static_cast<WORD>(key.size()));
  if (s == NOERROR) {
    std::string form(profile);
    s = NSFItemSetText(*rethProfileNote, "Form", form.c_str(), static_cast<WORD>(form.size()));
  }
  // A half-filled note is closed here and the handle cleared, so the caller has nothing to close
  // after a failure.
  if (s != NOERROR) {
    NSFNoteClose(*rethProfileNote);
    *rethProfileNote = NULLHANDLE;
  }
  return s;
}

STATUS NSFProfileDelete(DBHANDLE hDB, const char* profileName, WORD profileNameLength, const char* userName,
                        WORD userNameLength) {
  STATUS s;
  auto db = nn::store::LookupDb(hDB, &s);
  if (!db) return s;
  std::string_view profile = nn::store::NameArg(profileName, profileNameLength);
  if (profile.empty()) return nnstatus::kBadArgument;
  NOTEID id;
  s = FindProfile(*db, ProfileKey(profile, nn::store::NameArg(userName, userNameLength)), &id);
  if (s != NOERROR) return s;
  // Unlike NSFProfileOpen, a missing profile is reported as an error and nothing is created.
  if (id == 0) return nnstatus::kNotFound;
  return NSFNoteDelete(hDB, id, UPDATE_FORCE);
}

// The matching operations of the record pass, both on text runs:
//
//   op    sub-code  what a run becomes
//   2386  2386      keywords of the session's match list: links (to the
//                   key document, or a URL or popup of the result value)
//         2801      the keyword, then the result value
//         2802      the result value in the highlight font
//         2803      the result value, then the keyword
//         2804      nothing: the matched keywords are collected
//         2805      a popup showing the result value
//         2806      the result value (a result item: its rich text)
//   2816  2816      a run that is one delimited wiki name: a link to the
//                   document the name finds in the first text's view, a
//                   URL, mail or attachment hotspot; else left as it is
//
// What matching writes carries the matching mark, and marked runs are
// never matched again, so a later pass does not link a link's text (op 54
// clears the mark of a range's first record). The
// key, the matched text and its note ID of one match live in the pass.
#pragma once

#include "nnotes/global.h"

#include <string>
#include <vector>

struct ChunkPassContext;
struct RunParts;

constexpr WORD kOpMatching = 2386;
constexpr WORD kOpWikiNames = 2816;
// The insert step clears the matching mark of the range's first record.
constexpr WORD kOpClearMatchMark = 54;

// Kind codes of op 2386 (its sub-code).
constexpr WORD kMatchLink = 2386;
constexpr WORD kMatchAppend = 2801;
constexpr WORD kMatchHighlight = 2802;
constexpr WORD kMatchInsert = 2803;
constexpr WORD kMatchKeyword = 2804;
constexpr WORD kMatchPopup = 2805;
constexpr WORD kMatchReplace = 2806;

// The longest keyword a match compares, in bytes.
constexpr DWORD kMaxKeywordLength = 80;

// What one matching pass reads of the session's match list, taken once
// before the walk.
struct MatchingPassState {
  std::vector<std::string> Keys;   // every keyword, lists in order
  std::vector<NOTEID> NoteIds;     // by keyword
  std::vector<BYTE> FirstLetters;  // by keyword: 'a'..'z', or 0
  WORD MinLength = 1;
};

bool IsMatchingOperation(WORD op);

// Before the walk: the font change (the item's HyperlinkFont for links and
// wiki names, else its HighlightFont) and the MatchFont= filter of the
// session's current options; op 2386 also reads the match list. 0, or 263.
STATUS PrepareMatchingPass(ChunkPassContext* context);

// The run at the cursor (its parts in run): converted, or left for the
// caller to copy (*wrote false).
STATUS MatchTextRun(ChunkPassContext* context, const RunParts& run, bool* wrote);

// The text of a started formula evaluated on note (NULLHANDLE: none): a
// text as it stands, a text list joined by ";" (at most 65342 bytes), a
// number (or a number range's first) with "%g", a time or a time range as
// the platform writes them; empty for other types and when the evaluation
// fails. With entries, a text list's entries are also given one by one.
std::string MatchFormulaText(DHANDLE compute, NOTEHANDLE note, std::vector<std::string>* entries = nullptr);

// The web-search address of a "google:" wiki name: the notes.ini prefix
// ZELKWikiSearchURL (default "https://www.google.com/search?q=") and the
// term in UTF-8, every byte but A-Z, a-z, 0-9 and "-._~" percent-encoded.
std::string WikiSearchUrl(const std::string& lmbcsTerm);

// The view's originator ID (its UNID first) into the session's match work
// area, from which the matching passes build document links; the lookup's
// status ("LARIM: View '%s' not found" reported when there is none).
STATUS FetchMatchViewId(DBHANDLE db, const char* view, BYTE workArea[28]);

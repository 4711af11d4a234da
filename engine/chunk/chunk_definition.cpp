// The chunk-definition language: the parser of definition texts into
// clause lists and the printer of clause lists back into text.
//
// The parser reads an upper-cased copy of the text; match texts are taken
// from the caller's text at the same positions, so they keep their case.
// Keywords are prefixes: a word needs only to begin with one ("Tables" is
// TABLE, "LayoutRegion" is LAYOUT).
#include "chunk/chunk_definition.h"

#include "LSXLsiSession.h"
#include "session/chunk_type_names.h"

#include "nnotes/log.h"
#include "nnotes/status.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// The readers take the first entry whose Word begins the text, so a word that begins another must
// stand after it: "TEXT" after "TEXTPARAGRAPH", "HTML" need not yield to "XHTML". Value holds a
// position, a match kind or an element type, depending on the table.
struct Keyword {
  const char* Word;  // upper case
  SWORD Value;
};

// Scope words, tested in this order on the clause's beginning.
constexpr Keyword kScopeWords[] = {
    {"CONTAINS", kPositionContains}, {"INSIDE", kPositionInside},
    {"OUTSIDE", kPositionOutside},   {"BEFORE", kPositionBefore},
    {"AFTER", kPositionAfter},       {"START", kPositionStart},
    {"END", kPositionEnd},
};

// Element keywords in the order they are tried; GraphicHotspot before
// Graphic and the list kinds before Paragraph keep the longer words apart.
// "HR", the printed name of the horizontal rule, is read as well, so that a
// printed definition parses back.
constexpr Keyword kElementWords[] = {
    {"EVERYTHING", 0},     {"TABLE", 1},          {"HOTSPOT", 2},        {"COLUMN", 6},
    {"ROW", 5},            {"BUTTON", 3},         {"SECTION", 4},        {"DOCLINK", 8},
    {"FILE", 7},           {"RECORD", 12},        {"STYLIZEDTEXT", 10},  {"RAWTEXT", 11},
    {"OLEOBJECT", 13},     {"ANCHOR", 14},        {"GRAPHICHOTSPOT", 33}, {"GRAPHIC", 15},
    {"HYPERLINK", 16},     {"POPUP", 18},         {"ACTIONHOTSPOT", 17}, {"FIELD", 19},
    {"EVENT", 20},         {"PARAGRAPHLIST", 36}, {"BULLETLIST", 41},    {"NUMBERLIST", 42},
    {"PARAGRAPH", 21},     {"XML", 22},           {"HTML", 25},          {"XHTML", 26},
    {"SUBFORM", 23},       {"COMPUTEDTEXT", 24},  {"HORIZONTALRULE", 27}, {"HR", 27},
    {"PASSTHRUHTML", 28},  {"LAYER", 29},         {"LAYOUT", 30},        {"URLLINK", 31},
    {"IMAGEHOTSPOT", 33},  {"IMAGEMAP", 32},      {"IGNORE", 34},        {"DELIMITEDHTML", 37},
    {"PAGEBREAK", 38},     {"TEXTPARAGRAPH", 40}, {"TEXT", 9},           {"NONBLANKTEXT", 35},
    {"TAGGEDTEXT", 39},
};

// Match-kind words after the element, tested in this order.
constexpr Keyword kKindWords[] = {
    {"STARTS", kMatchStarts}, {"ENDS", kMatchEnds}, {"SUBSTR", kMatchSubstring},
    {"ID", kMatchId},         {"NAME", kMatchName}, {"FONT", kMatchFont},
    {"NOTFONT", kMatchNotFont},
};

// substr cuts the prefix length down to what is left, so a text shorter than the prefix, even an
// empty one, simply compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool IsQuote(char c) { return c == '"' || c == '\'' || c == '|'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Tabs are not skipped here, and ReadClause splits words at ' ' alone, so a tab does not separate
// two words. A position at or past the end comes back unchanged.
std::size_t SkipBlanks(std::string_view text, std::size_t at) {
  while (at < text.size() && text[at] == ' ') ++at;
  return at;
}

// The decimal number at the start of text: leading blanks and a sign
// accepted, reading stops at the first other character. Digits past 32 bits
// wrap, so that the printed value reads back as the same 32 bits.
DWORD ReadIndex(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  bool negative = false;
  // The sign is applied after the digits: "-1" gives 0 - 1 = 4294967295, which AddNumber prints in
  // that form and which reads back as the same value.
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  DWORD value = 0;
  for (; at < text.size() && IsDigit(text[at]); ++at) value = value * 10 + static_cast<DWORD>(text[at] - '0');
  return negative ? 0u - value : value;
}

// One clause being read: the upper-cased clause and the caller's original
// at the same positions.
struct ClauseText {
  std::string_view Upper;
  std::string_view Original;
};

// Builds the clause list of one definition text. ReadClause is called once per clause in text
// order, since a Row or Column clause depends on the one before it; Take then hands the list over.
// Until Take, the parser owns the entries and its destructor frees them, which is how a failed
// parse drops the clauses already read.
class Parser {
 public:
  Parser(LSXLsiSession* session, const chunkdef_info* before) : session_(session), before_(before) {}

  // Reads one clause into a new list entry; false on an error (status_ set).
  bool ReadClause(ClauseText clause);
  // Ownership passes to the caller. Both pointers are cleared so that the destructor finds an
  // empty list.
  chunkdef_info* Take() {
    chunkdef_info* first = first_;
    first_ = last_ = nullptr;
    return first;
  }
  ~Parser() { FreeChunkDefinition(first_); }

  // Starts as 1 and is cleared by the first clause that can select more than one place; no later
  // clause sets it again.
  DWORD SingleTarget = 1;
  STATUS Status = NOERROR;

 private:
  bool Fail(STATUS status) {
    Status = status;
    return false;
  }
  bool ReadElement(chunkdef_info* c, std::string_view word);
  bool ReadMatchAndIndexes(chunkdef_info* c, ClauseText clause, std::size_t at);
  bool ReadIndexes(chunkdef_info* c, std::string_view indexText);
  void Append(chunkdef_info* c) {
    (last_ != nullptr ? last_->Next : first_) = c;
    last_ = c;
  }
  const char* Label() const { return session_ != nullptr ? session_->ProductLabel : "Larim"; }

  LSXLsiSession* session_;
  // The caller's clause that precedes this text. It is consulted while the parser's own list is
  // still empty, and is neither linked into the new list nor freed with it.
  const chunkdef_info* before_;
  chunkdef_info* first_ = nullptr;
  chunkdef_info* last_ = nullptr;
};

bool Parser::ReadClause(ClauseText clause) {
  std::size_t start = SkipBlanks(clause.Upper, 0);
  clause.Upper.remove_prefix(start);
  clause.Original.remove_prefix(start);
  std::string_view text = clause.Upper;
  std::size_t blank = text.find(' ');
  // A clause other than "Everything" needs a blank: "Inside Table" and "Table 1" pass, while
  // "Table" alone is refused. The code below relies on this, as it uses blank as a valid position.
  if (blank == std::string_view::npos && !StartsWith(text, "EVERYTHING")) return Fail(nnstatus::kMissingArgument);

  // The clause before the new one, for the Row and Column rule.
  const chunkdef_info* previous = last_ != nullptr ? last_ : before_;
  // The entry joins the list before it is filled, so each error return below leaves it to the
  // destructor. It is zero-initialized, so fields not set later, such as RangeCount and To, stay
  // 0. Because Append moves last_, previous has to be taken first.
  auto* c = new chunkdef_info{};
  Append(c);
  if (StartsWith(text, "EVERYTHING")) {
    c->Position = kPositionEverything;
    c->ElementType = kChunkEverything;
  } else {
    std::size_t elementAt = 0;
    // With no scope word the element stands at the start of the clause and the scope is Contains,
    // which is why the printer writes nothing for it.
    c->Position = kPositionContains;
    for (const Keyword& scope : kScopeWords) {
      if (!StartsWith(text, scope.Word)) continue;
      c->Position = scope.Value;
      elementAt = SkipBlanks(text, blank);
      bool startOrEnd = scope.Value == kPositionStart || scope.Value == kPositionEnd;
      // "Starts With Table 1" and "Starts Table 1" read alike: "WITH" and the character after it
      // are stepped over. The cap matters when the clause ends there: in "ENDS WITH" the element
      // begins at 5 and 5 + 5 = 10 exceeds the size 9, where substr would throw. Capped at 9, it
      // leaves an empty word that ReadElement refuses.
      if (startOrEnd && StartsWith(text.substr(elementAt), "WITH"))
        elementAt = SkipBlanks(text, std::min(text.size(), elementAt + 5));
      break;
    }
    if (!ReadElement(c, text.substr(elementAt))) return false;
    bool rowOrColumn = c->ElementType == kChunkRow || c->ElementType == kChunkColumn;
    // A Row clause must directly follow a containing Table or Column clause, and a Column clause a
    // Table or Row. "Table 1; Row 2; Column 3" passes; "Row 2" with nothing before it fails, as
    // does a Row right after a Row.
    if (rowOrColumn) {
      WORD partner = c->ElementType == kChunkRow ? kChunkColumn : kChunkRow;
      bool follows = previous != nullptr && previous->Position == kPositionContains &&
                     (previous->ElementType == kChunkTable || previous->ElementType == partner);
      if (!follows) return Fail(nnstatus::kMissingArgument);
    }
    // The rest starts after the first blank that follows the element word.
    std::size_t rest = text.find(' ', elementAt);
    // Nothing follows the element word, as in "Inside Table", so the first occurrence is meant.
    if (rest == std::string_view::npos) {
      if (!ReadIndexes(c, "1")) return false;
    } else if (!ReadMatchAndIndexes(c, clause, SkipBlanks(text, rest))) {
      return false;
    }
  }
  // To is 0 for a plain index, so "Table 3" counts as single, and so does "3-3". "3-5" does not,
  // nor does "*", which leaves RangeCount at 0.
  bool single = c->Position == kPositionContains && c->RangeCount == 1 && c->To[0] <= c->From[0];
  if (!single) SingleTarget = 0;
  return true;
}

bool Parser::ReadElement(chunkdef_info* c, std::string_view word) {
  for (const Keyword& element : kElementWords) {
    if (!StartsWith(word, element.Word)) continue;
    c->ElementType = static_cast<WORD>(element.Value);
    return true;
  }
  return Fail(nnstatus::kMissingArgument);
}

bool Parser::ReadMatchAndIndexes(chunkdef_info* c, ClauseText clause, std::size_t at) {
  std::string_view text = clause.Upper;
  std::size_t quoteAt = std::string_view::npos;
  if (at < text.size() && !IsDigit(text[at]) && text[at] != '*') {
    // Stays in force for a bare quoted text, and also when an unlisted word stands before the
    // quote.
    c->Kind = kMatchQuoted;
    if (IsQuote(text[at])) {
      quoteAt = at;
    } else {
      for (const Keyword& kind : kKindWords) {
        if (!StartsWith(text.substr(at), kind.Word)) continue;
        c->Kind = kind.Value;
        break;
      }
      // A kind word without a quoted text is no condition: the indexes
      // start at the first digit or '*'.
      std::size_t scan = at;
      while (scan < text.size() && !IsQuote(text[scan]) && !IsDigit(text[scan]) && text[scan] != '*') ++scan;
      // Whichever comes first decides: in 'Name "x" 2' the quote is met first and makes a
      // condition, while "Name 2" stops at the digit, drops the kind and reads index 2.
      if (scan < text.size() && IsQuote(text[scan])) {
        quoteAt = scan;
      } else {
        c->Kind = kMatchNone;
        at = scan;
      }
    }
  }
  if (quoteAt != std::string_view::npos) {
    // The text ends at the same character that opened it, so the other two quote characters may
    // stand inside, as in |say "hi"|. Without a closing quote it runs to the end of the clause and
    // the index defaults to 1.
    std::size_t close = text.find(text[quoteAt], quoteAt + 1);
    std::size_t textEnd = close == std::string_view::npos ? text.size() : close;
    std::string_view match = clause.Original.substr(quoteAt + 1, textEnd - quoteAt - 1);
    // The entry gets its own copy, so the list does not depend on the caller's text after parsing.
    // FreeChunkDefinition releases it with delete[].
    c->Text = new char[match.size() + 1];
    std::memcpy(c->Text, match.data(), match.size());
    c->Text[match.size()] = '\0';
    c->Quoted = 1;
    at = close == std::string_view::npos ? text.size() : SkipBlanks(text, close + 1);
  }
  return ReadIndexes(c, text.substr(std::min(at, text.size())));
}

bool Parser::ReadIndexes(chunkdef_info* c, std::string_view indexText) {
  if (indexText.empty()) {
    c->RangeCount = 1;
    c->From[0] = 1;
    return true;
  }
  // One '*' anywhere outweighs the numbers beside it. RangeCount stays 0, the mark for every
  // occurrence that PrintClause turns back into "*".
  if (indexText.find('*') != std::string_view::npos) return true;  // every occurrence
  DWORD count = 0;
  for (std::size_t from = 0; from <= indexText.size();) {
    std::size_t comma = indexText.find(',', from);
    std::string_view range = indexText.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
    // Tested before the entry is written, so From and To are not overrun: exactly kMaxChunkRanges
    // ranges fit and the next one fails the clause.
    if (count == kMaxChunkRanges) {
      AddInLogMessageText("%s: Chunk definition refused: a clause holds more than %u index ranges",
                          nnstatus::kEngineBadArgument, Label(), static_cast<unsigned>(kMaxChunkRanges));
      return Fail(nnstatus::kEngineBadArgument);
    }
    c->From[count] = ReadIndex(range);
    // The search starts at the second character so that a leading minus counts as a sign. "1,3-5"
    // gives From 1, To 0 and then From 3, To 5.
    std::size_t dash = range.size() > 1 ? range.find('-', 1) : std::string_view::npos;
    c->To[count] = dash == std::string_view::npos ? 0 : ReadIndex(range.substr(dash + 1));
    ++count;
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  c->RangeCount = count;
  return true;
}

// Appends to a caller's buffer without ever writing past it.
class BoundedText {
 public:
  BoundedText(char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {}
  void Add(std::string_view text) {
    // The strict bound keeps one byte for the terminator, so length_ stays below capacity_ and the
    // subtraction cannot wrap. With capacity 8, "Table " brings the length to 6 and "1" to 7, but
    // "12" would be refused. After a refusal later pieces are dropped too, so the text has no
    // gaps.
    if (overflow_ || text.size() >= capacity_ - length_) {
      overflow_ = true;
      return;
    }
    std::memcpy(buffer_ + length_, text.data(), text.size());
    length_ += text.size();
    buffer_[length_] = '\0';
  }
  void AddNumber(DWORD value) {
    char digits[16];
    int n = std::snprintf(digits, sizeof digits, "%lu", static_cast<unsigned long>(value));
    Add(std::string_view(digits, static_cast<std::size_t>(n)));
  }
  bool Overflow() const { return overflow_; }

 private:
  char* buffer_;
  std::size_t capacity_;
  std::size_t length_ = 0;
  bool overflow_ = false;
};

// Each scope word carries its trailing blank because the element name follows directly. The words
// read back through kScopeWords, "Starts With " by way of the "WITH" step in ReadClause.
const char* PositionWord(SWORD position) {
  switch (position) {
    case kPositionEverything: return "Everything";
    case kPositionContains: return "";
    case kPositionInside: return "Inside ";
    case kPositionOutside: return "Outside ";
    case kPositionBefore: return "Before ";
    case kPositionAfter: return "After ";
    case kPositionStart: return "Starts With ";
    case kPositionEnd: return "Ends With ";
  }
  return "Error ";
}

// A kind without a word, such as kMatchQuoted, prints as nothing, and the bare quoted text reads
// back as kMatchQuoted.
const char* KindWord(SWORD kind) {
  switch (kind) {
    case kMatchStarts: return "Starts ";
    case kMatchEnds: return "Ends ";
    case kMatchSubstring: return "Substring ";
    case kMatchId: return "ID ";
    case kMatchName: return "Name ";
    case kMatchFont: return "Font ";
    case kMatchNotFont: return "NotFont ";
  }
  return "";
}

void PrintClause(const chunkdef_info* c, BoundedText* out) {
  out->Add(PositionWord(c->Position));
  if (!(c->Position == kPositionEverything && c->ElementType == kChunkEverything)) {
    const char* name = ChunkTypeName(c->ElementType, "Error");
    out->Add(name != nullptr ? name : "Unknown");
    out->Add(" ");
  }
  if (c->Kind != kMatchNone && c->Text != nullptr) {
    out->Add(KindWord(c->Kind));
    out->Add("\"");
    out->Add(c->Text);
    out->Add("\" ");
  }
  if (c->Position == kPositionEverything) return;
  if (c->RangeCount == 0) {
    out->Add("*");
    return;
  }
  // Keeps the loop inside From and To even if a clause built elsewhere carries a larger count.
  DWORD count = std::min(c->RangeCount, kMaxChunkRanges);
  for (DWORD i = 0; i < count; ++i) {
    if (i > 0) out->Add(",");
    out->AddNumber(c->From[i]);
    // A To at or below From adds nothing, matching the single-target test of the parser: From 3
    // with To 0 prints "3".
    if (c->From[i] < c->To[i]) {
      out->Add("-");
      out->AddNumber(c->To[i]);
    }
  }
}

} // namespace

chunkdef_info* ParseChunkDefinition(LSXLsiSession* session, void* /*unused*/,
                                    const chunkdef_info* before, const char* text,
                                    DWORD* singleTarget, STATUS* status) {
  if (singleTarget != nullptr) *singleTarget = 1;
  STATUS ignored = NOERROR;
  STATUS& result = status != nullptr ? *status : ignored;
  // Set ahead of the work so that a null text and a text without any clause both return this
  // status.
  result = nnstatus::kMissingArgument;
  if (text == nullptr) return nullptr;
  std::string_view original(text);
  if (original.size() > kMaxChunkDefinitionLength) {
    AddInLogMessageText("%s: Chunk definition refused: %zu characters, at most %zu are read",
                        nnstatus::kEngineBadArgument, session != nullptr ? session->ProductLabel : "Larim",
                        original.size(), kMaxChunkDefinitionLength);
    result = nnstatus::kEngineBadArgument;
    return nullptr;
  }
  std::string upper(original);
  // The cast keeps characters above 127 from reaching toupper as negative values, which it does
  // not accept. One character replaces one, so positions in upper and original stay aligned.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

  Parser parser(session, before);
  bool any = false;
  for (std::size_t from = 0; from <= upper.size();) {
    std::size_t semicolon = upper.find(';', from);
    std::size_t end = semicolon == std::string::npos ? upper.size() : semicolon;
    // Empty clauses (";;", a trailing ';') are skipped.
    if (end > from) {
      ClauseText clause{std::string_view(upper).substr(from, end - from), original.substr(from, end - from)};
      if (!parser.ReadClause(clause)) {
        result = parser.Status;
        // The clauses read so far are freed as parser goes out of scope, and singleTarget keeps
        // the 1 set at the start.
        return nullptr;
      }
      any = true;
    }
    if (semicolon == std::string::npos) break;
    from = semicolon + 1;
  }
  if (!any) return nullptr;
  if (singleTarget != nullptr) *singleTarget = parser.SingleTarget;
  result = NOERROR;
  return parser.Take();
}

// Takes a list from ParseChunkDefinition, or null. Next is read before the entry is deleted, and a
// clause without match text has a null Text, which delete[] accepts.
void FreeChunkDefinition(chunkdef_info* first) {
  while (first != nullptr) {
    chunkdef_info* next = first->Next;
    delete[] first->Text;
    delete first;
    first = next;
  }
}

chunkdef_info* LastChunkClause(chunkdef_info* first) {
  while (first != nullptr && first->Next != nullptr) first = first->Next;
  // Null for an empty list, and the clause itself when it stands alone.
  return first;
}

STATUS PrintChunkDefinition(const chunkdef_info* first, char* buffer, std::size_t capacity) {
  if (buffer == nullptr || capacity == 0) return nnstatus::kEngineBadArgument;
  buffer[0] = '\0';
  BoundedText out(buffer, capacity);
  // A missing list prints as the clause that selects everything, which parses back as one
  // "Everything" entry.
  if (first == nullptr) out.Add("Everything");
  for (const chunkdef_info* c = first; c != nullptr; c = c->Next) {
    if (c != first) out.Add("; ");
    PrintClause(c, &out);
  }
  if (!out.Overflow()) return NOERROR;
  // A cut text could still parse and select something else: "Table 1,12" cut after the 1 would
  // mean the first table alone. The caller therefore gets an empty text with the error.
  buffer[0] = '\0';
  return nnstatus::kEngineBadArgument;
}

// The @functions of the formula language and their table. A function that
// is not in the table does not compile.
//
// Text functions work element by element on lists; text matching
// (@Contains, @Begins, @Ends, @Member, @IsMember, @Unique, @ReplaceSubstring)
// respects case, as comparisons of the language do not.
#include "formula_internal.h"

#include "nnotes/ini.h"
#include "nnotes/names.h"
#include "nnotes/textutil.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace nn::formula {
namespace {

using Kind = FormulaValue::Kind;

// The language has no boolean kind here: a truth value is the number 1 or 0, the form @If's test
// through IsTrue accepts.
FormulaValue Bool(bool b) { return FormulaValue::Number(b ? 1 : 0); }

// Applies a text -> text map to every element.
template <class F>
FormulaValue MapTexts(const FormulaValue& v, F f) {
  FormulaValue out;
  // Texts hands out a reference into v, so the value has to outlive the loop. Its overload for
  // temporaries is deleted, which is why functions store ev.Arg in a local before looping over it.
  for (const std::string& t : Texts(v)) out.texts.push_back(f(t));
  return out;
}

// Number counterpart of MapTexts. The results pass through NumberList, which sets the kind, while
// MapTexts can fill a default FormulaValue directly because that counts as text.
template <class F>
FormulaValue MapNumbers(const FormulaValue& v, F f) {
  std::vector<NUMBER> out;
  for (NUMBER n : Numbers(v)) out.push_back(f(n));
  return NumberList(std::move(out));
}

// Scalar arguments are read as the first element of a list, and further elements are ignored.
// Returning a copy lets callers pass the temporary from ev.Arg directly; at() throws on an empty
// list instead of reading past it.
NUMBER FirstNumber(const FormulaValue& v) { return Numbers(v).at(0); }
std::string FirstText(const FormulaValue& v) { return Texts(v).at(0); }

// A character count argument: whole, not negative.
std::size_t Count(const FormulaValue& v) {
  NUMBER n = FirstNumber(v);
  // The finite test comes first because converting NaN or infinity to an integer is undefined.
  // Infinity therefore counts as 0, not as "everything".
  if (!std::isfinite(n) || n < 0) return 0;
  // The cap keeps the cast in range on every platform. Fractions are cut, so 2.7 counts as 2.
  return n > 0xFFFFFF ? 0xFFFFFF : static_cast<std::size_t>(n);
}

// Takes count characters from character index from. Both positions are converted to byte offsets
// and clamped, so a range past the end gives a shorter or empty text. With "abcdef", 2 and 3 the
// result is "cde".
std::string Chars(std::string_view s, std::size_t from, std::size_t count) {
  std::size_t start = ByteOffset(s, from);
  std::string_view rest = s.substr(start);
  return std::string(rest.substr(0, ByteOffset(rest, count)));
}

bool ContainsText(const std::string& s, const std::string& sub) { return FindText(s, sub) != std::string::npos; }
// A plain byte compare suffices because both texts start on a character. If s is shorter than sub
// the compared parts differ in length, so the result is false; an empty sub matches everything.
bool BeginsText(const std::string& s, const std::string& sub) { return s.compare(0, sub.size(), sub) == 0; }
bool EndsText(const std::string& s, const std::string& sub) {
  // The size test must come first, since the subtraction would wrap for a longer sub. FindText is
  // used instead of a byte compare so that a tail beginning inside a multibyte character is no
  // match.
  return s.size() >= sub.size() && FindText(s, sub, s.size() - sub.size()) == s.size() - sub.size();
}

// True when any element of the first argument relates to any of the second.
template <bool (*Test)(const std::string&, const std::string&)>
FormulaValue AnyPair(Evaluator& ev, const Node& call) {
  // Both arguments are evaluated once, before the loops; the Test function is a template
  // parameter, so one body serves @Contains, @Begins and @Ends.
  FormulaValue s = ev.Arg(call, 0), sub = ev.Arg(call, 1);
  for (const std::string& a : Texts(s)) {
    for (const std::string& b : Texts(sub)) {
      if (Test(a, b)) return Bool(true);
    }
  }
  return Bool(false);
}

// -- constants and control ------------------------------------------------------

FormulaValue FnTrue(Evaluator&, const Node&) { return Bool(true); }
// Also stands behind @IsDocBeingEdited in the table, which therefore answers 0 in every context.
FormulaValue FnFalse(Evaluator&, const Node&) { return Bool(false); }
// The table uses this for @Command and @PostedCommand too. Their rule is Inert, so nothing in
// their arguments is evaluated and the result is an empty text.
FormulaValue FnEmpty(Evaluator&, const Node&) { return FormulaValue::Text(""); }
FormulaValue FnNewLine(Evaluator&, const Node&) { return FormulaValue::Text("\n"); }

// Arguments are evaluated one by one and on demand: a branch not taken is not run, so its errors
// do not surface. Evaluating all arguments up front would change the meaning of formulas.
FormulaValue FnIf(Evaluator& ev, const Node& call) {
  std::size_t n = call.args.size();
  // Condition and value pairs plus one final else value make an odd count. The table can state
  // just the minimum of 3, so 4 or 6 arguments are refused here.
  if (n % 2 == 0) Fail(nnstatus::kFormulaArgCount);
  // The bound i + 1 < n stops before the else value. With 5 arguments, i takes 0 and 2, and
  // argument 4 is left for the final return.
  for (std::size_t i = 0; i + 1 < n; i += 2) {
    if (IsTrue(ev.Arg(call, i))) return ev.Arg(call, i + 1);
  }
  return ev.Arg(call, n - 1);
}

// -- text -----------------------------------------------------------------------

FormulaValue FnText(Evaluator& ev, const Node& call) {
  FormulaValue v = ev.Arg(call, 0);
  FormulaValue out;
  switch (v.kind) {
    // Text passes through unchanged; numbers and times are converted element by element, so a list
    // stays a list of the same length.
    case Kind::Text: return v;
    case Kind::Number:
      for (NUMBER n : v.numbers) out.texts.push_back(NumberText(n));
      return out;
    case Kind::Time:
      for (const TIMEDATE& t : v.times) out.texts.push_back(TimeText(t));
      return out;
  }
  return out;
}

FormulaValue FnUpperCase(Evaluator& ev, const Node& call) {
  return MapTexts(ev.Arg(call, 0), [](const std::string& s) { return UpperCase(s); });
}
FormulaValue FnLowerCase(Evaluator& ev, const Node& call) {
  return MapTexts(ev.Arg(call, 0), [](const std::string& s) { return LowerCase(s); });
}
FormulaValue FnProperCase(Evaluator& ev, const Node& call) {
  return MapTexts(ev.Arg(call, 0), [](const std::string& s) { return ProperCase(s); });
}

FormulaValue FnLength(Evaluator& ev, const Node& call) {
  std::vector<NUMBER> out;
  FormulaValue v = ev.Arg(call, 0);
  // Counts characters, not bytes, so a multibyte character adds 1. Each element gives its own
  // number.
  for (const std::string& s : Texts(v)) out.push_back(static_cast<NUMBER>(CharCount(s)));
  return NumberList(std::move(out));
}

// @Left(text; count) or @Left(text; substring): left of the first
// occurrence. @Right likewise takes the right end or what follows the first
// occurrence.
FormulaValue LeftOrRight(Evaluator& ev, const Node& call, bool left) {
  // The kind of the second argument picks the meaning: a number is a character count, anything
  // else has to be text, as FirstText goes through Texts.
  FormulaValue s = ev.Arg(call, 0), by = ev.Arg(call, 1);
  if (by.kind == Kind::Number) {
    std::size_t n = Count(by);
    return MapTexts(s, [&](const std::string& t) {
      std::size_t chars = CharCount(t);
      // For the right end the start index is chars - n, or 0 if the text is too short, which
      // avoids an unsigned wrap. With "abcde" and 2 the start is 3 and the result "de".
      return left ? Chars(t, 0, n) : Chars(t, chars > n ? chars - n : 0, n);
    });
  }
  const std::string& sub = FirstText(by);
  return MapTexts(s, [&](const std::string& t) {
    std::size_t at = FindText(t, sub);
    // A substring that does not occur gives an empty text, not the whole element, and the element
    // keeps its place in the list.
    if (at == std::string::npos) return std::string();
    return left ? t.substr(0, at) : t.substr(at + sub.size());
  });
}

FormulaValue FnLeft(Evaluator& ev, const Node& call) { return LeftOrRight(ev, call, true); }
FormulaValue FnRight(Evaluator& ev, const Node& call) { return LeftOrRight(ev, call, false); }

// @Middle(text; offset or start text; count or end text). A negative count
// takes the characters left of the offset.
FormulaValue FnMiddle(Evaluator& ev, const Node& call) {
  FormulaValue s = ev.Arg(call, 0), from = ev.Arg(call, 1), to = ev.Arg(call, 2);
  return MapTexts(s, [&](const std::string& t) {
    // The start is worked out anew for each element, since a start text may occur at a different
    // place in each.
    std::size_t startChar = 0;
    if (from.kind == Kind::Number) {
      startChar = Count(from);
    } else {
      const std::string& mark = FirstText(from);
      std::size_t at = FindText(t, mark);
      if (at == std::string::npos) return std::string();
      // Turns the byte position just behind the start text into a character index, because Chars
      // and the count below work in characters.
      startChar = CharCount(std::string_view(t).substr(0, at + mark.size()));
    }
    if (to.kind != Kind::Number) {
      // The byte size serves as the count: a text has no more characters than bytes, so this takes
      // all that is left. The end text is searched in that rest, so an occurrence before the start
      // is ignored.
      std::string rest = Chars(t, startChar, t.size());
      std::size_t end = FindText(rest, FirstText(to));
      return end == std::string::npos ? std::string() : rest.substr(0, end);
    }
    NUMBER n = FirstNumber(to);
    // Checked here because Count would quietly turn a non-finite value into 0, and the negative
    // branch below would cast it.
    if (!std::isfinite(n)) Fail(nnstatus::kFormulaBadValue);
    if (n >= 0) return Chars(t, startChar, Count(to));
    // The step back is limited to the characters before the offset, so the subtraction below
    // cannot wrap. With "abcdef", offset 4 and count -2, back is 2 and the result is characters 2
    // and 3, "cd".
    std::size_t back = static_cast<std::size_t>(std::min(-n, static_cast<NUMBER>(startChar)));
    return Chars(t, startChar - back, back);
  });
}

// Leading and trailing blanks go, inner runs become one blank; empty
// elements leave the list.
FormulaValue FnTrim(Evaluator& ev, const Node& call) {
  std::vector<std::string> out;
  FormulaValue v = ev.Arg(call, 0);
  for (const std::string& t : Texts(v)) {
    std::string r;
    bool blank = false;
    for (char c : t) {
      if (c == ' ' || c == '\t') {
        // A blank is just remembered, and written when a further character follows. Leading blanks
        // are dropped because r is still empty, trailing ones because nothing follows: "  a   b "
        // becomes "a b".
        blank = !r.empty();
        continue;
      }
      if (blank) r += ' ';
      blank = false;
      r += c;
    }
    if (!r.empty()) out.push_back(std::move(r));
  }
  // If every element was blank, out is empty and TextList turns it into a single empty text.
  return TextList(std::move(out));
}

FormulaValue FnImplode(Evaluator& ev, const Node& call) {
  FormulaValue v = ev.Arg(call, 0);
  const std::vector<std::string>& parts = Texts(v);
  // The separator defaults to one blank, and of a list of separators the first element counts. It
  // goes between parts, so a single part comes back unchanged.
  std::string sep = call.args.size() > 1 ? FirstText(ev.Arg(call, 1)) : " ";
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return FormulaValue::Text(std::move(out));
}

// @Explode(text; separator characters [; keep empty entries]).
FormulaValue FnExplode(Evaluator& ev, const Node& call) {
  FormulaValue s = ev.Arg(call, 0);
  // Every character of the second argument is a separator by itself, not the string as a whole.
  // Splitting into characters first keeps a multibyte separator from matching half of another
  // character.
  std::vector<std::string> seps = SplitChars(call.args.size() > 1 ? FirstText(ev.Arg(call, 1)) : " ,;");
  bool keepEmpty = call.args.size() > 2 && IsTrue(ev.Arg(call, 2));
  std::vector<std::string> out;
  for (const std::string& t : Texts(s)) {
    std::string cur;
    for (const std::string& ch : SplitChars(t)) {
      if (std::find(seps.begin(), seps.end(), ch) == seps.end()) {
        cur += ch;
        continue;
      }
      // Adjacent separators produce an empty piece here: "a,,b" gives a and b, or a, an empty
      // entry and b when empty entries are kept.
      if (!cur.empty() || keepEmpty) out.push_back(cur);
      cur.clear();
    }
    // The piece behind the last separator is not closed by one, so it is added after the loop.
    if (!cur.empty() || keepEmpty) out.push_back(cur);
  }
  return TextList(std::move(out));
}

FormulaValue FnReplaceSubstring(Evaluator& ev, const Node& call) {
  FormulaValue s = ev.Arg(call, 0);
  FormulaValue fromValue = ev.Arg(call, 1), toValue = ev.Arg(call, 2);
  const std::vector<std::string>& from = Texts(fromValue);
  const std::vector<std::string>& to = Texts(toValue);
  return MapTexts(s, [&](const std::string& t) {
    std::string out;
    // The text is scanned once from left to right and the replacement goes straight to out, so
    // replaced text is not searched again. Replacing a with b and b with a turns "ab" into "ba".
    for (std::size_t pos = 0; pos < t.size();) {
      bool replaced = false;
      // At one position the first matching entry of the from list wins, so a longer entry has to
      // come before its own prefix to take effect.
      for (std::size_t i = 0; i < from.size() && !replaced; ++i) {
        // Empty search texts are skipped: they would match at every position without moving pos,
        // and the loop would not end.
        if (from[i].empty() || t.compare(pos, from[i].size(), from[i]) != 0) continue;
        // Entries pair up by index, and the last replacement serves all surplus search texts. With
        // from a, b, c and to x, y, both b and c become y.
        out += to[std::min(i, to.size() - 1)];
        pos += from[i].size();
        replaced = true;
      }
      if (replaced) continue;
      // Without a match a whole character is copied, so the next compare starts on a character
      // again and not on a trailing byte.
      std::size_t size = CharSize(t, pos);
      out.append(t, pos, size);
      pos += size;
    }
    return out;
  });
}

// @Word(text; separator; n): the n-th word (negative: from the end).
FormulaValue FnWord(Evaluator& ev, const Node& call) {
  FormulaValue s = ev.Arg(call, 0);
  std::string sep = FirstText(ev.Arg(call, 1));
  NUMBER n = FirstNumber(ev.Arg(call, 2));
  // The bound keeps the later cast to an integer defined. A fractional number is cut toward zero.
  if (!std::isfinite(n) || std::fabs(n) > 1e9) Fail(nnstatus::kFormulaBadValue);
  return MapTexts(s, [&](const std::string& t) {
    std::vector<std::string> words;
    // An empty separator makes the whole text one word; the search loop could not advance past it,
    // as start moves by the separator's size.
    if (sep.empty()) {
      words.push_back(t);
    } else {
      std::size_t start = 0, at = 0;
      while ((at = FindText(t, sep, start)) != std::string::npos) {
        words.push_back(t.substr(start, at - start));
        start = at + sep.size();
      }
      words.push_back(t.substr(start));
    }
    long long i = static_cast<long long>(n);
    long long count = static_cast<long long>(words.size());
    // Maps a negative number to a position from the front: with 3 words, -1 becomes 3 and -3
    // becomes 1. Zero and numbers beyond either end fall out of the range test below and give an
    // empty text.
    if (i < 0) i = count + 1 + i;
    return i >= 1 && i <= count ? words[static_cast<std::size_t>(i - 1)] : std::string();
  });
}

// @Char(code): the character of a code page 850 code (1 to 255), which in
// LMBCS is that very byte. Controls other than TAB, LF and CR would read as
// LMBCS group bytes and are refused.
FormulaValue FnChar(Evaluator& ev, const Node& call) {
  FormulaValue out;
  FormulaValue v = ev.Arg(call, 0);
  for (NUMBER n : Numbers(v)) {
    bool control = n < 32 && n != 9 && n != 10 && n != 13;
    // The range test is written as a negation so that NaN, for which every comparison is false, is
    // refused too. One bad code fails the whole list.
    if (!(n >= 1 && n <= 255) || control || n != std::floor(n)) Fail(nnstatus::kFormulaBadValue);
    out.texts.emplace_back(1, static_cast<char>(static_cast<unsigned char>(n)));
  }
  return out;
}

// -- lists ----------------------------------------------------------------------

FormulaValue FnElements(Evaluator& ev, const Node& call) {
  FormulaValue v = ev.Arg(call, 0);
  // A list without entries is represented as one empty text, so that value counts as 0 elements.
  // An empty text inside a longer list does count.
  bool empty = v.kind == Kind::Text && v.texts.size() == 1 && v.texts[0].empty();
  return FormulaValue::Number(empty ? 0 : static_cast<NUMBER>(v.Size()));
}

// Exactly one of the tests applies, as a value has one kind. The caller must have given out the
// same kind as v, otherwise entries land in a list its kind does not show.
void AppendEntry(FormulaValue* out, const FormulaValue& v, std::size_t i) {
  if (v.kind == Kind::Text) out->texts.push_back(v.texts[i]);
  if (v.kind == Kind::Number) out->numbers.push_back(v.numbers[i]);
  if (v.kind == Kind::Time) out->times.push_back(v.times[i]);
}

// Does no bounds check: from + count must not exceed v.Size(). FnSubset meets this by limiting
// count to the size first.
FormulaValue Slice(const FormulaValue& v, std::size_t from, std::size_t count) {
  FormulaValue out;
  out.kind = v.kind;
  for (std::size_t i = from; i < from + count; ++i) AppendEntry(&out, v, i);
  return out;
}

FormulaValue FnSubset(Evaluator& ev, const Node& call) {
  FormulaValue v = ev.Arg(call, 0);
  NUMBER n = FirstNumber(ev.Arg(call, 1));
  if (!std::isfinite(n) || n == 0 || std::fabs(n) >= 1e9) Fail(nnstatus::kFormulaBadValue);
  std::size_t size = v.Size();
  std::size_t count = std::min(size, static_cast<std::size_t>(std::fabs(n)));
  // A positive number takes entries from the front, a negative one from the end in their original
  // order. With 5 entries and -2, count is 2 and the slice starts at index 3.
  return Slice(v, n > 0 ? 0 : size - count, count);
}

// Compares under the kind of a alone, so both values must be of one kind; Position checks that
// before calling. Times are compared by their TimeKey and not field by field.
bool SameEntry(const FormulaValue& a, std::size_t i, const FormulaValue& b, std::size_t j) {
  switch (a.kind) {
    case Kind::Text: return a.texts[i] == b.texts[j];
    case Kind::Number: return a.numbers[i] == b.numbers[j];
    case Kind::Time: return TimeKey(a.times[i]) == TimeKey(b.times[j]);
  }
  return false;
}

// 1-based position of entry i of a in list, or 0.
std::size_t Position(const FormulaValue& a, std::size_t i, const FormulaValue& list) {
  if (a.kind != list.kind) Fail(nnstatus::kFormulaWrongType);
  for (std::size_t j = 0; j < list.Size(); ++j) {
    if (SameEntry(a, i, list, j)) return j + 1;
  }
  return 0;
}

FormulaValue FnMember(Evaluator& ev, const Node& call) {
  FormulaValue v = ev.Arg(call, 0), list = ev.Arg(call, 1);
  // Looks up just the first entry of the first argument; the result is 1-based, with 0 for not
  // found.
  return FormulaValue::Number(static_cast<NUMBER>(Position(v, 0, list)));
}

FormulaValue FnIsMember(Evaluator& ev, const Node& call) {
  FormulaValue v = ev.Arg(call, 0), list = ev.Arg(call, 1);
  // Every entry has to be in the list, so the first one missing settles the answer. AnyPair is the
  // opposite, where one hit is enough.
  for (std::size_t i = 0; i < v.Size(); ++i) {
    if (Position(v, i, list) == 0) return Bool(false);
  }
  return Bool(true);
}

FormulaValue FnUnique(Evaluator& ev, const Node& call) {
  FormulaValue v = ev.Arg(call, 0);
  FormulaValue out;
  // The kind must be set before the loop, because Position refuses to search a list of another
  // kind. The result list doubles as the record of what was seen, so the first occurrence stays
  // and the order is kept; the cost grows with the square of the size.
  out.kind = v.kind;
  for (std::size_t i = 0; i < v.Size(); ++i) {
    if (Position(v, i, out) == 0) AppendEntry(&out, v, i);
  }
  return out;
}

// Keywords of @Sort: [Ascending] (default), [Descending], [CaseSensitive]
// (default), [CaseInsensitive]; one keyword or a list of them.
void SortKeywords(const Node& node, bool* descending, bool* noCase) {
  // Keywords joined by the list operator arrive as a binary node, so both sides are walked, left
  // first. The tree is read directly and not evaluated; of two contradicting keywords the later
  // one wins.
  if (node.kind == Node::Kind::Binary && node.op == Op::List) {
    SortKeywords(node.args[0], descending, noCase);
    SortKeywords(node.args[1], descending, noCase);
    return;
  }
  if (node.kind != Node::Kind::Keyword) Fail(nnstatus::kFormulaWrongType);
  if (nn::EqualsNoCase(node.name, "Descending")) {
    *descending = true;
  } else if (nn::EqualsNoCase(node.name, "Ascending")) {
    *descending = false;
  } else if (nn::EqualsNoCase(node.name, "CaseInsensitive")) {
    *noCase = true;
  } else if (nn::EqualsNoCase(node.name, "CaseSensitive")) {
    *noCase = false;
  } else {
    Fail(nnstatus::kFormulaUnsupported);
  }
}

FormulaValue FnSort(Evaluator& ev, const Node& call) {
  FormulaValue v = ev.Arg(call, 0);
  bool descending = false, noCase = false;
  if (call.args.size() > 1) SortKeywords(call.args[1], &descending, &noCase);
  auto order = [&](auto& list, auto less) {
    std::stable_sort(list.begin(), list.end(), [&](const auto& a, const auto& b) {
      // Descending swaps the operands rather than reversing the result, so entries that compare
      // equal keep their input order in both directions.
      return descending ? less(b, a) : less(a, b);
    });
  };
  // All three lists are sorted without a look at the kind; those not in use are empty, so sorting
  // them does nothing.
  order(v.texts, [&](const std::string& a, const std::string& b) {
    return noCase ? CompareText(a, b, false) < 0 : CompareText(a, b, true) < 0;
  });
  order(v.numbers, [](NUMBER a, NUMBER b) { return a < b; });
  order(v.times, [](const TIMEDATE& a, const TIMEDATE& b) { return TimeKey(a) < TimeKey(b); });
  return v;
}

// -- numbers ----------------------------------------------------------------------

FormulaValue FnAbs(Evaluator& ev, const Node& call) {
  return MapNumbers(ev.Arg(call, 0), [](NUMBER n) { return std::fabs(n); });
}

FormulaValue FnRound(Evaluator& ev, const Node& call) {
  NUMBER factor = call.args.size() > 1 ? FirstNumber(ev.Arg(call, 1)) : 1;
  // Zero would divide by zero below.
  if (factor == 0 || !std::isfinite(factor)) Fail(nnstatus::kFormulaBadValue);
  // Rounds to the nearest multiple of the factor, halves away from zero: 17 with factor 5 gives
  // 3.4, then 3, then 15.
  return MapNumbers(ev.Arg(call, 0), [&](NUMBER n) { return std::round(n / factor) * factor; });
}

// Joins the numbers of all arguments into one list, so @Sum, @Min and @Max treat single values and
// lists alike. An argument of another kind fails in Numbers.
std::vector<NUMBER> AllNumbers(Evaluator& ev, const Node& call) {
  std::vector<NUMBER> all;
  for (std::size_t i = 0; i < call.args.size(); ++i) {
    FormulaValue v = ev.Arg(call, i);
    const std::vector<NUMBER>& n = Numbers(v);
    all.insert(all.end(), n.begin(), n.end());
  }
  return all;
}

FormulaValue FnSum(Evaluator& ev, const Node& call) {
  NUMBER sum = 0;
  for (NUMBER n : AllNumbers(ev, call)) sum += n;
  return FormulaValue::Number(sum);
}

FormulaValue FnMin(Evaluator& ev, const Node& call) {
  std::vector<NUMBER> all = AllNumbers(ev, call);
  // Dereferencing needs at least one number; the table requires at least one argument. The same
  // holds for @Max.
  return FormulaValue::Number(*std::min_element(all.begin(), all.end()));
}

FormulaValue FnMax(Evaluator& ev, const Node& call) {
  std::vector<NUMBER> all = AllNumbers(ev, call);
  return FormulaValue::Number(*std::max_element(all.begin(), all.end()));
}

// -- times ------------------------------------------------------------------------

FormulaValue FnNow(Evaluator&, const Node&) {
  TIMEDATE now;
  OSCurrentTIMEDATE(&now);
  return FormulaValue::Time(now);
}

FormulaValue FnToday(Evaluator&, const Node&) {
  TIMEDATE now;
  OSCurrentTIMEDATE(&now);
  int y = 0, m = 0, d = 0;
  // The day is taken in local time and rebuilt without a time of day, so the result is a date-only
  // value, unlike @Now.
  LocalDate(now, &y, &m, &d);
  return FormulaValue::Time(DateOnly(y, m, d));
}

int WholeArg(Evaluator& ev, const Node& call, std::size_t i) {
  NUMBER n = FirstNumber(ev.Arg(call, i));
  // The limits keep the cast to int defined and leave room for arithmetic such as y - 1900.
  // Fractions are cut: 2.9 becomes 2.
  if (!std::isfinite(n) || n < -1e6 || n > 1e6) Fail(nnstatus::kFormulaBadValue);
  return static_cast<int>(n);
}

// @Date(time), @Date(y; m; d) or @Date(y; m; d; h; min; s) in local time.
FormulaValue FnDate(Evaluator& ev, const Node& call) {
  std::size_t n = call.args.size();
  if (n == 1) {
    FormulaValue out;
    out.kind = Kind::Time;
    FormulaValue v = ev.Arg(call, 0);
    for (const TIMEDATE& t : Times(v)) {
      int y = 0, m = 0, d = 0;
      LocalDate(t, &y, &m, &d);
      out.times.push_back(DateOnly(y, m, d));
    }
    return out;
  }
  // The table allows 1 to 6 arguments, a range that cannot express its gaps, so 2, 4 and 5 are
  // refused here.
  if (n != 3 && n != 6) Fail(nnstatus::kFormulaArgCount);
  int y = WholeArg(ev, call, 0), m = WholeArg(ev, call, 1), d = WholeArg(ev, call, 2);
  TIMEDATE date = DateOnly(y, m, d);
  if (n == 3) return FormulaValue::Time(date);
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0: 2024 and March are stored as 124 and 2.
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  tm.tm_hour = WholeArg(ev, call, 3);
  tm.tm_min = WholeArg(ev, call, 4);
  tm.tm_sec = WholeArg(ev, call, 5);
  // A negative value lets mktime find out whether daylight saving time applies on that date; 0
  // would claim standard time.
  tm.tm_isdst = -1;
  // mktime reads the fields as local time and normalizes values out of range, so 90 minutes become
  // one hour and 30 minutes.
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) Fail(nnstatus::kFormulaBadValue);
  return FormulaValue::Time(nn::TimeDateFromUnix(static_cast<long long>(t), 0));
}

// Part indexes the year, month and day array, so it must be 0, 1 or 2; the table instantiates
// @Year, @Month and @Day that way.
template <int Part>
FormulaValue FnDatePart(Evaluator& ev, const Node& call) {
  std::vector<NUMBER> out;
  FormulaValue v = ev.Arg(call, 0);
  for (const TIMEDATE& t : Times(v)) {
    int ymd[3] = {0, 0, 0};
    LocalDate(t, &ymd[0], &ymd[1], &ymd[2]);
    out.push_back(ymd[Part]);
  }
  return NumberList(std::move(out));
}

// -- the note -------------------------------------------------------------------------

FormulaValue FnIsAvailable(Evaluator& ev, const Node& call) { return Bool(ev.FieldPresent(call.args[0].name)); }
// The name is read from the node without evaluating the argument: evaluating it would give the
// field's value, not its name. The FieldName rule in the table goes with this.
FormulaValue FnIsUnavailable(Evaluator& ev, const Node& call) {
  return Bool(!ev.FieldPresent(call.args[0].name));
}

FormulaValue FnCreated(Evaluator& ev, const Node&) { return FormulaValue::Time(ev.NoteInfo().created); }
FormulaValue FnModified(Evaluator& ev, const Node&) { return FormulaValue::Time(ev.NoteInfo().modified); }

FormulaValue FnDocumentUniqueID(Evaluator& ev, const Node&) {
  FormulaNoteInfo info = ev.NoteInfo();
  char text[UNID_TEXT_SIZE];
  UnidToText(&info.unid, text);
  return FormulaValue::Text(text);
}

FormulaValue FnNoteID(Evaluator& ev, const Node&) {
  char text[16];
  // Pads to eight hexadecimal digits: 0x8FA gives "NT000008FA". That is ten characters and the
  // terminator, which fit the buffer.
  std::snprintf(text, sizeof text, "NT%08X", static_cast<unsigned>(ev.NoteInfo().noteId));
  return FormulaValue::Text(text);
}

FormulaValue FnDbName(Evaluator& ev, const Node&) {
  FormulaNoteInfo info = ev.NoteInfo();
  FormulaValue out;
  // Always two entries, server first; an empty server stays as an entry so that the path keeps its
  // position.
  out.texts = {info.server, info.path};
  return out;
}

// -- names ----------------------------------------------------------------------------

constexpr const char* kNameKeywords[] = {"CN", "Abbreviate", "Canonicalize", nullptr};

// A name the name service refuses stays as it is: a formula does not fail
// on data.
FormulaValue FnName(Evaluator& ev, const Node& call) {
  // The keyword is taken from the node, not evaluated. The last arm of the choice below takes
  // whatever is neither CN nor Abbreviate, so a keyword added to kNameKeywords needs its own arm.
  const std::string& how = call.args[0].name;
  FormulaValue names = ev.Arg(call, 1);
  return MapTexts(names, [&](const std::string& n) {
    if (n.empty()) return n;
    std::string out;
    STATUS s = nn::EqualsNoCase(how, "CN")           ? nn::CommonName(n, &out)
               : nn::EqualsNoCase(how, "Abbreviate") ? nn::AbbreviatedName(n, &out)
                                                     : nn::CanonicalName(n, &out);
    return s == NOERROR ? out : n;
  });
}

// The user: the server's name from notes.ini (ServerName), else UserName,
// canonical (the rule of SECKFMGetUserName).
FormulaValue FnUserName(Evaluator&, const Node&) {
  std::string name;
  nn::CurrentUserName(&name);
  return FormulaValue::Text(name);
}

// -- the table ---------------------------------------------------------------------------

constexpr BYTE kAny = kAnyCount;
constexpr ArgRule kV = ArgRule::Values;

// Each row gives name, least and greatest argument count, argument rule, implementation and
// keyword list. Implementations index call.args up to the least count without checking, so that
// number must match what the code reads; optional arguments are tested by size. Only KeywordFirst
// rows need a keyword list.
constexpr FunctionEntry kFunctions[] = {
    {"Abs", 1, 1, kV, FnAbs, nullptr},
    {"All", 0, 0, kV, FnTrue, nullptr},
    {"Begins", 2, 2, kV, AnyPair<BeginsText>, nullptr},
    {"Char", 1, 1, kV, FnChar, nullptr},
    {"Command", 1, kAny, ArgRule::Inert, FnEmpty, nullptr},
    {"Contains", 2, 2, kV, AnyPair<ContainsText>, nullptr},
    {"Created", 0, 0, kV, FnCreated, nullptr},
    {"Date", 1, 6, kV, FnDate, nullptr},
    {"Day", 1, 1, kV, FnDatePart<2>, nullptr},
    {"DbName", 0, 0, kV, FnDbName, nullptr},
    {"DocumentUniqueID", 0, 0, kV, FnDocumentUniqueID, nullptr},
    {"Elements", 1, 1, kV, FnElements, nullptr},
    {"Ends", 2, 2, kV, AnyPair<EndsText>, nullptr},
    {"Explode", 1, 3, kV, FnExplode, nullptr},
    {"False", 0, 0, kV, FnFalse, nullptr},
    {"If", 3, kAny, kV, FnIf, nullptr},
    {"Implode", 1, 2, kV, FnImplode, nullptr},
    {"IsAvailable", 1, 1, ArgRule::FieldName, FnIsAvailable, nullptr},
    {"IsDocBeingEdited", 0, 0, kV, FnFalse, nullptr},
    {"IsMember", 2, 2, kV, FnIsMember, nullptr},
    {"IsUnavailable", 1, 1, ArgRule::FieldName, FnIsUnavailable, nullptr},
    {"Left", 2, 2, kV, FnLeft, nullptr},
    {"Length", 1, 1, kV, FnLength, nullptr},
    {"LowerCase", 1, 1, kV, FnLowerCase, nullptr},
    {"Max", 1, kAny, kV, FnMax, nullptr},
    {"Member", 2, 2, kV, FnMember, nullptr},
    {"Middle", 3, 3, kV, FnMiddle, nullptr},
    {"Min", 1, kAny, kV, FnMin, nullptr},
    {"Modified", 0, 0, kV, FnModified, nullptr},
    {"Month", 1, 1, kV, FnDatePart<1>, nullptr},
    {"Name", 2, 2, ArgRule::KeywordFirst, FnName, kNameKeywords},
    {"NewLine", 0, 0, kV, FnNewLine, nullptr},
    {"NoteID", 0, 0, kV, FnNoteID, nullptr},
    {"Now", 0, 0, kV, FnNow, nullptr},
    {"PostedCommand", 1, kAny, ArgRule::Inert, FnEmpty, nullptr},
    {"ProperCase", 1, 1, kV, FnProperCase, nullptr},
    {"ReplaceSubstring", 3, 3, kV, FnReplaceSubstring, nullptr},
    {"Right", 2, 2, kV, FnRight, nullptr},
    {"Round", 1, 2, kV, FnRound, nullptr},
    {"Sort", 1, 2, kV, FnSort, nullptr},
    {"Subset", 2, 2, kV, FnSubset, nullptr},
    {"Sum", 1, kAny, kV, FnSum, nullptr},
    {"Text", 1, 1, kV, FnText, nullptr},
    {"Today", 0, 0, kV, FnToday, nullptr},
    {"Trim", 1, 1, kV, FnTrim, nullptr},
    {"True", 0, 0, kV, FnTrue, nullptr},
    {"Unique", 1, 1, kV, FnUnique, nullptr},
    {"UpperCase", 1, 1, kV, FnUpperCase, nullptr},
    {"UserName", 0, 0, kV, FnUserName, nullptr},
    {"Word", 3, 3, kV, FnWord, nullptr},
    {"Year", 1, 1, kV, FnDatePart<0>, nullptr},
};

} // namespace

// Searches the table from the start, ignoring case, and returns null for an unknown name. The
// pointer refers to a static table, so a syntax tree can hold it for as long as it likes.
const FunctionEntry* FindFunction(std::string_view name) {
  for (const FunctionEntry& f : kFunctions) {
    if (nn::EqualsNoCase(name, f.name)) return &f;
  }
  return nullptr;
}

} // namespace nn::formula

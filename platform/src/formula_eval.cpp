// The formula evaluator: runs the statements of a parsed program on a note
// and gives the typed value of the last one and the SELECT outcome.
//
// Lists pair element by element; when one operand is shorter its last
// element repeats. Comparisons are true when any pair compares true.
#include "formula_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace nn::formula {

// -- values -------------------------------------------------------------------

void Fail(STATUS status) { throw EvalError{status}; }

// Nothing is converted: a value of another kind ends the evaluation through Fail. The reference
// points into v, so v must outlive it. Numbers and Times work the same way.
const std::vector<std::string>& Texts(const FormulaValue& v) {
  if (v.kind != FormulaValue::Kind::Text) Fail(nnstatus::kFormulaWrongType);
  return v.texts;
}

const std::vector<NUMBER>& Numbers(const FormulaValue& v) {
  if (v.kind != FormulaValue::Kind::Number) Fail(nnstatus::kFormulaWrongType);
  return v.numbers;
}

const std::vector<TIMEDATE>& Times(const FormulaValue& v) {
  if (v.kind != FormulaValue::Kind::Time) Fail(nnstatus::kFormulaWrongType);
  return v.times;
}

// One non-zero element is enough, so {0, 0, 3} is true; an empty list is false. Text and time
// values fail in Numbers and are not treated as false.
bool IsTrue(const FormulaValue& v) {
  const std::vector<NUMBER>& n = Numbers(v);
  return std::any_of(n.begin(), n.end(), [](NUMBER x) { return x != 0; });
}

FormulaValue TextList(std::vector<std::string> texts) {
  // List pairing needs at least one element on each side, so an empty list becomes a single empty
  // string.
  if (texts.empty()) texts.emplace_back();
  FormulaValue v;
  v.texts = std::move(texts);
  return v;
}

// Adds nothing to an empty list, unlike TextList, so a caller that wants the value to be usable in
// pairing must supply at least one number.
FormulaValue NumberList(std::vector<NUMBER> numbers) {
  FormulaValue v;
  v.kind = FormulaValue::Kind::Number;
  v.numbers = std::move(numbers);
  return v;
}

namespace {
// 24 * 60 * 60 * 100 hundredths of a second.
constexpr long long kHundredthsPerDay = 8640000;
// The day number is in the low 24 bits; the mask drops the high byte, which must not take part in
// comparisons or day arithmetic.
constexpr DWORD kJulianMask = 0x00FFFFFF;
} // namespace

// Maps a time to one count of hundredths, so that comparing and subtracting are integer
// operations. Day 2 with 100 ticks gives 2 * 8640000 + 100 = 17280100. A missing time part counts
// as midnight and a missing date as day 0.
long long TimeKey(const TIMEDATE& td) {
  long long day = td.Innards[1] == ANYDAY ? 0 : (td.Innards[1] & kJulianMask);
  long long ticks = td.Innards[0] == ALLDAY ? 0 : td.Innards[0];
  return day * kHundredthsPerDay + ticks;
}

std::string NumberText(NUMBER n) {
  char buf[64];
  // Fifteen significant digits hide binary rounding, so 0.1 + 0.2 prints as 0.3. Large values
  // change to exponent form: 1e15 prints as 1e+15.
  std::snprintf(buf, sizeof buf, "%.15g", n);
  return buf;
}

std::string TimeText(const TIMEDATE& td) {
  char buf[MAXALPHATIMEDATE + 1];
  WORD len = 0;
  if (ConvertTIMEDATEToText(nullptr, nullptr, &td, buf, sizeof buf, &len) != NOERROR) {
    Fail(nnstatus::kFormulaBadValue);
  }
  return std::string(buf, len);
}

// Julian day numbers from civil dates and back (proleptic Gregorian).
static long long JulianDay(long long y, long long m, long long d) {
  // January and February are counted as months 10 and 11 of the year before, which puts the leap
  // day at the end of the year. For 1 January 2000, a is 1, yy 6799 and mm 10, and the result is
  // 2451545.
  long long a = (14 - m) / 12;
  long long yy = y + 4800 - a;
  long long mm = m + 12 * a - 3;
  return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

// Undoes JulianDay by taking off centuries (b), then years (d), then months counted from March
// (m). For 2451545, b is 67, d is 99, e is 306 and m is 10, which gives day 1, month 1, year 6700
// + 99 - 4800 + 1 = 2000.
static void CivilDate(long long jdn, int* year, int* month, int* day) {
  long long a = jdn + 32044;
  long long b = (4 * a + 3) / 146097;
  long long c = a - 146097 * b / 4;
  long long d = (4 * c + 3) / 1461;
  long long e = c - 1461 * d / 4;
  long long m = (5 * e + 2) / 153;
  *day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
  *month = static_cast<int>(m + 3 - 12 * (m / 10));
  *year = static_cast<int>(100 * b + d - 4800 + m / 10);
}

TIMEDATE DateOnly(int year, int month, int day) {
  // Only the outer ranges are checked. A day beyond the end of a shorter month runs on into the
  // next: 30 February 2023 gives the day number of 2 March.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) {
    Fail(nnstatus::kFormulaBadValue);
  }
  TIMEDATE td;
  td.Innards[0] = ALLDAY;
  td.Innards[1] = static_cast<DWORD>(JulianDay(year, month, day));
  return td;
}

void LocalDate(const TIMEDATE& td, int* year, int* month, int* day) {
  if (td.Innards[1] == ANYDAY) Fail(nnstatus::kFormulaBadValue);
  // A date without a time names a calendar day, not an instant, so it is read directly; a zone
  // conversion could move it to a neighbouring day.
  if (td.Innards[0] == ALLDAY) {
    CivilDate(td.Innards[1] & kJulianMask, year, month, day);
    return;
  }
  TIME t{};
  t.GM = td;
  if (TimeGMToLocal(&t)) Fail(nnstatus::kFormulaBadValue);
  *year = t.year;
  *month = t.month;
  *day = t.day;
}

// -- operators ----------------------------------------------------------------

namespace {

// Pairs two lists: the index into a list of n for pair i.
std::size_t Pick(std::size_t i, std::size_t n) { return i < n ? i : n - 1; }

FormulaValue Concatenate(FormulaValue a, const FormulaValue& b) {
  // With equal kinds only one of the three vectors should hold elements, so appending all of them
  // needs no switch.
  if (a.kind != b.kind) Fail(nnstatus::kFormulaWrongType);
  a.texts.insert(a.texts.end(), b.texts.begin(), b.texts.end());
  a.numbers.insert(a.numbers.end(), b.numbers.begin(), b.numbers.end());
  a.times.insert(a.times.end(), b.times.begin(), b.times.end());
  return a;
}

TIMEDATE AddSeconds(const TIMEDATE& td, NUMBER seconds) {
  // Beyond a few thousand years the sum would leave the calendar.
  if (!std::isfinite(seconds) || std::fabs(seconds) > 1e12) Fail(nnstatus::kFormulaBadValue);
  if (td.Innards[0] == ALLDAY) {
    TIMEDATE out = td;
    // A date without a time moves by whole days, rounded down: 90000 seconds add one day, and -1
    // second goes back one day.
    long long days = static_cast<long long>(std::floor(seconds / 86400.0));
    // Only the 24 day bits change; the high byte is carried over from the input.
    out.Innards[1] = (td.Innards[1] & ~kJulianMask) |
                     (static_cast<DWORD>((td.Innards[1] & kJulianMask) + days) & kJulianMask);
    return out;
  }
  int hundredths = 0;
  long long unix = nn::TimeDateToUnix(td, &hundredths);
  long long total = unix * 100 + hundredths + static_cast<long long>(std::llround(seconds * 100));
  // Rounds towards minus infinity so that the remaining hundredths stay within 0 to 99. A total of
  // -150 gives -2 seconds and 50 hundredths, where plain division would give -1 and -50.
  long long secs = total >= 0 ? total / 100 : -((-total + 99) / 100);
  return nn::TimeDateFromUnix(secs, static_cast<int>(total - secs * 100));
}

NUMBER Arithmetic(Op op, NUMBER x, NUMBER y) {
  switch (op) {
    case Op::Add: return x + y;
    case Op::Sub: return x - y;
    case Op::Mul: return x * y;
    case Op::Div:
      if (y == 0) Fail(nnstatus::kFormulaDivideByZero);
      return x / y;
    default: Fail(nnstatus::kFormulaWrongType);
  }
}

// The pair of kinds decides the operation: text allows only +, numbers allow all four operators,
// time minus time gives seconds, and a time can be moved by a number of seconds. Other
// combinations fail. {1, 2, 3} + {10} gives {11, 12, 13}.
FormulaValue ArithmeticPairs(Op op, const FormulaValue& a, const FormulaValue& b) {
  using K = FormulaValue::Kind;
  std::size_t n = std::max(a.Size(), b.Size());
  FormulaValue out;
  if (a.kind == K::Text && b.kind == K::Text) {
    if (op != Op::Add) Fail(nnstatus::kFormulaWrongType);
    for (std::size_t i = 0; i < n; ++i) {
      out.texts.push_back(a.texts[Pick(i, a.Size())] + b.texts[Pick(i, b.Size())]);
    }
    return out;
  }
  if (a.kind == K::Number && b.kind == K::Number) {
    out.kind = K::Number;
    for (std::size_t i = 0; i < n; ++i) {
      out.numbers.push_back(Arithmetic(op, a.numbers[Pick(i, a.Size())], b.numbers[Pick(i, b.Size())]));
    }
    return out;
  }
  if (a.kind == K::Time && b.kind == K::Time && op == Op::Sub) {
    out.kind = K::Number;
    for (std::size_t i = 0; i < n; ++i) {
      long long d = TimeKey(a.times[Pick(i, a.Size())]) - TimeKey(b.times[Pick(i, b.Size())]);
      // Hundredths become seconds, so two times a day apart differ by 86400.
      out.numbers.push_back(static_cast<NUMBER>(d) / 100.0);
    }
    return out;
  }
  bool timeFirst = a.kind == K::Time && b.kind == K::Number && (op == Op::Add || op == Op::Sub);
  // A number may stand before a time only for +, because a number minus a time has no meaning.
  bool numberFirst = a.kind == K::Number && b.kind == K::Time && op == Op::Add;
  if (!timeFirst && !numberFirst) Fail(nnstatus::kFormulaWrongType);
  // From here t is the time operand and s the seconds, whichever side they were written on.
  const FormulaValue& t = timeFirst ? a : b;
  const FormulaValue& s = timeFirst ? b : a;
  out.kind = K::Time;
  for (std::size_t i = 0; i < n; ++i) {
    NUMBER secs = s.numbers[Pick(i, s.Size())];
    out.times.push_back(AddSeconds(t.times[Pick(i, t.Size())], op == Op::Sub ? -secs : secs));
  }
  return out;
}

// Reads both operands through the kind of a, so the caller must have checked that the kinds are
// equal, as Compare does.
int CompareAt(const FormulaValue& a, std::size_t i, const FormulaValue& b, std::size_t j) {
  switch (a.kind) {
    case FormulaValue::Kind::Text: return CompareText(a.texts[i], b.texts[j], false);
    case FormulaValue::Kind::Number:
      return a.numbers[i] < b.numbers[j] ? -1 : (a.numbers[i] > b.numbers[j] ? 1 : 0);
    case FormulaValue::Kind::Time: {
      long long x = TimeKey(a.times[i]), y = TimeKey(b.times[j]);
      return x < y ? -1 : (x > y ? 1 : 0);
    }
  }
  return 0;
}

bool Holds(Op op, int c) {
  switch (op) {
    case Op::Eq: return c == 0;
    case Op::Ne: return c != 0;
    case Op::Lt: return c < 0;
    case Op::Gt: return c > 0;
    case Op::Le: return c <= 0;
    case Op::Ge: return c >= 0;
    default: return false;
  }
}

FormulaValue Compare(Op op, const FormulaValue& a, const FormulaValue& b) {
  if (a.kind != b.kind) Fail(nnstatus::kFormulaWrongType);
  std::size_t n = std::max(a.Size(), b.Size());
  for (std::size_t i = 0; i < n; ++i) {
    // Because one pair is enough, = and <> can both be true: {1, 2} against 1 has an equal pair
    // and an unequal one.
    if (Holds(op, CompareAt(a, Pick(i, a.Size()), b, Pick(i, b.Size())))) return FormulaValue::Number(1);
  }
  return FormulaValue::Number(0);
}

// Names match without regard to ASCII case, as item names do.
std::string Lower(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

} // namespace

// -- evaluator ----------------------------------------------------------------

void Evaluator::Run(const Program& program, FormulaResult* result) {
  // These defaults are the outcome of a program without statements: an empty text that selects the
  // note.
  result->value = FormulaValue::Text("");
  result->matches = true;
  result->modified = false;
  for (const Statement& s : program.statements) {
    FormulaValue v = Eval(s.expr);
    switch (s.kind) {
      case Statement::Kind::Expression: break;
      // A later SELECT replaces the outcome of an earlier one.
      case Statement::Kind::Select: result->matches = IsTrue(v); break;
      case Statement::Kind::Assign: temps_[Lower(s.target)] = v; break;
      case Statement::Kind::FieldAssign:
        if (note_ != nullptr) {
          // The note is written before the value is remembered, so a refused write leaves fields_
          // as it was. Writes by earlier statements stay in place.
          STATUS st = note_->WriteField(s.target, v);
          if (st != NOERROR) Fail(st);
          result->modified = true;
        }
        // Without a note the assignment still takes effect for later reads in this run, but
        // modified stays false.
        fields_[Lower(s.target)] = v;
        break;
    }
    // The move comes last because the assignments above still need to copy v.
    result->value = std::move(v);
  }
}

// Fields assigned during this run count as present even without a note; temporary variables do not
// count.
bool Evaluator::FieldPresent(std::string_view name) {
  if (fields_.count(Lower(name)) != 0) return true;
  return note_ != nullptr && note_->HasField(name);
}

FormulaNoteInfo Evaluator::NoteInfo() {
  FormulaNoteInfo info;
  if (note_ == nullptr) return info;
  STATUS st = note_->Info(&info);
  if (st != NOERROR) Fail(st);
  return info;
}

// Looks first at temporary variables, then at fields assigned in this run, then at the note. A
// temporary x therefore hides a field x, even if the field was assigned later. A name found
// nowhere reads as empty text.
FormulaValue Evaluator::ReadName(const std::string& name) {
  std::string key = Lower(name);
  auto t = temps_.find(key);
  if (t != temps_.end()) return t->second;
  auto f = fields_.find(key);
  if (f != fields_.end()) return f->second;
  FormulaValue v = FormulaValue::Text("");
  if (note_ == nullptr) return v;
  bool present = false;
  STATUS st = note_->ReadField(name, &v, &present);
  if (st != NOERROR) Fail(st);
  // A field with no elements is replaced by one empty text, since the pairing code needs at least
  // one element.
  if (!present || v.Size() == 0) return FormulaValue::Text("");
  return v;
}

FormulaValue Evaluator::Binary(const Node& node) {
  // Both sides are evaluated before the operator is looked at, so And and Or do not skip the right
  // operand's calls or failures. Only its truth test is skipped once the left side has decided.
  FormulaValue a = Eval(node.args[0]);
  FormulaValue b = Eval(node.args[1]);
  switch (node.op) {
    case Op::List: return Concatenate(std::move(a), b);
    case Op::Add:
    case Op::Sub:
    case Op::Mul:
    case Op::Div: return ArithmeticPairs(node.op, a, b);
    case Op::Eq:
    case Op::Ne:
    case Op::Lt:
    case Op::Gt:
    case Op::Le:
    case Op::Ge: return Compare(node.op, a, b);
    case Op::And: return FormulaValue::Number(IsTrue(a) && IsTrue(b) ? 1 : 0);
    case Op::Or: return FormulaValue::Number(IsTrue(a) || IsTrue(b) ? 1 : 0);
    case Op::Neg:
    case Op::Pos:
    case Op::Not: break;
  }
  // The unary operators belong to Eval; finding one in a binary node means the tree is malformed.
  Fail(nnstatus::kFormulaCorrupt);
}

// Walks the tree recursively and returns a value of its own for each node. Unary nodes leave the
// switch and are finished below it.
FormulaValue Evaluator::Eval(const Node& node) {
  switch (node.kind) {
    case Node::Kind::Literal: return node.literal;
    // A keyword has no value of its own, so evaluating one as an operand is a type error.
    case Node::Kind::Keyword: Fail(nnstatus::kFormulaWrongType);
    case Node::Kind::Name: return ReadName(node.name);
    // The function receives the node and not computed arguments, so its implementation decides
    // which of them to evaluate.
    case Node::Kind::Call: return node.function->impl(*this, node);
    case Node::Kind::Binary: return Binary(node);
    case Node::Kind::Unary: break;
  }
  FormulaValue v = Eval(node.args[0]);
  // Not gives a single number for the whole list, so applied to {0, 3} it gives 0. Minus works on
  // each element: {1, 2} becomes {-1, -2}.
  if (node.op == Op::Not) return FormulaValue::Number(IsTrue(v) ? 0 : 1);
  // Also checks the type for unary plus, which then returns the numbers unchanged.
  std::vector<NUMBER> n = Numbers(v);
  if (node.op == Op::Neg) {
    for (NUMBER& x : n) x = -x;
  }
  return NumberList(std::move(n));
}

} // namespace nn::formula

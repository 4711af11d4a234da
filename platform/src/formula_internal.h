// Internals of the formula services shared by the parser, the evaluator and
// the @function table: the syntax tree, the compile-error record, the
// evaluator and the text helpers every text @function goes through.
#pragma once

#include "nnotes/formula.h"
#include "nnotes/status.h"

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace nn::formula {

enum class Op : BYTE { List, Neg, Pos, Not, Mul, Div, Add, Sub, Eq, Ne, Lt, Gt, Le, Ge, And, Or };

struct FunctionEntry;

struct Node {
  enum class Kind : BYTE { Literal, Keyword, Name, Unary, Binary, Call };
  Kind kind = Kind::Literal;
  Op op = Op::List;
  FormulaValue literal;                   // Literal
  std::string name;                       // Name, Keyword (without brackets)
  const FunctionEntry* function = nullptr; // Call
  std::vector<Node> args;                 // operands or arguments
  std::size_t offset = 0;                 // byte offset in the source
  std::size_t depth = 1;                  // levels of the tree below and here
};

// Deepest expression tree and deepest nesting of parentheses, calls and
// prefix operators the parser accepts: the evaluator recurses over the
// tree, so its depth must stay far below what the stack holds.
constexpr std::size_t kMaxFormulaDepth = 200;

struct Statement {
  enum class Kind : BYTE { Expression, Select, Assign, FieldAssign };
  Kind kind = Kind::Expression;
  std::string target;  // Assign, FieldAssign
  Node expr;
};

struct Program {
  std::vector<Statement> statements;
};

struct CompileError {
  STATUS status = NOERROR;
  std::size_t offset = 0;  // byte offset of the offending token
  std::size_t length = 0;  // its length in bytes
};

// Parses formula text into a program; on failure fills *error.
STATUS Parse(std::string_view text, Program* program, CompileError* error);

// The data type and the value bytes (canonical form, as items and result
// blocks hold them, without the type word) of a formula value.
STATUS EncodeValue(const FormulaValue& value, WORD* type, std::vector<BYTE>* data);

// Reads the compiled form: the source text, or kFormulaForeign /
// kFormulaCorrupt. `limit` is the bytes known to be readable (0: unknown,
// the header's length is trusted as the platform's callers require).
STATUS ReadCompiled(const void* compiled, std::size_t limit, std::string_view* source);

class Evaluator;
using FunctionImpl = FormulaValue (*)(Evaluator& ev, const Node& call);

// How the parser checks and the evaluator treats a function's arguments.
enum class ArgRule : BYTE {
  Values,       // every argument is an expression
  FieldName,    // the single argument is a field name, not evaluated
  KeywordFirst, // the first argument is a [keyword]
  Inert,        // arguments are checked for syntax only and never evaluated
};

constexpr BYTE kAnyCount = 255;

struct FunctionEntry {
  const char* name;  // without '@', matched without regard to case
  BYTE minArgs;
  BYTE maxArgs;      // kAnyCount: no limit
  ArgRule rule;
  FunctionImpl impl;
  const char* const* keywords;  // KeywordFirst: accepted keywords, null-ended
};

const FunctionEntry* FindFunction(std::string_view name);

// Thrown inside the evaluator only; EvaluateFormula turns it into a status.
struct EvalError {
  STATUS status;
};

[[noreturn]] void Fail(STATUS status);

class Evaluator {
 public:
  explicit Evaluator(FormulaNote* note) : note_(note) {}
  void Run(const Program& program, FormulaResult* result);
  FormulaValue Eval(const Node& node);
  FormulaValue Arg(const Node& call, std::size_t i) { return Eval(call.args[i]); }
  bool FieldPresent(std::string_view name);
  FormulaNoteInfo NoteInfo();

 private:
  FormulaValue ReadName(const std::string& name);
  FormulaValue Binary(const Node& node);

  FormulaNote* note_;
  std::map<std::string, FormulaValue> temps_;   // lower-case names
  std::map<std::string, FormulaValue> fields_;  // FIELD assignments made here
};

// The items of a note handle as the fields of a formula.
class NoteFields : public FormulaNote {
 public:
  explicit NoteFields(NOTEHANDLE note) : note_(note) {}
  STATUS ReadField(std::string_view name, FormulaValue* value, bool* present) const override;
  bool HasField(std::string_view name) const override;
  STATUS WriteField(std::string_view name, const FormulaValue& value) override;
  STATUS Info(FormulaNoteInfo* info) const override;

 private:
  NOTEHANDLE note_;
};

// -- value helpers ----------------------------------------------------------
bool IsTrue(const FormulaValue& v);  // numbers only, else kFormulaWrongType
const std::vector<std::string>& Texts(const FormulaValue& v);
const std::vector<NUMBER>& Numbers(const FormulaValue& v);
const std::vector<TIMEDATE>& Times(const FormulaValue& v);
// The lists live in the value: never take them from a temporary.
void Texts(const FormulaValue&& v) = delete;
void Numbers(const FormulaValue&& v) = delete;
void Times(const FormulaValue&& v) = delete;
FormulaValue TextList(std::vector<std::string> texts);  // empty -> ""
FormulaValue NumberList(std::vector<NUMBER> numbers);
// Time ordering key: hundredths since the start of the Julian calendar.
long long TimeKey(const TIMEDATE& td);
// "%.15g" without trailing noise, as @Text writes numbers.
std::string NumberText(NUMBER n);
std::string TimeText(const TIMEDATE& td);
TIMEDATE DateOnly(int year, int month, int day);
// Local civil date of a time (a date-only time gives its own date).
void LocalDate(const TIMEDATE& td, int* year, int* month, int* day);

// -- text helpers (LMBCS) ---------------------------------------------------
// Byte length of the character starting at pos.
std::size_t CharSize(std::string_view s, std::size_t pos);
std::size_t CharCount(std::string_view s);
// Byte offset of character index `chars` (clamped to the end).
std::size_t ByteOffset(std::string_view s, std::size_t chars);
// Byte offset of the first occurrence of sub at or after `from` that starts
// on a character (a byte inside a multibyte character never matches), or
// npos.
std::size_t FindText(std::string_view s, std::string_view sub, std::size_t from = 0);
// The characters of a text, one string each.
std::vector<std::string> SplitChars(std::string_view s);
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
std::string ProperCase(std::string_view s);
// The language's text comparison (collation, accents respected): <0, 0, >0.
int CompareText(std::string_view a, std::string_view b, bool respectCase);

} // namespace nn::formula

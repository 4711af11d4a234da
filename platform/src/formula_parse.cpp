// Lexer and parser of the formula language: text -> statements of syntax
// trees, with the byte offset of the first fault.
//
// Precedence, loosest first: & |, prefix !, comparisons, + -, * /, prefix
// - +, the list operator :, then literals, names, calls and parentheses.
#include "formula_internal.h"

#include "nnotes/textutil.h"
#include "nnotes/timedate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace nn::formula {
namespace {

// The lexer reduces the text to these kinds; operators and separators all share Punct and are told
// apart by their text. End closes the stream and stays current once reached.
enum class Tok : BYTE { End, String, Number, Keyword, Name, At, Punct };

// offset and length cover the token as written, in bytes, so they can differ from text: @Left has
// text "Left" but length 5, and [OK] has text "OK" but length 4. Faults are reported with these
// source positions.
struct Token {
  Tok kind = Tok::End;
  std::string text;  // decoded string, keyword body, name, operator
  NUMBER number = 0;
  std::size_t offset = 0;
  std::size_t length = 0;
};

// Parse failures travel as this exception within the parser only.
struct ParseFault {
  STATUS status;
  std::size_t offset;
  std::size_t length;
};

// Takes an unsigned char because a signed one would never reach 0x80. Bytes from 0x80 up count as
// name characters, so names beyond ASCII pass without being decoded.
bool IsNameStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$' || c >= 0x80;
}

bool IsNameChar(unsigned char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

class Lexer {
 public:
  explicit Lexer(std::string_view text) : text_(text) {}

  Token Next() {
    SkipBlanks();
    Token t;
    // Taken after the blanks, so a fault points at the token itself. At the end of the text the
    // token stays End, with the text's size as offset and length 0.
    t.offset = pos_;
    if (pos_ >= text_.size()) return t;
    char c = text_[pos_];
    if (c == '"') {
      LexString(&t);
    } else if (IsDigit(c) || (c == '.' && pos_ + 1 < text_.size() && IsDigit(text_[pos_ + 1]))) {
      LexNumber(&t);
    } else if (c == '[') {
      LexKeyword(&t);
    } else if (c == '@') {
      ++pos_;
      if (pos_ >= text_.size() || !IsNameStart(static_cast<unsigned char>(text_[pos_]))) {
        throw ParseFault{nnstatus::kFormulaSyntax, t.offset, 1};
      }
      t.kind = Tok::At;
      t.text = LexName();
    } else if (IsNameStart(static_cast<unsigned char>(c))) {
      t.kind = Tok::Name;
      t.text = LexName();
    } else {
      LexPunct(&t);
    }
    t.length = pos_ - t.offset;
    return t;
  }

 private:
  void SkipBlanks() {
    // strchr also finds the terminator of its set, so a NUL byte in the text has to be excluded or
    // it would be skipped as a blank.
    while (pos_ < text_.size() && std::strchr(" \t\r\n", text_[pos_]) != nullptr && text_[pos_] != '\0') {
      ++pos_;
    }
  }

  // "..." with \" and \\ (a backslash takes the next byte as it stands).
  void LexString(Token* t) {
    t->kind = Tok::String;
    std::size_t start = pos_++;
    while (pos_ < text_.size() && text_[pos_] != '"') {
      if (text_[pos_] == '\\') {
        if (++pos_ >= text_.size()) break;
      }
      t->text += text_[pos_++];
    }
    // Reached without a closing quote, also when a backslash is the last byte. The fault runs from
    // the opening quote to the end of the text.
    if (pos_ >= text_.size()) throw ParseFault{nnstatus::kFormulaUnterminated, start, text_.size() - start};
    ++pos_;
  }

  // Reads digits, an optional fraction and an optional exponent: 1.5e3 gives 1500, and "1." is
  // accepted without fraction digits.
  void LexNumber(Token* t) {
    t->kind = Tok::Number;
    std::size_t start = pos_;
    while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
    if (pos_ < text_.size() && text_[pos_] == '.') {
      ++pos_;
      while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      std::size_t e = pos_ + 1;
      if (e < text_.size() && (text_[e] == '+' || text_[e] == '-')) ++e;
      // The exponent is taken only if a digit follows. In "2e" the position stays on the e, and
      // the name check below then rejects the text with length 2.
      if (e < text_.size() && IsDigit(text_[e])) {
        pos_ = e;
        while (pos_ < text_.size() && IsDigit(text_[pos_])) ++pos_;
      }
    }
    // strtod needs a terminated string, which a view into the text is not, hence the copy.
    std::string digits(text_.substr(start, pos_ - start));
    t->number = std::strtod(digits.c_str(), nullptr);
    if (pos_ < text_.size() && IsNameStart(static_cast<unsigned char>(text_[pos_]))) {
      throw ParseFault{nnstatus::kFormulaSyntax, start, pos_ + 1 - start};
    }
  }

  // The body runs to the first ] with no escapes and is kept as written; ParseBracket decides
  // later whether it is a time or a keyword.
  void LexKeyword(Token* t) {
    t->kind = Tok::Keyword;
    std::size_t start = pos_++;
    std::size_t close = text_.find(']', pos_);
    if (close == std::string_view::npos) {
      throw ParseFault{nnstatus::kFormulaUnterminated, start, text_.size() - start};
    }
    t->text = std::string(text_.substr(pos_, close - pos_));
    pos_ = close + 1;
  }

  std::string LexName() {
    std::size_t start = pos_;
    while (pos_ < text_.size() && IsNameChar(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }

  void LexPunct(Token* t) {
    static constexpr const char* kTwo[] = {":=", "!=", "<>", "<=", ">="};
    t->kind = Tok::Punct;
    // Two-byte operators are tried first; otherwise := would come out as : followed by =, and the
    // parser would see a list operator instead of an assignment.
    for (const char* op : kTwo) {
      if (text_.substr(pos_, 2) == op) {
        t->text = op;
        pos_ += 2;
        return;
      }
    }
    char c = text_[pos_];
    // strchr would match a NUL byte against its set's terminator, so NUL is ruled out first.
    if (c == '\0' || std::strchr(":;()+-*/=<>&|!", c) == nullptr) {
      throw ParseFault{nnstatus::kFormulaSyntax, pos_, CharSize(text_, pos_)};
    }
    t->text = std::string(1, c);
    ++pos_;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

bool IsWord(const Token& t, const char* word) {
  return t.kind == Tok::Name && nn::EqualsNoCase(t.text, word);
}

bool IsPunct(const Token& t, const char* p) { return t.kind == Tok::Punct && t.text == p; }

// Keywords of the real language that this one does not support; naming them
// is a compile error rather than a field reference.
constexpr const char* kUnsupportedWords[] = {"DEFAULT", "ENVIRONMENT", "REM"};

class Parser {
 public:
  // Fills both the current token and the one after it. Lexing can already fail here, which is why
  // Parse constructs the parser inside its try block.
  explicit Parser(std::string_view text) : lexer_(text) {
    cur_ = lexer_.Next();
    next_ = lexer_.Next();
  }

  // Semicolons separate statements and empty ones are skipped, so "x:=1;;x" gives two statements
  // and a blank text gives none. Anything but a semicolon or the end after a statement is a syntax
  // fault.
  void ParseProgram(Program* program) {
    while (cur_.kind != Tok::End) {
      if (IsPunct(cur_, ";")) {
        Advance();
        continue;
      }
      program->statements.push_back(ParseStatement());
      if (cur_.kind == Tok::End) break;
      if (!IsPunct(cur_, ";")) Fault(nnstatus::kFormulaSyntax, cur_);
      Advance();
    }
  }

 private:
  [[noreturn]] static void Fault(STATUS status, const Token& t) {
    throw ParseFault{status, t.offset, t.length};
  }

  // Moves the two-token window on by one. A lexical fault is thrown when its token enters next_,
  // before the parser reaches it. After End no more text is lexed; further End tokens are made at
  // the same offset.
  void Advance() {
    cur_ = next_;
    next_ = cur_.kind == Tok::End ? Token{Tok::End, "", 0, cur_.offset, 0} : lexer_.Next();
  }

  void Expect(const char* punct) {
    if (!IsPunct(cur_, punct)) {
      // Running out of text is reported as unterminated, a wrong token as a syntax fault: "(1+2"
      // gives the former at offset 4, "(1;2)" the latter at the semicolon.
      Fault(cur_.kind == Tok::End ? nnstatus::kFormulaUnterminated : nnstatus::kFormulaSyntax, cur_);
    }
    Advance();
  }

  Statement ParseStatement() {
    Statement s;
    for (const char* word : kUnsupportedWords) {
      if (IsWord(cur_, word)) Fault(nnstatus::kFormulaUnsupported, cur_);
    }
    if (IsWord(cur_, "SELECT")) {
      Advance();
      s.kind = Statement::Kind::Select;
    } else if (IsWord(cur_, "FIELD")) {
      Advance();
      if (cur_.kind != Tok::Name || !IsPunct(next_, ":=")) Fault(nnstatus::kFormulaSyntax, cur_);
      s.kind = Statement::Kind::FieldAssign;
      s.target = cur_.text;
      Advance();
      Advance();
    } else if (cur_.kind == Tok::Name && IsPunct(next_, ":=")) {
      s.kind = Statement::Kind::Assign;
      s.target = cur_.text;
      Advance();
      Advance();
    }
    s.expr = ParseLogic();
    return s;
  }

  // Counts one level of parser recursion for as long as it lives.
  class Nesting {
   public:
    // Bounds the call stack. ParseLogic (entered again for parentheses and arguments), ParseNot
    // and ParseUnary each hold one while they recurse. SetDepth cannot replace it, as parentheses
    // leave no node: "((1))" nests three levels but yields one literal.
    Nesting(Parser* p) : p_(p) {
      if (++p_->nesting_ > kMaxFormulaDepth) Fault(nnstatus::kFormulaTooComplex, p_->cur_);
    }
    ~Nesting() { --p_->nesting_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

   private:
    Parser* p_;
  };

  // Sets the depth of a node from its children, within the limit.
  static void SetDepth(Node* n) {
    // Operator chains are built in loops, so Nesting does not see them grow, yet each operator
    // puts the tree so far one level deeper: 1+2+3 ends two levels above its first literal. This
    // check limits such trees. Children must be complete before it runs.
    for (const Node& a : n->args) n->depth = std::max(n->depth, a.depth + 1);
    if (n->depth > kMaxFormulaDepth) throw ParseFault{nnstatus::kFormulaTooComplex, n->offset, 1};
  }

  static Node MakeBinary(Op op, std::size_t offset, Node left, Node right) {
    Node n;
    n.kind = Node::Kind::Binary;
    n.op = op;
    n.offset = offset;
    n.args.push_back(std::move(left));
    n.args.push_back(std::move(right));
    SetDepth(&n);
    return n;
  }

  static Node MakeUnary(Op op, std::size_t offset, Node operand) {
    Node n;
    n.kind = Node::Kind::Unary;
    n.op = op;
    n.offset = offset;
    n.args.push_back(std::move(operand));
    SetDepth(&n);
    return n;
  }

  // & and | share one level and group from the left, so a|b&c means (a|b)&c.
  Node ParseLogic() {
    Nesting level(this);
    Node left = ParseNot();
    while (IsPunct(cur_, "&") || IsPunct(cur_, "|")) {
      Op op = cur_.text == "&" ? Op::And : Op::Or;
      // Operator and offset are copied before Advance overwrites cur_. The node's offset is thus
      // that of its operator, not of its left operand.
      std::size_t at = cur_.offset;
      Advance();
      left = MakeBinary(op, at, std::move(left), ParseNot());
    }
    return left;
  }

  // Binds looser than comparisons: !a=b means !(a=b). For the same reason a=!b is a syntax fault,
  // since the right side of a comparison starts at ParseAdditive, which never accepts a !; it
  // needs parentheses.
  Node ParseNot() {
    if (!IsPunct(cur_, "!")) return ParseCompare();
    Nesting level(this);
    std::size_t at = cur_.offset;
    Advance();
    return MakeUnary(Op::Not, at, ParseNot());
  }

  Node ParseCompare() {
    struct CmpOp {
      const char* text;
      Op op;
    };
    static constexpr CmpOp kOps[] = {{"=", Op::Eq},  {"!=", Op::Ne}, {"<>", Op::Ne}, {"<", Op::Lt},
                                     {">", Op::Gt},  {"<=", Op::Le}, {">=", Op::Ge}};
    Node left = ParseAdditive();
    for (;;) {
      const CmpOp* found = nullptr;
      for (const CmpOp& c : kOps) {
        // The lexer has already joined two-byte operators and the whole text is compared, so "<"
        // cannot match a "<=" token and at most one entry fits.
        if (IsPunct(cur_, c.text)) found = &c;
      }
      if (found == nullptr) return left;
      std::size_t at = cur_.offset;
      Advance();
      // Comparisons chain from the left: a=b=c becomes (a=b)=c.
      left = MakeBinary(found->op, at, std::move(left), ParseAdditive());
    }
  }

  Node ParseAdditive() {
    Node left = ParseMultiplicative();
    while (IsPunct(cur_, "+") || IsPunct(cur_, "-")) {
      Op op = cur_.text == "+" ? Op::Add : Op::Sub;
      std::size_t at = cur_.offset;
      Advance();
      // The loop makes subtraction group from the left: 10-4-3 is (10-4)-3, which is 3. Recursing
      // on the right would give 9.
      left = MakeBinary(op, at, std::move(left), ParseMultiplicative());
    }
    return left;
  }

  Node ParseMultiplicative() {
    Node left = ParseUnary();
    while (IsPunct(cur_, "*") || IsPunct(cur_, "/")) {
      Op op = cur_.text == "*" ? Op::Mul : Op::Div;
      std::size_t at = cur_.offset;
      Advance();
      left = MakeBinary(op, at, std::move(left), ParseUnary());
    }
    return left;
  }

  // The sign applies to a whole list, so -1:2 is -(1:2). A sign after the colon is a syntax fault,
  // because ParseList takes primaries only; 1:(-2) is accepted.
  Node ParseUnary() {
    if (!IsPunct(cur_, "-") && !IsPunct(cur_, "+")) return ParseList();
    Nesting level(this);
    Op op = cur_.text == "-" ? Op::Neg : Op::Pos;
    std::size_t at = cur_.offset;
    Advance();
    return MakeUnary(op, at, ParseUnary());
  }

  Node ParseList() {
    Node left = ParsePrimary();
    while (IsPunct(cur_, ":")) {
      std::size_t at = cur_.offset;
      Advance();
      left = MakeBinary(Op::List, at, std::move(left), ParsePrimary());
    }
    return left;
  }

  Node ParsePrimary() {
    Node n;
    n.offset = cur_.offset;
    switch (cur_.kind) {
      case Tok::String:
        n.literal = FormulaValue::Text(cur_.text);
        Advance();
        return n;
      case Tok::Number:
        n.literal = FormulaValue::Number(cur_.number);
        Advance();
        return n;
      case Tok::Keyword:
        return ParseBracket();
      case Tok::Name:
        // SELECT and FIELD are consumed by ParseStatement at the start of a statement; anywhere an
        // operand is expected they are faults, not field names.
        if (IsWord(cur_, "SELECT") || IsWord(cur_, "FIELD")) Fault(nnstatus::kFormulaSyntax, cur_);
        n.kind = Node::Kind::Name;
        n.name = cur_.text;
        Advance();
        return n;
      case Tok::At:
        return ParseCall();
      case Tok::Punct:
        if (IsPunct(cur_, "(")) {
          Advance();
          // The inner tree is returned as it is, without a node for the parentheses, so later
          // checks on a node's kind see through them.
          Node inner = ParseLogic();
          Expect(")");
          return inner;
        }
        Fault(nnstatus::kFormulaSyntax, cur_);
      case Tok::End:
        Fault(nnstatus::kFormulaSyntax, cur_);
    }
    Fault(nnstatus::kFormulaSyntax, cur_);
  }

  // [text]: a time constant when the text reads as one, else a keyword.
  Node ParseBracket() {
    Node n;
    n.offset = cur_.offset;
    TIMEDATE td{};
    // Refers into cur_, so Advance may run only after the last use of body.
    const std::string& body = cur_.text;
    // A leading digit commits the bracket to being a time: if it does not convert, it is a fault
    // rather than a keyword. The size limit keeps the cast to WORD lossless.
    bool digitFirst = !body.empty() && IsDigit(body[0]);
    if (digitFirst && body.size() < 0xFFFF &&
        ConvertTextToTIMEDATE(nullptr, nullptr, body.c_str(), static_cast<WORD>(body.size()), &td) ==
            NOERROR) {
      n.literal = FormulaValue::Time(td);
    } else if (digitFirst) {
      Fault(nnstatus::kFormulaSyntax, cur_);
    } else {
      n.kind = Node::Kind::Keyword;
      n.name = body;
    }
    Advance();
    return n;
  }

  Node ParseCall() {
    Node n;
    n.kind = Node::Kind::Call;
    n.offset = cur_.offset;
    // Kept because cur_ has moved past the arguments by the time CheckArguments reports a wrong
    // count at the function's name.
    Token nameTok = cur_;
    n.function = FindFunction(cur_.text);
    if (n.function == nullptr) Fault(nnstatus::kFormulaUnknownFunction, nameTok);
    Advance();
    // The parentheses are optional for a call without arguments. Once a semicolon is read another
    // argument must follow, so "(1;)" is a syntax fault.
    if (IsPunct(cur_, "(")) {
      Advance();
      if (!IsPunct(cur_, ")")) {
        n.args.push_back(ParseLogic());
        while (IsPunct(cur_, ";")) {
          Advance();
          n.args.push_back(ParseLogic());
        }
      }
      Expect(")");
    }
    SetDepth(&n);
    CheckArguments(n, nameTok);
    return n;
  }

  // Checks a finished call against its table entry: the count first, then the rule for the first
  // argument. Both rules read args[0], so an entry that has a rule needs minArgs of at least 1.
  static void CheckArguments(const Node& n, const Token& nameTok) {
    const FunctionEntry& f = *n.function;
    std::size_t count = n.args.size();
    if (count < f.minArgs || (f.maxArgs != kAnyCount && count > f.maxArgs)) {
      Fault(nnstatus::kFormulaArgCount, nameTok);
    }
    if (f.rule == ArgRule::FieldName && n.args[0].kind != Node::Kind::Name) {
      throw ParseFault{nnstatus::kFormulaWrongType, n.args[0].offset, 1};
    }
    if (f.rule == ArgRule::KeywordFirst) {
      const Node& k = n.args[0];
      if (k.kind != Node::Kind::Keyword) throw ParseFault{nnstatus::kFormulaWrongType, k.offset, 1};
      bool known = false;
      // The entry's keyword list ends with a null pointer and is matched without regard to case.
      for (const char* const* w = f.keywords; *w != nullptr; ++w) {
        if (nn::EqualsNoCase(k.name, *w)) known = true;
      }
      // The name lacks its brackets; adding 2 makes the fault cover them, so [OK] is marked with
      // length 4.
      if (!known) throw ParseFault{nnstatus::kFormulaUnsupported, k.offset, k.name.size() + 2};
    }
  }

  Lexer lexer_;
  Token cur_;
  Token next_;
  std::size_t nesting_ = 0;
};

} // namespace

// Turns the internal exception into a status. error is written only on a parse fault, and program
// then still holds the statements completed before it.
STATUS Parse(std::string_view text, Program* program, CompileError* error) {
  try {
    Parser parser(text);
    parser.ParseProgram(program);
    return NOERROR;
  } catch (const ParseFault& f) {
    error->status = f.status;
    error->offset = f.offset;
    error->length = f.length;
    return f.status;
  }
}

} // namespace nn::formula

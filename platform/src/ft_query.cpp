// Full-text queries translated into FTS5 expressions (rules in ft.h): the
// query is parsed here, and only quoted strings, AND, OR, NOT and
// parentheses of our own making reach FTS5.
#include "nnotes/ft.h"

#include "nnotes/status.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Turns a user's full-text query into one FTS5 expression, or into a reason for refusing it.
// TranslateFtQuery first screens the bytes, then Parser builds a Node tree by recursive descent,
// Emit writes that tree out as text, and EmittedDepth measures the result. Each step runs only if
// the ones before it succeeded, and a failure leaves the output empty. OR binds loosest, then AND,
// which neighbouring words imply, then NOT. For example, a b NOT c becomes (("a" AND "b") NOT
// "c").
struct Node {
  // Term has no children, Not has exactly one, and And and Or have at least two, because Join
  // passes a single part through.
  enum class Kind { Term, And, Or, Not } kind;
  std::string text;  // Term: the words, unquoted
  bool prefix = false;
  std::vector<std::unique_ptr<Node>> children;
};

using NodePtr = std::unique_ptr<Node>;

bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Characters that make a token of their own index (letters, digits, any
// character beyond ASCII).
bool IsTokenChar(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c >= 0x80; }
// Characters that may stand inside a word besides those.
bool IsWordChar(unsigned char c) { return IsTokenChar(c) || c == '_' || c == '\'' || c == '-' || c == '.' || c == '@'; }

bool IsUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A stray continuation byte such as 0x80 gives n = 0. The length test keeps the reads of s[i +
    // k] below inside the text.
    if (n == 0 || i + n > s.size()) return false;
    if (n == 2 && c < 0xC2) return false;
    if (n == 4 && c > 0xF4) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    if (n == 3) {
      unsigned char d = static_cast<unsigned char>(s[i + 1]);
      // E0 followed by less than A0 is overlong; ED followed by A0 or more would be a surrogate,
      // U+D800 to U+DFFF.
      if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d >= 0xA0)) return false;
    }
    if (n == 4) {
      unsigned char d = static_cast<unsigned char>(s[i + 1]);
      // F0 followed by less than 90 is overlong; F4 followed by 90 or more lies beyond U+10FFFF.
      if ((c == 0xF0 && d < 0x90) || (c == 0xF4 && d >= 0x90)) return false;
    }
    i += n;
  }
  return true;
}

// One object parses one query, since pos_ and terms_ are never reset. A non-empty why_ means
// failure, and ParseOr and ParseAnd check it before joining their parts, which may then hold null.
class Parser {
 public:
  explicit Parser(std::string_view q) : q_(q) {}

  NodePtr Parse(std::string* why) {
    NodePtr n = ParseOr(0);
    SkipSpace();
    if (n && pos_ < q_.size() && why_.empty()) Fail(q_[pos_] == ')' ? "a closing parenthesis without an opening one"
                                                                      : "text the query language does not know");
    if (!why_.empty()) {
      if (why) *why = why_;
      return nullptr;
    }
    return n;
  }

 private:
  enum class Tok { End, Word, Phrase, And, Or, Not, Open, Close, Bad };

  void Fail(const std::string& why) {
    if (why_.empty()) why_ = why;
  }
  void SkipSpace() {
    while (pos_ < q_.size() && IsSpace(static_cast<unsigned char>(q_[pos_]))) ++pos_;
  }

  // The next token, without taking it; word and phrase texts in *text.
  Tok Peek(std::string* text, bool* prefix, std::size_t* after) {
    // This moves pos_ past blanks only; callers take the token itself by setting pos_ to *after.
    SkipSpace();
    std::size_t p = pos_;
    *prefix = false;
    if (p >= q_.size()) {
      *after = p;
      return Tok::End;
    }
    char c = q_[p];
    *after = p + 1;
    switch (c) {
      case '(': return Tok::Open;
      case ')': return Tok::Close;
      case '&': return Tok::And;
      case '|': return Tok::Or;
      case '!': return Tok::Not;
      case '"': {
        std::size_t end = q_.find('"', p + 1);
        if (end == std::string_view::npos) {
          *text = "an unclosed phrase";
          return Tok::Bad;
        }
        *text = std::string(q_.substr(p + 1, end - p - 1));
        *after = end + 1;
        if (*after < q_.size() && q_[*after] == '*') {
          *prefix = true;
          ++*after;
        }
        return Tok::Phrase;
      }
      default: break;
    }
    std::size_t end = p;
    while (end < q_.size() && IsWordChar(static_cast<unsigned char>(q_[end]))) ++end;
    // Every byte from 0x80 up counts as a word character, so c is ASCII here and the message never
    // splits a UTF-8 sequence.
    if (end == p) {
      *text = std::string("the character '") + c + "'";
      return Tok::Bad;
    }
    *text = std::string(q_.substr(p, end - p));
    *after = end;
    if (end < q_.size() && q_[end] == '*') {
      *prefix = true;
      ++*after;
    }
    // A starred word stays a word: or* searches for a prefix, while or, Or and OR are all the
    // operator.
    if (!*prefix) {
      std::string upper;
      for (char ch : *text) upper += static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
      if (upper == "AND") return Tok::And;
      if (upper == "OR") return Tok::Or;
      if (upper == "NOT") return Tok::Not;
    }
    return Tok::Word;
  }

  NodePtr Join(Node::Kind kind, std::vector<NodePtr> parts) {
    if (parts.size() == 1) return std::move(parts[0]);
    auto n = std::make_unique<Node>();
    n->kind = kind;
    n->children = std::move(parts);
    return n;
  }

  NodePtr ParseOr(int depth) {
    std::vector<NodePtr> parts;
    parts.push_back(ParseAnd(depth));
    std::string text;
    bool prefix;
    std::size_t after;
    while (why_.empty() && Peek(&text, &prefix, &after) == Tok::Or) {
      pos_ = after;
      parts.push_back(ParseAnd(depth));
    }
    return why_.empty() ? Join(Node::Kind::Or, std::move(parts)) : nullptr;
  }

  NodePtr ParseAnd(int depth) {
    std::vector<NodePtr> parts;
    parts.push_back(ParseUnary(depth));
    std::string text;
    bool prefix;
    std::size_t after;
    while (why_.empty()) {
      Tok t = Peek(&text, &prefix, &after);
      if (t == Tok::Bad) {
        Fail(text);
        break;
      }
      if (t == Tok::And) {
        // Only an explicit AND is taken here; the other tokens begin the next operand and are left
        // to ParseUnary, which fails if nothing follows the AND.
        pos_ = after;
      } else if (t != Tok::Word && t != Tok::Phrase && t != Tok::Not && t != Tok::Open) {
        break;  // words side by side are ANDed
      }
      parts.push_back(ParseUnary(depth));
    }
    return why_.empty() ? Join(Node::Kind::And, std::move(parts)) : nullptr;
  }

  NodePtr ParseUnary(int depth) {
    std::string text;
    bool prefix;
    std::size_t after;
    Tok t = Peek(&text, &prefix, &after);
    if (t == Tok::Not) {
      // NOT and parentheses share one depth count, which bounds the recursion.
      if (depth + 1 > kFtMaxDepth) {
        Fail("NOT repeated too often");
        return nullptr;
      }
      pos_ = after;
      NodePtr inner = ParseUnary(depth + 1);
      if (!inner) return nullptr;
      // NOT NOT a becomes a. So a Not never has a Not as its child, which Emit relies on when it
      // writes the child directly.
      if (inner->kind == Node::Kind::Not) return std::move(inner->children[0]);
      auto n = std::make_unique<Node>();
      n->kind = Node::Kind::Not;
      n->children.push_back(std::move(inner));
      return n;
    }
    if (t == Tok::Open) {
      if (depth + 1 > kFtMaxDepth) {
        Fail("parentheses nested too deep");
        return nullptr;
      }
      pos_ = after;
      NodePtr inner = ParseOr(depth + 1);
      if (!inner) return nullptr;
      if (Peek(&text, &prefix, &after) != Tok::Close) {
        Fail("an unclosed parenthesis");
        return nullptr;
      }
      pos_ = after;
      return inner;
    }
    if (t == Tok::Word || t == Tok::Phrase) {
      bool tokens = false;
      for (char ch : text) tokens = tokens || IsTokenChar(static_cast<unsigned char>(ch));
      if (!tokens) {
        Fail(t == Tok::Phrase ? "an empty phrase" : "a word without letters or digits");
        return nullptr;
      }
      // Counted over the whole query, not per group; a query with exactly kFtMaxTerms terms still
      // passes.
      if (++terms_ > kFtMaxTerms) {
        Fail("too many terms");
        return nullptr;
      }
      pos_ = after;
      auto n = std::make_unique<Node>();
      n->kind = Node::Kind::Term;
      n->text = std::move(text);
      n->prefix = prefix;
      return n;
    }
    Fail(t == Tok::Bad ? text : "an operator without an operand");
    return nullptr;
  }

  std::string_view q_;
  std::size_t pos_ = 0;
  int terms_ = 0;
  std::string why_;
};

// The FTS5 text of a node that selects documents (no NOT at its top).
bool Emit(const Node& n, std::string* out, std::string* why) {
  switch (n.kind) {
    case Node::Kind::Term:
      // Neither kind of quote survives the parse inside a term, so the
      // quoted string is exactly the words.
      *out += '"';
      *out += n.text;
      *out += '"';
      // The star goes outside the quotes, where FTS5 reads it as a prefix mark; inside it would be
      // text.
      if (n.prefix) *out += '*';
      return true;
    case Node::Kind::Or: {
      *out += '(';
      for (std::size_t i = 0; i < n.children.size(); ++i) {
        // FTS5's NOT needs a left operand to subtract from, and a branch of OR offers none.
        if (n.children[i]->kind == Node::Kind::Not) {
          *why = "NOT as a branch of OR";
          return false;
        }
        if (i > 0) *out += " OR ";
        if (!Emit(*n.children[i], out, why)) return false;
      }
      *out += ')';
      return true;
    }
    // Gathers the plain children in kept and the negated ones in taken, so a leading NOT works
    // too: NOT c a gives ("a" NOT "c").
    case Node::Kind::And: {
      std::string kept, taken;
      for (const NodePtr& c : n.children) {
        if (c->kind == Node::Kind::Not) {
          taken += " NOT ";
          if (!Emit(*c->children[0], &taken, why)) return false;
        } else {
          if (!kept.empty()) kept += " AND ";
          if (!Emit(*c, &kept, why)) return false;
        }
      }
      if (kept.empty()) {
        *why = "NOT terms alone";
        return false;
      }
      // NOT binds tighter than AND: several kept terms need their own group.
      if (taken.empty()) {
        *out += "(" + kept + ")";
      } else if (kept.find(" AND ") == std::string::npos) {
        *out += "(" + kept + taken + ")";
      } else {
        *out += "((" + kept + ")" + taken + ")";
      }
      return true;
    }
    // Only a NOT at the root gets here; Or and And deal with their own negated children.
    case Node::Kind::Not: *why = "NOT terms alone"; return false;
  }
  return false;
}

// FTS5's parser has a fixed stack (about 97 plain parentheses, fewer with
// operators between them): the expression's nesting stays well inside it.
constexpr int kMaxEmittedDepth = 20;

// Parentheses inside quoted terms are text and are not counted. The measure is taken on the output
// because Emit adds pairs of its own: a b NOT c has none in the query and reaches depth 2.
int EmittedDepth(const std::string& fts5) {
  int depth = 0, most = 0;
  bool quoted = false;
  for (char c : fts5) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '(') most = std::max(most, ++depth);
    if (c == ')') --depth;
  }
  return most;
}

} // namespace

namespace nn {

// fts5 must not be null, and query must not view it, as it is emptied before query is read. why
// may be null and is written only on refusal.
STATUS TranslateFtQuery(std::string_view query, std::string* fts5, std::string* why) {
  std::string reason;
  fts5->clear();
  for (char c : query) {
    if (static_cast<unsigned char>(c) < 0x20 && !IsSpace(static_cast<unsigned char>(c))) reason = "a control character";
  }
  if (reason.empty() && !IsUtf8(query)) reason = "text that is no UTF-8";
  NodePtr root;
  if (reason.empty()) {
    Parser parser(query);
    root = parser.Parse(&reason);
    if (!root && reason.empty()) reason = "an empty query";
  }
  // Emit may have written part of an expression before failing; dropping root sends control to the
  // block that clears it.
  if (root && !Emit(*root, fts5, &reason)) root.reset();
  if (root && EmittedDepth(*fts5) > kMaxEmittedDepth) {
    reason = "parentheses nested too deep";
    root.reset();
  }
  if (!root) {
    fts5->clear();
    if (why) *why = reason;
    return nnstatus::kUnsupported;
  }
  return NOERROR;
}

} // namespace nn

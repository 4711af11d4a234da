// The token reader: one pass over the input with one character of
// push-back, every token's text appended to the lexer's one text buffer.
#include "htmlparse/lexer.h"

#include "htmlparse/attribute_checks.h"
#include "htmlparse/lexer_internal.h"
#include "htmlparse/parser_alloc.h"
#include "htmlparse/parser_reports.h"
#include "htmlparse/parser_settings.h"
#include "htmlparse/tag_dictionary.h"

#include <cstring>

using namespace lexer_detail;

namespace {

// A character can have several classes: 'a' is a letter, a name character and lower case, while
// '-' is a name character but no letter, so "<-" does not start a tag.
constexpr std::uint32_t MakeClasses(int c) {
  std::uint32_t k = 0;
  if (c == '\r' || c == '\n' || c == '\f') k |= ClassWhite | ClassNewline;
  if (c == ' ' || c == '\t') k |= ClassWhite;
  if (c == '-' || c == '.' || c == ':' || c == '_') k |= ClassNameChar;
  if (c >= '0' && c <= '9') k |= ClassDigit | ClassNameChar;
  if (c >= 'a' && c <= 'z') k |= ClassLetter | ClassNameChar | ClassLower;
  if (c >= 'A' && c <= 'Z') k |= ClassLetter | ClassNameChar | ClassUpper;
  return k;
}

struct ClassTable {
  std::uint32_t bits[128];
};

constexpr ClassTable BuildClassTable() {
  ClassTable t{};
  for (int c = 0; c < 128; ++c) t.bits[c] = MakeClasses(c);
  return t;
}

// A constant table: every thread reads it, nothing writes it.
constexpr ClassTable kClasses = BuildClassTable();

constexpr int kMarkupBadComment = 24;
constexpr int kMarkupNotApproved = 16;
constexpr int kMarkupUnknownElement = 17;

bool IsWhite(std::int32_t c) { return (CharClassOf(c) & ClassWhite) != 0; }
bool IsLetter(std::int32_t c) { return (CharClassOf(c) & ClassLetter) != 0; }

// State of one ReadToken call.
struct TokenCall {
  HtmlLexer* lx;
  // Starts as the caller's mode and may change while the token is read: ContentChar turns
  // ModeSkipWhite into ModeMixed, and a doctype sets ModeSkipWhite.
  int mode;
  bool spaceInserted = false;
};

void InsertSpace(TokenCall& call) {
  HtmlLexer* lx = call.lx;
  AppendCharToBuffer(lx, ' ');
  lx->afterWhiteSpace = 1;
  lx->spacePending = 0;
  lx->input->hardSpace = 0;
  call.spaceInserted = true;
}

// The space rule applied before a character is stored.
void ApplySpaceRule(TokenCall& call, std::int32_t c) {
  HtmlLexer* lx = call.lx;
  int mode = call.mode;
  if (mode == ModeSkipWhite) return;
  // A space owed from earlier goes in ahead of c, whatever c is; preformatted text leaves it
  // pending.
  if (lx->spacePending && mode != ModePreformatted) {
    InsertSpace(call);
    return;
  }
  bool considered = c == ' ' || ((c == '\n' || c == 0) && mode == ModeMixed);
  if (!considered) return;
  bool hard = lx->input->hardSpace != 0;
  if (!call.spaceInserted) {
    // In mixed content this writes the one space that stands for a run of white space. ContentChar
    // then drops a c that is a space, because afterWhiteSpace is set, and ReadToken does not store
    // a newline: "a \n b" becomes "a b".
    if (mode == ModeMixed || mode == ModeRawText || hard) {
      InsertSpace(call);
    } else if (c == ' ') {
      lx->spacePending = 0;
      lx->input->hardSpace = 0;
      call.spaceInserted = true;
    }
    return;
  }
  // Hard spaces do not collapse: in mixed content two of them after "a" add two spaces, where two
  // plain ones add one.
  if (hard || (mode == ModeMixed && !lx->afterWhiteSpace)) InsertSpace(call);
}

// A node of the span ending at textEnd, closing the token as every
// finished token does: zero byte, back to content, white space reset.
HtmlNode* FinishToken(HtmlLexer* lx, std::uint32_t type) {
  // MakeSpanNode copies the span out of the lexer, so textEnd must be set before that call.
  lx->textEnd = lx->textLength;
  lx->state = StateContent;
  lx->afterWhiteSpace = 0;
  HtmlNode* node = MakeSpanNode(lx, type);
  if (node != nullptr) lx->token = node;
  return node;
}

HtmlNode* ReturnText(HtmlLexer* lx) {
  HtmlNode* node = MakeTextToken(lx);
  if (node != nullptr) lx->token = node;
  return node;
}

// "Return the text before": the text collected so far when there is any;
// else the token starts here and reading goes on (null).
HtmlNode* TextBefore(HtmlLexer* lx) {
  // The caller has already set the next state, so when text is returned the following ReadToken
  // call goes on inside the new construct. textEnd must already leave out its opening characters.
  if (lx->textEnd > lx->textStart) return ReturnText(lx);
  lx->textStart = lx->textLength;
  return nullptr;
}

void SkipPast(HtmlLexer* lx, std::int32_t stop) {
  for (;;) {
    std::int32_t c = Read(lx);
    // End of input stops the skip as well, so an unclosed declaration takes the rest of the input
    // with it.
    if (c == kEnd) {
      Unread(lx, c);
      return;
    }
    if (c == stop) return;
  }
}

// After "<" in content. Returns a token when one is complete.
HtmlNode* AfterLt(TokenCall& call, std::int32_t c) {
  // Both "<" and c are in the buffer already; each branch either drops them as markup or leaves
  // them as text.
  HtmlLexer* lx = call.lx;
  if (c == '/') {
    std::int32_t c2 = Read(lx);
    if (c2 == kEnd) {
      Unread(lx, c2);
      return nullptr;
    }
    AppendCharToBuffer(lx, static_cast<std::uint32_t>(c2));
    // No name follows, so "</3" stays in the text as written; its three characters are already
    // stored.
    if (!IsLetter(c2)) {
      lx->state = StateContent;
      lx->afterWhiteSpace = 0;
      return nullptr;
    }
    // The letter leaves the buffer and goes back to the input, because ReadToken must read and
    // store it again before EndTag runs.
    DropBytes(lx, 3);
    lx->textEnd = lx->textLength;
    Unread(lx, c2);
    lx->state = StateEndTag;
    // Moves the column back over "</", so that a ReadToken call starting here records the column
    // of "<"; EndTag adds the 2 again.
    lx->input->column -= 2;
    if (lx->textEnd > lx->textStart) {
      if (call.mode == ModeSkipWhite && LastByte(lx) == ' ') {
        DropBytes(lx, 1);
        lx->textEnd = lx->textLength;
      }
      return TextBefore(lx);
    }
    lx->textStart = lx->textLength;
    return nullptr;
  }
  // In raw text an end tag is the one thing taken as markup, so "a<b" stays text.
  if (call.mode == ModeRawText) {
    lx->state = StateContent;
    lx->afterWhiteSpace = 0;
    return nullptr;
  }
  if (c == '!') {
    DropBytes(lx, 2);
    std::int32_t c2 = Read(lx);
    if (c2 == '-') {
      std::int32_t c3 = Read(lx);
      if (c3 == '-') {
        lx->state = StateComment;
        lx->commentBadPairs = 0;
        lx->textEnd = lx->textLength;
        return TextBefore(lx);
      }
      NoteMarkupWarning(lx, nullptr, nullptr, kMarkupBadComment);
      // "<!-x>" is dropped up to its ">"; when c3 is that ">", the declaration has ended already.
      if (c3 != '>') SkipPast(lx, '>');
      lx->state = StateContent;
      return nullptr;
    }
    // One letter decides. The keyword and the white space after it are read without being stored,
    // so the token's text starts at what follows; k is given back because it may be the closing
    // ">".
    if (c2 == 'D' || c2 == 'd') {
      lx->state = StateDoctype;
      lx->textEnd = lx->textLength;
      call.mode = ModeSkipWhite;
      std::int32_t k = Read(lx);
      while (k != kEnd && k != '>' && !IsWhite(k)) k = Read(lx);
      while (k != kEnd && IsWhite(k)) k = Read(lx);
      Unread(lx, k);
      return TextBefore(lx);
    }
    if (c2 == '[') {
      lx->state = StateSection;
      lx->textEnd = lx->textLength;
      return TextBefore(lx);
    }
    // Any other declaration is dropped whole.
    if (c2 != '>') SkipPast(lx, '>');
    // No token comes of it and the text goes on: "a<!x>b" gives the single text "ab".
    lx->state = StateContent;
    return nullptr;
  }
  if (c == '?' || c == '%' || c == '#') {
    lx->state = c == '?' ? StateProcessingInstruction : c == '%' ? StateAsp : StateJste;
    DropBytes(lx, 2);
    lx->textEnd = lx->textLength;
    return TextBefore(lx);
  }
  if (IsLetter(c)) {
    Unread(lx, c);
    DropBytes(lx, 2);
    lx->textEnd = lx->textLength;
    lx->state = StateStartTag;
    return TextBefore(lx);
  }
  // The "<" of "1 < 2" ends up here, and it stays in the text with the character after it.
  lx->state = StateContent;
  lx->afterWhiteSpace = 0;
  return nullptr;
}

// ReadToken stored this letter as it was read, before ReadTagName took over, so it is lowered
// separately. XML input keeps its case.
void LowerFirstNameLetter(HtmlLexer* lx) {
  if (!ParserOption(OptInputXml))
    lx->textBuffer[lx->textStart] = static_cast<unsigned char>(CharToLower(lx->textBuffer[lx->textStart]));
}

HtmlNode* EndTag(HtmlLexer* lx) {
  lx->textStart = lx->textLength - 1;
  LowerFirstNameLetter(lx);
  lx->input->column += 2;
  std::int32_t stop = ReadTagName(lx);
  // The token takes its own copy of the name, so the buffer can then be cut back to where the name
  // began.
  HtmlNode* token = MakeTagToken(lx, NodeEndTag);
  lx->textEnd = lx->textStart;
  CutBuffer(lx, lx->textStart);
  if (token == nullptr) return nullptr;
  if (stop != '>') {
    // What follows the name is skipped to the first ">", quoted or not. At end of input the token
    // is freed and the tag yields nothing: the state stays StateEndTag, for which EndOfInput
    // returns null.
    std::int32_t c = stop;
    while (c != '>' && c != kEnd) c = Read(lx);
    if (c == kEnd) {
      ReleaseNodeList(token);
      return nullptr;
    }
  }
  lx->state = StateContent;
  lx->afterWhiteSpace = 0;
  lx->token = token;
  return token;
}

// The line break after a start tag belongs to the tag.
void SwallowLineBreakAfterTag(TokenCall& call) {
  HtmlLexer* lx = call.lx;
  std::int32_t c = Read(lx);
  // One break at most is taken: a carriage return with or without its line feed, a line feed or a
  // form feed. A space right after a carriage return goes with it.
  if (c == '\r') {
    std::int32_t next = Read(lx);
    if (next != '\n' && next != ' ') Unread(lx, next);
  } else if (c == '\n' || c == '\f') {
  } else if (c == ' ' && call.spaceInserted) {
  } else {
    Unread(lx, c);
  }
  lx->afterWhiteSpace = 1;
}

void CheckStartTag(HtmlLexer* lx, HtmlNode* token) {
  const TagDefinition* tag = token->tag;
  if (tag == nullptr) {
    NoteMarkupWarning(lx, nullptr, token, kMarkupUnknownElement);
    return;
  }
  if (ParserOption(OptInputXml)) return;
  // This can only clear bits: 479 narrowed by a row with 12 leaves 12, and a later row with 8
  // leaves 8. Unknown elements and XML input have returned above and leave the set alone.
  lx->versions &= tag->versions;
  bool nobrOrWbr = tag == KnownTagDef(TagNobr) || tag == KnownTagDef(TagWbr);
  if ((tag->versions & kVersionProprietary) != 0 && !ParserOption(OptClean) && nobrOrWbr)
    NoteMarkupWarning(lx, nullptr, token, kMarkupNotApproved);
  if (tag->checker == ElementChecker::None) {
    CheckNodeAttributes(lx, token);
    return;
  }
  CheckRepeatedAttributes(lx, token);
  RunElementChecker(lx, token, tag->checker);
}

HtmlNode* StartTag(TokenCall& call) {
  HtmlLexer* lx = call.lx;
  lx->textStart = lx->textLength - 1;
  LowerFirstNameLetter(lx);
  std::int32_t stop = ReadTagName(lx);
  HtmlNode* token = MakeTagToken(lx, NodeStartTag);
  if (token == nullptr) return nullptr;
  const std::uint32_t tagStart = lx->textStart;
  bool emptyTag = false;
  if (stop != '>') {
    // The "/" is given back so that the attribute reader meets it and can recognise "/>".
    if (stop == '/') Unread(lx, stop);
    token->attributes = ReadTagAttributes(lx, &emptyTag);
  }
  if (emptyTag) token->type = NodeEmptyTag;
  // The tag's text goes, but for the server-side sections among its
  // attributes: their nodes span their text in the buffer.
  std::uint32_t kept = tagStart;
  // With the name at offset 100 and a section ending at 125, the buffer is cut to 125; without
  // sections it is cut to 100. The largest end wins, so the order of the list does not matter.
  for (const HtmlAttribute* a = token->attributes; a != nullptr; a = a->next) {
    const HtmlNode* section = a->aspSection != nullptr ? a->aspSection : a->phpSection;
    if (section != nullptr && section->textEnd > kept) kept = section->textEnd;
  }
  lx->textStart = lx->textEnd = kept;
  CutBuffer(lx, kept);
  // An unknown element counts as one with content. Of the elements without content, br alone has
  // its line break swallowed.
  bool contentFollows = token->tag == nullptr || (token->tag->model & kModelEmpty) == 0;
  if (token->type == NodeStartTag && (contentFollows || token->tag == KnownTagDef(TagBr)))
    SwallowLineBreakAfterTag(call);
  else
    lx->afterWhiteSpace = 0;
  lx->state = StateContent;
  CheckStartTag(lx, token);
  lx->token = token;
  return token;
}

HtmlNode* Comment(HtmlLexer* lx, std::int32_t c) {
  if (c != '-') return nullptr;
  // c is a stored hyphen that may begin a pair. Once the second is stored, the buffer ends in
  // "--", which the loop relies on.
  std::int32_t c2 = Read(lx);
  if (c2 == kEnd) return nullptr;
  AppendCharToBuffer(lx, static_cast<std::uint32_t>(c2));
  if (c2 != '-') return nullptr;
  for (;;) {
    std::int32_t c3 = Read(lx);
    if (c3 == kEnd) break;
    // "--!>" ends a comment as browsers read it; taken as "-->" with a
    // warning, so the text after it is not swallowed by the comment.
    bool bangClose = false;
    if (c3 == '!') {
      std::int32_t c4 = Read(lx);
      if (c4 == '>') {
        bangClose = true;
        c3 = c4;
      } else {
        Unread(lx, c4);
      }
    }
    if (c3 == '>') {
      // The ">" and the "!" of "--!>" were never stored, so the node's text ends with "--". One
      // warning covers both causes.
      if (lx->commentBadPairs > 0 || bangClose) NoteMarkupWarning(lx, nullptr, nullptr, kMarkupBadComment);
      lx->commentBadPairs = 0;
      HtmlNode* token = FinishToken(lx, NodeComment);
      if (token == nullptr) return nullptr;
      // A line break directly after the comment is consumed and survives only as lineBreak on the
      // node; "\r\n" counts as one.
      std::int32_t after = Read(lx);
      if (after == '\r') {
        token->lineBreak = 1;
        std::int32_t lf = Read(lx);
        if (lf != '\n') Unread(lx, lf);
      } else if (after == '\n') {
        token->lineBreak = 1;
      } else {
        Unread(lx, after);
      }
      return token;
    }
    // A hyphen pair inside a comment: written as "==" so the comment stays
    // well formed.
    if (lx->commentBadPairs++ == 0) {
      lx->line = static_cast<std::uint32_t>(lx->input->line);
      lx->column = static_cast<std::uint32_t>(lx->input->column - 3);
    }
    // Changes the older hyphen of the pair. In "a--->" the third hyphen turns "a--" into "a=--",
    // which ends in a pair again, so the ">" after it closes the comment.
    lx->textBuffer[lx->textLength - 2] = '=';
    AppendCharToBuffer(lx, static_cast<std::uint32_t>(c3));
    if (c3 == '-') continue;
    lx->textBuffer[lx->textLength - 2] = '=';
    return nullptr;
  }
  // End of input: ReadToken's end rule closes the comment.
  return nullptr;
}

HtmlNode* Doctype(HtmlLexer* lx, std::int32_t c) {
  if (IsWhite(c)) {
    // c is stored already, so a repeated space is taken out again and a run of spaces leaves one.
    if (lx->afterWhiteSpace) DropBytes(lx, 1);
    lx->afterWhiteSpace = 1;
    return nullptr;
  }
  lx->afterWhiteSpace = 0;
  if (c != '>') return nullptr;
  DropBytes(lx, 1);
  HtmlNode* token = FinishToken(lx, NodeDoctype);
  if (token != nullptr) SetDoctypeVersion(lx, token);
  return token;
}

bool TokenTextIs(const HtmlLexer* lx, const char* text) {
  // Measures from textStart to the end of the buffer, because textEnd does not follow the token
  // while it is being read. Length and case must match exactly.
  std::size_t n = std::strlen(text);
  return lx->textLength - lx->textStart == n && std::memcmp(lx->textBuffer + lx->textStart, text, n) == 0;
}

// "]]>" ends CDATA, "]>" a section, "%>", "#>" and "?>" the server
// sections; `closer` is the character before ">".
HtmlNode* ClosedBy(HtmlLexer* lx, std::int32_t c, std::int32_t closer, std::uint32_t type) {
  if (c != closer) return nullptr;
  std::int32_t next = Read(lx);
  if (next != '>') {
    // The character goes back because it may itself be the closer: "<%a%%>" gives the text "a%".
    Unread(lx, next);
    return nullptr;
  }
  DropBytes(lx, 1);
  return FinishToken(lx, type);
}

HtmlNode* Cdata(HtmlLexer* lx, std::int32_t c) {
  if (c != ']') return nullptr;
  std::int32_t c2 = Read(lx);
  if (c2 != ']') {
    Unread(lx, c2);
    return nullptr;
  }
  std::int32_t c3 = Read(lx);
  if (c3 != '>') {
    Unread(lx, c3);
    return nullptr;
  }
  // Of "]]>" just the first "]" was stored, so dropping one byte leaves "x" for "x]]>".
  DropBytes(lx, 1);
  return FinishToken(lx, NodeCdata);
}

HtmlNode* Section(HtmlLexer* lx, std::int32_t c) {
  if (c == '[') {
    // Tested when a "[" arrives, so the text so far must be exactly these 6 bytes. Dropping them
    // makes the CDATA text start at textStart.
    if (TokenTextIs(lx, "CDATA[")) {
      lx->state = StateCdata;
      DropBytes(lx, 6);
    }
    return nullptr;
  }
  return ClosedBy(lx, c, ']', NodeSection);
}

HtmlNode* ContentChar(TokenCall& call, std::int32_t c) {
  HtmlLexer* lx = call.lx;
  if (IsWhite(c)) {
    // Leading white space is dropped and the token's position moves along with it, so line and
    // column end up at the first character kept.
    if (call.mode == ModeSkipWhite && lx->textLength - 1 == lx->textStart) {
      DropBytes(lx, 1);
      lx->afterWhiteSpace = 0;
      lx->line = static_cast<std::uint32_t>(lx->input->line);
      lx->column = static_cast<std::uint32_t>(lx->input->column);
    } else if (lx->afterWhiteSpace) {
      if (call.mode != ModePreformatted && call.mode != ModeRawText) {
        DropBytes(lx, 1);
        lx->line = static_cast<std::uint32_t>(lx->input->line);
        lx->column = static_cast<std::uint32_t>(lx->input->column);
      }
    } else {
      // The first white character of a run stays; the branch above drops the later ones, except in
      // preformatted and raw text.
      lx->afterWhiteSpace = 1;
      if (call.mode != ModePreformatted && call.mode != ModeRawText && (c == '\t' || c == '\f'))
        lx->textBuffer[lx->textLength - 1] = ' ';
    }
    return nullptr;
  }
  if (c == '<') {
    lx->state = StateAfterLt;
    return nullptr;
  }
  if (c == '&' && call.mode != ModeRawText) ReadEntityReference(lx, call.mode);
  // Leading white space is over: from here on line breaks become spaces instead of vanishing. A
  // "<" returns earlier and leaves the mode alone.
  if (call.mode == ModeSkipWhite) call.mode = ModeMixed;
  lx->afterWhiteSpace = 0;
  return nullptr;
}

HtmlNode* StateAction(TokenCall& call, std::int32_t c) {
  HtmlLexer* lx = call.lx;
  switch (lx->state) {
    case StateContent: return ContentChar(call, c);
    case StateAfterLt: return AfterLt(call, c);
    case StateEndTag: return EndTag(lx);
    case StateStartTag: return StartTag(call);
    case StateComment: return Comment(lx, c);
    case StateDoctype: return Doctype(lx, c);
    case StateProcessingInstruction:
      // True when the third letter arrives; from then on "?>" is needed to end the token.
      // Otherwise the first ">" ends it, so "<?xml?>" gives "xml?".
      if (TokenTextIs(lx, "php")) lx->state = StatePhp;
      if (c != '>') return nullptr;
      DropBytes(lx, 1);
      return FinishToken(lx, NodeProcessingInstruction);
    case StateCdata: return Cdata(lx, c);
    case StateSection: return Section(lx, c);
    case StateAsp: return ClosedBy(lx, c, '%', NodeAsp);
    case StateJste: return ClosedBy(lx, c, '#', NodeJste);
    case StatePhp: return ClosedBy(lx, c, '?', NodePhp);
    default: break;
  }
  lx->state = StateContent;
  return nullptr;
}

HtmlNode* EndOfInput(TokenCall& call) {
  HtmlLexer* lx = call.lx;
  // "Hello <" and "Hello </" at the very end are text as written.
  if (lx->state == StateAfterLt) lx->state = StateContent;
  if (lx->state == StateComment) {
    lx->commentBadPairs = 0;
    NoteMarkupWarning(lx, nullptr, nullptr, kMarkupBadComment);
    // FinishToken sets the state back to content, so the next call returns null instead of a
    // second comment.
    return FinishToken(lx, NodeComment);
  }
  // Other unfinished constructs, such as "<%a" at the end, give no token.
  if (lx->state != StateContent || lx->textLength <= lx->textStart) return nullptr;
  if (LastByte(lx) == ' ') DropBytes(lx, 1);
  lx->textEnd = lx->textLength;
  return ReturnText(lx);
}

}  // namespace

namespace lexer_detail {

HtmlNode* MakeSpanNode(HtmlLexer* lx, std::uint32_t type) {
  HtmlNode* node = CreateTreeNode();
  if (node == nullptr) {
    lx->outOfMemory = 1;
    return nullptr;
  }
  node->type = type;
  node->textStart = lx->textStart;
  node->textEnd = lx->textEnd;
  return node;
}

}  // namespace lexer_detail

// End of input (-1) and characters from 128 up have no class, so "<é" does not start a tag and a
// no-break space is not white.
std::uint32_t CharClassOf(std::int32_t c) { return c >= 0 && c < 128 ? kClasses.bits[c] : 0; }

std::int32_t FoldTagCase(std::int32_t c, bool toUpper) {
  // The end marker -1 has bit 0x80 set, so it comes back unchanged.
  if (ParserOption(OptInputXml) || (c & 0x80) != 0) return c;
  if (toUpper && c >= 'a' && c <= 'z') return c - ('a' - 'A');
  if (!toUpper) return CharToLower(c);
  return c;
}

HtmlNode* MakeTagToken(HtmlLexer* lexer, std::uint32_t type) {
  HtmlNode* node = CreateTreeNode();
  if (node == nullptr) {
    lexer->outOfMemory = 1;
    return nullptr;
  }
  node->type = type;
  // The offsets are unsigned, so a reversed span must become 0 rather than a huge length.
  std::uint32_t length = lexer->textEnd > lexer->textStart ? lexer->textEnd - lexer->textStart : 0;
  node->element = ParserStrNDup(reinterpret_cast<const char*>(lexer->textBuffer + lexer->textStart),
                                static_cast<int>(length));
  if (node->element == nullptr) {
    lexer->outOfMemory = 1;
    ParserFree(node);
    return nullptr;
  }
  // Both tag readers cut the name from the buffer after this call, so the node keeps an empty span
  // and its name lives in element.
  node->textStart = node->textEnd = lexer->textStart;
  if (type >= NodeStartTag && type <= NodeEmptyTag) FindTagForNode(node);
  return node;
}

HtmlNode* MakeTextToken(HtmlLexer* lexer) { return MakeSpanNode(lexer, NodeText); }

HtmlNode* MakeCommentToken(HtmlLexer* lexer) { return MakeSpanNode(lexer, NodeComment); }

// This is just a flag: the token to return is the one in lexer->token, so one token at a time can
// be pushed back.
void PushBackToken(HtmlLexer* lexer) { lexer->tokenPushed = 1; }

HtmlNode* ReadToken(HtmlLexer* lexer, int mode) {
  if (lexer == nullptr || Stopped(lexer)) return nullptr;
  bool pendingInsertion = lexer->insertPoint != nullptr || lexer->deferredInline != nullptr;
  // A pushed-back text token has to wait while an insertion is pending, so that the implied start
  // tags come before it; tokenPushed stays set meanwhile. Other token types are returned at once.
  if (lexer->tokenPushed && lexer->token != nullptr &&
      (lexer->token->type != NodeText || !pendingInsertion)) {
    lexer->tokenPushed = 0;
    return lexer->token;
  }
  if (pendingInsertion) return NextInsertedToken(lexer);
  HtmlInputStream* in = lexer->input;
  lexer->line = static_cast<std::uint32_t>(in->line);
  lexer->column = static_cast<std::uint32_t>(in->column);
  lexer->afterWhiteSpace = 0;
  // The new span starts at the end of the buffer; earlier text stays, because finished nodes hold
  // offsets into it.
  lexer->textStart = lexer->textEnd = lexer->textLength;
  TokenCall call{lexer, mode};
  for (;;) {
    std::int32_t c = Read(lexer);
    if (c == kEnd) break;
    if (c == '\r') {
      std::int32_t next = Read(lexer);
      if (next != '\n') Unread(lexer, next);
      c = '\n';
    }
    ApplySpaceRule(call, c);
    // The newline itself is not stored in these modes: in mixed content the space rule has already
    // written a space where one was due, and when skipping white space it just vanishes.
    if (c == '\n' && (call.mode == ModeSkipWhite || call.mode == ModeMixed)) continue;
    // The handlers rely on c being stored already: they drop it, overwrite it or count back from
    // it. Hence the check for a failed append before they run.
    AppendCharToBuffer(lexer, static_cast<std::uint32_t>(c));
    if (Stopped(lexer)) return nullptr;
    HtmlNode* token = StateAction(call, c);
    if (Stopped(lexer)) {
      if (token != nullptr && token != lexer->token) ReleaseNodeList(token);
      if (token != nullptr && token == lexer->token) {
        // The lexer's pointer is cleared along with the release, so it does not keep pointing at a
        // freed token.
        ReleaseNodeList(token);
        lexer->token = nullptr;
      }
      return nullptr;
    }
    if (token != nullptr) return token;
  }
  return EndOfInput(call);
}

// Prints a parsed tree back as markup in XML form: every element closed,
// element content indented by nesting unless it holds text, lines wrapped
// at the `wrap` column, characters written as references or raw for the
// sink's encoding.
//
// The printer keeps one pending output line per thread: a print that ends
// with text leaves it pending, and the caller ends a sequence of prints
// into one sink with FlushLineIfPending. When the line cannot grow for
// lack of memory the sink is marked failed and the rest of the print is
// dropped.
#pragma once

struct ParserOutputSink;
struct HtmlLexer;
struct HtmlNode;

// Print modes (the public caller passes 0).
constexpr int kPrintPreformatted = 0x1;  // spaces are no wrap points
constexpr int kPrintComment = 0x2;       // characters added raw
constexpr int kPrintAttributeValue = 0x4;
constexpr int kPrintNoWrap = 0x8;    // a space becomes a no-break space
constexpr int kPrintLiteral = 0x10;  // no references for markup characters
// Elements inside text stay on the text's line, with all they hold: no
// line break is added where the source had none, so the printed page
// reads as the source did ("H<sub>2</sub>O" keeps its letters together).
constexpr int kPrintTextLines = 0x20;

// Prints the node and its subtree at the indentation given (columns).
void PrintTreeAsXml(ParserOutputSink* sink, int mode, int indent, HtmlLexer* lexer, HtmlNode* node);
// Writes the pending line, and a line break, when the line is not empty.
void FlushLineIfPending(ParserOutputSink* sink, int indent);

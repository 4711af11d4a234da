// Two lists the parse tree and the lexer own: the CSS declarations parsed
// from a node's style attribute, and the class rules the presentation
// clean-up generates. Both are made by later passes; a node or lexer frees
// its list when it is freed.
#pragma once

struct HtmlLexer;

// One CSS declaration. A list is sorted by name in ascending byte order and
// holds each name once. The name and value live in the record's own block
// (ReleaseStyleProperties frees it whole).
struct StyleProperty {
  char* name;   // trailing blanks removed, case kept
  char* value;  // as written, leading blanks removed
  StyleProperty* next;
};

// One generated class rule; new rules go to the front of the lexer's list.
struct CleanStyleRule {
  char* element;       // element the rule applies to; owned
  char* className;     // "c%d"; owned
  char* declarations;  // the style text the class stands for; owned
  CleanStyleRule* next;
};

// Frees name, value and record of every declaration of the list.
void ReleaseStyleProperties(StyleProperty* list);
// Frees the lexer's generated rules and empties its list.
void ReleaseCleanStyleRules(HtmlLexer* lexer);

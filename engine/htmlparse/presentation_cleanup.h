// The presentation clean-up the option "clean" adds after the structural
// passes: center, font, align attributes, lists used only to indent, nested
// divs and emphasis-only children become inline CSS declarations; then every
// style attribute is replaced by a generated class, and the classes are
// collected into one style element in the document head.
//
// Class names "c1", "c2", ... come from one counter for the whole process,
// so numbers continue from one document to the next.
#pragma once

struct HtmlLexer;
struct HtmlNode;
struct HtmlAttribute;

void CleanPresentation(HtmlLexer* lexer, HtmlNode* root);

// Merges one declaration text into the node's style attribute (the
// declarations already there win), or adds the attribute.
void AddStyleDeclaration(HtmlNode* node, const char* text);
// Merges the child's style into the node's (the node's declarations win).
void MergeStyleAttributes(HtmlNode* node, const HtmlNode* child);
// A font element's face, size and color as declarations on the node; size
// 4 to 6 on a p makes it a heading instead.
void FontAttributesToStyle(HtmlNode* node, const HtmlAttribute* attributes);
// Replaces every style attribute below the node by a generated class.
void StylesToClasses(HtmlLexer* lexer, HtmlNode* node);

// Attribute lookups on a node and the checks the token reader runs on each
// start tag: repeated names, versions, unknown names, URL and alignment
// values, and the per-element checks that report missing attributes and add
// the few the documents need (type of scripts and style sheets, id of
// named anchors in XML output).
#pragma once

#include "htmlparse/tag_dictionary.h"

struct HtmlLexer;
struct HtmlNode;
struct HtmlAttribute;

// The first attribute of the node named exactly `name`, or null.
HtmlAttribute* FindNodeAttribute(const HtmlNode* node, const char* name);
// Appends an attribute with copies of name and value, delimiter '"' and its
// definition looked up; null when no memory.
HtmlAttribute* AddNodeAttribute(HtmlNode* node, const char* name, const char* value);

// Reports kind 7 once for every attribute that a later one repeats (names
// compared ignoring case; server sections left out).
void CheckRepeatedAttributes(HtmlLexer* lexer, HtmlNode* node);
// The repeated-name check, then versions, unknown names and the value
// checker of every attribute.
void CheckNodeAttributes(HtmlLexer* lexer, HtmlNode* node);
// The check of one attribute without the repeated-name test.
void CheckAttributeDefinition(HtmlLexer* lexer, HtmlNode* node, HtmlAttribute* attribute);

void CheckUrlValue(HtmlLexer* lexer, HtmlNode* node, HtmlAttribute* attribute);
void CheckAlignValue(HtmlLexer* lexer, HtmlNode* node, HtmlAttribute* attribute);
void CheckValignValue(HtmlLexer* lexer, HtmlNode* node, HtmlAttribute* attribute);

// Runs the checker the node's tag row names (nothing for None).
void RunElementChecker(HtmlLexer* lexer, HtmlNode* node, ElementChecker checker);

// 1 when the element has no attributes, or a language or type attribute
// whose value mentions javascript.
int HasJavaScriptType(const HtmlNode* element);
// A named anchor gets the id of its name in XML output; an id that differs
// from the name is reported.
void ReconcileIdAndName(HtmlLexer* lexer, HtmlNode* node);

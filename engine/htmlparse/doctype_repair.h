// After a parse the doctype is made to agree with what the document turned
// out to contain: the lexer narrowed its `versions` to the HTML versions
// every tag and attribute allows, and `doctypeVersion` holds the version
// the document's own doctype names.
#pragma once

struct HtmlLexer;
struct HtmlNode;

// The XHTML namespace name set on the html element.
inline constexpr const char* kXhtmlNamespace = "http://www.w3.org/1999/xhtml";

// An HTML document keeps a doctype that matches its content; otherwise it
// gets the doctype of the lowest version its content allows.
void RepairHtmlDoctype(HtmlLexer* lexer, HtmlNode* root);
// An XHTML document gets the XHTML 1.0 strict or transitional doctype and
// the XHTML namespace on its html element.
void RepairXhtmlDoctype(HtmlLexer* lexer, HtmlNode* root);
// Name of the version the document conforms to, or null.
const char* DoctypeVersionName(HtmlLexer* lexer);

// The style questions of the HTML import asked of one node: its attribute
// values, its CSS property (inline style, then the rule stores), the
// property looked for up the ancestor chain with attribute and element
// name fallbacks (StyleAttrElem), a length summed along the ancestors
// (InheritedLength), and the next text node of a subtree.
//
// Owned results (the flag set) are released with ParserFree.
#pragma once

#include "nnotes/global.h"

#include <cstdint>

struct CssRuleStore;
struct HtmlImportContext;
struct HtmlNode;

// Where StyleAttrElem found its value.
constexpr WORD kStyleFoundNothing = 0;
constexpr WORD kStyleFoundCss = 1;        // inline style or a style-sheet rule
constexpr WORD kStyleFoundAttribute = 2;  // the named attribute
constexpr WORD kStyleFoundElement = 3;    // element name 1; 4 to 6 names 2 to 4

// The value of the node's first attribute of that name (without regard to
// case), "" for one without a value; null when there is none.
const char* NodeAttributeValue(const HtmlNode* node, const char* name);

// The property for the node: its inline style (parsed once and kept on the
// node), else the rules of the stores (either may be null). Null for a
// section-content div (class beginning "sctnc") and an empty name.
char* NodeStyleProperty(HtmlNode* node, const char* property, int* allocated, CssRuleStore* store1,
                        CssRuleStore* store2);

// The property (null or "": none) for the node, else the attribute (null:
// none), else the element names (each may be null), looking at the node
// and, with inherit, its ancestors: a div, p, blockquote or center looks up
// to the first ancestor that is none of these, a td, th, tr or table
// likewise among those, any other node up to the root. An inline style
// anywhere on that walk comes first; then per node, nearest first, its
// rules, its attribute and its name. kind and owned may be null.
char* StyleAttrElem(HtmlNode* node, const char* property, const char* attribute, const char* element1,
                    const char* element2, const char* element3, const char* element4, WORD* kind, int inherit,
                    int* owned, CssRuleStore* store1, CssRuleStore* store2);

// The length the property gives the node, in inches (a percentage counts
// 0.075 inch per percent of a 7.5-inch width). depth 0: the nearest value
// up the ancestors, stopping at the first table cell; 1: the sum of the
// values above the first one found (a cell without one below raises it to
// 2); 2 or more: the sum of the values up to the root, through cells
// unless stopAtCells. 0 for a null node. With nearest, the depth-0 answer
// is also set there, from the same walk (so depth 2 or more asks each
// ancestor once for both).
float InheritedLength(const HtmlImportContext* context, HtmlNode* node, const char* property, WORD depth,
                      DWORD stopAtCells, float* nearest = nullptr);

// The length a CSS value gives, in inches: a percentage 0.075 inch per
// percent (of a 7.5-inch width), else LengthToInches with 0 for text that
// is no length; 0 for null or "".
float CssLengthInches(const HtmlImportContext* context, const char* value);

// A looked-up style value that releases itself when the lookup owned it.
class StyleValue {
 public:
  StyleValue() = default;
  StyleValue(char* value, int owned) : value_(value), owned_(owned) {}
  ~StyleValue() { Release(); }
  StyleValue(const StyleValue&) = delete;
  StyleValue& operator=(const StyleValue&) = delete;
  StyleValue(StyleValue&& other) noexcept : value_(other.value_), owned_(other.owned_) {
    other.value_ = nullptr;
    other.owned_ = 0;
  }
  StyleValue& operator=(StyleValue&& other) noexcept;
  bool Found() const { return value_ != nullptr; }
  bool NonEmpty() const { return value_ != nullptr && value_[0] != '\0'; }
  // The value; "" when none was found.
  const char* Text() const { return value_ != nullptr ? value_ : ""; }

 private:
  void Release();
  char* value_ = nullptr;
  int owned_ = 0;
};

// StyleAttrElem of the property (no element names) with the context's rule
// store: the node alone, or with inherit its ancestors too, falling back on
// the attribute when given; kind (may be null) tells which gave it.
StyleValue LookUpStyle(HtmlImportContext* context, HtmlNode* node, const char* property, int inherit,
                       const char* attribute = nullptr, WORD* kind = nullptr);
// NodeStyleProperty with the context's rule store: the node's own value.
StyleValue OwnStyle(HtmlImportContext* context, HtmlNode* node, const char* property);

// The first text node of the subtree holding at least one character, not
// pass, ending beyond minimumEnd (when not 0); called again with the last
// result and its end it gives the next one.
HtmlNode* NextTextNode(HtmlNode* root, const HtmlNode* pass, std::uint32_t minimumEnd);

/*
 * Turns the CSS and HTML attributes of an element into option text, a run of " Key=value" pairs.
 * One entry point empties the buffer and writes outer spacing, shadow, thickness, colour, style
 * and padding for a single element; the other adds to a text its caller has begun and walks the
 * tree until both cell border keys are there. The text is the state the steps share: later ones
 * search it for keys written earlier, so their order matters. Lengths pass through inches and end
 * as whole pixels.
 */
#include "htmlimport/css_borders.h"

#include "htmlimport/import_context.h"
#include "htmlimport/lengths_fonts.h"
#include "htmlimport/style_lookups.h"
#include "htmlparse/html_tree.h"
#include "htmlparse/parser_alloc.h"
#include "nnotes/log.h"
#include "session/messages.h"
#include "session/option_string.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// Trace lines show above this debug level.
constexpr long kTraceLevel = 2;

// End tags and text nodes carrying the same name do not match, and a null node gives false.
bool Named(const HtmlNode* n, const char* name) {
  return n != nullptr && n->element != nullptr && (n->type == NodeStartTag || n->type == NodeEmptyTag) &&
         strcasecmp(n->element, name) == 0;
}

// Inches as whole pixels toward zero; the small step keeps a length given
// in pixels from losing one to float rounding.
long ToPixels(const HtmlImportContext* context, float inches) {
  // Without a usable factor 15 twips make a pixel, so 1440 twips per inch give 96 pixels; half an
  // inch is 720 / 15 = 48.
  const float factor = context->twipsPerPixel > 0 ? context->twipsPerPixel : 15;
  const double pixels = static_cast<double>(inches) * 1440.0 / factor + 1e-3;
  // The cap keeps the cast within a 32-bit long. There is no lower bound because the callers pass
  // only lengths above 0.
  return pixels > 2e9 ? 2000000000L : static_cast<long>(pixels);
}

void AppendPixels(char* text, std::size_t size, const char* key, long pixels) {
  char number[24];
  std::snprintf(number, sizeof number, "%ld", pixels);
  AppendOptionPair(text, size, key, number);
}

// Only the first character counts, so "0", "0px" and "0.5pt" are all zero here, while an empty
// text is not.
bool BeginsWithZero(const char* value) { return value[0] == '0'; }

// The first non-empty own value of the three properties.
StyleValue FirstOwn(HtmlImportContext* context, HtmlNode* node, const char* a, const char* b, const char* c) {
  for (const char* property : {a, b, c}) {
    StyleValue v = OwnStyle(context, node, property);
    if (v.NonEmpty()) return v;
  }
  return StyleValue();
}

// One colour out of a border value that may hold width and style too.
std::string OneColour(const char* value) {
  std::string v = value;
  auto lower = [](std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  };
  // Lowering keeps the length, so a position found in the lowered copy is also right in the
  // original.
  const std::string low = lower(v);
  if (!v.empty() && v[0] == '#') return v.substr(0, v.find(' '));
  // An rgb value is cut at its bracket and not at a blank, since "rgb(1, 2, 3) solid" has blanks
  // inside the colour.
  if (low.compare(0, 3, "rgb") == 0) {
    const std::size_t close = v.find(')');
    return close == std::string::npos ? v : v.substr(0, close + 1);
  }
  const std::size_t rgb = low.find("rgb");
  if (rgb != std::string::npos) {
    const std::size_t close = v.find(')', rgb);
    return close == std::string::npos ? v.substr(rgb) : v.substr(rgb, close - rgb + 1);
  }
  const std::size_t hash = v.find('#');
  if (hash != std::string::npos) {
    const std::size_t blank = v.find(' ', hash);
    return blank == std::string::npos ? v.substr(hash) : v.substr(hash, blank - hash);
  }
  // With neither a # nor rgb the value comes back whole, so a plain "red" passes unchanged.
  return v;
}

const char* CellStyleWord(HtmlImportContext* context, HtmlNode* node, const char* style) {
  static const struct {
    const char* words[3];
    const char* result;
  } kMap[] = {{{"solid", "dashed", "dotted"}, "solid"},
              {{"groove", "emboss", "inset"}, "emboss"},
              {{"ridge", "extrude", "outset"}, "extrude"},
              {{"none", "hidden", nullptr}, "none"}};
  // Rows are tried from the top and a word may stand anywhere in the style, so "none solid" gives
  // "solid".
  for (const auto& row : kMap) {
    for (const char* word : row.words) {
      if (word != nullptr && FindNoCase(style, word) != nullptr) return row.result;
    }
  }
  // A style outside the table, such as "double", is settled by the width: none given or "2px"
  // means solid, "0" means none.
  StyleValue width = FirstOwn(context, node, "border-width", "border-top-width", "border-left-width");
  if (!width.NonEmpty()) return "solid";
  return std::atol(width.Text()) > 0 ? "solid" : "none";
}

}  // namespace

void CalcBorderSetFromHTML(HtmlImportContext* context, HtmlNode* node, char* text, std::size_t size, int skipZero) {
  if (text == nullptr || size == 0) return;
  // Emptied before the other checks, so the caller gets a valid empty text even for a null context
  // or node.
  text[0] = '\0';
  if (context == nullptr || node == nullptr) return;
  const bool trace = JournalDebugLevel > kTraceLevel;
  if (trace) AddInLogMessageText("CalcBorderSetFromHTML: Step 1", 0);

  // Without a border attribute the sides fall back to "0"; a border attribute with no value counts
  // as 1.
  char attribute[16] = "0";
  if (const char* border = NodeAttributeValue(node, "border")) {
    if (border[0] == '\0') {
      std::strcpy(attribute, "1");
    } else {
      std::snprintf(attribute, sizeof attribute, "%s", border);
    }
  }

  const bool image = Named(node, "img");
  if (image) {
    // Outer spacing: a margin, or the hspace or vspace attribute for both
    // sides at once.
    struct Axis {
      const char* first;
      const char* attribute;
      const char* second;
      const char* firstKey;
      const char* secondKey;
    } axes[] = {{"margin-left", "hspace", "margin-right", " OuterLeft=", " OuterRight="},
                {"margin-top", "vspace", "margin-bottom", " OuterTop=", " OuterBottom="}};
    // A length that came from hspace or vspace is written to both sides, and the second margin is
    // then not looked up. So an hspace of 10 pixels gives OuterLeft=10 and OuterRight=10, while a
    // margin-left fills only the left side.
    for (const Axis& axis : axes) {
      WORD kind = 0;
      StyleValue v = LookUpStyle(context, node, axis.first, 0, axis.attribute, &kind);
      const float inches = CssLengthInches(context, v.Text());
      const bool fromAttribute = kind == kStyleFoundAttribute;
      if (inches > 0) {
        AppendPixels(text, size, axis.firstKey, ToPixels(context, inches));
        if (fromAttribute) AppendPixels(text, size, axis.secondKey, ToPixels(context, inches));
      }
      if (!fromAttribute) {
        StyleValue second = LookUpStyle(context, node, axis.second, 0);
        const float more = CssLengthInches(context, second.Text());
        if (more > 0) AppendPixels(text, size, axis.secondKey, ToPixels(context, more));
      }
    }
  }

  if (OwnStyle(context, node, "box-shadow").NonEmpty()) AppendOptionPair(text, size, " BorderEffects=", "DROP_SHADOW");

  const int inherit = image ? 0 : 1;
  static const struct {
    const char* property;
    const char* key;
  } kSides[] = {{"border-bottom-width", " BorderThicknessBottom="},
                {"border-top-width", " BorderThicknessTop="},
                {"border-left-width", " BorderThicknessLeft="},
                {"border-right-width", " BorderThicknessRight="}};
  for (const auto& side : kSides) {
    StyleValue width = LookUpStyle(context, node, side.property, inherit);
    // The pointer test is true for the bottom row alone. That row must stay first in kSides: the
    // early return then leaves before any thickness key is written, with only the shadow and the
    // style "none" added.
    if (side.property == kSides[0].property && width.Found() && std::atol(width.Text()) == 12) {
      // Widths of 12 at bottom and right are how a drop shadow comes back.
      StyleValue right = LookUpStyle(context, node, "border-right-width", inherit);
      if (right.Found() && std::atol(right.Text()) == 12) {
        AppendOptionPair(text, size, " BorderEffects=", "DROP_SHADOW");
        AppendOptionPair(text, size, " BorderStyle=", "none");
        return;
      }
    }
    // A width that was found but is empty counts as 1; only a side without any width takes the
    // border attribute. With skipZero a "0px" side gets no key.
    if (width.Found()) {
      if (skipZero == 0 || !BeginsWithZero(width.Text())) {
        AppendOptionPair(text, size, side.key, width.NonEmpty() ? width.Text() : "1");
      }
    } else if (skipZero == 0 || !BeginsWithZero(attribute)) {
      AppendOptionPair(text, size, side.key, attribute);
    }
  }

  for (const char* property : {"border-color", "border-top-color", "border-left-color"}) {
    // Index 7 is the letter after "border-". It is 'c' for border-color, which keeps the setting
    // chosen above; the side names have 't' or 'l' and are looked up with 1 even for an image.
    StyleValue colour = LookUpStyle(context, node, property, property[7] == 'c' ? inherit : 1);
    if (colour.NonEmpty()) {
      AppendOptionPair(text, size, " BorderColor=", colour.Text());
      break;
    }
  }
  if (trace) AddInLogMessageText("CalcBorderSetFromHTML: Step 6", 0);

  bool styled = false;
  for (const char* property : {"border-style", "border-top-style", "border-left-style"}) {
    StyleValue style = LookUpStyle(context, node, property, inherit);
    if (style.NonEmpty()) {
      // "hidden" becomes "none", which also switches off the padding step below.
      AppendOptionPair(text, size, " BorderStyle=", strcasecmp(style.Text(), "hidden") == 0 ? "none" : style.Text());
      styled = true;
      break;
    }
  }
  // The text is searched because skipZero may have left out all four thickness keys; then no style
  // is added either.
  if (!styled && std::strstr(text, "BorderThickness") != nullptr) {
    AppendOptionPair(text, size, " BorderStyle=", "SOLID");
  }

  // Padding is written only beside a border style other than none, so this step has to follow the
  // style step.
  if (std::strstr(text, "BorderStyle") != nullptr && FindNoCase(text, "NONE") == nullptr) {
    static const struct {
      const char* padding;
      const char* margin;
      const char* key;
    } kPaddings[] = {{"padding-left", "margin-left", " PaddingLeft="},
                     {"padding-right", "margin-right", " PaddingRight="},
                     {"padding-top", "margin-top", " PaddingTop="},
                     {"padding-bottom", "margin-bottom", " PaddingBottom="}};
    for (const auto& side : kPaddings) {
      StyleValue padding = LookUpStyle(context, node, side.padding, 0);
      // A block around the element lends its padding, unless a margin of
      // its own stands between.
      for (HtmlNode* up = node->parent; !padding.Found() && up != nullptr; up = up->parent) {
        // The climb ends at the first ancestor that is not one of these blocks, so a table cell
        // never lends its padding here.
        if (!Named(up, "div") && !Named(up, "p") && !Named(up, "center") && !Named(up, "blockquote")) break;
        padding = OwnStyle(context, up, side.padding);
        // Padding is asked first: a block with both padding and margin still lends its padding.
        if (!padding.Found() && OwnStyle(context, up, side.margin).Found()) break;
      }
      const float inches = CssLengthInches(context, padding.Text());
      if (inches > 0) AppendPixels(text, size, side.key, ToPixels(context, inches));
    }
  }
  if (trace) AddInLogMessageText("CalcBorderSetFromHTML: Step 7", 0);
}

int CellBorderFromCSS(HtmlImportContext* context, HtmlNode* node, char* text, std::size_t size) {
  if (context == nullptr || node == nullptr || text == nullptr) return 0;
  const bool row = Named(node, "tr");
  // Any other node is only passed through to reach the rows and cells below it; the first child
  // that completes the text ends the search.
  if (!row && !Named(node, "td") && !Named(node, "th")) {
    for (HtmlNode* child = node->firstChild; child != nullptr; child = child->next) {
      if (CellBorderFromCSS(context, child, text, size) != 0) return 1;
    }
    return 0;
  }
  // The keys are checked one by one, so the colour may come from one cell and the style from a
  // later one.
  if (std::strstr(text, "CellBorderColor=") == nullptr) {
    StyleValue value = FirstOwn(context, node, "border-color", "border-top-color", "border-left-color");
    if (value.NonEmpty()) {
      const std::string colour = OneColour(value.Text());
      // An empty or "none" colour writes no key, which leaves the search open for the next row or
      // cell.
      if (!colour.empty() && FindNoCase(colour.c_str(), "none") == nullptr) {
        AppendOptionPair(text, size, " CellBorderColor=", colour.c_str());
      }
    }
  }
  if (std::strstr(text, "CellBorderStyle=") == nullptr) {
    StyleValue style = FirstOwn(context, node, "border-style", "border-top-style", "border-left-style");
    if (style.NonEmpty()) AppendOptionPair(text, size, " CellBorderStyle=", CellStyleWord(context, node, style.Text()));
  }
  if (std::strstr(text, "CellBorderColor=") != nullptr && std::strstr(text, "CellBorderStyle=") != nullptr) return 1;
  // A row's own values were taken first; its cells only fill in what is still missing. Cells are
  // not descended into, so a table nested in a cell is not searched.
  if (row) {
    for (HtmlNode* child = node->firstChild; child != nullptr; child = child->next) {
      if (CellBorderFromCSS(context, child, text, size) != 0) return 1;
    }
  }
  return 0;
}

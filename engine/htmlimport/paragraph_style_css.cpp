#include "htmlimport/paragraph_style_css.h"

#include "htmlimport/import_context.h"
#include "htmlimport/lengths_fonts.h"
#include "htmlimport/style_lookups.h"
#include "htmlparse/html_tree.h"
#include "session/option_string.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <strings.h>

namespace {

// The paragraph ruler starts an inch in: margins are counted from there.
constexpr float kRulerInch = 1.0f;
// A blockquote without margins of its own is indented a quarter inch more.
constexpr float kQuoteIndent = 0.25f;
// Spacing thresholds in inches: from the first double, from the second one
// and a half.
constexpr float kSpacingDouble = 0.25f;
constexpr float kSpacingOneAndHalf = 0.1f;
constexpr float kLineDouble = 0.5f;
constexpr float kLineOneAndHalf = 0.25f;
// Lengths printed are held to this many inches: anything past it is no
// page, and the text stays short.
constexpr float kMaxInches = 1e6f;

bool Named(const HtmlNode* n, const char* name) {
  return n != nullptr && n->element != nullptr && strcasecmp(n->element, name) == 0;
}
bool IsCell(const HtmlNode* n) { return Named(n, "td") || Named(n, "th"); }

float Held(float inches) { return std::isfinite(inches) ? std::clamp(inches, -kMaxInches, kMaxInches) : 0.0f; }

// A CSS value without the blanks around it: declarations keep the blank
// before a ";" or "}", which CSS does not count.
std::string Bare(const StyleValue& value) {
  std::string text = value.Text();
  const std::size_t first = text.find_first_not_of(" \t\r\n\f");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t\r\n\f") - first + 1);
}

// Appends the piece whole, or nothing when it does not fit.
void AppendWhole(char* text, std::size_t size, const char* piece) {
  const std::size_t used = std::strlen(text);
  const std::size_t length = std::strlen(piece);
  if (used + length >= size) return;
  std::memcpy(text + used, piece, length + 1);
}

// The value as "%3.2f" writes it. An import writes four margins for each
// of thousands of paragraphs, many of them alike, and formatting one costs
// thousands of instructions: the texts of recent values are kept, per
// thread, by the value's bits.
const char* Inches(double value) {
  struct Entry {
    std::uint64_t bits = 0;
    bool used = false;
    char text[24] = {};
  };
  constexpr std::size_t kEntries = 256;
  thread_local Entry entries[kEntries];
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  Entry& e = entries[(bits ^ bits >> 23 ^ bits >> 41) % kEntries];
  if (!e.used || e.bits != bits) {
    std::snprintf(e.text, sizeof e.text, "%3.2f", value);
    e.bits = bits;
    e.used = true;
  }
  return e.text;
}

// Appends " first='Ain' second='Bin'" (or the first pair alone), whole or
// not at all.
void AppendInches(char* text, std::size_t size, const char* first, double a, const char* second = nullptr,
                  double b = 0) {
  std::string piece;
  piece.reserve(96);
  for (const auto& [name, value] : {std::pair{first, a}, std::pair{second, b}}) {
    if (name == nullptr) continue;
    piece += ' ';
    piece += name;
    piece += "='";
    piece += Inches(value);
    piece += "in'";
  }
  AppendWhole(text, size, piece.c_str());
}

// A spacing property (margin-bottom, margin-top, line-height): the keyword
// values "1.5em" and "0.5em" give their key and count as no length; any
// other value its length, which then gives a key by the thresholds.
// Returns whether the property was found.
bool Spacing(HtmlImportContext* context, HtmlNode* node, const char* property, const char* doubleKey,
             const char* halfKey, float doubleFrom, float halfAbove, bool halfInclusive, char* text,
             std::size_t size) {
  StyleValue value = LookUpStyle(context, node, property, 0);
  if (!value.Found()) return false;
  float length = 0;
  const std::string bare = Bare(value);
  if (strcasecmp(bare.c_str(), "1.5em") == 0) {
    AppendWhole(text, size, doubleKey);
  } else if (strcasecmp(bare.c_str(), "0.5em") == 0) {
    AppendWhole(text, size, halfKey);
  } else {
    length = LengthToInches(context, value.Text(), 0);
  }
  if (length >= doubleFrom) {
    AppendWhole(text, size, doubleKey);
  } else if (halfInclusive ? length >= halfAbove : length > halfAbove) {
    AppendWhole(text, size, halfKey);
  }
  return true;
}

// A left length (margin or padding) of the element and summed over its
// ancestors.
struct LeftLength {
  float own = 0;
  float sum = 0;
};

LeftLength Left(HtmlImportContext* context, HtmlNode* node, const char* property) {
  LeftLength result;
  const bool cell = IsCell(node);
  StyleValue value = LookUpStyle(context, node, property, 0);
  if (value.Found()) {
    result.own = CssLengthInches(context, value.Text());
    result.sum = result.own + InheritedLength(context, node->parent, property, 3, 0);
  } else {
    // Outside a cell, the nearest value above comes from the summing walk.
    result.sum = InheritedLength(context, node->parent, property, cell ? 3 : 2, 0, cell ? nullptr : &result.own);
  }
  return result;
}

}  // namespace

void ParagraphStyleFromCSS(HtmlImportContext* context, HtmlNode* node, char* text, std::size_t size) {
  if (text == nullptr || size == 0) return;
  text[0] = '\0';
  if (context == nullptr || node == nullptr) return;
  AppendWhole(text, size, "-LIST_TYPE");

  Spacing(context, node, "margin-bottom", " Below=DOUBLE", " Below='1.5'", kSpacingDouble, kSpacingOneAndHalf, false,
          text, size);
  if (!Spacing(context, node, "margin-top", " Above=DOUBLE", " Above='1.5'", kSpacingDouble, kSpacingOneAndHalf,
               false, text, size)) {
    // A paragraph of its own (not a cell's, not an office one) keeps the
    // blank line a browser shows above it.
    const char* cls = NodeAttributeValue(node, "class");
    if (Named(node, "p") && node->parent != nullptr && !IsCell(node->parent) &&
        (cls == nullptr || strcasecmp(cls, "MsoNormal") != 0)) {
      AppendWhole(text, size, " Above='double'");
    }
  }
  Spacing(context, node, "line-height", " InterLine=DOUBLE", " InterLine='1.5'", kLineDouble, kLineOneAndHalf, true,
          text, size);

  if (const char* align = NodeAttributeValue(node, "align")) {
    AppendOptionPair(text, size, " Justify=", align);
  } else if (StyleValue own = OwnStyle(context, node, "text-align"); own.Found()) {
    AppendOptionPair(text, size, " Justify=", Bare(own).c_str());
  } else {
    AppendWhole(text, size, Named(node, "center") ? " Justify='center'" : " Justify='left'");
  }
  AppendWhole(text, size, context->queue.RightToLeft != 0 ? " +RTL" : " -RTL");

  LeftLength margin = Left(context, node, "margin-left");
  margin.sum += kRulerInch;
  if (context->tableDepth == 0) margin.own += kRulerInch;
  if (Named(node, "blockquote") && margin.sum == kRulerInch) {
    margin.sum += kQuoteIndent;
    margin.own += kQuoteIndent;
  }
  const LeftLength padding = Left(context, node, "padding-left");
  const float left = Held(padding.sum + margin.sum);
  const float offset = Held(margin.own + padding.own);
  AppendInches(text, size, "LeftMargin", left, "LeftMarginOffset", offset);

  StyleValue indent = LookUpStyle(context, node, "text-indent", 1);
  if (indent.Found() && std::strchr(indent.Text(), '%') != nullptr) {
    double percent = 0;
    ReadCssNumber(indent.Text(), &percent);
    const double whole = std::trunc(std::clamp(percent + margin.sum, -1e9, 1e9));
    char piece[64];
    std::snprintf(piece, sizeof piece, " FirstLeftMarginPercent='%ld%%'", static_cast<long>(whole));
    AppendWhole(text, size, piece);
  } else if (indent.Found()) {
    float inches = LengthToInches(context, indent.Text(), 0);
    if (context->tableDepth == 0 && inches >= kRulerInch) inches -= kRulerInch;
    AppendInches(text, size, "LeftMarginFirst", Held(left + inches), "FirstLeftMarginOffset", Held(offset + inches));
  } else {
    AppendInches(text, size, "LeftMarginFirst", left, "FirstLeftMarginOffset", offset);
  }

  StyleValue right = LookUpStyle(context, node, "margin-right", 1);
  if (!right.Found()) {
    AppendWhole(text, size, " RightMarginPercent='100%'");
  } else if (std::strchr(right.Text(), '%') != nullptr) {
    const long long n = ReadSaturatedInteger(right.Text());
    if (n > 0) {
      char piece[48];
      std::snprintf(piece, sizeof piece, " RightMarginPercent='%lld'", 100 - std::min<long long>(n, 1000000000));
      AppendWhole(text, size, piece);
    }
  } else {
    const float inches = LengthToInches(context, right.Text(), 0);
    if (inches > margin.sum + 0.01f) {
      AppendInches(text, size, "RightMarginOffset", Held(inches + kRulerInch));
    }
  }
}

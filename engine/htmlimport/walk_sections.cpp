// Divs of the tree walk that become other constructs: a positioned div a
// layer, an exported collapsible section a section (opened here, closed at
// the end of the div that opened it).
#include "LSXLsiSession.h"
#include "compose/link_composer.h"
#include "htmlimport/html_sections.h"
#include "htmlimport/layers_controls.h"
#include "htmlimport/section_writer.h"
#include "htmlimport/style_lookups.h"
#include "htmlimport/tree_search.h"
#include "htmlimport/walk_internal.h"
#include "htmlparse/html_tree.h"
#include "htmlparse/parser_alloc.h"
#include "htmlparse/tag_dictionary.h"
#include "nnotes/log.h"
#include "records/signatures.h"
#include "session/option_string.h"
#include "session/session_globals.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <string>

namespace walk {

namespace {

constexpr std::size_t kColourTextMax = 19;
constexpr std::size_t kSectionClassPrefix = 9;  // "RTSection"
constexpr const char* kDefaultSectionColour = "#008080";
constexpr std::size_t kSectionOptionsSize = 1024;

std::string Cut(std::string text) {
  if (text.size() > kColourTextMax) text.resize(kColourTextMax);
  return text;
}

// The first colour of a linear-gradient() value: after its first comma, an
// "rgb(...)" text whole, any other colour up to the blank, comma, ";" or
// ")" that ends it. Empty when there is none.
std::string GradientFirstColour(const char* value) {
  const char* gradient = FindNoCase(value, "linear-gradient(");
  if (gradient == nullptr) return {};
  const char* p = std::strchr(gradient, ',');
  if (p == nullptr) return {};
  ++p;
  while (*p == ' ' || *p == '\t') ++p;
  std::string colour;
  if (strncasecmp(p, "rgb", 3) == 0) {
    const char* close = std::strchr(p, ')');
    colour.assign(p, close != nullptr ? static_cast<std::size_t>(close - p + 1) : std::strlen(p));
  } else {
    colour.assign(p, std::strcspn(p, " \t,;)"));
  }
  return Cut(colour);
}

// The section's border colour: the first cell's background of the header
// table of an "RTSection" div, the content's border-color, the colour of
// a rule drawn within it; empty when none gives one.
std::string SectionColour(HtmlImportContext* context, HtmlNode* div) {
  if (ClassBegins(div, "RTSection")) {
    HtmlNode* table = FindDescendantByTag(div, KnownTagDef(TagTable), 2, 0);
    HtmlNode* cell = table != nullptr ? FindDescendantByTag(table, KnownTagDef(TagTd), 3, 0) : nullptr;
    if (cell != nullptr) {
      std::string colour = GradientFirstColour(OwnStyle(context, cell, "background").Text());
      if (colour.empty()) colour = Cut(OwnStyle(context, cell, "background-color").Text());
      if (!colour.empty()) return colour;
    }
  }
  int owned = 0;
  if (char* border = SectionContentStyle(div, "border-color", &owned)) {
    std::string colour = border;
    if (owned != 0) ParserFree(border);
    if (!colour.empty()) return colour;
  }
  HtmlNode* rule = FindDescendantByTag(div, KnownTagDef(TagHr), 2, 0);
  const char* colour = rule != nullptr ? NodeAttributeValue(rule, "color") : nullptr;
  return colour != nullptr ? Cut(colour) : std::string();
}

// Hands the property text and title to the section writer the way an
// operation does, and puts the pass's own back afterwards.
STATUS BeginSection(ImportPass* pass, const char* options, const std::string& title, DWORD flags, DWORD colour) {
  RecordPassState* shared =
      pass->Session != nullptr && pass->Session->Globals != nullptr ? &pass->Session->Globals->Pass : nullptr;
  const char* savedOptions = shared != nullptr ? shared->CurrentOptions : nullptr;
  const char* savedOperand = pass->TextOperand;
  if (shared != nullptr) shared->CurrentOptions = options;
  pass->TextOperand = title.c_str();
  // The title paragraph follows the paragraph in force, as a section an
  // operation opens does.
  BYTE savedBase[sizeof pass->BasePabDefinition];
  std::memcpy(savedBase, pass->BasePabDefinition, sizeof savedBase);
  std::memcpy(pass->BasePabDefinition, pass->ParagraphDefinition, sizeof pass->BasePabDefinition);
  const FONTID font = flags;
  const STATUS status = BeginSectionFromProperties(pass, flags != 0 ? &font : nullptr, colour);
  std::memcpy(pass->BasePabDefinition, savedBase, sizeof savedBase);
  if (shared != nullptr) shared->CurrentOptions = savedOptions;
  pass->TextOperand = savedOperand;
  return status;
}

// The layer of a positioned div, unless it is hidden; its content is
// converted either way.
void Layer(ImportPass* pass, HtmlImportContext* context, HtmlNode* node) {
  const StyleValue visibility = OwnStyle(context, node, "visibility");
  if (strncasecmp(visibility.Text(), "hid", 3) == 0) return;
  context->conversionStatus = ConvertLayer(pass, context, node);
}

}  // namespace

bool SectionProperties(HtmlImportContext* context, HtmlNode* div, const char* label, const char* title,
                       const char* secondLabel, char* options, std::size_t size, std::string* sectionTitle) {
  options[0] = '\0';
  const std::string first = label != nullptr ? label : "";
  const std::string second = title != nullptr ? title : "";
  const std::string third = secondLabel != nullptr ? secondLabel : "";
  const char* style = "None";
  if (third.empty()) {
    *sectionTitle = first.empty() ? second : first + "---" + second;
  } else {
    *sectionTitle = first + "---" + third + "---" + second;
    style = "PostReply";
  }
  const char* cls = NodeAttributeValue(div, "class");
  const bool exported = cls != nullptr && strncasecmp(cls, "RTSection", kSectionClassPrefix) == 0;
  // The writer's own sections name their style in the class.
  const std::string styleText = exported ? "#" + std::string(cls + kSectionClassPrefix) : style;
  bool complete = AppendOptionPair(options, size, "BorderStyle=", styleText.c_str(), true) != 0;
  std::string colour = SectionColour(context, div);
  if (colour.empty()) colour = kDefaultSectionColour;
  if (AppendOptionPair(options, size, "BorderColor=", colour.c_str(), true) == 0) {
    complete = AppendOptionPair(options, size, "BorderColor=", kDefaultSectionColour, true) != 0 && complete;
  }
  return complete;
}

bool DivSectionOrLayer(ImportPass* pass, HtmlImportContext* context, HtmlNode* node) {
  if (!Is(node, "div")) return false;
  if (IsPositionedElement(context, node, 0) != 0) {
    Layer(pass, context, node);
    return true;
  }
  char label[kSectionLabelSize];
  char title[kSectionTitleSize];
  char secondLabel[kSectionLabelSize];
  DWORD flags = 0;
  DWORD colour = 0;
  if (RecognizeCollapsibleSection(context, node, label, title, secondLabel, &flags, &colour) == 0) return false;
  if (context->sectionDepth >= kImportSectionLevels) {
    if ((context->onceLogged & kSectionsTooDeep) == 0) {
      context->onceLogged |= kSectionsTooDeep;
      AddInLogMessageText("HTML import: sections nested more than %d deep are converted as blocks", 0,
                          kImportSectionLevels);
    }
    return false;
  }
  char options[kSectionOptionsSize];
  std::string sectionTitle;
  SectionProperties(context, node, label, title, secondLabel, options, sizeof options, &sectionTitle);
  const WORD before = pass->ParagraphReference->PABID;
  context->conversionStatus = BeginSection(pass, options, sectionTitle, flags, colour);
  context->sectionDivs[context->sectionDepth] = node;
  context->sectionSavedPabIds[context->sectionDepth] = before;
  ++context->sectionDepth;
  context->queue.TextCount = 0;
  return true;
}

bool SectionEnd(ImportPass* pass, HtmlImportContext* context, HtmlNode* node) {
  if (context->sectionDepth == 0 || context->sectionDivs[context->sectionDepth - 1] != node) return false;
  --context->sectionDepth;
  context->sectionDivs[context->sectionDepth] = nullptr;
  // What follows the section takes the style in force before it.
  pass->ParagraphReference->PABID = context->sectionSavedPabIds[context->sectionDepth];
  context->conversionStatus = AppendHotspotEnd(cdsig::kV4HotspotEnd, pass->Writer);
  return true;
}

}  // namespace walk

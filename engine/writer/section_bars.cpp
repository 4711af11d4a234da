// Section bars and the closing of sections at their hotspot's end.
#include "writer/section_bars.h"

#include "LSXLsiSession.h"
#include "records/data_flags.h"
#include "records/record_fields.h"
#include "records/record_header.h"
#include "records/record_list.h"
#include "records/signatures.h"
#include "session/color_text.h"
#include "session/conversion_context.h"
#include "session/link_icons.h"
#include "session/option_string.h"
#include "writer/font_tags.h"
#include "writer/hotspot_call.h"
#include "writer/open_tags.h"
#include "writer/output_buffer.h"
#include "writer/render_steps.h"
#include "writer/text_escape.h"
#include "writer/writer_services.h"

#include "nnotes/nls.h"
#include "nnotes/textutil.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

using namespace cdsig;

namespace {

// The bar record: flags and title font after the header, then a colour
// word when kBarColorWord is set, then the title up to its NUL.
constexpr DWORD kBarFlags = 4;
constexpr DWORD kBarFont = 8;
constexpr DWORD kBarFixed = 12;
constexpr DWORD kBarColorWordSize = 2;
constexpr DWORD kBarExpanded = 0x00000010;
constexpr DWORD kBarFormulaTitle = 0x00002000;
constexpr DWORD kBarNoTitle = 0x00004000;
constexpr DWORD kBarColorWord = 0x04000000;
constexpr int kBarStyleShift = 28;
constexpr DWORD kBarStyleMask = 0x7;

// Colour record 210: flags (bit 0: the rgb bytes hold), red, green, blue.
constexpr DWORD kColorFlags = 2;
constexpr DWORD kColorRed = 4;
constexpr DWORD kColorLength = 7;
// Data flags after a bar for element kind 128 (a section): the low three
// bits of the first flag word choose styles 7 to 10.
constexpr WORD kSectionElement = 128;

// Titles of style 9 count at least this many characters.
constexpr unsigned kMinTitleChars = 16;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

struct Bar {
  const RecordNode* record = nullptr;
  DWORD flags = 0;
  DWORD font = 0;
  unsigned style = 0;      // the style the data flags may override
  unsigned baseStyle = 0;  // bits 28-30 of the flags
  const char* rawTitle = nullptr;
  DWORD rawLength = 0;
  std::string title;       // escaped
  unsigned titleChars = 0;
  const RecordNode* color = nullptr;      // a colour record right after the bar
  const RecordNode* dataFlags = nullptr;  // a section's data flags
  std::string colorText;
  int number = 0;          // the section's number in ids
};

// The record after node when it has signature s and is in the range.
const RecordNode* Following(const ConversionContext* c, const RecordNode* node, WORD s) {
  const RecordNode* next = node != nullptr ? node->Next : nullptr;
  return next != nullptr && !PastRange(c, next) && next->Signature == s ? next : nullptr;
}

// Reads the bar's fields; false when it is shorter than its fixed part.
bool ReadBar(ConversionContext* c, const RecordNode* record, Bar* bar) {
  bar->record = record;
  if (record->Data == nullptr || record->Length < kBarFixed) {
    NN_CORRUPT_RECORD(record->Signature, 0, "section bar shorter than its fixed part");
    return false;
  }
  bar->flags = recfield::Dword(record, kBarFlags);
  bar->font = recfield::Dword(record, kBarFont);
  bar->baseStyle = bar->style = (bar->flags >> kBarStyleShift) & kBarStyleMask;
  DWORD start = kBarFixed + ((bar->flags & kBarColorWord) != 0 ? kBarColorWordSize : 0);
  if (start > record->Length) {
    NN_CORRUPT_RECORD(record->Signature, kBarFixed, "section bar without room for its colour word");
    start = record->Length;
  }
  bar->rawTitle = reinterpret_cast<const char*>(record->Data + start);
  const void* nul = std::memchr(bar->rawTitle, 0, record->Length - start);
  if (nul == nullptr && record->Length > start) {
    NN_CORRUPT_RECORD(record->Signature, start, "section title without its terminator");
  }
  bar->rawLength = nul != nullptr ? static_cast<DWORD>(static_cast<const char*>(nul) - bar->rawTitle)
                                  : record->Length - start;
  if (bar->rawLength > 0xFFFF) bar->rawLength = 0xFFFF;

  const RecordNode* color = Following(c, record, kColor);
  if (color != nullptr && (color->Data == nullptr || color->Length < kColorLength)) {
    NN_CORRUPT_RECORD(color->Signature, 0, "colour record after a section bar shorter than its colour");
    color = nullptr;
  }
  bar->color = color;
  const RecordNode* flags = Following(c, record, kElementDataFlags);
  if (flags == nullptr && color != nullptr) flags = Following(c, color, kElementDataFlags);
  DWORD flagsAt = 0;
  if (flags != nullptr && dataflags::FlagWords(flags, kSectionElement, &flagsAt) > 0) {
    bar->dataFlags = flags;
    static const unsigned kStyles[] = {7, 8, 9};
    const DWORD low = recfield::Dword(flags, flagsAt) & 0x7;
    bar->style = low < 3 ? kStyles[low] : 10;
  }
  return true;
}

// The title escaped as running text (computed first when it is a formula).
void EscapeTitle(ConversionContext* c, Bar* bar) {
  if (bar->rawLength == 0) return;
  std::string out(bar->rawLength * kReferenceSize + 1, '\0');
  AppendEscapedHTMLText(c, bar->rawTitle, static_cast<WORD>(bar->rawLength), out.data(),
                        static_cast<DWORD>(out.size()), 0, (bar->flags & kBarFormulaTitle) != 0 ? 1 : 0, 0, 0);
  out.resize(std::strlen(out.c_str()));
  bar->title = out;
  if ((bar->flags & kBarFormulaTitle) != 0) {
    bar->titleChars = static_cast<unsigned>(out.size() + 1);
    return;
  }
  const BYTE* p = reinterpret_cast<const BYTE*>(bar->rawTitle);
  for (std::size_t at = 0; at < bar->rawLength; ++bar->titleChars) {
    const std::size_t n = nn::LmbcsCharLength(p + at, bar->rawLength - at);
    at += n == 0 ? 1 : n;
  }
}

bool Xhtml(const ConversionContext* c) { return c->Options.OutputLanguage == kLanguageXhtml; }

// -- plain sections ------------------------------------------------------------------------

const char* OptionText(const ConversionContext* c, int index) { return c->Options.Texts[index]; }

// The source of an expand or collapse icon. A MIME rendering refers to the
// message's own twisty part and raises the collapse flag that asks the MIME
// writer for it (a server path means nothing inside a message); other
// renderings name the server's or the saved icons.
std::string SectionIconSource(ConversionContext* c, const char* file) {
  const ConversionOptions& o = c->Options;
  if (o.MimeRendering && o.LocalSymbols == 0) {
    c->Render.LinkIconExtra = 1;
    return GetLinkIcon(LinkIconKind::kTwisty).ContentIdSource;
  }
  // A book holds its icons under icons/ (the package writes each one its
  // pages name).
  return std::string(o.LocalSymbols != 0 || o.EPubRendering ? "icons/" : "/icons/") + file;
}

void WritePlainBar(ConversionContext* c, Bar* bar) {
  const ConversionOptions& o = c->Options;
  const char* openTag = OptionText(c, kTextSectionOpenTag);
  const char* closeTag = OptionText(c, kTextSectionCloseTag);
  const char* include = OptionText(c, kTextSectionIncludeTitle);
  const bool withTitle = include != nullptr && nn::EqualsNoCase(include, "YES");
  const bool expanded = (bar->flags & kBarExpanded) != 0;
  const char* iconEnd = Xhtml(c) ? " />" : ">";
  const std::string rule = Xhtml(c) ? "<hr />" : "<hr>";
  const std::string title = (bar->flags & kBarNoTitle) != 0 ? std::string() : bar->title;

  bool titleOut = withTitle;
  // A book runs no script: its section is shown open, with the collapse
  // twisty as a picture and no link.
  const bool open = o.SectionsInCSS && o.EPubRendering;
  if (openTag != nullptr) {
    Write(c, openTag);
  } else if (open) {
    if (IsTagOpen(c, kMainStack, "</div>", 1) != 0) CloseTagsThrough(c, kMainStack, "</div>", 1, 1, 0, 0, 0);
    Write(c, Format("\n<div id=\"sctn%de\">\n<h3><img src='%s' alt='collapse section' style='border:none;'%s\n",
                    bar->number, SectionIconSource(c, "collapse.gif").c_str(), iconEnd));
    titleOut = true;
  } else if (o.SectionsInCSS) {
    if (IsTagOpen(c, kMainStack, "</div>", 1) != 0) CloseTagsThrough(c, kMainStack, "</div>", 1, 1, 0, 0, 0);
    Write(c, Format("\n<div id=\"sctn%dc\" style=\"display: %s\">\n", bar->number, expanded ? "none" : "block"));
    Write(c, Format("<a href=\"#\" onclick=\"expandCollapseSection(%d,'e')\">\n", bar->number));
    Write(c, Format("<h3><img src='%s' alt='expand section' border='0'%s\n",
                    SectionIconSource(c, "expand.gif").c_str(), iconEnd));
    titleOut = true;
  } else {
    Write(c, withTitle ? rule + "<h3>" : rule);
  }
  if (titleOut) Write(c, title);
  if (closeTag != nullptr) {
    Write(c, closeTag);
  } else if (open) {
    Write(c, "</h3>\n");
    PushCloseTagValue(c, kMainStack, "</div>", c->Writer.Frame.SectionLevel);
  } else if (o.SectionsInCSS) {
    Write(c, "</h3></a></div>\n");
    Write(c, Format("<div id=\"sctn%de\" style=\"display: %s\">\n", bar->number, expanded ? "block" : "none"));
    Write(c, Format("<a href=\"#\" onclick=\"expandCollapseSection(%d,'c')\">\n", bar->number));
    Write(c, Format("<h3><img src='%s' alt='collapse section' border='0'%s\n",
                    SectionIconSource(c, "collapse.gif").c_str(), iconEnd));
    Write(c, title);
    Write(c, "</h3></a>\n");
    PushCloseTagValue(c, kMainStack, "</div>", c->Writer.Frame.SectionLevel);
  } else if (withTitle) {
    Write(c, "</h3>");
  }
}

// -- styled sections -----------------------------------------------------------------------

// Where the nearest tag before the end of the output starts that is not a
// span tag or a closing tag of the block kind (</p> or </div>); npos when
// text stands in between or the output's start is met first, so that no
// written text is ever replaced.
std::size_t NearestStartTag(const std::string& out, bool paragraphs) {
  std::size_t end = out.size();
  while (end > 0) {
    const char ch = out[end - 1];
    if (ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t') {
      --end;
      continue;
    }
    if (ch != '>') return std::string::npos;  // text stands in between
    const std::size_t lt = out.rfind('<', end - 1);
    if (lt == std::string::npos) return std::string::npos;
    const std::string tag = out.substr(lt, end - lt);
    auto starts = [&](const char* p) { return strncasecmp(tag.c_str(), p, std::strlen(p)) == 0; };
    if (starts("<span") || starts("</span") || (paragraphs ? starts("</p") : starts("</div"))) {
      end = lt;
      continue;
    }
    return lt;
  }
  return std::string::npos;
}

// The container of the section: a just-closed block becomes it, else it is
// appended.
void WriteContainer(ConversionContext* c, const Bar& bar) {
  const ConversionOptions& o = c->Options;
  const DWORD length = OutputLength(c);
  const std::string out(c->Render.OutputBuffer, length);
  const std::string open = Format("<div class='RTSection%u' id='sctn%d'>", bar.style, bar.number);
  const std::size_t lt = NearestStartTag(out, o.UsePTags);
  if (lt != std::string::npos) {
    const std::size_t gt = out.find('>', lt);
    const std::string tag = out.substr(lt, gt - lt + 1);
    if (o.UsePTags && strncasecmp(tag.c_str(), "<p ", 3) == 0) {
      OutTruncate(c, static_cast<DWORD>(lt));
      Write(c, open);
      return;
    }
    const bool div = strncasecmp(tag.c_str(), "<div", 4) == 0 && (tag.size() == 5 || tag[4] == ' ' || tag[4] == '>');
    if (!o.UsePTags && div && tag.find("class=") == std::string::npos && tag.find("CLASS=") == std::string::npos) {
      OutTruncate(c, static_cast<DWORD>(gt));
      Write(c, Format(" class='RTSection%u' id='sctn%d'>", bar.style, bar.number));
      return;
    }
  }
  Write(c, open);
}

// Closes the tags the bar's font writer pushed, writing them.
void CloseFontTags(ConversionContext* c) {
  for (WORD k = c->Writer.Text.FontTagPushes; k > 0; --k) CloseTagsThrough(c, kMainStack, nullptr, 1, 0, 0, 0, 0);
  c->Writer.Text.FontTagPushes = 0;
}

void FontTags(ConversionContext* c, const Bar& bar) {
  WriteFontStartTags(bar.font, nullptr, nullptr, c, 0, 0, 0, 0, 0);
}

// The bar font as declarations, kept aside.
std::string FontDeclarations(ConversionContext* c, const Bar& bar, bool rtl) {
  if (c->Session == nullptr || c->Options.StandardFontTags || c->Options.HybridFontTags) return {};
  c->Session->ScratchBuffer2[0] = '\0';
  WriteFontStartTags(bar.font, nullptr, nullptr, c, 1, 0, rtl ? 1 : 0, 0, 1);
  return c->Session->ScratchBuffer2;
}

// The triangle, the title and the end of the box, for the header styles
// drawn with a title div.
void TitleDiv(ConversionContext* c, const Bar& bar) {
  Write(c, ">");
  FontTags(c, bar);
  Write(c, "<font color=\"" + bar.colorText + "\">&#x25BC;</font>" + bar.title);
  CloseFontTags(c);
  Write(c, "</div>");
}

// Styles 8 and 9: a table of 40 per cent with the title cell; style 9 adds
// a cell whose border grows with the title's length.
void TitleTable(ConversionContext* c, const Bar& bar, bool rtl) {
  Write(c, ">");
  const std::string css = FontDeclarations(c, bar, rtl);
  Write(c, Format("<table class='RTSection%u' cellspacing='0' cellpadding='0' border='0' style=\"width:40%%;%s\">",
                  bar.style, rtl ? "direction: rtl;text-align: right;" : ""));
  Write(c, "<tr><td bgcolor='" + bar.colorText + "' style='" + css + "border: none; background-color:" +
               bar.colorText + ";'>&#x25BC;" + bar.title);
  Write(c, "</td>");
  if (bar.style == 9) {
    const unsigned n = bar.titleChars < kMinTitleChars ? kMinTitleChars : bar.titleChars;
    Write(c, Format("<td style=\"%swidth:10%%; border-bottom: %2.1fem solid %s;border-%s: 30px solid transparent;\">"
                    "</td></tr></table></div>",
                    css.c_str(), (n / 60 + 1) * 1.5, bar.colorText.c_str(), rtl ? "left" : "right"));
  } else {
    Write(c, "</tr></table></div>");
  }
}

// The title cut at the first and the second "---".
void SplitTitle(const std::string& title, std::string parts[3], bool* second, bool* third) {
  parts[0] = title;
  parts[1].clear();
  parts[2].clear();
  *second = *third = false;
  std::size_t cut = title.find("---");
  if (cut == std::string::npos) return;
  parts[0] = title.substr(0, cut);
  const std::string rest = title.substr(cut + 3);
  *second = true;
  cut = rest.find("---");
  parts[1] = cut == std::string::npos ? rest : rest.substr(0, cut);
  if (cut == std::string::npos) return;
  parts[2] = rest.substr(cut + 3);
  *third = true;
}

const char* TitleFontSize(const ConversionContext* c) {
  switch (c->Options.PointSizes) {
    case kPointSizePercent:
      return "100%";
    case kPointSizeEm:
      return "1em";
    default:
      return "10pt";
  }
}

// Style 10: a three-cell header of the title's parts.
void ThreePartHeader(ConversionContext* c, const Bar& bar, SectionBarPath path) {
  std::string parts[3];
  bool second = false, third = false;
  if (bar.dataFlags != nullptr) {
    SplitTitle(bar.title, parts, &second, &third);
  } else {
    parts[0] = bar.title;
  }
  const bool renderer = path == SectionBarPath::kRenderer;
  if (renderer ? third : second) c->Writer.Text.InSection = 1;
  const std::string& k = bar.colorText;
  Write(c, " style=\"margin-top:2px;\"><table class='sctnht' width='100%' cellspacing='0' "
           "style='border-collapse:collapse;'><tr valign='middle'><td width='16' ");
  if (renderer) {
    Write(c, "style='padding:0.0000in 0.0403in; border-color:" + k +
                 ";border-style:solid none solid solid; border-width:1px 0 1px 1px;'>");
  } else {
    Write(c, "style='padding: 0.0000in 0.0403in; border-top: 1px solid " + k + "; border-left: 1px solid " + k +
                 "; border-right: none; border-bottom: 1px solid " + k + ";'>");
  }
  FontTags(c, bar);
  Write(c, "<font color=\"" + k + "\">&#x25BC;</font>");
  CloseFontTags(c);
  WriteLineBreak(c, renderer ? 0 : 1, 0);
  if (renderer) {
    Write(c, "</td><td width='22%' style='padding: 0.0000in 0.0403in; border-color:" + k +
                 ";border-style: solid solid solid none; border-width:1px 1px 1px 0;'>");
  } else {
    Write(c, "</td><td width='22%' style='padding: 0.0000in 0.0403in; border-top: 1px solid " + k +
                 "; border-left: none; border-right: 1px solid " + k + "; border-bottom: 1px solid " + k + ";'>");
  }
  FontTags(c, bar);
  Write(c, parts[0]);
  CloseFontTags(c);
  // The first path shows the third part in the wide cell, the second part
  // on the right; the hotspot path the other way round.
  const std::string& wide = renderer ? parts[2] : parts[1];
  const std::string& right = renderer ? parts[1] : parts[2];
  Write(c, "</td><td width='53%' style='padding: 0.0000in 0.0403in; border: 1px solid " + k +
               "; border-right: none;' bgcolor='#e0f1ff' valign='middle'><span style='font-size: " +
               TitleFontSize(c) + "; color: rgb(66,66,130); font-family: sans-serif; '>" + wide +
               "</span></td><td width='192' style='padding: 0.0000in 0.0403in; border: 1px solid " + k +
               "; border-left: none;' bgcolor='#e0f1ff' valign='middle'><div align='right'><span "
               "style='font-size: 10pt; color: rgb(66,66,130); font-family: sans-serif; '>" +
               right + "</span></div></td></tr></table></div>");
}

// Style 7 of the record-list renderer: a shaded title table.
void ShadedTable(ConversionContext* c, const Bar& bar) {
  const std::string& k = bar.colorText;
  const bool white = FindNoCase(k.c_str(), "ffffff") != nullptr;
  Write(c, Format("><table class='RTSection%u' width='95%%' cellspacing='0' cellpadding='0' border='0'>"
                  "<tr valign='top'><td",
                  bar.style));
  Write(c, std::string(white ? " " : "  ") + "bgcolor='" + k + "' style=\"background:linear-gradient(" + k + ", " + k +
               (white ? ", #000000); " : ", #ffffff); ") + "background-color:" + k + ";\">");
  FontTags(c, bar);
  Write(c, "&#x25BC;" + bar.title);
  CloseFontTags(c);
  Write(c, "</td></tr></table></div>");
}

void TitleBox(ConversionContext* c, const Bar& bar, SectionBarPath path, bool rtl) {
  const std::string& k = bar.colorText;
  std::string head = Format("<div id='sctn%dh' class='", bar.number);
  if (bar.color != nullptr && (recfield::Word(bar.color, kColorFlags) & 1) != 0) {
    head += Format("sctnh-%02x%02x%02x%lu' ", recfield::Byte(bar.color, kColorRed),
                   recfield::Byte(bar.color, kColorRed + 1), recfield::Byte(bar.color, kColorRed + 2),
                   static_cast<unsigned long>(bar.font));
  } else {
    head += Format("sctnh-000000%lu'", static_cast<unsigned long>(bar.font));
  }
  Write(c, head);
  switch (bar.style) {
    case 0:
      Write(c, " style=\"border-style:solid; border-color: " + k +
                   "; padding:1px 2px 2px 1px; border-width:1px 2px 2px 1px;\"");
      TitleDiv(c, bar);
      return;
    case 6:
      Write(c, " style=\"background-color:" + k + ";\"");
      TitleDiv(c, bar);
      return;
    case 7:
      if (path == SectionBarPath::kRenderer) {
        ShadedTable(c, bar);
        return;
      }
      Write(c, std::string(" style=\"background:linear-gradient(") + (rtl ? "to left" : "to right") + ", " + k +
                   (FindNoCase(k.c_str(), "ffffff") != nullptr ? ", #000000); " : ", #ffffff); ") +
                   "background-color:" + k + ";\"");
      TitleDiv(c, bar);
      return;
    case 8:
    case 9:
      TitleTable(c, bar, rtl);
      return;
    case 10:
      ThreePartHeader(c, bar, path);
      return;
    default:
      TitleDiv(c, bar);
      return;
  }
}

// The content div's style by the section's style.
std::string ContentStyle(const ConversionContext* c, unsigned style, SectionBarPath path, const std::string& k) {
  switch (style) {
    case 0:
      return "style=\"border-style:none none solid none; border-color: " + k +
             "; padding:0px 0 2px 0; border-width:0px 0 2px 0;margin-bottom:8px;\" >";
    case 1:
      if (c->Options.SuppressSectionLines)
        return "style=\"border-style:none; padding:2px 0 2px 0; border-width:0;margin-bottom:8px;\" >";
      return "style=\"border-style:dashed none dashed none; border-color:" + k +
             "; padding:1px 0 1px 0; border-width:1px 0 1px 0;margin-bottom:8px;\" >";
    case 2:
      return "style=\"border-style:solid none solid none; border-color:" + k +
             "; padding:1px 0 1px 0; border-width:1px 0 1px 0;margin-bottom:8px;\" >";
    case 3:
      return "style=\"border-style:solid none solid none; border-color: " + k +
             "; padding:1px 0 1px 0; border-width:2px 0 2px 0;margin-bottom:8px;\" >";
    case 4:
      return "style=\"border-style:solid none solid none; border-color: " + k +
             "; padding:1px 0 1px 0; border-width:3px 0 3px 0;margin-bottom:8px;\" >";
    case 5:
      return "style=\"border-style:double none double none; border-color:" + k +
             "; padding:1px 0 1px 0; border-width:3px 0 3px 0;margin-bottom:8px;\" >";
    case 7:
      if (path == SectionBarPath::kRenderer)
        return "style=\"border-style:none none solid none;border-color:" + k +
               "; margin:1px 50px 0px 0px;padding:1px 2px 1px 0px;border-width:0px 0px 1px 0px;\" >";
      [[fallthrough]];
    case 6:
      return "style=\"border-style:dashed none dashed none; border-color: " + k +
             "; margin: 1px 0 0px 0; padding:1px 0 1px 0; border-width:1px 0 1px 0;\" >";
    case 8:
    case 9:
      return "style=\"border-style:solid none dashed none; border-color: " + k +
             "; padding:2px 0 2px 0; border-width:2px 0 2px 0;margin-bottom:8px;\" >";
    case 10:
      return "style=\"border-style:none none dashed none; border-color: " + k +
             "; margin: 0px 0 3px 0; padding:0px 0 1px 0; border-width:0px 0 1px 0;\" >";
    default:
      return "style=\"border-style:dashed none dashed none; border-color: " + k +
             "; padding:1px 0 1px 0; border-width:1px 0 1px 0;margin-bottom:8px;\" >";
  }
}

void ColorText(ConversionContext* c, Bar* bar, SectionBarPath path) {
  if (bar->color != nullptr) {
    bar->colorText = Format("#%02x%02x%02x", recfield::Byte(bar->color, kColorRed),
                            recfield::Byte(bar->color, kColorRed + 1), recfield::Byte(bar->color, kColorRed + 2));
    return;
  }
  char text[kColorTextSize];
  ColorIndexToText(FontColor(bar->font), text,
                   path == SectionBarPath::kRenderer ? kColorFormRgb : kColorFormHex);
  bar->colorText = text;
}

void WriteStyledBar(ConversionContext* c, Bar* bar, SectionBarPath path, WORD stopSignature) {
  const ConversionOptions& o = c->Options;
  RendererState& f = c->Writer.Frame;
  if (o.LogImprovements) ++f.Improvements;
  if ((bar->flags & kBarNoTitle) != 0) {
    bar->title.clear();
    Write(c, NonBreakingSpace(c));
  }
  ColorText(c, bar, path);
  const bool rtl = c->Writer.Paragraph.RightToLeft != 0;

  // The container: the block the bar stands in is closed first.
  if (path == SectionBarPath::kHotspot && stopSignature == kV4HotspotBegin &&
      IsTagOpen(c, kMainStack, "</a>", 0) != 0) {
    CloseTagsThrough(c, kMainStack, "</a>", 1, 1, 0, 0, 0);
    Write(c, Xhtml(c) ? "<br />" : "<br>");
  }
  // A bar outside any section hotspot ends the one before it at that level:
  // no hotspot end will.
  if (f.SectionLevel == 0 && f.OpenSections[0] != nullptr) CloseSectionContainers(c);
  const char* block = o.UsePTags ? "</p>" : "</div>";
  if (IsTagOpen(c, kMainStack, block, 0) != 0) CloseTagsThrough(c, kMainStack, block, 1, 1, 0, 0, 0);
  WriteContainer(c, *bar);

  TitleBox(c, *bar, path, rtl);
  f.OpenSections[f.SectionLevel] = const_cast<RecordNode*>(bar->record);
  Write(c, Format("<div class='sctnc%u' id='sctn%dc' ", bar->style, bar->number) +
               ContentStyle(c, bar->style, path, bar->colorText));
}

}  // namespace

STATUS WriteSectionBar(ConversionContext* c, SectionBarPath path, WORD stopSignature) {
  RecordNode*& at = c->Writer.CurrentRecord;
  const RecordNode* record = at;
  RendererState& f = c->Writer.Frame;
  at = at->Next;
  Bar bar;
  if (!ReadBar(c, record, &bar)) {
    // A slot the wrapper announced holds no section.
    if (f.OpenSections[f.SectionLevel] == record) f.OpenSections[f.SectionLevel] = nullptr;
    return NOERROR;
  }
  OutputLength(c);
  bar.number = f.SectionCounter + 1;
  if ((bar.flags & kBarNoTitle) == 0) EscapeTitle(c, &bar);
  if (c->Options.PlenthornSections && f.SectionLevelOverflow > 0) {
    // No slot is left to close its containers: the bar becomes a rule
    // with its title.
    NN_CORRUPT_RECORD(record->Signature, 0, "section nested deeper than the levels kept: written as a rule");
    Write(c, std::string(Xhtml(c) ? "<hr />" : "<hr>") + "<h3>" + bar.title + "</h3>");
  } else if (c->Options.PlenthornSections) {
    WriteStyledBar(c, &bar, path, stopSignature);
    // The collapse flag: a page with collapsible sections. A styled bar
    // draws its triangle as text, so in a message it asks for no twisty
    // part (one nothing refers to would show as a stray attachment), and a
    // book's page, whose icons are those it names, for no twisty file.
    if (!c->Options.MimeRendering && !c->Options.EPubRendering) c->Render.LinkIconExtra = 1;
  } else {
    if (f.OpenSections[f.SectionLevel] == record) f.OpenSections[f.SectionLevel] = nullptr;
    WritePlainBar(c, &bar);
  }
  ++f.SectionCounter;
  return NOERROR;
}

void CloseSectionContainers(ConversionContext* c) {
  const ConversionOptions& o = c->Options;
  RendererState& f = c->Writer.Frame;
  const WORD level = f.SectionLevel;
  if ((!o.SectionsInCSS && !o.PlenthornSections) || f.SectionLevelOverflow > 0) return;
  // Expand and collapse blocks of this level.
  while (level != 0 && f.LinkOpen == 0 && f.AttachmentLinkOpen == 0 && o.SectionsInCSS &&
         FindOpenTagValue(c, "</div>", 0) == level) {
    if (CloseTagsThrough(c, kMainStack, "</div>", 1, 1, 0, 0, 0) == 0) break;
  }
  // Level 0 holds a bar met outside any section hotspot.
  if (!o.PlenthornSections || f.OpenSections[level] == nullptr) return;
  if (f.AttachmentLinkOpen == 0) {
    for (;;) {
      const char* tag = nullptr;
      for (const char* t : {"</div>", "</p>", "</ol>", "</ul>"}) {
        if (IsTagOpenWithin(c, kMainStack, t, "</td>", "</th>") != 0) {
          tag = t;
          break;
        }
      }
      if (tag == nullptr || CloseTagsThrough(c, kMainStack, tag, 1, 1, 0, 0, 0) == 0) break;
      if (tag[2] == 'o' || tag[2] == 'u') {
        if (f.ListDepth > 0) {
          if (f.ListDepth < kListLevelSlots) f.ListLevels[f.ListDepth] = nullptr;
          --f.ListDepth;
        }
      }
    }
  }
  OutputLength(c);
  Write(c, "</div></div>");
  f.OpenSections[level] = nullptr;
  c->Writer.Text.InSection = 0;
}

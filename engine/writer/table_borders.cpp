// Cell borders and backgrounds of the table writer: per-side or uniform
// borders (as classes of the style block's "td.brdr" rules, or inline),
// 3D and coloured borders, the background image of a cell and its colour
// (cell colour record, palette index or the table's colour style).
#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "session/messages.h"
#include "session/color_palette.h"
#include "session/color_text.h"
#include "records/record_header.h"
#include "session/conversion_context.h"
#include "session/database_helpers.h"
#include "session/image_exports.h"
#include "session/text_format.h"
#include "writer/output_buffer.h"
#include "writer/render_steps.h"
#include "writer/image_files.h"
#include "writer/table_shared.h"
#include "records/table_records.h"
#include "writer/text_escape.h"

#include "nnotes/ini.h"
#include "nnotes/log.h"
#include "nnotes/nsfdb.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace table;

namespace {

constexpr WORD kRepeatDown = 2;
constexpr WORD kRepeatAcross = 3;
constexpr WORD kRepeatTile = 4;
constexpr WORD kRepeatFit = 5;
constexpr WORD kRepeatCentre = 6;
constexpr int kMaxPalette = 239;

struct Rgb {
  BYTE r, g, b;
};

bool ThreeD(const TableDepthState& d) {
  return (Word(d.Begin, kBeginFlags) & (kTableEmbossed | kTableExtruded)) != 0 ||
         (Word(d.PreTable, kPreInnerBorderFlags) & kColorSet) != 0;
}

const char* BorderWord(const TableDepthState& d) {
  const WORD flags = Word(d.Begin, kBeginFlags);
  if ((flags & kTableExtruded) != 0) return "ridge";
  if ((flags & kTableEmbossed) != 0) return "groove";
  return "solid";
}

// The inner border colour's text, in text when it is set.
const char* BorderColour(const TableDepthState& d, char (&text)[kHexColorSize]) {
  if ((Word(d.PreTable, kPreInnerBorderFlags) & kColorSet) == 0) return "black";
  return HexColorText(Byte(d.PreTable, kPreInnerBorderRgb), Byte(d.PreTable, kPreInnerBorderRgb + 1),
                      Byte(d.PreTable, kPreInnerBorderRgb + 2), text);
}

// "border:<width>px <word> <colour>;" after style.
void AppendBorder(std::string& style, int width, const char* word, const char* colour) {
  char digits[kDecimalTextSize];
  style.append("border:").append(DecimalText(width, digits)).append("px ");
  style.append(word).append(" ").append(colour).append(";");
}

std::string BorderKey(const CellBorders& w) {
  char key[kBorderKeySize];
  ComposeBorderKey(w, key, sizeof key);
  return key;
}

void Padding(const ConversionContext* c, const TableDepthState& d, std::string& style) {
  (void)c;
  if (d.V4Horizontal == 0 && d.V4Vertical == 0) return;
  // Every cell of a table has its table's padding: the text of the last
  // margins asked for is kept.
  thread_local WORD vertical = 0, horizontal = 0;
  thread_local std::string text;
  if (text.empty() || vertical != d.V4Vertical || horizontal != d.V4Horizontal) {
    char buffer[64];
    FormatText(buffer, sizeof buffer, "padding: %6.4fin %6.4fin; ", d.V4Vertical / 1440.0,
                  d.V4Horizontal / 1440.0);
    text = buffer;
    vertical = d.V4Vertical;
    horizontal = d.V4Horizontal;
  }
  style += text;
}

// The name of the cell's background image, cleaned; empty when none.
[[gnu::always_inline]] inline bool IsBackgroundLink(const RecordNode* n) {
  return (n->Signature == kResourceLink || n->Signature == kResourceLink3) && Word(n, kResType) == kResNamed &&
         Word(n, kResClass) == kResImage && Word(n, kResNameLength) != 0;
}

std::string BackgroundName(TableCall& t, const RecordNode* cell, TagWrites& w) {
  const RecordNode* link = nullptr;
  if (const CellRecords* r = WalkedCell(t, cell)) {
    if ((r->kinds & kHoldsResourceLink) == 0) return "";
    for (int i = 0; i < r->count && link == nullptr; ++i) {
      if (IsBackgroundLink(r->records[i])) link = r->records[i];
    }
  } else {
    VisitCellRecords(cell, [&link](const RecordNode* n) {
      if (IsBackgroundLink(n)) link = n;
      return link != nullptr;
    });
  }
  if (link == nullptr) return "";
  // What follows (a formula, the image's save) is kept from the cell's
  // pending writes.
  w.Flush();
  const DWORD at = kResFixed + DWORD{Word(link, kResServerHint)} + Word(link, kResFileHint) + kResTimeDate;
  const WORD length = Word(link, kResNameLength);
  if (link->Length < at || link->Length - at < length) {
    NN_CORRUPT_RECORD(link->Signature, 0, "resource name passes the record's end");
    return "";
  }
  std::string name;
  const char* text = reinterpret_cast<const char*>(link->Data + at);
  if ((Dword(link, kResFlags) & kResFormula) != 0) {
    WORD n = ComputeFormulaText(t.c, text, length);
    name.assign(t.c->Session->ResultBuffer, n);
  } else {
    name.assign(text, length);
  }
  name.resize(std::strlen(name.c_str()));
  const std::size_t bar = name.find('|');
  if (bar != std::string::npos) name.resize(bar);
  for (char& ch : name) {
    if (ch == '\\' || ch == '/') ch = '_';
  }
  return name;
}

// Percent-encodes what may not stand in a URL inside CSS or an attribute.
std::string UrlSafe(const std::string& name) {
  // Cells mostly name the image the cell before named: the last text made
  // is kept.
  thread_local bool known = false;
  thread_local std::string lastName, lastUrl;
  if (known && name == lastName) return lastUrl;
  std::string out;
  for (unsigned char ch : name) {
    if (ch <= 0x20 || ch >= 0x7F || std::strchr("\"'()<>&%\\#", ch) != nullptr) {
      char esc[4];
      FormatText(esc, sizeof esc, "%%%02X", ch);
      out += esc;
    } else {
      out += static_cast<char>(ch);
    }
  }
  lastName = name;
  lastUrl = out;
  known = true;
  return out;
}

// Saves the cell's background image resource into the image directory. The
// stored name is data: the file gets its plain-name form, inside the
// directory only, and the page refers to that file.
//
// Within a rendering the save of a name has one outcome (the directory is
// made once, each export is done once): a later cell naming the image takes
// the file and status the first save got. Not with debug lines on, which
// each save writes.
void SaveBackgroundImage(TableCall& t, std::string& name) {
  ConversionContext* c = t.c;
  std::string file;
  STATUS s = NOERROR;
  const ImageExports::SavedFile* known = nullptr;
  if (ImageExports* saved = c->Render.ImageResourceExports; saved != nullptr && JournalDebugLevel == 0) {
    const auto at = saved->Backgrounds.find(name);
    if (at != saved->Backgrounds.end()) known = &at->second;
  }
  if (known != nullptr) {
    file = known->File;
    s = known->Status;
  } else {
    // In a collection the document's database first, then the item's and
    // the collection's others.
    std::vector<ResourceDatabase> databases = CollectionResourceDatabases(c);
    std::vector<ResourceDatabase> item(1);
    if (!RenderedItemDatabase(c, &item[0])) item.clear();
    if (c->Render.ImageIndex != 0 && !databases.empty()) {
      std::vector<ResourceDatabase> ordered{databases.front()};
      AddResourceDatabases(&ordered, item);
      AddResourceDatabases(&ordered, databases);
      databases = ordered;
    } else {
      AddResourceDatabases(&item, databases);
      databases = item;
    }
    s = SaveImageResourceFile(c, name, databases, &file);
    ImageExports* saved = c->Render.ImageResourceExports;
    if (saved != nullptr && JournalDebugLevel == 0 && c->Render.ImageFolderReady != 0) {
      saved->Backgrounds.emplace(name, ImageExports::SavedFile{file, s});
    }
  }
  if (s != NOERROR) {
    AddInLogMessageText("rtproc5: the background image '%s' of a table cell could not be saved as '%s'", s,
                        name.c_str(), file.c_str());
  }
  name = file;
}

void BackgroundImage(TableCall& t, const RecordNode* cell, std::string& css, std::string& attribute, TagWrites& w) {
  ConversionContext* c = t.c;
  const ConversionOptions& o = c->Options;
  if (o.StandardFontTags) return;
  std::string name = BackgroundName(t, cell, w);
  if (name.empty()) return;
  if (o.ImageHandling == kImageDisk && o.ImageResourceToDisk && !o.EPubRendering) {
    SaveBackgroundImage(t, name);
  }
  const std::string url = UrlSafe(name);
  const char* prefix = c->Options.MimeFlag != 0 ? "cid:" : "";
  ResourceDatabase database;
  if (o.EPubRendering) {
    // A collection's package keeps one folder per database.
    const std::string source = c->Render.Collection != nullptr ? CollectionEpubResource(c, name) : "imageres/" + name;
    if (!source.empty()) css = "background-image: url(" + UrlSafe(source) + ");";
  } else if (o.HttpProcess && RenderedItemDatabase(c, &database)) {
    // A web server serves the resource under the database's path.
    for (char& ch : database.Path) {
      if (ch == '\\') ch = '/';
    }
    const std::string served = "/" + UrlSafe(database.Path) + "/" + url;
    css = "background-image: url(" + served + ");";
    attribute = " background=\"" + served + "\"";
    if (JournalDebugLevel > 2) {
      AddInLogMessageText("background_image_str is '%s'", NOERROR, css.c_str());
      AddInLogMessageText("background_image_str2 is '%s'", NOERROR, attribute.c_str());
    }
  } else {
    css = std::string("background-image: url(") + prefix + url + ");";
    attribute = std::string(" background=\"") + prefix + url + "\"";
  }
  const RecordNode* repeat = FindInCell(t, cell, kBackgroundRepeat);
  const BYTE mode = repeat != nullptr ? Byte(repeat, kRepeatMode) : kRepeatTile;
  if (mode == kRepeatTile || mode == kRepeatFit) css += "background-repeat:repeat;";
  else if (mode == kRepeatDown) css += "background-repeat:repeat-y;";
  else if (mode == kRepeatAcross) css += "background-repeat:repeat-x;";
  else css += "background-repeat:no-repeat;";
  css += mode == kRepeatCentre ? "background-position:center;" : "background-position:left top;";
  if (mode == kRepeatFit) css += "background-size:100%;";
}

Rgb Color1(const RecordNode* record, DWORD at) {
  return {Byte(record, at + 2), Byte(record, at + 3), Byte(record, at + 4)};
}

// Writes the attribute " bgcolor=" with "#rrggbb" in the given quotes at
// text (at least 19 bytes); answers where its "#rrggbb" stands.
const char* BgcolorAttribute(char quote, unsigned r, unsigned g, unsigned b, char* text) {
  static constexpr char kName[] = " bgcolor=";
  std::memcpy(text, kName, sizeof kName - 1);
  text[9] = quote;
  HexColorText(r, g, b, text + 10);
  text[17] = quote;
  text[18] = '\0';
  return text + 10;
}


// Border texts composed for cells without a background image, by what
// decides them (WriteCellBorders).
struct BorderTexts {
  static constexpr int kEntries = 16;
  struct Entry {
    std::uint64_t first = 0;  // 0: unused
    std::uint64_t second = 0;
    std::string attribute;
    std::string style;
  };
  Entry entries[kEntries];
  int next = 0;  // the entry the next new texts take
};
thread_local BorderTexts borderTexts;

// The borders of a cell with the widths w: the attribute for its tag into
// attribute, its declarations after style.
void ComposeCellBorders(TableCall& t, const CellBorders& w, const std::string& imageCss,
                        const std::string& imageAttribute, std::string& style, std::string& attribute) {
  ConversionContext* c = t.c;
  const ConversionOptions& o = c->Options;
  TableDepthState& d = CurrentTable(c);
  const bool threeD = ThreeD(d);
  if (d.CellBorderMode == 0xFFFF) {
    if (!o.CSSBorders || o.SparseTable || d.NoCellBorders != 0 || (t.haveOther && HasAttribute(t.other, "class="))) {
      if (!threeD) Padding(c, d, style);
      return;
    }
    if (!threeD) {
      const std::string key = BorderKey(w);
      if (!o.MoveStylesInline) {
        attribute.append(" class='brdr").append(key).append("'");
      } else {
        const RendererState& f = c->Writer.Frame;
        const char* rule = nullptr;
        for (int i = 0; i < f.BorderRuleCount && i < kMaxBorderRules; ++i) {
          if (key == f.BorderRules[i].Key) rule = f.BorderRules[i].Rule;
        }
        std::string declarations;
        if (rule != nullptr) {
          const char* open = std::strchr(rule, '{');
          declarations = open != nullptr ? open + 1 : "";
          while (!declarations.empty() && (declarations.back() == ' ' || declarations.back() == '}')) declarations.pop_back();
        } else {
          // A key past the recorded rules gets its own declarations.
          char text[200];
          ComposeBorderDeclarations(w, text, sizeof text);
          declarations = text;
          while (!declarations.empty() && declarations.back() == ' ') declarations.pop_back();
        }
        if (!declarations.empty()) {
          if (declarations.back() != ';') declarations += ';';
          style += declarations;
        }
      }
      Padding(c, d, style);
      return;
    }
    style += imageCss;
    Padding(c, d, style);
    char colourText[kHexColorSize];
    const char* word = BorderWord(d);
    const char* colour = BorderColour(d, colourText);
    char text[160];
    if (w.AllEqual()) {
      if (w.Top == 0) style += "border: none; ";
      else {
        FormatText(text, sizeof text, "border: %dpx %s %s; ", w.Top, word, colour);
        style += text;
      }
    } else {
      const struct {
        const char* name;
        int width;
      } sides[] = {{"top", w.Top}, {"left", w.Left}, {"right", w.Right}, {"bottom", w.Bottom}};
      for (const auto& side : sides) {
        if (side.width == 0) FormatText(text, sizeof text, "border-%s: none; ", side.name);
        else FormatText(text, sizeof text, "border-%s: %dpx %s %s; ", side.name, side.width, word, colour);
        style += text;
      }
    }
    if (!style.empty() && style.back() == ' ') style.pop_back();
    return;
  }
  if (o.SparseTable) return;
  const int width = w.Left;
  if (!threeD) {
    if (o.StandardFontTags) {
      char digits[kDecimalTextSize];
      attribute.append(" border=\"").append(DecimalText(width, digits)).append("\"");
    } else if (width == 0) {
      style += "border:none;";
    } else {
      style += imageCss;
      AppendBorder(style, width, "solid", "black");
    }
    Padding(c, d, style);
    return;
  }
  attribute = imageAttribute.c_str();
  style += imageCss;
  Padding(c, d, style);
  if (width == 0) {
    style += "border:none;";
  } else {
    char colourText[kHexColorSize];
    AppendBorder(style, width, BorderWord(d), BorderColour(d, colourText));
  }
}

} // namespace

void WriteCellBorders(TableCall& t, const RecordNode* cell, std::string& style, TagWrites& tag) {
  std::string imageCss, imageAttribute;
  BackgroundImage(t, cell, imageCss, imageAttribute, tag);
  const CellBorders w = BordersOf(cell);
  if (!imageCss.empty() || !imageAttribute.empty()) {
    std::string attribute;
    ComposeCellBorders(t, w, imageCss, imageAttribute, style, attribute);
    tag.Add(attribute);
    return;
  }
  // The texts are decided by the widths, the class choice, the table's
  // border state, a few options and, for styles moved inline, whether the
  // rendering has a border rule for the widths (whose text the widths
  // decide): each is composed once and kept by what decides it for later
  // cells (of any table).
  ConversionContext* c = t.c;
  const ConversionOptions& o = c->Options;
  const TableDepthState& d = CurrentTable(c);
  const WORD beginFlags = Word(d.Begin, kBeginFlags) & (kTableEmbossed | kTableExtruded);
  const bool colourSet = (Word(d.PreTable, kPreInnerBorderFlags) & kColorSet) != 0;
  const bool classGiven = t.haveOther && HasAttribute(t.other, "class=");
  bool ruleFound = false;
  if (o.MoveStylesInline && d.CellBorderMode == 0xFFFF && o.CSSBorders && !o.SparseTable && d.NoCellBorders == 0 &&
      !classGiven && !ThreeD(d)) {
    char key[kBorderKeySize];
    ComposeBorderKey(w, key, sizeof key);
    const RendererState& f = c->Writer.Frame;
    for (int i = 0; i < f.BorderRuleCount && i < kMaxBorderRules && !ruleFound; ++i) {
      ruleFound = std::strcmp(key, f.BorderRules[i].Key) == 0;
    }
  }
  // Widths are 0-15 (four bits each).
  const std::uint64_t first = std::uint64_t(w.Top & 0xF) << 12 | std::uint64_t(w.Right & 0xF) << 8 |
                              std::uint64_t(w.Bottom & 0xF) << 4 | std::uint64_t(w.Left & 0xF) |
                              std::uint64_t{classGiven} << 16 | std::uint64_t{o.CSSBorders} << 17 |
                              std::uint64_t{o.SparseTable} << 18 | std::uint64_t{o.StandardFontTags} << 19 |
                              std::uint64_t{d.NoCellBorders != 0} << 20 | std::uint64_t{beginFlags} >> 2 << 21 |
                              std::uint64_t{o.MoveStylesInline} << 23 | std::uint64_t{ruleFound} << 24 |
                              std::uint64_t{colourSet} << 31 | std::uint64_t{d.CellBorderMode} << 32 |
                              std::uint64_t{1} << 48;
  const std::uint64_t second =
      std::uint64_t{d.V4Horizontal} | std::uint64_t{d.V4Vertical} << 16 |
      (colourSet ? std::uint64_t{Byte(d.PreTable, kPreInnerBorderRgb)} << 32 |
                       std::uint64_t{Byte(d.PreTable, kPreInnerBorderRgb + 1)} << 40 |
                       std::uint64_t{Byte(d.PreTable, kPreInnerBorderRgb + 2)} << 48
                 : 0);
  BorderTexts::Entry* entry = nullptr;
  for (BorderTexts::Entry& e : borderTexts.entries) {
    if (e.first == first && e.second == second) {
      entry = &e;
      break;
    }
  }
  if (entry == nullptr) {
    entry = &borderTexts.entries[borderTexts.next];
    borderTexts.next = (borderTexts.next + 1) % BorderTexts::kEntries;
    entry->first = 0;
    entry->attribute.clear();
    entry->style.clear();
    ComposeCellBorders(t, w, imageCss, imageAttribute, entry->style, entry->attribute);
    entry->first = first;
    entry->second = second;
  }
  tag.Add(entry->attribute);
  style += entry->style;
}

void CellColorAttribute(TableCall& t, const RecordNode* cell, int row, int column, std::string& style,
                        bool storeText, char (&text)[kColorAttributeSize]) {
  ConversionContext* c = t.c;
  const ConversionOptions& o = c->Options;
  TableDepthState& d = CurrentTable(c);
  text[0] = '\0';
  // The "#rrggbb" of a bgcolor attribute written (kHexColorSize - 1 bytes).
  const char* value = nullptr;
  const RecordNode* record = FindInCell(t, cell, kCellColor);
  if (record != nullptr) {
    const Rgb first = Color1(record, kCellColor1);
    const bool twoColours = record->Length > kOneColorRecord;
    const bool gradient = twoColours && (CellFlags(cell) & kCellGradient) != 0 && (o.Css3Mask & kCss3All) == kCss3All;
    if (!gradient) {
      if (!o.EPubRendering) {
        value = BgcolorAttribute('"', first.r, first.g, first.b, text);
      } else {
        FormatText(text, sizeof text, "background:rgb(%d,%d,%d);", first.r, first.g, first.b);
        style += text;
        text[0] = '\0';
      }
    } else {
      if (o.LogImprovements) ++c->Writer.Frame.Improvements;
      const Rgb second = Color1(record, kCellColor2);
      const bool none = (Word(record, kCellColor1) & kNoColor) != 0;
      const Rgb start = none ? Rgb{255, 255, 255} : first;
      const char* direction = (CellFlags(cell) & kCellHorizontalGradient) == 0 ? "to bottom"
                              : c->Writer.Paragraph.RightToLeft != 0        ? "to left"
                                                                              : "to right";
      char css[200];
      FormatText(css, sizeof css,
                    "background:linear-gradient(%s, rgb(%d,%d,%d), rgb(%d,%d,%d)); background-color:rgb(%d,%d,%d);",
                    direction, start.r, start.g, start.b, second.r, second.g, second.b, first.r, first.g, first.b);
      style += css;
      FormatText(text, sizeof text, " bgcolor=\"#%02x%02x%02x\"", first.r, first.g, first.b);
    }
  } else if (const WORD index = Word(cell, kCellBackground); index >= 1 && index <= kMaxPalette) {
    // The palette keeps red in the low byte; the text is #rrggbb.
    const DWORD bgr = ColorPalette[index];
    const unsigned colour = (bgr & 0xFF) << 16 | (bgr & 0xFF00) | (bgr >> 16 & 0xFF);
    if (!o.EPubRendering) {
      value = BgcolorAttribute('\'', bgr & 0xFF, bgr >> 8 & 0xFF, bgr >> 16 & 0xFF, text);
    } else {
      FormatText(text, sizeof text, "background:#%06x;", colour);
      style += text;
      text[0] = '\0';
    }
  } else if (const CellSide* side = SideOf(cell); side != nullptr && side->PreTable != nullptr && side->TableBegin != nullptr) {
    const WORD flags = Word(side->TableBegin, kBeginFlags) & kStyleSolid;
    if (flags != 0) {
      const TableSide* shape = static_cast<const TableSide*>(side->TableBegin->SideData);
      const int lastColumn = shape != nullptr ? shape->Columns - 1 : -1;
      bool one = false;
      if (flags == kStyleSolid) one = true;
      else if ((flags & kStyleColumns) != 0) one = column % 2 == 1;
      else if ((flags & kStyleRows) != 0) one = row % 2 == 1;
      else if ((flags & kStyleLeftTop) != 0) one = row == 0 || column == 0;
      else if ((flags & kStyleLeft) != 0) one = column == 0;
      else if ((flags & kStyleTop) != 0) one = row == 0;
      else if ((flags & kStyleRightTop) != 0) one = row == 0 || column == lastColumn;
      else one = column == lastColumn;
      const DWORD colour = Dword(side->PreTable, one ? kPreStyleColor1 : kPreStyleColor2);
      const int r = colour & 0xFF, g = colour >> 8 & 0xFF, b = colour >> 16 & 0xFF;
      if (!o.EPubRendering) {
        value = BgcolorAttribute('"', r, g, b, text);
      } else {
        FormatText(text, sizeof text, "background:rgb(%d,%d,%d);", r, g, b);
        style += text;
        text[0] = '\0';
      }
    }
  }
  if (storeText) {
    static_assert(kHexColorSize <= kCellColorTextSize);
    if (value != nullptr) {
      std::memcpy(d.CellColor, value, kHexColorSize - 1);
      d.CellColor[kHexColorSize - 1] = '\0';
    } else {
      d.CellColor[0] = '\0';
    }
  }
}

void WriteCellBackground(TableCall& t, const RecordNode* cell, std::string& style, TagWrites& w) {
  ConversionContext* c = t.c;
  TableDepthState& d = CurrentTable(c);
  const int row = CellRow(cell) - RowSpan(cell) + 1;
  const int column = CellColumn(cell) - ColumnSpan(cell) + 1;
  (void)d;
  char attribute[kColorAttributeSize];
  CellColorAttribute(t, cell, row, column, style, true, attribute);
  w.Add(attribute);
}

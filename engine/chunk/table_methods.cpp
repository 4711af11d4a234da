// The chunk methods that add a table or a layer at the chunk's target. They
// fill the session's table inputs and formula slot for the pass, which
// composes the records (building_operations.h).
#include "NurvoRTChunk.h"

#include "LSXLsiSession.h"
#include "NurvoRTItem.h"
#include "chunk/building_operations.h"
#include "chunk/chunk_elements.h"
#include "chunk/chunk_pass.h"
#include "chunk/source_insertion.h"
#include "chunk/formula_slot.h"
#include "session/messages.h"
#include "session/option_string.h"
#include "session/session_globals.h"

#include "nnotes/status.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr WORD kMaxTableRows = 255;
constexpr WORD kMaxTableColumns = 64;
// Columns that take an option text of their own.
constexpr WORD kColumnTexts = 20;
constexpr WORD kDefaultPixelMultiplier = 96;

// Without the option, or with text that holds no number, 0 or anything above 999, the result is
// 96. A small negative also ends there: -1 becomes 65535 as a WORD.
WORD PixelMultiplier(const char* options) {
  bool given = false;
  const std::string value = OptionValueText(options, "PixelMultiplier=", &given);
  if (!given) return kDefaultPixelMultiplier;
  const auto multiplier = static_cast<WORD>(std::strtol(value.c_str(), nullptr, 10));
  return multiplier == 0 || multiplier > 999 ? kDefaultPixelMultiplier : multiplier;
}

// Twips kept in a 16-bit field.
WORD Twips(double value) { return static_cast<WORD>(std::clamp(std::trunc(value), 0.0, 65535.0)); }

// A column's Width= (inches, "px" or "%"): its width in twips, the fit flag
// of a width given as 0 or below, and for pixels and percent the cell's
// HTML width added to its text. A value without a number leaves the column
// its equal share.
void ReadColumnWidth(std::string* text, WORD multiplier, WORD tableWidth, WORD* width, WORD* fit) {
  bool given = false;
  const std::string value = OptionValueText(text->c_str(), "Width=", &given);
  if (!given) return;
  char* end = nullptr;
  double w = std::strtod(value.c_str(), &end);
  if (end == value.c_str()) return;
  // The minus sign only carries the fit flag; its size is still used. "-2" gives a width of 2
  // inches with fit set to 1.
  if (w <= 0) {
    w = -w;
    *fit = 1;
  }
  char html[64];
  // The HTML text gets whole pixels while the twips keep the fraction. With a multiplier of 96,
  // "48px" adds width='48' and gives 48 / 96 * 1440 = 720 twips.
  if (FindNoCase(value.c_str(), "px") != nullptr) {
    std::snprintf(html, sizeof html, " CellHTMLOther=\"width='%ld'\"", static_cast<long>(w));
    *text += html;
    *width = Twips(static_cast<float>(w) / multiplier * 1440.0f);
  } else if (FindNoCase(value.c_str(), "%") != nullptr) {
    // Percent counts against the whole table, not the column's equal share: "25%" of a table of
    // 8640 twips gives 2160.
    std::snprintf(html, sizeof html, " CellHTMLOther=\"width='%ld%%'\"", static_cast<long>(w));
    *text += html;
    *width = Twips(tableWidth * (w / 100.0));
  } else {
    *width = Twips(static_cast<float>(w) * 1440.0f);
  }
}

} // namespace

STATUS NurvoRTChunk::AppendTable(WORD rows, WORD columns, int relativeWidths, const char* options,
                                 const char* const* columnTexts) {
  // The limits are tested before the session's inputs are touched, so a refused call leaves the
  // earlier table inputs, StatusWord and ExtraStatus as they were.
  if (rows < 1 || rows > kMaxTableRows || columns < 1 || columns > kMaxTableColumns) {
    return nnstatus::kEngineBadArgument;
  }
  TableComposeInputs& in = Session->Globals->Table;
  in = TableComposeInputs{};
  in.FitToWindow = relativeWidths != 0 ? 1 : 0;
  const WORD multiplier = PixelMultiplier(options);
  in.TableWidth = Item != nullptr ? Item->DefaultTableWidth : 8640;
  // Owns the column texts. ColumnStrings only points into these strings, so they must live until
  // the walk has ended and the inputs are reset below.
  std::string texts[kColumnTexts];
  for (WORD c = 0; c < columns; ++c) {
    // Integer division drops the remainder: 7 columns in 8640 twips get 1234 each, and 2 twips are
    // left over. This share stays for columns from the 21st on and for those without a text or a
    // usable Width=.
    in.ColumnWidths[c] = static_cast<WORD>(in.TableWidth / columns);
    if (c >= kColumnTexts || columnTexts == nullptr || columnTexts[c] == nullptr || columnTexts[c][0] == '\0') {
      continue;
    }
    texts[c] = columnTexts[c];
    // Must come before c_str() is taken, because ReadColumnWidth may append to the text and so
    // move its storage.
    ReadColumnWidth(&texts[c], multiplier, in.TableWidth, &in.ColumnWidths[c], &in.NegativeWidth[c]);
    in.ColumnStrings[c] = texts[c].c_str();
  }

  StatusWord = NOERROR;
  const std::string formula = OptionValueText(options, "HideFormula=");
  // On success the compiled formula is found in the session's ResultBuffer, with its size in
  // ResultLength. On failure no walk runs, but the inputs are still reset at the end.
  if (CompileIntoFormulaSlot(Session, formula.c_str(), static_cast<WORD>(std::min<size_t>(formula.size(), 0xFFFF)),
                             "a new table") != NOERROR) {
    ExtraStatus = nnstatus::kEngineBadArgument;
    StatusWord = nnstatus::kGeneralFailure;
  } else {
    if (Session->ResultLength != 0) {
      // The pointer borrows the session's buffer without a copy, so its contents must stay
      // unchanged until the formula has been composed.
      in.HideFormula = reinterpret_cast<const BYTE*>(Session->ResultBuffer);
      in.HideFormulaLength = Session->ResultLength;
    }
    // The column count goes in before the row count, the reverse of this method's own parameters.
    RunWalk(kOpAppendTable, columns, rows, 0, 0, options, nullptr);
  }
  // Relative widths last until the next table; the rest belonged to this one.
  const DWORD fit = in.FitToWindow;
  in = TableComposeInputs{};
  in.FitToWindow = fit;
  return StatusWord;
}

STATUS NurvoRTChunk::AppendLayer(const char* top, const char* left, const char* height, const char* width,
                                 WORD layerNumber, const char* options, const char* paragraphSpec,
                                 const char* hideFormula, WORD formulaLength) {
  const char* sizes[4] = {top, left, height, width};
  static const char* const kNames[4] = {"top", "left", "height", "width"};
  static const char* const kDefaults[4] = {"auto", "auto", "150px", "250px"};
  for (int i = 0; i < 4; ++i) {
    // A null or empty size takes its default, so only given sizes are tested. A semicolon inside
    // one would shift the fields of the layout text, which is joined with semicolons.
    if (sizes[i] == nullptr || sizes[i][0] == '\0') {
      sizes[i] = kDefaults[i];
    } else if (std::strpbrk(sizes[i], " ;") != nullptr) {
      ExtraStatus = nnstatus::kEngineBadArgument;
      char line[96];
      std::snprintf(line, sizeof line, "LARIM: Invalid '%s' for AppendLayer. No spaces or semicolons!", kNames[i]);
      ReportMessage(line);
      return nnstatus::kEngineBadArgument;
    }
  }
  StatusWord = NOERROR;
  // A formula that does not compile leaves the layer without one.
  const STATUS compiled = CompileIntoFormulaSlot(Session, hideFormula, formulaLength, "a new layer");
  // Width comes before height here, unlike in the parameters. With all four sizes left out, the
  // text is "auto;auto;250px;150px;" followed by the paragraph specification, if there is one.
  const std::string layout = std::string(sizes[0]) + ";" + sizes[1] + ";" + sizes[3] + ";" + sizes[2] + ";" +
                             (paragraphSpec != nullptr ? paragraphSpec : "");
  RunWalk(kOpAppendLayer, layerNumber, 0, 0, 0, options, layout.c_str());
  // An ExtraStatus that is already set is kept; the formula's failure is noted only when that
  // field is free.
  if (compiled != NOERROR && ExtraStatus == NOERROR) ExtraStatus = nnstatus::kEngineBadArgument;
  return compiled;
}

// Adds a row in two walks: the first locates the place and leaves it in the session's FirstTarget
// and SecondTarget, the second appends there. The chunk's target must be a table, where rowNumber
// picks the row and 0 counts as 1, or a row, where rowNumber is not used.
STATUS NurvoRTChunk::AppendRow(int copyFlag, WORD rowNumber, const char* const* cellTexts) {
  for (int slot = 1; slot <= kEventRetStringCount; ++slot) CleanupEventRetString(slot);
  char extra[16] = "";
  if (TargetType == kElementTable) {
    std::snprintf(extra, sizeof extra, "Row %u", rowNumber != 0 ? static_cast<unsigned>(rowNumber) : 1u);
  } else if (TargetType != kElementRow) {
    ExtraStatus = nnstatus::kEngineNotTableOrRow;
    return nnstatus::kEngineNotTableOrRow;
  }
  TableComposeInputs& in = Session->Globals->Table;
  // Clears what an earlier call may have left, so that columns without a new text are null.
  for (const char*& text : in.ColumnStrings) text = nullptr;
  std::string texts[kColumnTexts];
  // With copyFlag set, the cell texts are ignored. Otherwise the loop reads kColumnTexts entries
  // whatever the table's width, so the caller's array must have that many, null or empty where
  // there is no text.
  for (WORD c = 0; copyFlag == 0 && cellTexts != nullptr && c < kColumnTexts; ++c) {
    if (cellTexts[c] == nullptr || cellTexts[c][0] == '\0') continue;
    texts[c] = cellTexts[c];
    in.ColumnStrings[c] = texts[c].c_str();
  }
  RecordPassState& found = Session->Globals->Pass;
  // Zeroed first, because a FirstTarget still 0 after the locate walk is the sign that no place
  // was found.
  found.FirstTarget = found.SecondTarget = 0;
  if (extra[0] != '\0') {
    RunWalkWithExtra(kOperationLocate, 0, 0, 0, 0, nullptr, nullptr, extra);
  } else {
    RunWalk(kOperationLocate, 0, 0, 0, 0, nullptr, nullptr);
  }
  StatusWord = NOERROR;
  if (found.FirstTarget != 0) {
    RunWalk(kOpAppendRow, static_cast<WORD>(found.FirstTarget), found.SecondTarget, copyFlag != 0 ? 1 : 0, 0,
            nullptr, nullptr);
  }
  // The pointers lead into the local strings, which end with this method, so they must not stay in
  // the session.
  for (const char*& text : in.ColumnStrings) text = nullptr;
  return StatusWord;
}

// Records of the paragraph tests in host form: definitions, references,
// paragraphs, texts, hide formulas, cells and border records.
#pragma once

#include "engine/writer/writer_fixture.h"

#include "nnotes/formula.h"
#include "nnotes/osmem.h"

#include <algorithm>
#include <string>
#include <vector>

namespace nntest {

// A paragraph definition; 84 bytes carry the margin extension.
struct PabDef {
  WORD id = 1;
  WORD length = 72;
  WORD align = 0;
  WORD lineSpacing = 0;
  WORD before = 0;
  WORD after = 0;
  WORD left = 1440;
  WORD right = 0;
  WORD first = 1440;
  WORD flags = 0;
  WORD flags2 = 0;
  WORD ext[6] = {};  // left offset, left percent, first offset, first percent, right offset, right percent

  std::vector<BYTE> Bytes() const {
    std::vector<BYTE> b(length, 0);
    Put16(&b, 0, 0xFF82);
    Put16(&b, 2, length);
    Put16(&b, 4, id);
    Put16(&b, 6, align);
    Put16(&b, 8, lineSpacing);
    Put16(&b, 10, before);
    Put16(&b, 12, after);
    Put16(&b, 14, left);
    Put16(&b, 16, right);
    Put16(&b, 18, first);
    Put16(&b, 62, flags);
    Put16(&b, 68, flags2);
    if (length >= 84) {
      for (int i = 0; i < 6; ++i) Put16(&b, 72 + 2 * i, ext[i]);
    }
    return b;
  }
};

inline std::vector<BYTE> PabRef(WORD id) {
  std::vector<BYTE> b(4, 0);
  b[0] = 0x83;
  b[1] = 4;
  Put16(&b, 2, id);
  return b;
}

inline std::vector<BYTE> Paragraph() { return {0x81, 2}; }

// A text run (font word 0x0A000000 | pointSize << 24: face 0, 10 points).
inline std::vector<BYTE> TextRun(const std::string& text, BYTE points = 10) {
  std::vector<BYTE> b(8 + text.size(), 0);
  Put16(&b, 0, 0xFF85);
  Put16(&b, 2, static_cast<WORD>(b.size()));
  b[7] = points;
  std::memcpy(b.data() + 8, text.data(), text.size());
  return b;
}

// A named-style record (0xA6) for paragraph definition pabId; a font word
// other than 0 follows the name (flag bit 0).
inline std::vector<BYTE> StyleName(WORD pabId, const std::string& name, DWORD font = 0) {
  std::vector<BYTE> b = HostRecord(0xA6, font != 0 ? 52 : 48);
  Put32(&b, 4, font != 0 ? 1 : 0);
  Put16(&b, 8, pabId);
  std::memcpy(b.data() + 10, name.data(), std::min<std::size_t>(name.size(), 38));
  if (font != 0) Put32(&b, 48, font);
  return b;
}

// A hide-formula record for paragraph id holding the given compiled bytes.
inline std::vector<BYTE> HideFormula(WORD id, const std::vector<BYTE>& compiled) {
  std::vector<BYTE> b(14 + compiled.size(), 0);
  Put16(&b, 0, 0xFFBB);
  Put16(&b, 2, static_cast<WORD>(b.size()));
  Put16(&b, 4, id);
  std::memcpy(b.data() + 14, compiled.data(), compiled.size());
  return b;
}

// A formula reference: the formula of source serves destination.
inline std::vector<BYTE> FormulaRef(WORD source, WORD destination) {
  std::vector<BYTE> b(6, 0);
  b[0] = 0xBC;
  b[1] = 6;
  Put16(&b, 2, source);
  Put16(&b, 4, destination);
  return b;
}

// A table cell with its left and right margin and flags byte.
inline std::vector<BYTE> Cell(WORD left, WORD right, BYTE flags = 0) {
  std::vector<BYTE> b(20, 0);
  b[0] = 0xA4;
  b[1] = 20;
  Put16(&b, 4, left);
  Put16(&b, 6, right);
  b[11] = flags;
  return b;
}

struct Border {
  WORD style = 1;
  WORD widths[4] = {2, 2, 2, 2};  // top, left, bottom, right
  WORD flags = 0;
  WORD padding[4] = {};
  WORD margins[4] = {};
  WORD colourFlags = 0;
  BYTE rgb[3] = {};

  std::vector<BYTE> Bytes() const {
    std::vector<BYTE> b(52, 0);
    Put16(&b, 0, 0xFFFC);
    Put16(&b, 2, 52);
    Put16(&b, 8, style);
    for (int i = 0; i < 4; ++i) {
      Put16(&b, 10 + 2 * i, widths[i]);
      Put16(&b, 28 + 2 * i, padding[i]);
      Put16(&b, 36 + 2 * i, margins[i]);
    }
    Put16(&b, 24, flags);
    Put16(&b, 44, colourFlags);
    for (int i = 0; i < 3; ++i) b[46 + i] = rgb[i];
    return b;
  }
};

// The compiled form of a formula text.
inline std::vector<BYTE> CompileFormula(const std::string& text) {
  FORMULAHANDLE h = NULLHANDLE;
  WORD length = 0;
  EXPECT_EQ(NSFFormulaCompile(nullptr, 0, text.data(), static_cast<WORD>(text.size()), &h, &length, nullptr,
                              nullptr, nullptr, nullptr, nullptr),
            NOERROR);
  const auto* p = static_cast<const BYTE*>(OSLockObject(h));
  std::vector<BYTE> bytes(p, p + length);
  OSUnlockObject(h);
  OSMemFree(h);
  return bytes;
}

} // namespace nntest

// Text appended as lines in one walk: the text runs and line breaks a body
// of many lines becomes, written at the chunk's target by one AppendText
// walk instead of one walk (a load, walk and save of the whole item) per
// line, which grows with the square of the text.
#pragma once

#include "nnotes/global.h"

#include <vector>

class NurvoRTChunk;

// One line: Length bytes of text (no zero byte among them; 0: none), then
// Breaks line breaks. Text is not owned and must outlive the append.
struct TextLine {
  const char* Text;
  WORD Length;
  WORD Breaks;
};

// The lines, in order, as AppendText of each line's text in the font
// change fontSpec and AppendNewLines(Breaks, 0) after it would write them.
// Nothing is walked for an empty list. The status of the walk.
STATUS AppendTextLines(NurvoRTChunk* chunk, const std::vector<TextLine>& lines, const char* fontSpec);

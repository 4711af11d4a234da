// The line cutter of the output pipeline: the text of one flush cut into
// lines of about the context's LineLength, written into the work area.
#pragma once

#include "writer/output_area.h"

struct ConversionContext;

// The line buffer: L + this many bytes, room for every column a scan reaches.
constexpr DWORD kLineBufferSlack = 1024;

// Cuts length bytes of text into lines into out, by the rules of
// line_cutter.cpp; cuts is the flush's line buffer (LineLength +
// kLineBufferSlack bytes). final is 0 for a partial flush: the text goes on
// in the next one. out is full (Full()) when the lines did not fit.
void CutLines(ConversionContext* c, const BYTE* text, DWORD length, DWORD final, output_detail::AreaWriter& out,
              BYTE* cuts);

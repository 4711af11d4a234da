// Op 2437: the properties of the chunk's target set from a Key=value text
// (the first text), the counterpart of GetTargetProperties. The sub-code is
// the target's element type:
//
//   4, 15 graphic     a BEGIN wrapper when none encloses it; Caption=,
//                     CaptionPosition=, CaptionFont=; GraphicHTML*= (the
//                     identity record); AltText=; Border*= keys
//   21, 36, 40-42     Border*= keys into the border record; a paragraph
//                     reference without one gets a new border record first
//   27 rule           the rule keys (FitToWindow=, Color=, ...) into the rule
//                     and the colour record after it; HRHTML*=
//   29 layer          BackgroundRepeat=, Width=, Height=, ZIndex=, Top=,
//                     Left=, Scheme=, BrowserLeftOffset=,
//                     BrowserRightOffset=, LayerHTML*=, BackgroundImage=
//                     (the name of the background's image resource)
//   31 URL link       Target= (a target record after the hotspot begin when
//                     it has none); ID=, Class=, Style=, Title=, Other=,
//                     Name= into its identity record
//
// The record step changes the records it meets; the append step writes the
// graphic's and layer's records that were asked for and not met, and closes
// a wrapper the record step opened.
#pragma once

#include "nnotes/global.h"

struct ChunkPassContext;

constexpr WORD kOpSetTargetProperties = 2437;

bool IsTargetPropertySetOperation(WORD op);
STATUS ApplyTargetPropertySet(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);
STATUS AppendTargetPropertySet(ChunkPassContext* context);

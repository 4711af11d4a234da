// An item's face table as the font-change parser reads it.
#pragma once

#include "session/font_change_text.h"

class NurvoRTItem;

// The item's faces; an empty list without an item or its state.
FaceNameList FacesOf(const NurvoRTItem* item);

// The font changes of the import are the session's (ApplyFontChange and the
// font ID's byte positions).
#pragma once

#include "session/font_change_apply.h"

// SwitchRTFieldsToHTMLEditor's operation (71): a rich-text field of a form
// design marked for the browser editor (its extension record's flag
// 0x10000) gets the editor: with the sub-code (the caller's rename flag)
// the mark and flag 0x40 are cleared, the field is renamed NAME_EF and the
// new name added to the note's "$Fields"; then the item's
// SetupAlternateEditor prepares the form for it. The field's name is left
// in the session's first scratch buffer.
#pragma once

#include "nnotes/global.h"

struct ChunkPassContext;

constexpr WORD kOpAlternateEditor = 71;

bool IsAlternateEditorOperation(WORD op);

STATUS ApplyAlternateEditorStep(const BYTE* data, WORD signature, DWORD length, ChunkPassContext* context);

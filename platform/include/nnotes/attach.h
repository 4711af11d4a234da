// File attachments: $FILE items (TYPE_OBJECT + FILEOBJECT + stored name)
// whose bytes live in a database object of the note's database.
//
// A stored name is data, never a path: extraction writes only to the path
// the caller gives (or hands the bytes to a callback).
#pragma once

#include "nnotes/global.h"
#include "nnotes/nsfdata.h"
#include "nnotes/fileobject.h"

#include <string>

// The item name of attachments.
#define ITEM_NAME_ATTACHMENT "$FILE"
// Item flags of a $FILE item made here: sign, seal and summary.
constexpr WORD ATTACHMENT_ITEM_FLAGS = 0x0007;
// Bytes handed to an extraction callback at a time, unless a test sets
// another size (nn::SetExtractChunkSize).
constexpr DWORD DEFAULT_EXTRACT_CHUNK = 16384;

// Receives the next piece of an attachment; non-zero stops the extraction
// and is returned.
using NOTEEXTRACTCALLBACK = STATUS (*)(const BYTE* bytes, DWORD length, void* context);

extern "C" {
// Attaches the file at path under the stored name of originalPath's last
// component (or path's when null). itemName null means "$FILE".
NN_EXPORT STATUS NSFNoteAttachFile(NOTEHANDLE hNote, const char* itemName, WORD itemNameLength,
                                   const char* path, const char* originalPath, WORD encoding);
// Attaches bytes under a stored name, times set to now.
NN_EXPORT STATUS NSFNoteAttachMemory(NOTEHANDLE hNote, const char* storedName, const void* data,
                                     DWORD length);
// Writes the attachment of a $FILE item (item or value block) to path.
NN_EXPORT STATUS NSFNoteExtractFile(NOTEHANDLE hNote, BLOCKID item, const char* path, void* key);
NN_EXPORT STATUS NSFNoteExtractWithCallback(NOTEHANDLE hNote, BLOCKID item, void* key, WORD flags,
                                            NOTEEXTRACTCALLBACK proc, void* context);
// Removes the $FILE item; its object goes when the note is next stored (at
// once when no stored note uses it yet).
NN_EXPORT STATUS NSFNoteDetachFile(NOTEHANDLE hNote, BLOCKID item);
}

namespace nn {
// The first $FILE item whose stored name equals name (same length, ASCII
// case ignored); its file object in host form. kNotFound when none.
NN_EXPORT STATUS FindAttachment(NOTEHANDLE hNote, const char* name, BLOCKID* retItem,
                                FILEOBJECT* retObject);
// Reads the file object and stored name of a $FILE item.
NN_EXPORT STATUS ReadAttachmentInfo(NOTEHANDLE hNote, BLOCKID item, FILEOBJECT* retObject,
                                    std::string* retName);
// Test hook: pieces of this size go to extraction callbacks (0: default).
NN_EXPORT void SetExtractChunkSize(DWORD bytes);
} // namespace nn

// Image resources made from the graphic records of an item, image resources
// read back into a file or base64 text, and the first graphic of a record
// list written to a file.
#pragma once

#include "nnotes/global.h"

class LSXLsiSession;
class NurvoRTItem;
class zipstorage;
struct ImageChain;
struct RecordNode;

// Bytes of one "$ImageData" item a resource is stored in, type word included.
constexpr DWORD kImageDataItemMax = 49022;
// From this size on ImageResourceToBase64Output takes the general allocator.
constexpr DWORD kBase64PoolLimit = 64894;
// Room added to the base64 length of ImageResourceToBase64Output's buffer.
constexpr DWORD kBase64OutputSlack = 512;

// Stores the graphic at graphic (a graphic 153, an image header 125, an
// optional size record 82, segments 124) as the image resource name of db:
// the status of the note's save; 1028 when the records are not such a
// graphic; 0 and nothing changed when the resource exists and replace is 0
// (with replace set the old one is deleted first). The database's design
// collection is refreshed after the save.
STATUS CreateImageResource(const char* name, const RecordNode* graphic, DBHANDLE db, int replace);

// The image of the resource name in server!!dbPath written to path
// (created or truncated, owner read and write): 0; 1028 when the resource,
// its image or the file cannot be had; 263 without an item. open may be a
// handle to that database (a local one) already open: a resource it lacks
// then costs no second open.
STATUS ExportImageResourceToFile(LSXLsiSession* session, const char* server, const char* dbPath,
                                 const char* name, const char* path, DBHANDLE open = NULLHANDLE);

// Base64 length of the resource's image (Base64ImageLength's rule); 0 when
// the resource (also looked for in the mail template) or its image is not
// found.
DWORD ImageResourceBase64Length(LSXLsiSession* session, DBHANDLE db, const char* name, int lfFlag,
                                int lineEnds);

// A new buffer holding the resource's image as base64 text, terminated, and
// its length in *outLength. The buffer is the text's length plus 512 bytes;
// below 64894 it comes from the session pool (*outGeneral 0, free it with
// NurvoDealloc), else from the general allocator (*outGeneral 1, free it
// with std::free). Null when the resource or its image is not found or no
// memory is had.
char* ImageResourceToBase64Output(LSXLsiSession* session, DBHANDLE db, const char* name,
                                  DWORD* outLength, int* outGeneral, int lfFlag, int lineEnds);

// The first graphic from node on (an image header or a legacy bitmap
// header, before any paragraph 129, paragraph reference 131 or text) written
// to path: 0; 1028 when none comes first or the file cannot be created; a
// bitmap's conversion statuses.
STATUS ExportGraphicToFile(NurvoRTItem* item, const char* path, const RecordNode* node);

// The image of the resource name in server!!dbPath written into the zip
// package as the entry entryName, in the pieces it is stored in: 0; 1028
// when the resource or its image is not found; 263 without an item; the
// zip container's status when it refuses (negative).
int AddImageResourceToZip(LSXLsiSession* session, zipstorage* zip, const char* entryName,
                          const char* server, const char* dbPath, const char* name);
// The chain's bytes written into the zip package as the entry entryName, in
// the pieces they are stored in (the first opens the entry, the last closes
// it): 0; 1028 when the chain holds no bytes (no entry is made); the zip
// container's status when it refuses (negative).
int AddImageChainToZip(zipstorage* zip, const char* entryName, const ImageChain& chain);
// The file at path copied into the zip package as the entry entryName: the
// last AddEntry status; -1 when the file cannot be opened, is empty or
// ends early.
int AddFileToZip(LSXLsiSession* session, zipstorage* zip, const char* entryName, const char* path);

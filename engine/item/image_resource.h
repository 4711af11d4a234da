// Image resources read for their image: design notes of class form whose
// design flags hold "i", found by name in a database or, failing that, in
// the mail template database that notes.ini ZELKMailTemplate names; their
// "$ImageData" items hold the records of one image (a graphic, an image
// header, an optional size record and the image segments).
#pragma once

#include "nnotes/global.h"

class LSXLsiSession;
class NurvoRTItem;
struct ItemRecords;
struct RecordNode;

// Longest database name ZELKMailTemplate may hold.
constexpr WORD kMailTemplateNameMax = 255;

// An image resource opened for reading. Everything in it is released by
// ReleaseImageResource, on every path.
struct OpenedImageResource {
  DBHANDLE TemplateDb;   // the template database when the resource was found there, else 0
  NOTEHANDLE Note;
  NurvoRTItem* Item;     // bound to the note's "$ImageData"
  ItemRecords* Records;  // session pool
  RecordNode* Header;    // the first image header of the records, or null
};

// Finds the resource by name in db (else in the template database) and
// reads its records. 0 with out filled (Header may still be null: the
// resource has no image); 257 for a missing name; 546 or the platform's
// status when the resource is not found or its note or the template
// database does not open; 263 without memory. The debug steps "SIAR - IN"
// .. "SIAR - OUT" are logged above debug level 2.
STATUS OpenImageResource(LSXLsiSession* session, DBHANDLE db, const char* name,
                         OpenedImageResource* out);
void ReleaseImageResource(LSXLsiSession* session, OpenedImageResource* resource);

// MD5 of the resource's image bytes into destination (kMd5HexSize bytes):
// 0; 257 without a name or for a broken image chain; 263; 546 when the
// resource has no image; or OpenImageResource's status.
STATUS ImageResourceMd5(LSXLsiSession* session, DBHANDLE db, const char* name, char* destination);

// The image resource of that name in db alone (no template database): the
// name is looked up without its query (cut at the last "?", else at the
// last "!": "logo.gif?OpenImageResource" finds logo.gif); the caller's text
// is not changed. 1 when found, its note ID in *noteId (may be null); with
// width and height both given, each that is 0 is filled from the image
// header of the resource (left 0 when it has none). 0 when not found.
int FindImageResourceNote(LSXLsiSession* session, DBHANDLE db, const char* name, NOTEID* noteId, WORD* width,
                          WORD* height);

// ChunkState: the working state one NurvoRTChunk owns, and the row table
// the row operations fill.
#pragma once

#include "nnotes/global.h"

#include <memory>
#include <vector>

class LSXLsiSession;
struct ConversionContext;
struct FileAttachment;
struct IndexFirstRecords;
struct MimeImageEntry;
struct MimePictureList;
struct RecordNode;
struct TargetStarts;
struct TextLine;
struct chunkdef_info;

// One table row collected by the row operations: its record range and sort
// key. Key is a session pool text.
struct ChunkRowEntry {
  DWORD FirstRecord;  // record numbers, 1-based
  DWORD LastRecord;
  char* Key;          // at most 1023 bytes and a zero; pool memory
  WORD KeyLength;
  WORD TitleFlag;     // 1 for a title row, kept first when sorting
};

struct ChunkState {
  static constexpr WORD kTag = 2654;
  // Work blocks particular operations allocate (65406 bytes each).
  static constexpr int kWorkHandleCount = 5;

  WORD Tag = kTag;
  // Matches left for a further matching pass (keyword and wiki matching).
  DWORD MatchesRemaining = 0;
  chunkdef_info* Clauses = nullptr;  // the parsed definition; owned
  DHANDLE WorkHandles[kWorkHandleCount] = {};
  void* WorkData[kWorkHandleCount] = {};  // locked addresses of WorkHandles
  // Parts handed over by the item's MIME import, and the routine that frees
  // them (set by whoever hands the list over).
  MimeImageEntry* MimeParts = nullptr;
  void (*FreeMimeParts)(MimeImageEntry* first) = nullptr;
  // Style sheet of the item's HTML conversion for one AppendHTML; not owned.
  const char* BodyContext = nullptr;
  DWORD BodyContextLength = 0;
  // Lines for one AppendTextLines walk, written in place of the walk's
  // text (text_lines.h); not owned.
  const std::vector<TextLine>* TextLines = nullptr;
  // Files for one AppendFileAttachments walk, written in place of the
  // walk's one file, and the status of each (file_attachments.h); not owned.
  const std::vector<FileAttachment>* FileAttachments = nullptr;
  std::vector<STATUS>* FileAttachmentStatuses = nullptr;
  ConversionContext* Context = nullptr;  // the rendering in progress
  RecordNode* RenderEndNode = nullptr;
  // 1 while every clause is a plain clause with one single index: the pass
  // then stops after the one target.
  DWORD ParseFlag = 0;
  // The MIME writer's pictures for the HTML part it renders through this
  // chunk (handed to the rendering's context); not owned.
  MimePictureList* MimePictures = nullptr;
  // Host callbacks registered by the rendering methods; typed there.
  void* ActOnText = nullptr;
  void* QueryLinkData = nullptr;
  void* QueryExportNames = nullptr;
  WORD RowCount = 0;
  ChunkRowEntry* Rows = nullptr;  // session pool
  DWORD PixelSwitch = 0;  // graphic sizes in pixels; never set
  DWORD MatchFlag = 0;    // a matching pass made a match
  // Set by GetCount for the one navigation walk that counts; not owned.
  IndexFirstRecords* Counting = nullptr;
  // Where each target of the chunk's one clause begins (KeepTargetStarts,
  // target_starts.h); null when none are kept.
  std::shared_ptr<TargetStarts> Starts;
  // The field template op 2416 gathers and ops 2416 and 2411 compose from:
  // the field (0xFF8A), control (0xFFF7), extension 2 (0xFFFE), extension
  // (0xFFB0) and HTML identity (0xFF7A) records in host form; empty: absent.
  std::vector<BYTE> FieldSlots[5];

  ChunkState() = default;
  ChunkState(const ChunkState&) = delete;
  ChunkState& operator=(const ChunkState&) = delete;
};

// Frees the row table and its keys back to the session's pool.
void FreeChunkRows(LSXLsiSession* session, ChunkState* state);
// Frees everything the state owns (clauses, rows, work blocks, MIME parts);
// the state itself stays.
void ReleaseChunkState(LSXLsiSession* session, ChunkState* state);

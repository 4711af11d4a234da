// The records of the JSON and CSV exports: one JSON object or CSV row per
// document, its values by item type, rich text rendered by the writer.
#pragma once

#include "NurvoCollection.h"

#include "nnotes/global.h"

#include <string>

// What one run settled before its documents are written.
struct ExportRunState {
  NurvoCollection* Collection = nullptr;
  ExportColumnTable* Columns = nullptr;
  bool Json = true;
  std::string Separator = ",";
  bool MongoDB = false, Cloudant = false, Single = false;
  bool IncludeUnid = true, IncludeParentUnid = false, AllItems = false, FieldTitles = false;
  std::string ObjectName = "larim-results";
  std::string LinkDirectory, LinkExtension;  // LINKPATH when either is set
  WORD CharsetId = 0;                        // 0: text values become HTML text
  std::string CharsetName = "UTF-8";         // the set rendered text is written in
  std::string RenderOptions;
  // RepeatBy=: a row per chunk of RepeatBody (RepeatChunk= set) or per
  // value of the first RepeatItems columns.
  // Attachment repeat: a row per $FILE item, then one per rich-text item
  // written as an .htm file.
  enum class Repeat { kNone, kChunk, kItem, kAttachment } RepeatMode = Repeat::kNone;
  bool IncludeNoAttachments = false;
  bool SkipAttachmentOnlyFields = false;
  bool SkipExtracts = true;
  std::string OutputDirectory;  // where extracted attachments go, ends in '/'
  std::string RepeatChunk, RepeatBody = "Body";
  WORD RepeatItems = 1;
  bool RepeatInfo = false;        // IncludeRepeatInfo=
  DWORD RowsWritten = 0;          // repeat rows (the JSON count of chunk rows)
  bool RaiseOnFieldSize = false;  // RaiseErrorOnFieldSizeLimit=
  bool RichTextEvent = false;     // ActOnResult before each rich-text column
  DWORD Records = 0;              // objects written so far (the separator before the next)
  // A rich-text cell whose rendering the writer could not deliver whole
  // (its output buffer filled): the run stops with error 20035.
  bool RenderFailed = false;
};

// The head of the output (JSON opening or CSV title row).
void WriteExportHead(const ExportRunState& run, std::string* out);
// The closing of a JSON output after count records.
void WriteExportTail(const ExportRunState& run, DWORD count, std::string* out);
// The record of note (unid its 32-digit text) appended to out: one row,
// or a row per repeated chunk or value.
void WriteExportRecord(ExportRunState& run, NOTEHANDLE note, const char* unid, std::string* out);
// The link extension IncludeLink= gives ("" for none).
std::string ExportLinkExtension(const char* value);
// The object name as ObjectName= may give it.
std::string ExportObjectName(const char* value);

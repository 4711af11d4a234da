// The JSON and CSV exports of a collection: options, output targets, the
// walk over the entries and the outcome in the collection's status.
//
// Each document is read from its own entry's database. Output gathers in
// memory and goes to the file in pieces, or into the caller's buffer, where
// only whole documents are kept.
#include "NurvoCollection.h"

#include "collection/collection_render.h"
#include "collection/export_records.h"
#include "session/lookup_tables.h"
#include "session/messages.h"
#include "session/option_string.h"
#include "session/output_file.h"
#include "session/rfc822_date.h"
#include "session/run_failures.h"
#include "session/temp_directory.h"
#include "writer/text_services.h"

#include "nnotes/log.h"
#include "nnotes/nsfitem.h"
#include "nnotes/nsfnote.h"
#include "nnotes/status.h"

#include <vector>

#include <strings.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

constexpr DWORD kBufferCutoff = 61310;
constexpr std::size_t kFlushSize = 8192;

const char* ModeName(bool json) { return json ? "JSON" : "CSV"; }


bool ExtensionRefused(const char* path, bool json) {
  const std::string ext = LastComponentExtension(path);
  for (const char* other : {".mht", ".eml", ".epub", ".htm", ".html"}) {
    if (strcasecmp(ext.c_str(), other) == 0) return true;
  }
  return strcasecmp(ext.c_str(), json ? ".csv" : ".json") == 0;
}

void Report(const std::string& line, STATUS status) {
  ReportMessage(line.c_str());
  AddInLogMessageText("%s", status, line.c_str());
}

std::string Value(const char* options, const char* key) {
  char buffer[kOptionValueSize];
  return GetOptionValue(options, key, buffer) != 0 ? std::string(buffer) : std::string();
}

bool HasValue(const char* options, const char* key) {
  char buffer[kOptionValueSize];
  return GetOptionValue(options, key, buffer) != 0 && buffer[0] != '\0';
}

bool Yes(const char* options, const char* key, bool def) {
  char work[kOptionWordSize];
  return PropGetBool(options, key, work, def ? 1 : 0) != 0;
}

// key='value' with a delimiter the value does not hold; "" when it holds
// all four.
std::string QuotedOption(const char* key, const std::string& value) {
  const char q = ChooseQuoteChar(value.c_str(), 0);
  if (value.find(q) != std::string::npos) return {};
  return std::string(" ") + key + q + value + q;
}

// The folder of the files an export writes beside its own: the export
// path's folder (up to its last separator); for a name without one the
// current folder, where the export itself goes, so that the names the
// export gives them are found from it; without a path the engine's
// temporary folder.
std::string OutputDirectory(const char* path) {
  const std::string p = path != nullptr ? path : "";
  if (p.empty()) return std::string(EngineTempDirectory, EngineTempDirectoryLength);
  const std::size_t slash = p.find_last_of("/\\");
  return slash == std::string::npos ? "./" : p.substr(0, slash + 1);
}

// The rendering options that send pictures and attachments to disk for an
// export to path; "" when a value cannot be quoted.
std::string DiskHandlingOptions(const char* path, bool md5Names) {
  const std::string p = path;
  std::string block = " AttachmentHandling='DISK' ImageHandling='DISK' Generation='Fragment'";
  std::vector<std::string> parts;
  if (md5Names) {
    const std::string dir = OutputDirectory(path);
    parts = {QuotedOption("AttachmentDirectory=", dir), QuotedOption("ImageDirectory=", dir),
             " DefaultURLDirectory=''"};
  } else {
    // Only a '.' of the last component starts the extension. Attachments
    // take the document's UNID before their names as pictures do: two
    // documents' files of one name would else share one file.
    const std::string files = p.substr(0, p.size() - LastComponentExtension(path).size()) + "_files";
    const std::size_t slash = files.find_last_of("/\\");
    const std::string last = slash == std::string::npos ? files : files.substr(slash + 1);
    parts = {QuotedOption("AttachmentDirectory=", files), QuotedOption("ImageDirectory=", files),
             QuotedOption("DefaultURLDirectory=", last + "/"), " ImageUNIDAsPrefix='Yes'",
             " AttachmentUNIDAsPrefix='Yes'"};
  }
  for (const std::string& part : parts) {
    if (part.empty()) return {};
    block += part;
  }
  return block + " ";
}

// DirectPrint='s name, without the characters that would end its header
// line or its quoted name.
std::string DirectPrintName(const std::string& value) {
  std::string name;
  for (const char c : value) {
    if (c != '\r' && c != '\n' && c != '"') name += c;
  }
  return name;
}

// The export log of a run to a file (Logging= other than None): a line per
// document (level 2) or per document with errors (level 1).
class ExportLog {
 public:
  ExportLog(NurvoCollection* c, const std::string& exportPath, const std::string& logging,
            const char* mode)
      : c_(c) {
    if (exportPath.empty() || logging.empty() || strcasecmp(logging.c_str(), "None") == 0) return;
    c_->ExportLogLevel = FindNoCase(logging.c_str(), "Error") != nullptr ? 1 : 2;
    path_ = exportPath.substr(0, exportPath.size() - LastComponentExtension(exportPath.c_str()).size()) + ".log";
    c_->ExportLogFile = OpenOutputStream(path_.c_str(), "w");
    if (c_->ExportLogFile == nullptr) {
      Report("Failed to open log file '" + path_ + "' for " + mode, 257);
      return;
    }
    Report("Opened log file '" + path_ + "' for " + mode, NOERROR);
    const std::string now = Now(true);
    std::fprintf(c_->ExportLogFile, "Opened log file '%s' for export to %s%s%s\n%s\n",
                 path_.c_str(), mode, now.empty() ? "" : " at ", now.c_str(),
                 std::string(50, '-').c_str());
  }
  ~ExportLog() { Close(false); }
  void Document(const char* unid, DWORD marker) {
    FILE* f = c_->ExportLogFile;
    if (f == nullptr) return;
    const bool failed = marker == NurvoCollection::kDocumentFailed;
    if (c_->ExportLogLevel != 2 && !(c_->ExportLogLevel == 1 && failed)) return;
    const std::string stamp = Now(false);
    const char* what = failed ? "processed with errors" : "processed";
    if (stamp.empty())
      std::fprintf(f, "%s: %s\n", unid, what);
    else
      std::fprintf(f, "%s (%s): %s\n", unid, stamp.c_str(), what);
  }
  void Close(bool interrupted) {
    FILE* f = c_->ExportLogFile;
    if (f == nullptr) return;
    if (interrupted) {
      std::fputs("Interrupted by Ctrl-Break.\n", f);
    } else {
      const std::string now = Now(true);
      std::fprintf(f, "%s\n", std::string(50, '-').c_str());
      if (now.empty())
        std::fputs("Completed processing\n", f);
      else
        std::fprintf(f, "Completed processing: %s\n", now.c_str());
    }
    FinishOutputFile(f, path_.c_str(), "LARIM");
    c_->ExportLogFile = nullptr;
  }

 private:
  static std::string Now(bool rfc822) {
    TIMEDATE now;
    OSCurrentTIMEDATE(&now);
    char text[kRfc822DateSize > kLogTimestampSize ? kRfc822DateSize : kLogTimestampSize] = {};
    const int ok = rfc822 ? FormatRFC822Date(&now, text) : FormatLogTimestamp(&now, text);
    return ok != 0 ? text : "";
  }
  NurvoCollection* c_;
  std::string path_;
};

}  // namespace

void NurvoCollection::ExportToJSON(const char* path, const char* unused, const char* fieldList,
                                   const char* options, WORD optionLength,
                                   CollectionQueryLinkData queryLinkData) {
  SaveAsIterInternal(path, unused, fieldList, 1, options, optionLength, nullptr, 1, queryLinkData,
                     nullptr);
}

void NurvoCollection::ExportToCSV(const char* path, const char* unused, const char* fieldList,
                                  const char* options, WORD optionLength,
                                  CollectionQueryLinkData queryLinkData) {
  SaveAsIterInternal(path, unused, fieldList, 0, options, optionLength, nullptr, 1, queryLinkData,
                     nullptr);
}

void NurvoCollection::GenerateJSON(const char* unused, const char* fieldList, const char* options,
                                   WORD optionLength, char* buffer,
                                   CollectionQueryLinkData queryLinkData,
                                   CollectionActOnText actOnText) {
  SaveAsIterInternal(nullptr, unused, fieldList, 1, options, optionLength, buffer, 0, queryLinkData,
                     actOnText);
}

void NurvoCollection::GenerateCSV(const char* unused, const char* fieldList, const char* options,
                                  WORD optionLength, char* buffer,
                                  CollectionQueryLinkData queryLinkData,
                                  CollectionActOnText actOnText) {
  SaveAsIterInternal(nullptr, unused, fieldList, 0, options, optionLength, buffer, 0, queryLinkData,
                     actOnText);
}

void NurvoCollection::SaveAsIterInternal(const char* path, const char* /*unused*/,
                                         const char* fieldList, WORD json, const char* options,
                                         WORD optionLength, char* buffer, int toFile,
                                         CollectionQueryLinkData queryLinkData,
                                         CollectionActOnText actOnText) {
  const bool isJson = json != 0;
  const char* mode = ModeName(isJson);
  const MimeShownAsText shown(Session);
  ProcessedCount = 0;
  // A number left by an earlier call would stop this run after one document.
  ErrorNumber = 0;
  StatusWord = NOERROR;
  if (queryLinkData != nullptr) QueryLinkData = queryLinkData;
  if (actOnText != nullptr) ActOnText = actOnText;
  const std::string optionText = options == nullptr ? std::string()
                                 : optionLength == 0
                                     ? std::string(options)
                                     : std::string(options, strnlen(options, optionLength));
  const char* opts = optionText.c_str();
  if (buffer != nullptr) buffer[0] = '\0';

  if (toFile != 0 && path != nullptr && *path != '\0' && ExtensionRefused(path, isJson)) {
    char line[600];
    std::snprintf(
        line, sizeof line,
        isJson ? "LARIM: Invalid extension '%.400s' for JSON file. Should be '.json'"
               : "LARIM: Invalid extension '%.400s' for CSV file. Should be '.csv' or '.txt'",
        LastComponentExtension(path).c_str());
    Report(line, NOERROR);
    StatusWord = 1028;
    ErrorNumber = kErrorBadExtension;
    return;
  }
  const std::string repeatBy = Value(opts, "RepeatBy=");

  ExportRunState run;
  run.Collection = this;
  run.Json = isJson;
  run.MongoDB = isJson && Yes(opts, "MongoDB=", false);
  run.Cloudant = isJson && !run.MongoDB && Yes(opts, "Cloudant=", false);
  run.Single = isJson && !run.Cloudant && !run.MongoDB && Yes(opts, "Single=", false);
  const std::string charset = Value(opts, "Charset=");
  std::string renderOptions = std::string(isJson ? "JSON='Yes' " : "CSV='Yes' ") + optionText;
  if (charset.empty() || strcasecmp(charset.c_str(), "XHTML") == 0) {
    run.CharsetId = 0;
    // JSON and CSV are written as UTF-8 unless asked otherwise.
    renderOptions += " Charset='UTF-8'";
  } else {
    run.CharsetId = CharsetNameToId(charset.c_str(), 32);
    // Text values in a set the platform cannot load would all be empty:
    // they are written as HTML text, which keeps every character.
    if (CharsetLoads(run.CharsetId) == FALSE) {
      Report("LARIM: The character set '" + charset + "' cannot be loaded; text values are written as HTML text",
             NOERROR);
      run.CharsetId = 0;
    }
  }
  run.CharsetName = run.CharsetId == 0 ? "UTF-8" : charset;
  // A document link names the document itself (notes:///replica/view/note):
  // the export writes no file per document, and DefaultURLDirectory= below
  // names the folder of pictures and attachments only.
  if (GetOptionValue(opts, "LinkURLDirectory=", nullptr) == 0) renderOptions += " LinkURLDirectory='notes:///'";
  if (toFile != 0 && path != nullptr && *path != '\0') {
    // Pictures and attachments of rendered rich text go beside the export.
    const std::string block = DiskHandlingOptions(path, Yes(opts, "MD5AsName=", false));
    if (block.empty()) {
      Report(std::string("LARIM: The ") + mode + " file path '" + path +
                 "' holds every quotation character; it cannot be passed to the rendering",
             NOERROR);
      StatusWord = 1028;
      return;
    }
    renderOptions += block;
  }
  renderOptions += " Generation='Fragment' AddNewlines='No'";
  run.RenderOptions = renderOptions;
  if (!isJson) {
    const std::string sep = Value(opts, "Separator=");
    if (!sep.empty()) {
      if (strcasecmp(sep.c_str(), "comma") == 0)
        run.Separator = ",";
      else if (strcasecmp(sep.c_str(), "caret") == 0)
        run.Separator = "^";
      else if (strcasecmp(sep.c_str(), "tab") == 0)
        run.Separator = "\t";
      else
        run.Separator = sep.substr(0, 11);
      if (run.Separator.find_first_of("\"\r\n") != std::string::npos) {
        Report("LARIM: A CSV separator may not hold a quotation mark or a line end", NOERROR);
        StatusWord = 1028;
        return;
      }
    }
  }
  run.IncludeUnid = Yes(opts, "IncludeUNID=", isJson && !run.Single);
  run.IncludeParentUnid = Yes(opts, "IncludeParentUNID=", false);
  run.AllItems = Yes(opts, "AllItems=", !isJson);
  run.FieldTitles = Yes(opts, "FieldTitles=", false);
  run.ObjectName = ExportObjectName(
      HasValue(opts, "ObjectName=") ? Value(opts, "ObjectName=").c_str() : nullptr);
  run.LinkExtension = ExportLinkExtension(Value(opts, "IncludeLink=").c_str());
  if (!run.LinkExtension.empty()) run.LinkDirectory = Value(opts, "LinkURLDirectory=");
  if (FindNoCase(repeatBy.c_str(), "attach") != nullptr ||
      FindNoCase(repeatBy.c_str(), "file") != nullptr) {
    run.RepeatMode = ExportRunState::Repeat::kAttachment;
    run.IncludeNoAttachments = Yes(opts, "IncludeNoAttachments=", false);
    run.SkipAttachmentOnlyFields = Yes(opts, "SkipAttachmentOnlyFields=", false);
    run.SkipExtracts = !(HasValue(opts, "SkipExtracts=") &&
                         strcasecmp(Value(opts, "SkipExtracts=").c_str(), "No") == 0);
    run.OutputDirectory = OutputDirectory(toFile != 0 ? path : nullptr);
  } else if (FindNoCase(repeatBy.c_str(), "Chunk") != nullptr) {
    run.RepeatChunk = Value(opts, "RepeatChunk=").substr(0, 127);
    if (!run.RepeatChunk.empty()) run.RepeatMode = ExportRunState::Repeat::kChunk;
    const std::string body = Value(opts, "RepeatBody=").substr(0, 63);
    if (!body.empty()) run.RepeatBody = body;
  } else if (FindNoCase(repeatBy.c_str(), "Item") != nullptr) {
    run.RepeatMode = ExportRunState::Repeat::kItem;
    const long n = std::strtol(Value(opts, "RepeatItems=").c_str(), nullptr, 10);
    run.RepeatItems = static_cast<WORD>(n <= 0 ? 1 : n > 10 ? 10 : n);
  }
  if (run.RepeatMode != ExportRunState::Repeat::kNone) {
    run.RepeatInfo =
        Yes(opts, "IncludeRepeatInfo=", run.RepeatMode != ExportRunState::Repeat::kChunk);
  }
  run.RichTextEvent = HasValue(opts, "RichTextEvent=") &&
                      strcasecmp(Value(opts, "RichTextEvent=").c_str(), "No") != 0;
  run.RaiseOnFieldSize = !isJson && Yes(opts, "RaiseErrorOnFieldSizeLimit=", false);
  const DWORD reportInterval =
      static_cast<DWORD>(std::strtoul(Value(opts, "ReportInterval=").c_str(), nullptr, 10));
  // OutputToEvent=: "Yes" (no minimum) or a minimum piece size, clamped
  // before it is narrowed; 0 (or anything else) is off.
  const std::string eventValue = Value(opts, "OutputToEvent=");
  bool events = false;
  std::size_t eventMinimum = 0;
  if (strcasecmp(eventValue.c_str(), "Yes") == 0) {
    events = true;
  } else if (!eventValue.empty()) {
    const unsigned long n = std::strtoul(eventValue.c_str(), nullptr, 10);
    if (n > 0) {
      events = true;
      eventMinimum = n < 2048 ? 2048 : n > 64382 ? 64382 : n;
    }
  }
  if (toFile != 0) events = false;

  auto table = std::make_unique<ExportColumnTable>();
  run.Columns = table.get();
  if (ParseExportFieldList(fieldList, isJson, table.get()) != NOERROR) {
    StatusWord = 263;
    return;
  }
  const bool collect = fieldList == nullptr || *fieldList == '\0';

  // Pre-scan: names (no field list) or types of the first documents.
  {
    DWORD checked = 0, rows = 0;
    for (nurvo_collection* e = FirstEntry != nullptr ? FirstEntry->NextEntry(1, 0) : nullptr;
         e != nullptr && checked < 100 && rows <= 10000; e = e->NextEntry(0, 0)) {
      ++rows;
      if (GetAvailableDatabase(&e->ReplicaId, 1) == 0 || SlotHandles[CurrentSlot] == NULLHANDLE)
        continue;
      NOTEHANDLE note = NULLHANDLE;
      // A document that did not open for want of memory would lose its
      // columns: the export stops as it does when a scan runs out.
      STATUS s = CountNoMemory(NSFNoteOpenByUNID(SlotHandles[CurrentSlot], &e->NoteUnid, 0, &note));
      if (s == 263) {
        StatusWord = 263;
        return;
      }
      if (s != NOERROR) continue;
      s = collect ? NSFItemScan(note, CollectItemName, table.get()) : MarkRichTextItems(note, table.get());
      NSFNoteClose(note);
      if (s == 263) {
        StatusWord = 263;
        return;
      }
      ++checked;
      if (run.Single) break;
    }
  }
  std::vector<const char*> taken;
  if (run.IncludeUnid) taken.push_back(run.MongoDB || run.Cloudant ? "_id" : "UNID");
  if (run.IncludeParentUnid)
    taken.push_back(run.MongoDB || run.Cloudant ? "_id_parent" : "PARENTUNID");
  taken.push_back(nullptr);
  AssignExportTitles(table.get(), isJson, taken.data());

  FILE* file = nullptr;
  std::string filePath;
  // notes.ini ZelkJournalDebug turns on the opening and closing lines.
  const bool debug = GetJournalDebugLevel() != 0;
  if (toFile != 0) {
    filePath = path != nullptr && *path != '\0' ? path : (isJson ? "export.json" : "export.csv");
    if (debug) Report(std::string("Opening ") + mode + " file '" + filePath + "'...", NOERROR);
    Report(std::string("Exporting ") + mode + " file to '" + filePath + "'...", NOERROR);
    file = OpenOutputStream(filePath.c_str(), "w");
    if (file == nullptr) {
      Report(std::string("Failed to open ") + mode + " file '" + filePath + "'", 257);
      StatusWord = 263;
      return;
    }
    if (debug)
      Report(std::string("Open ") + mode + " file '" + filePath + "' successfully", NOERROR);
  } else if (debug) {
    Report(std::string("Generating ") + mode + " stream...", NOERROR);
  }
  ExportLog log(this, toFile != 0 ? filePath : std::string(), Value(opts, "Logging="), mode);
  std::string out;
  bool fileFailed = false;
  // force: write whatever has gathered; otherwise events wait for their
  // minimum piece (8192 bytes without one).
  auto flush = [&](bool force) {
    if (out.empty()) return;
    if (file != nullptr) {
      if (!force && out.size() <= kFlushSize) return;
      if (std::fwrite(out.data(), 1, out.size(), file) != out.size()) fileFailed = true;
      out.clear();
    } else if (events &&
               (force || out.size() >= (eventMinimum != 0 ? eventMinimum : kFlushSize + 1))) {
      RaiseActOnText(out.data(), static_cast<DWORD>(out.size()));
      out.clear();
    }
  };
  const std::string direct = DirectPrintName(Value(opts, "DirectPrint="));
  if (!direct.empty()) {
    out += isJson
               ? "Content-Type: application/json\r\n\r\n"
               : "Content-Type: text/csv; name=\"" + direct +
                     "\"\r\nContent-Disposition: attachment; filename=\"" + direct + "\"\r\n\r\n";
  }
  WriteExportHead(run, &out);
  flush(file != nullptr || eventMinimum == 0);
  const std::size_t tailRoom = 64 + run.ObjectName.size();
  bool interrupted = false;
  bool outOfMemory = false;
  DWORD counted = 0;
  for (nurvo_collection* e = FirstEntry != nullptr ? FirstEntry->NextEntry(1, 0) : nullptr;
       e != nullptr; e = e->NextEntry(0, 0)) {
    if (run.Single && ProcessedCount > 0) break;
    ++counted;
    if (GetAvailableDatabase(&e->ReplicaId, 1) == 0 || SlotHandles[CurrentSlot] == NULLHANDLE)
      continue;
    NOTEHANDLE note = NULLHANDLE;
    char unid[UNID_TEXT_SIZE];
    UnidToText(&e->NoteUnid, unid);
    const STATUS opened = CountNoMemory(NSFNoteOpenByUNID(SlotHandles[CurrentSlot], &e->NoteUnid, 0, &note));
    if (opened == nnstatus::kNoMemory) {
      // A document memory kept from opening is no document left out: the
      // export stops and fails, as when its record runs out below.
      outOfMemory = true;
      AddInLogMessageText("LARIM: Out of memory while exporting document %s to %s; the export stopped", nnstatus::kNoMemory,
                          unid, mode);
      break;
    }
    if (opened != NOERROR) continue;
    if (!collect && ProcessedCount < 100) MarkRichTextItems(note, table.get());
    DocumentErrorMarker = 0;
    std::string record;
    const DWORD recordsBefore = run.Records;
    try {
      WriteExportRecord(run, note, unid, &record);
    } catch (const std::bad_alloc&) {
      // Without memory the export cannot be made whole: it stops and fails
      // (its file removed below) rather than passing for a result.
      NSFNoteClose(note);
      NoteAllocationFailure();
      outOfMemory = true;
      AddInLogMessageText("LARIM: Out of memory while exporting document %s to %s; the export stopped", nnstatus::kNoMemory,
                          unid, mode);
      break;
    }
    NSFNoteClose(note);
    if (run.RenderFailed) {
      // A document whose cell would be cut is not written, nor any after
      // it: the run ends as interrupted, with the error for its caller.
      run.Records = recordsBefore;
      ErrorNumber = kErrorBufferFull;
      interrupted = true;
      break;
    }
    if (file == nullptr && !events &&
        out.size() + record.size() + tailRoom >= kExportBufferSize - 1) {
      // Only whole documents go into a buffer.
      run.Records = recordsBefore;
      if (Yes(run.RenderOptions.c_str(), "RaiseErrorOnBufferLimit=", false)) {
        ErrorNumber = kErrorBufferFull;
      } else {
        ReportMessage("LARIM: Collection output buffer size cutoff - additional documents skipped");
      }
      break;
    }
    ++ProcessedCount;
    out += record;
    log.Document(unid, DocumentErrorMarker);
    if (reportInterval != 0 && (counted % reportInterval == 0 || counted >= EntryCount)) {
      char line[160];
      std::snprintf(line, sizeof line, "%lu of %lu written to %s",
                    static_cast<unsigned long>(counted), static_cast<unsigned long>(EntryCount),
                    mode);
      Report(line, NOERROR);
    }
    flush(false);
    if (ErrorNumber != 0 && ErrorNumber != kErrorBufferFull) {
      interrupted = true;
      break;
    }
    if (file == nullptr && !events && out.size() > kBufferCutoff) {
      if (Yes(run.RenderOptions.c_str(), "RaiseErrorOnBufferLimit=", false))
        ErrorNumber = kErrorBufferFull;
      else
        ReportMessage("LARIM: Collection output buffer size cutoff - additional documents skipped");
      break;
    }
  }
  if (reportInterval != 0) {
    char line[200];
    std::snprintf(line, sizeof line, "%lu of %lu processed. %lu rows written to %s",
                  static_cast<unsigned long>(counted), static_cast<unsigned long>(EntryCount),
                  static_cast<unsigned long>(run.RepeatMode == ExportRunState::Repeat::kNone
                                                 ? ProcessedCount
                                                 : run.RowsWritten),
                  mode);
    Report(line, NOERROR);
  }
  if (outOfMemory) {
    log.Close(true);
    if (file != nullptr) {
      std::fclose(file);
      std::remove(filePath.c_str());
    }
    StatusWord = nnstatus::kNoMemory;
    return;
  }
  if (!interrupted) WriteExportTail(run, ProcessedCount, &out);
  flush(true);
  log.Close(interrupted);
  if (file != nullptr) {
    if (FinishOutputFile(file, filePath.c_str(), "LARIM") != NOERROR || fileFailed) {
      Report(std::string("Failed to write ") + mode + " file '" + filePath + "'", 257);
      StatusWord = 263;
      return;
    }
  } else if (buffer != nullptr && !events) {
    const std::size_t n = std::min<std::size_t>(out.size(), kExportBufferSize - 1);
    std::memcpy(buffer, out.data(), n);
    buffer[n] = '\0';
  }
  if (debug) {
    Report(toFile != 0 ? std::string("Finished with ") + mode + " file '" + filePath + "'."
                       : std::string("Finished generating ") + mode + " stream.",
           NOERROR);
  }
  if (interrupted) StatusWord = 257;
}

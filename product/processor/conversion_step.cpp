// The conversion step of the message processor (see conversion_step.h).
//
// Four paths, by the job's mode and the bound item's container:
//   1  export (5) of a message already in MIME
//   2  journal memo (11) of a message already in MIME
//   3  rich text: the journal memo, the export, or the conversion in place
//   4  plain text: a monitored message (0) whose body is simple text
// A message already in MIME is not converted in the other modes (monitor,
// archive, forward): it is kept, copied or sent as it stands.
//
// The item's status is read after every writer call; a failure ends the
// step with that status. Part headers use the line end of their target:
// "\r\n" for the one-segment buffer and notes, "\n" for streams.
#include "processor/conversion_step.h"

#include "EngineServices.h"
#include "LSXLsiSession.h"
#include "NurvoRTChunk.h"
#include "NurvoRTItem.h"
#include "processor/job_context.h"
#include "processor/journal_note.h"
#include "processor/processor_seams.h"
#include "processor/running_product.h"
#include "processor/text_helpers.h"
#include "processor/zelk_settings.h"

#include "nnotes/ini.h"
#include "nnotes/log.h"
#include "nnotes/nsfitem.h"
#include "nnotes/status.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

// The writer's generated message is reached later under this cache name. The journal header has
// its own cache, and its file name is the one the option text and the attachment use.
constexpr char kActOnText[] = "ActOnText";
constexpr char kJournalHeader[] = "JournalHeader";
constexpr char kJournalHeaderFile[] = "JournalHeader.txt";
constexpr DWORD kJournalHeaderCapacity = 16384;
constexpr DWORD kOneSegOffered = 65405;
constexpr WORD kCharsetUtf8 = 171;
constexpr WORD kContainerMime = 3;
constexpr WORD kMimePropertiesMax = 256;
constexpr std::size_t kSubjectArea = 40;
// The walk limit lies above the 39 bytes a subject area can hold, so the walk checks the whole
// name. If the area grows past 51 bytes, this limit has to grow with it.
constexpr std::size_t kNameWalkMax = 50;
constexpr char kDefaultName[] = "Email";
constexpr char kExtension[] = ".eml";

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // A result longer than 1023 characters is cut to fit, without notice to the caller.
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// A header text written with "\n" between its lines, in the target's line end.
std::string WithLineEnds(const std::string& text, const char* lineEnd) {
  // Each "\n" is replaced, so the input must hold bare "\n" and pass through here once; a text
  // that already has "\r\n" would come out with "\r\r\n".
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += lineEnd;
    } else {
      out += c;
    }
  }
  return out;
}

void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Trace(const char* format, ...) {
  // Trace lines appear from debug level 3 up; below that nothing is formatted.
  if (HookDebugLevel.load() <= 2) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The finished text goes through "%s", so a percent sign in a traced value is not read as a
  // format directive.
  AddInLogMessageText("%s", NOERROR, text);
}

// The option text in the job's buffer. An append that does not fit leaves
// the text as it was and refuses the whole text.
class OptionText {
 public:
  OptionText(char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {
    // The buffer belongs to the job and outlives this object. Clearing it makes Text() a valid
    // empty string before the first append.
    std::memset(buffer_, 0, capacity_);
  }
  void Append(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    // Once one append has been refused, the later ones are ignored too, even short ones that would
    // fit. Callers can therefore append a whole group and ask Overflow() once.
    if (overflow_) return;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer_ + used_, capacity_ - used_, format, args);
    va_end(args);
    // vsnprintf returns the length it wanted, without the terminator. With 8 bytes left, a text of
    // 7 characters fits and one of 8 is refused.
    if (n < 0 || static_cast<std::size_t>(n) >= capacity_ - used_) {
      overflow_ = true;
      // The partial text vsnprintf wrote is cut off again, so the buffer still ends with the last
      // complete option.
      buffer_[used_] = '\0';
      return;
    }
    used_ += static_cast<std::size_t>(n);
  }
  bool Overflow() const { return overflow_; }
  bool Empty() const { return used_ == 0; }
  const char* Text() const { return buffer_; }
  WORD Length() const { return static_cast<WORD>(used_); }

 private:
  char* buffer_;
  std::size_t capacity_;
  std::size_t used_ = 0;
  bool overflow_ = false;
};

// The first of the option reader's delimiters that value does not hold;
// 0 when it holds all four.
char DelimiterFor(const char* value) {
  // The order is the preference: a value without an apostrophe, the empty one included, gets the
  // apostrophe, and "it's" gets the double quote.
  for (char quote : {'\'', '"', '|', '~'}) {
    if (std::strchr(value, quote) == nullptr) return quote;
  }
  return '\0';
}

bool IsNameCharacter(unsigned char c) {
  // The ranges are plain ASCII and independent of the locale, so bytes of a multibyte UTF-8
  // character are not name characters.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '-';
}

// One conversion: the job, the item, the option text and the outcome.
class Conversion {
 public:
  // The item is held through the caller's own pointer, because ReplaceItem puts another object
  // there. Job, session, settings and option buffer must be non-null, which RunConversionStep
  // checks before it constructs this.
  Conversion(ZelkJobContext* job, NurvoRTItem** item)
      : job_(job), session_(job->Session), item_(item), settings_(*job->Settings),
        options_(job->OptionBuffer, kProcessorOptions) {}

  STATUS Run();

 private:
  // The job's OptionBuffer must have at least this many bytes, since the constructor clears all of
  // them.
  static constexpr std::size_t kProcessorOptions = 2048;

  bool BuildCommonOptions();
  void ChooseRichTextCharset(const char* name, const char* lineEnd);
  void ExportMime();
  void JournalMime();
  void RichText();
  void PlainText();

  // Writer calls; false once the step has stopped.
  bool GenerateToBuffer(const std::string& htmlHeader);
  bool GenerateToStream(const std::string& htmlHeader, const std::string* plainHeader);
  bool Convert(const char* outputName, const std::string& firstHeader, const std::string* secondHeader,
               const char* format);
  bool AfterWriterCall(WriterCall call);
  bool ReplaceItem(NOTEHANDLE note);
  void Attach(const char* fileName, const char* cacheName);
  void Completed(const char* reported, const char* logged);
  void Stop(STATUS status, const char* what);
  bool OptionsRefused();

  WriterCall Describe(WriterCall::Kind kind) const;
  const char* StreamOutputName() const;

  ZelkJobContext* job_;
  LSXLsiSession* session_;
  NurvoRTItem** item_;
  const ZelkSettings& settings_;
  OptionText options_;
  // The envelope level steers the paths: at 0 an export goes straight to its stream, from 2 up the
  // writer is also pointed at the journal header, and at 3 the message part is named as an
  // attachment.
  int envelope_ = 0;
  STATUS status_ = NOERROR;
  // This flag, not status_, blocks further writer calls. A failed attachment sets status_ alone,
  // and the conversion goes on.
  bool stopped_ = false;
  char name_[kAttachmentNameSize] = {};
  std::string charset_ = "utf-8";
  std::string htmlHeader_;
  std::string plainHeader_;  // the plain alternative's, empty when none
  std::string messageHeader_;
};

// The first stop wins: later ones neither log nor change the status. It does replace a status left
// by a failed attachment.
void Conversion::Stop(STATUS status, const char* what) {
  if (stopped_) return;
  stopped_ = true;
  status_ = status;
  AddInLogMessageText("%s: %s", status, ProductTitle(), what);
}

// Call this after a group of appends and before the writer call that uses them, so that a cut
// option text does not reach the writer.
bool Conversion::OptionsRefused() {
  if (!options_.Overflow()) return false;
  Stop(nnstatus::kNoMemory, "The conversion options do not fit their buffer; email not converted");
  return true;
}

// The record is observed here before the writer runs, with the kind, options, note and item name
// only. Headers and format are filled in by the callers afterwards and show up in the second
// observation.
WriterCall Conversion::Describe(WriterCall::Kind kind) const {
  WriterCall call;
  call.Call = kind;
  call.Options.assign(options_.Text(), options_.Length());
  if (*item_ != nullptr) {
    call.Note = (*item_)->NoteHandle;
    call.ItemName = (*item_)->ItemName;
  }
  call.Before = true;
  ObserveWriterCall(call);  // tests only
  call.Before = false;
  return call;
}

bool Conversion::AfterWriterCall(WriterCall call) {
  // The outcome is read from the item, as the writer calls' own results are not used. The pointer
  // is tested because ReplaceItem can leave it null.
  call.Result = *item_ != nullptr ? (*item_)->LastStatus : nnstatus::kItemNotConnected;
  ObserveWriterCall(call);  // tests only
  if (call.Result != NOERROR) Stop(call.Result, "MIME conversion of the email failed");
  return !stopped_;
}

// This is the first of two passes: the message is generated into the session's buffer, and a later
// Convert call wraps it in the envelope or memo.
bool Conversion::GenerateToBuffer(const std::string& htmlHeader) {
  if (stopped_) return false;
  BYTE* buffer = session_->GetOneSegBuffer();
  if (buffer == nullptr) {
    Stop(nnstatus::kNoMemory, "No conversion buffer; email not converted");
    return false;
  }
  // The writer receives this size by address; the value it may leave there is not read afterwards.
  DWORD length = kOneSegOffered;
  WriterCall call = Describe(WriterCall::Kind::Generate);
  call.HtmlHeader = htmlHeader;
  call.Format = "HTML";
  call.ToBuffer = true;
  (*item_)->GenerateMIMEForRTItem(0, htmlHeader.c_str(), nullptr, "HTML", options_.Text(), options_.Length(),
                                  options_.Text(), options_.Length(), reinterpret_cast<char*>(buffer), &length,
                                  nullptr, nullptr, nullptr, nullptr);
  return AfterWriterCall(call);
}

bool Conversion::GenerateToStream(const std::string& htmlHeader, const std::string* plainHeader) {
  if (stopped_) return false;
  WriterCall call = Describe(WriterCall::Kind::Generate);
  call.HtmlHeader = htmlHeader;
  // The flag lets an observer tell a missing plain header from an empty one.
  call.HasPlainHeader = plainHeader != nullptr;
  if (plainHeader != nullptr) call.PlainHeader = *plainHeader;
  call.Format = "HTML";
  call.Stream = job_->ExportFile;
  (*item_)->GenerateMIMEForRTItem(-1, htmlHeader.c_str(), plainHeader != nullptr ? plainHeader->c_str() : nullptr,
                                  "HTML", options_.Text(), options_.Length(), options_.Text(), options_.Length(),
                                  nullptr, nullptr, nullptr, nullptr, job_->ExportFile, nullptr, nullptr);
  return AfterWriterCall(call);
}

// This runs the converting pass on the currently bound item. The stream is passed as the job has
// it, so it is null when the output goes into a note.
bool Conversion::Convert(const char* outputName, const std::string& firstHeader, const std::string* secondHeader,
                         const char* format) {
  if (stopped_) return false;
  WriterCall call = Describe(WriterCall::Kind::Convert);
  call.OutputName = outputName;
  call.HtmlHeader = firstHeader;
  call.HasPlainHeader = secondHeader != nullptr;
  if (secondHeader != nullptr) call.PlainHeader = *secondHeader;
  call.Format = format;
  call.Stream = job_->ExportFile;
  // The job's link count serves as the writer's force-mixed argument, here and in the call below.
  call.ForceMixed = job_->LinkCount;
  (*item_)->ConvertToMIME(outputName, firstHeader.c_str(), secondHeader != nullptr ? secondHeader->c_str() : nullptr,
                          format, options_.Text(), options_.Length(), options_.Text(), options_.Length(), nullptr,
                          job_->LinkCount, job_->ExportFile);
  return AfterWriterCall(call);
}

// A new item bound to a fresh Body of note takes the place of the bound one.
bool Conversion::ReplaceItem(NOTEHANDLE note) {
  if (stopped_) return false;
  // The old item is gone from here on, also when the next steps fail. Anything needed from it,
  // such as the container type Run looks up, must be read earlier.
  delete *item_;
  *item_ = new (std::nothrow) NurvoRTItem(session_);
  // On this failure the caller's item pointer stays null, and the caller has to expect that after
  // the step.
  if (*item_ == nullptr) {
    Stop(nnstatus::kNoMemory, "No memory for the MIME body; email not converted");
    return false;
  }
  const STATUS status = (*item_)->CreateBackend(note, "Body", 1);
  if (status != NOERROR) {
    Stop(status, "The MIME body could not be created; email not converted");
    return false;
  }
  return true;
}

// A failed attachment is logged but does not stop the step. Its status is kept only if none was
// set before, and Run returns it at the end unless a later Stop replaces it.
void Conversion::Attach(const char* fileName, const char* cacheName) {
  const STATUS status =
      AttachCachedOutput(session_, job_->DbHandle, job_->JournalNote, job_->SourceNote, fileName, cacheName);
  if (status == NOERROR) return;
  char safe[kLogSafeTextSize];
  AddInLogMessageText("%s: Could not attach '%s' to the journal memo", status, ProductTitle(),
                      LogSafeText(fileName, safe, sizeof safe));
  if (status_ == NOERROR) status_ = status;
}

void Conversion::Completed(const char* reported, const char* logged) {
  // The count goes up whatever the debug level; only the two messages below depend on it.
  ++job_->Counters[kCounterConverted];
  if (HookDebugLevel.load() > 1) ReportMessage(reported);
  if (HookDebugLevel.load() > 2) AddInLogMessageText("%s", NOERROR, logged);
}

// Only the conversion in place passes this name to the writer; the journal memo and the enveloped
// export name "Body" themselves.
const char* Conversion::StreamOutputName() const {
  if (job_->ExportFile == nullptr) return "Body";
  return job_->ExportFile == stdout ? "" : "<stdout>.eml";
}

// These options are shared by all four paths and come first in the text. The mode and the envelope
// level must be settled before the call, because both are written into it.
bool Conversion::BuildCommonOptions() {
  if (job_->BaseOptions != nullptr && job_->BaseOptions[0] != '\0') options_.Append("%s ", job_->BaseOptions);
  // The extra byte holds the terminator of a setting of full length.
  char properties[kMimePropertiesMax + 1] = {};
  if (OSGetEnvironmentString("ZELKMIMEProperties", properties, sizeof properties) != FALSE) {
    options_.Append("%s", properties);
  }
  if (!options_.Empty()) options_.Append(" ");
  options_.Append(settings_.SupportExtendedCSS != 0 ? " SupportOutlook=No " : " SupportOutlook=Yes ");
  // Each letter has a fixed place, and a space stands for an absent kind: bitmaps without object
  // links give 'B ', object links alone give ' S'. With neither, or with bitmaps skipped by the
  // settings, the value is 'No'.
  if (settings_.SkipNotesBitmaps == 0 && (job_->HasBitmaps != 0 || job_->HasObjectLinks != 0)) {
    options_.Append("CVTB='%s%s' ", job_->HasBitmaps != 0 ? "B" : " ", job_->HasObjectLinks != 0 ? "S" : " ");
  } else {
    options_.Append("CVTB='No' ");
  }
  // Both values are copied into the text unchanged, so each needs a delimiter it does not contain;
  // otherwise its own character would end it early.
  const char labelQuote = DelimiterFor(job_->JobLabel);
  const char bccQuote = DelimiterFor(job_->DefaultBcc);
  // The process name is written for every job and must have a delimiter. The address counts only
  // when there is one.
  if (labelQuote == '\0' || (job_->DefaultBcc[0] != '\0' && bccQuote == '\0')) {
    Stop(nnstatus::kGeneralFailure, "A process name or blind-copy address holds every option delimiter; "
                                    "email not converted");
    return false;
  }
  options_.Append("ProcName=%c%s%c ", labelQuote, job_->JobLabel, labelQuote);
  if (job_->JobMode != kJobModeMonitor) options_.Append("LogImprovements='yes' CacheContext='yes' ");
  if (job_->JobMode == kJobModeJournalMemo) {
    options_.Append(" OutputToEvent='16384' OutputAllToEvent='Yes' RenderBegin='Yes' ");
  }
  // The level written here can differ from the setting, since Run lowers it to 0 for a finished
  // journal memo.
  if (job_->JobMode == kJobModeJournalMemo || job_->JobMode == kJobModeExport) {
    options_.Append(" CacheJournalHeader='%d' ", envelope_);
  }
  if (job_->DefaultBcc[0] != '\0') options_.Append("DefaultBCC=%c%s%c ", bccQuote, job_->DefaultBcc, bccQuote);
  // One mbox stream: the writer quotes body lines that begin "From ".
  if (job_->JobMode == kJobModeExport && job_->ExportFormat == 0) options_.Append(" FileHandling='.mbox' ");
  // One test covers all appends above, because a refused append stays on record.
  return !OptionsRefused();
}

// The charset and part headers of a rich-text body; the message part's
// header (journal memo and export) names the attachment at level 3.
void Conversion::ChooseRichTextCharset(const char* name, const char* lineEnd) {
  // The setting is tested first, so the text is scanned only when quoted-printable is not already
  // demanded.
  const bool multibyte = settings_.QuotedPrintable != 0 || RichTextHasMultibyteText(*item_, 1) != 0;
  const char* cs = multibyte ? "UTF-8" : "iso-8859-1";
  charset_ = cs;
  if (!multibyte) {
    options_.Append(" charset='%s' ", cs);
    htmlHeader_ = Format("Content-type: text/html; charset=%s  \nContent-Disposition: inline\n"
                         "Content-Transfer-Encoding: 8bit",
                         cs);
    // With the setting off the plain header stays empty, and the conversion in place then passes a
    // null header to the writer.
    if (settings_.IncludePlainText != 0) {
      plainHeader_ = Format("Content-type: text/plain; charset=%s  \nContent-Disposition: inline", cs);
    }
    messageHeader_ = envelope_ == 3 ? Format("Content-type: message/rfc822; name=\"%s\"; charset=%s  \n"
                                             "Content-Disposition: attachment; filename=\"%s\"\n"
                                             "Content-Transfer-Encoding: 8bit",
                                             name, cs, name)
                                    : Format("Content-type: message/rfc822; charset=%s  \n"
                                             "Content-Transfer-Encoding: 8bit",
                                             cs);
    Trace("DBG: about to convert in first part with %s chars", cs);
  } else {
    options_.Append(" charset='%s' ContentTransferEncoding='quoted-printable' ", cs);
    htmlHeader_ = Format("Content-type: text/html; charset=%s  \nContent-Transfer-Encoding: quoted-printable", cs);
    if (settings_.IncludePlainText != 0) {
      plainHeader_ = Format("Content-type: text/plain; charset=\"%s\" \nContent-Transfer-Encoding: quoted-printable",
                            cs);
    }
    messageHeader_ = envelope_ == 3 ? Format("Content-type: message/rfc822; name=\"%s\"; charset=\"%s\" \n"
                                             "Content-Disposition: attachment; filename=\"%s\"\n"
                                             "Content-Transfer-Encoding: 8bit",
                                             name, cs, name)
                                    : Format("Content-type: message/rfc822; charset=\"%s\" \n"
                                             "Content-Transfer-Encoding: 8bit",
                                             cs);
    Trace("DBG: about to convert in first part with multibyte chars");
  }
  // The message header is left with "\n" on purpose of its later use: RichText converts it for the
  // memo or the stream, and doing it here as well would double the "\r".
  htmlHeader_ = WithLineEnds(htmlHeader_, lineEnd);
  plainHeader_ = WithLineEnds(plainHeader_, lineEnd);
}

// The journal header travels as UTF-8 text: its Subject and names are
// written in UTF-8 whatever the body's charset.
const char kJournalHeaderPart[] = "Content-type: text/plain; charset=\"UTF-8\"\nContent-Transfer-Encoding: 8bit";

void Conversion::ExportMime() {
  Trace("DBG: about to generate when already in MIME");
  options_.Append(" charset='%s' ", "utf-8");
  if (OptionsRefused()) return;
  const std::string html = "Content-type: text/html; charset=utf-8  \nContent-Disposition: inline\n\n";
  // Without an envelope one pass is enough: the message goes directly to the export stream, and no
  // item is replaced.
  if (envelope_ == 0) {
    GenerateToStream(html, nullptr);
    session_->CleanUpCachedStuff(kActOnText);
    return;
  }
  // The header cache has to exist before the message is generated, because the writer is told by
  // CacheJournalHeader to keep the header during that pass.
  session_->CreateCachedStuff(kJournalHeaderCapacity, kJournalHeader);
  if (!GenerateToBuffer(WithLineEnds(html, "\r\n"))) return;
  Trace("DBG: about to CreateAttachmentBackendFromCache");
  // The name comes from the source note's subject and must be the same in the option text and in
  // the message header below.
  MessageAttachmentName(session_, job_->SourceNote, name_);
  // Options only accumulate, so the second pass sees all of the first pass's text plus these.
  // Level 1 gives UseCachedFile and Envelope='1' without a header cache; level 2 adds
  // UseHeaderCache.
  options_.Append(" UseCachedFile='%s' %s Envelope='%d' Overwrite='yes' ", name_,
                  envelope_ >= 2 ? "UseHeaderCache='JournalHeader.txt'" : "", envelope_);
  // The overflow test comes first, so a refused option text leaves the bound item untouched.
  if (OptionsRefused() || !ReplaceItem(job_->SourceNote)) return;
  Trace("DBG: about to export when already in MIME");
  options_.Append(" charset='%s' ", "utf-8");
  options_.Append(" charset='%s' ", "utf-8");
  if (OptionsRefused()) return;
  // At level 3 the name appears twice, as the type's name and as the disposition's filename.
  const std::string message =
      envelope_ == 3 ? Format("Content-type: message/rfc822; charset=\"%s\"; name=\"%s\"\n"
                              "Content-Disposition: attachment; filename=\"%s\"\nContent-Transfer-Encoding: 8bit",
                              "utf-8", name_, name_)
                     : Format("Content-type: message/rfc822; charset=\"%s\"", "utf-8");
  const std::string plain = kJournalHeaderPart;
  if (!Convert("Body", message, &plain, "HTML")) return;
  Completed("Converted to MIME by Plenthorn Fidelity", "Converted to MIME by Plenthorn Fidelity");
}

void Conversion::JournalMime() {
  Trace("DBG: about to generate when already in MIME");
  options_.Append(" charset='%s' ", "utf-8");
  if (OptionsRefused()) return;
  const std::string html = "Content-type: text/html; charset=utf-8  \r\nContent-Disposition: inline\r\n\r\n";
  // The journal header is kept only from level 2 up, matching the attachment and the UseHeaderFile
  // option further down.
  if (envelope_ > 1) session_->CreateCachedStuff(kJournalHeaderCapacity, kJournalHeader);
  if (!GenerateToBuffer(html)) return;
  Trace("DBG: about to CreateAttachmentBackendFromCache");
  // The header is attached before its cache is dropped, since the cache is what the attachment is
  // made from.
  if (envelope_ > 1) {
    Attach(kJournalHeaderFile, kJournalHeader);
    session_->CleanUpCachedStuff(kJournalHeader);
  }
  MessageAttachmentName(session_, job_->SourceNote, name_);
  // The file is attached under the name that UseAttachedFile gives below. A failure here is only
  // noted, and the second pass is still tried.
  Attach(name_, kActOnText);
  session_->CleanUpCachedStuff(kActOnText);
  Trace("DBG: finished with CreateAttachmentBackendFromCache (status %u)", static_cast<unsigned>(status_));
  options_.Append(" UseAttachedFile='%s' %s Envelope='%d' OverrideSave='Yes' Overwrite='yes' ", name_,
                  envelope_ >= 2 ? "UseHeaderFile='JournalHeader.txt'" : "", envelope_);
  // The new body is bound to the journal note, while the enveloped export binds it to the source
  // note.
  if (OptionsRefused() || !ReplaceItem(job_->JournalNote)) return;
  options_.Append(" charset='%s' ", "utf-8");
  if (OptionsRefused()) return;
  const std::string message =
      WithLineEnds(envelope_ == 3 ? Format("Content-type: message/rfc822; charset=\"%s\"; name=\"%s\"\n"
                                           "Content-Disposition: attachment; filename=\"%s\"\n"
                                           "Content-Transfer-Encoding: 8bit",
                                           "utf-8", name_, name_)
                                  : Format("Content-type: message/rfc822; charset=\"%s\"", "utf-8"),
                   "\r\n");
  const std::string plain = WithLineEnds(kJournalHeaderPart, "\r\n");
  if (!Convert("Body", message, &plain, "HTML")) return;
  Completed("Generated to MIME by Plenthorn Fidelity", "Generated to MIME by Plenthorn Fidelity");
  if (envelope_ == 1) session_->CleanUpCachedStuff(kJournalHeader);
}

void Conversion::RichText() {
  Trace("DBG: about to convert in first part");
  MessageAttachmentName(session_, job_->SourceNote, name_);
  // These jobs take two passes, first into the one-segment buffer and then through Convert. The
  // others are done in one pass.
  const bool bufferFirst = job_->JobMode == kJobModeJournalMemo ||
                           (job_->JobMode == kJobModeExport && envelope_ > 0);
  // The line end follows the first pass's target: an export at level 1 goes to the buffer and gets
  // "\r\n", at level 0 to the stream and gets "\n", and a conversion into a note gets "\r\n".
  ChooseRichTextCharset(name_, bufferFirst ? "\r\n" : job_->ExportFile != nullptr ? "\n" : "\r\n");
  const char* outputName = StreamOutputName();
  char safe[kLogSafeTextSize];
  Trace("DBG: output_name=%s", LogSafeText(outputName, safe, sizeof safe));
  // This one test covers the common options and the charset, before any writer call is made.
  if (OptionsRefused()) return;

  if (job_->JobMode == kJobModeJournalMemo) {
    if (envelope_ > 1) session_->CreateCachedStuff(kJournalHeaderCapacity, kJournalHeader);
    if (!GenerateToBuffer(htmlHeader_)) return;
    if (envelope_ > 1) {
      Attach(kJournalHeaderFile, kJournalHeader);
      session_->CleanUpCachedStuff(kJournalHeader);
    }
    // As in JournalMime, the message is attached first, its cache is dropped, and the second pass
    // finds it by its attached name.
    Attach(name_, kActOnText);
    session_->CleanUpCachedStuff(kActOnText);
    Trace("DBG: finished with CreateAttachmentBackendFromCache (status %u)", static_cast<unsigned>(status_));
    // The memo is saved once, finished, by its caller.
    options_.Append(" UseAttachedFile='%s' %s Envelope='%d' OverrideSave='Yes' Overwrite='yes' ", name_,
                    envelope_ >= 2 ? "UseHeaderFile='JournalHeader.txt'" : "", envelope_);
    if (OptionsRefused() || !ReplaceItem(job_->JournalNote)) return;
    const std::string plain = WithLineEnds(kJournalHeaderPart, "\r\n");
    const std::string message = WithLineEnds(messageHeader_, "\r\n");
    if (!Convert("Body", message, &plain, "HTML")) return;
    if (envelope_ == 1) session_->CleanUpCachedStuff(kJournalHeader);
  } else if (job_->JobMode == kJobModeExport) {
    if (envelope_ == 0) {
      if (settings_.IncludePlainText == 0) {
        GenerateToStream(htmlHeader_, nullptr);
      } else {
        // The charset picked for the HTML part is used again, so both parts of the message agree
        // on it.
        const std::string plain = Format(
            "Content-type: text/plain; charset=\"%s\" \nContent-Transfer-Encoding: quoted-printable",
            charset_.c_str());
        GenerateToStream(htmlHeader_, &plain);
      }
      // The cache is dropped before the stop test, so a failed generation releases it too.
      session_->CleanUpCachedStuff(kActOnText);
      if (stopped_) return;
    } else {
      session_->CreateCachedStuff(kJournalHeaderCapacity, kJournalHeader);
      if (!GenerateToBuffer(htmlHeader_)) return;
      Trace("DBG: finished with CreateAttachmentBackendFromCache (status %u)", static_cast<unsigned>(status_));
      options_.Append(" UseCachedFile='%s' %s Envelope='%d' Overwrite='yes' ", name_,
                      envelope_ >= 2 ? "UseHeaderCache='JournalHeader.txt'" : "", envelope_);
      if (OptionsRefused() || !ReplaceItem(job_->SourceNote)) return;
      const std::string plain = kJournalHeaderPart;
      // The second pass writes to the export stream, so its header takes "\n", although the HTML
      // header above was made with "\r\n" for the buffer.
      const std::string message = WithLineEnds(messageHeader_, "\n");
      if (!Convert("Body", message, &plain, "HTML")) return;
      session_->CleanUpCachedStuff(kJournalHeader);
      session_->CleanUpCachedStuff(kActOnText);
    }
  } else {
    // The bound item is converted where it is, with no replacement and no second pass.
    if (!Convert(outputName, htmlHeader_, plainHeader_.empty() ? nullptr : &plainHeader_, "HTML")) return;
  }
  Completed("Converted to MIME by Plenthorn Fidelity", "Converted to MIME by Plenthorn Fidelity");
}

void Conversion::PlainText() {
  Trace("DBG: about to convert in second part");
  const bool multibyte = settings_.QuotedPrintable != 0 || RichTextHasMultibyteText(*item_, 1) != 0;
  std::string header;
  // There is a single part and so a single header. The conversion runs only for monitored
  // messages, and the lines carry "\r\n" already without a pass through WithLineEnds.
  if (!multibyte) {
    options_.Append(" charset='%s' ", "iso-8859-1");
    header = "Content-type: text/plain; charset=iso-8859-1 ";
  } else {
    options_.Append(" charset='%s' ContentTransferEncoding='quoted-printable' ", "UTF-8");
    header = "Content-Transfer-Encoding: quoted-printable\r\nContent-type: text/plain; charset=UTF-8 ";
  }
  if (OptionsRefused()) return;
  if (!Convert("Body", header, nullptr, "Plain Text")) return;
  Completed("Converted to MIME by Plenthorn", "Converted to MIME by Plenthorn Fidelity");
}

STATUS Conversion::Run() {
  // Each message's journal header is its own: a message that failed
  // before its end (an exception passing through) leaves nothing for the
  // next one's report to carry.
  session_->CleanUpCachedStuff(kJournalHeader);
  // The destructor clears both caches on every way out, early returns and exceptions included. The
  // clean-ups inside the paths only release them sooner.
  struct CachesCleared {
    LSXLsiSession* session;
    ~CachesCleared() {
      session->CleanUpCachedStuff(kActOnText);
      session->CleanUpCachedStuff(kJournalHeader);
    }
  } cleared{session_};
  // The container type is read once, up front, because the paths may delete this item and bind a
  // new one.
  const bool mime = (*item_)->GetContainerType() == kContainerMime;
  const WORD mode = job_->JobMode;
  envelope_ = settings_.JournalingWithEnvelope;
  // A finished journal memo is a journal report already: its MIME body is
  // the envelope. A second envelope around it would repeat the memo's own
  // boundaries inside itself (same UNID), which no mail reader can split,
  // so the memo is exported as it is stored.
  if (mode == kJobModeExport && mime && IsFinishedJournalMemo(job_->SourceNote)) envelope_ = 0;
  // A false result means Stop has run, so status_ holds the reason.
  if (!BuildCommonOptions()) return status_;
  // The stream is tested ahead of both export paths, since they hand it to the writer without a
  // test of their own.
  if (mode == kJobModeExport && job_->ExportFile == nullptr) {
    Stop(nnstatus::kGeneralFailure, "No export stream for the email; nothing exported");
  } else if (mode == kJobModeExport && mime) {
    ExportMime();
  } else if (mode == kJobModeJournalMemo && mime) {
    JournalMime();
  } else if (!mime) {
    // A MIME message in the remaining modes matches no branch, so the step makes no writer call
    // and returns NOERROR.
    bool plain = false;
    if (mode == kJobModeMonitor && settings_.DetectPlainText != 0) {
      NurvoRTChunk* chunk = (*item_)->DefaultChunk;
      // An item without a default chunk counts as rich text, as does a chunk whose ComplexText is
      // above 0.
      plain = chunk != nullptr && !(chunk->GetPropertyNumber("ComplexText") > 0);
    }
    if (plain) {
      PlainText();
    } else {
      RichText();
    }
  }
  return status_;
}

} // namespace

void MessageAttachmentName(LSXLsiSession* session, NOTEHANDLE note, char (&name)[kAttachmentNameSize]) {
  // The area starts as zeros, so a note without a subject gives an empty text and ends up as
  // "Email.eml".
  char subject[kSubjectArea] = {};
  NSFItemGetText(note, "Subject", subject, sizeof subject);
  char utf8[kSubjectArea] = {};
  if (subject[0] != '\0') {
    TranslateLmbcsForOutput(session, subject, 0xFFFF, utf8, sizeof utf8, kCharsetUtf8, 1);
  }
  // Trailing spaces are removed before the test, so a subject of spaces alone also falls back to
  // the default name.
  std::size_t length = std::strlen(utf8);
  while (length > 0 && utf8[length - 1] == ' ') utf8[--length] = '\0';
  bool usable = length > 0;
  for (std::size_t i = 0; usable && i < length && i < kNameWalkMax; ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (IsNameCharacter(c)) continue;
    // Printable ASCII punctuation becomes '_': "Q3: plan/costs" gives "Q3_ plan_costs.eml". Quote
    // marks are replaced too, so the name cannot end the quoted option or header value it is put
    // in. A control character or a byte from 0x7F up rejects the whole subject.
    if (c > 0x20 && c < 0x7F) {
      utf8[i] = '_';
    } else {
      usable = false;
    }
  }
  std::snprintf(name, sizeof name, "%s%s", usable ? utf8 : kDefaultName, kExtension);
}

// The caller must go on with *item after the return, as it may be a different object than before,
// or null if the replacement could not be allocated.
STATUS RunConversionStep(ZelkJobContext* job, NurvoRTItem** item) {
  if (job == nullptr || item == nullptr || *item == nullptr || job->Session == nullptr || job->Settings == nullptr ||
      job->OptionBuffer == nullptr) {
    AddInLogMessageText("%s: The conversion has no job, item, session, settings or option buffer",
                        nnstatus::kGeneralFailure, ProductTitle());
    return nnstatus::kGeneralFailure;
  }
  // Constructing this clears the job's option buffer, so text left by an earlier message does not
  // carry over.
  Conversion conversion(job, item);
  RaiseProcessorFault("conversion");
  return conversion.Run();
}

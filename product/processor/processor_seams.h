// Observation points of the message processor for its tests: every call it
// makes to the MIME writer can be seen (with its arguments and the item's
// status afterwards), and a fault can be raised at the two guarded places
// (the link conversion of the gate and the conversion itself) to show that
// an exception there is caught and handled. Nothing is installed in the
// programs; an empty function removes an observer.
#pragma once

#include "nnotes/global.h"

#include <cstdio>
#include <functional>
#include <string>

struct WriterCall {
  enum class Kind { Generate, Convert };
  Kind Call = Kind::Generate;
  std::string OutputName;   // Convert: the item name, "" or "<stdout>.eml"
  std::string HtmlHeader;   // first part header
  bool HasPlainHeader = false;
  std::string PlainHeader;  // second part header, when given
  std::string Format;       // "HTML" or "Plain Text"
  std::string Options;      // passed as both option strings
  bool ToBuffer = false;    // Generate: the one-segment buffer (else the stream)
  std::FILE* Stream = nullptr;
  WORD ForceMixed = 0;      // Convert: the link-file count
  NOTEHANDLE Note = NULLHANDLE;  // the note the item is bound to
  std::string ItemName;          // and its item
  STATUS Result = NOERROR;       // the item's status after the call
  bool Before = false;           // seen before the writer runs (the item as it was bound)
};

// The observer sees each call twice: with Before set, just before the
// writer runs (the bound item still as it was), and after the writer
// returned; there it may change
// Result, which the processor then reads as the writer's outcome (a test
// walks a path to its end while a writer part it passes through is
// missing).
void SetWriterCallObserver(std::function<void(WriterCall&)> observer);
void ObserveWriterCall(WriterCall& call);

// where: "links" (inside the gate's guarded link conversion) or
// "conversion" (inside the processor's guarded part, before the writer).
void SetProcessorFaultHook(std::function<void(const char* where)> hook);
void RaiseProcessorFault(const char* where);

// The lines a caught failure leaves about the message it happened on: the
// failure itself, the sender, the subject and the UNID, which also goes to
// the job's error log when one is open.
#pragma once

#include "nnotes/global.h"

#include <cstddef>

struct ZelkJobContext;

// Room for a UNID's 32 hexadecimal digits and the terminator.
constexpr std::size_t kUnidTextSize = 33;

// The note's UNID as its usual 32 upper-case digits into text.
void MessageUnidText(NOTEHANDLE note, char (&text)[kUnidTextSize]);

// The status of the exception being handled: 263 for memory that ran out
// (a std::bad_alloc), 257 for anything else. Call it only in a handler.
STATUS CaughtFailureStatus();

// Logs firstLine (a format taking the product title and the job's mode
// name) with status (the caught failure's), then "[INF]From: ",
// "[INF]Subject: " and "[INF]UNID: " lines; the UNID and a line end go to
// ErrorLogFile when it is open, counted in ErrorLogCount.
void LogMessageFailure(ZelkJobContext* job, NOTEHANDLE note, const char* firstLine, STATUS status)
    __attribute__((format(printf, 3, 0)));

// Between the task record (addin_task.cpp) and the task's entry and console
// files (task_entry.cpp).
#pragma once

#include "nnotes/addin.h"

#include <string>
#include <vector>

namespace nn {
// Makes the console (a named pipe beside the entry) of this process.
STATUS OpenTaskConsole();
void CloseTaskConsole();
// The console's read descriptor for waiting on it, or -1.
int TaskConsoleFd();
// Complete lines that arrived on the console since the last call.
void ReadTaskConsole(std::vector<std::string>* lines);
// Replaces this process's entry whole (written aside, then renamed).
STATUS WriteTaskEntry(const TaskEntry& entry);
void RemoveTaskEntry();
// The start time of a live process (false when it has ended or is a zombie).
bool ProcessStartTime(DWORD pid, unsigned long long* start);
} // namespace nn

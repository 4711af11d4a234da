// Fixture of the add-in tests: a data directory with mail files made by
// `ndb import` (rich-text memos written with the CD kit, a MIME memo, a
// draft, calendar and Sametime forms, the "($All)" view), a job context as
// the task sets it up, and a renderer that records what each rendering
// was handed in place of the message processor.
#pragma once

#include "addin/addin_task.h"
#include "addin/job_runner.h"

#include "processor/job_context.h"
#include "processor/running_product.h"
#include "processor/text_helpers.h"
#include "processor/tracked_memory.h"
#include "processor/zelk_settings.h"

#include "nnotes/nnotes.h"
#include "support/cd_builder.h"
#include "support/datadir.h"
#include "support/note_ids.h"
#include "support/run_program.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace addintest {

// One memo of a mail file.
struct Memo {
  std::string subject;
  std::string form = "Memo";
  bool mime = false;          // Body is a MIME part, not rich text
  bool draft = false;         // no PostedDate
  bool calendarItem = false;  // carries CalendarDateTime
  std::vector<std::string> lines = {"Hello from the office."};
  std::vector<std::pair<std::string, std::string>> texts = {};  // more text items, name and value
};

// The mail file of the task's own checks: 25 memos, a MIME one first, a
// draft, two calendar items (a form and a CalendarDateTime item), a
// Sametime meeting, and a body line starting "From " in the MIME memo and
// in a rich-text one.
inline std::vector<Memo> IssueMemos() {
  std::vector<Memo> memos;
  for (int i = 1; i <= 25; ++i) memos.push_back({"Memo " + std::to_string(i)});
  memos[0].mime = true;
  memos[0].lines = {"Hello from the office.", "From the MIME side: all well."};
  memos[1].draft = true;
  memos[2].form = "Appointment";
  memos[3].calendarItem = true;
  memos[4].form = "STMeeting";
  memos[5].lines = {"Dear team,", "From the office: the figures are in."};
  return memos;
}

inline std::vector<Memo> PlainMemos(int count) {
  std::vector<Memo> memos;
  for (int i = 1; i <= count; ++i) memos.push_back({"Memo " + std::to_string(i)});
  return memos;
}

// Writes db (a path in the data directory) with the memos, each with a
// fixed UNID whose last digits are its position, and the "($All)" view.
inline void MakeMailFile(const std::string& dataDir, const std::string& db, const std::vector<Memo>& memos) {
  using nlohmann::json;
  json notes = json::array();
  int n = 0;
  for (const Memo& m : memos) {
    ++n;
    json items = json::array();
    items.push_back({{"name", "Subject"}, {"type", "text"}, {"value", m.subject}});
    items.push_back({{"name", "From"}, {"type", "text"}, {"value", "CN=Jane Doe/O=Plenthorn"}});
    items.push_back({{"name", "SendTo"}, {"type", "textlist"}, {"value", {"bob@example.com"}}});
    if (!m.draft) items.push_back({{"name", "PostedDate"}, {"type", "time"}, {"value", "2024-05-01T10:20:30Z"}});
    for (const auto& [name, value] : m.texts) items.push_back({{"name", name}, {"type", "text"}, {"value", value}});
    if (m.calendarItem) {
      items.push_back({{"name", "CalendarDateTime"}, {"type", "time"}, {"value", "2024-05-02T09:00:00Z"}});
    }
    if (m.mime) {
      std::string text;
      for (const std::string& line : m.lines) text += line + "\r\n";
      items.push_back({{"name", "MIME_Version"}, {"type", "text"}, {"value", "1.0"}});
      items.push_back({{"name", "Body"}, {"type", "mime"},
                       {"value", {{"headers", "Content-Type: text/plain; charset=US-ASCII\r\n\r\n"}, {"body", text}}}});
    } else {
      nntest::CdBuilder b;
      b.PabDef(1);
      for (const std::string& line : m.lines) b.Paragraph().PabRef(1).Text(0x0A000001, line);
      const std::string file = dataDir + "/memo" + std::to_string(n) + ".cd";
      nntest::WriteTextFile(file, b.Stream());
      items.push_back({{"name", "Body"}, {"type", "richtext"}, {"file", file}});
    }
    char unid[33];
    std::snprintf(unid, sizeof unid, "C0FFEE00C0FFEE00C0FFEE00%08X", n);
    notes.push_back({{"unid", unid}, {"form", m.form}, {"items", items}});
  }
  notes.push_back({{"class", 8},
                   {"items", {{{"name", "$TITLE"}, {"type", "text"}, {"value", "($All)"}},
                              {{"name", "$Flags"}, {"type", "text"}, {"value", ""}}}}});
  const std::string path = dataDir + "/import.json";
  nntest::WriteTextFile(path, json{{"title", "Mail"}, {"notes", notes}}.dump());
  nntest::ProgramResult r = nntest::RunProgram({NN_NDB, "import", db, path}, dataDir);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
}

// The UNID text MakeMailFile gives memo n (1-based).
inline std::string MemoUnid(int n) {
  char unid[33];
  std::snprintf(unid, sizeof unid, "C0FFEE00C0FFEE00C0FFEE00%08X", n);
  return unid;
}

// How many documents of the database at path name each source UNID
// ($ZELKArchiveSource of the archive's copies; "" for a document without).
inline std::map<std::string, int> ArchivedSources(const std::string& path) {
  std::map<std::string, int> sources;
  DBHANDLE db = NULLHANDLE;
  if (NSFDbOpen(path.c_str(), &db) != NOERROR) return sources;
  for (NOTEID id : nntest::NoteIds(db)) {
    NOTEHANDLE note = NULLHANDLE;
    if (NSFNoteOpen(db, id, 0, &note) != NOERROR) continue;
    char source[64] = "";
    NSFItemGetText(note, "$ZELKArchiveSource", source, sizeof source);
    ++sources[source];
    NSFNoteClose(note);
  }
  NSFDbClose(db);
  return sources;
}

// Each of the first count memos of MakeMailFile, once.
inline std::map<std::string, int> EachMemoOnce(int count) {
  std::map<std::string, int> all;
  for (int n = 1; n <= count; ++n) all[MemoUnid(n)] = 1;
  return all;
}

// The .eml files (or with format "mbox" the .mbox file) `nZKJrnProc64
// -export` writes of every document of db into folder (made when
// missing), sorted; the run must succeed.
inline std::vector<std::string> ExportEml(const std::string& dataDir, const std::string& db,
                                          const std::string& folder, const std::string& format = "eml") {
  std::filesystem::create_directories(folder);
  nntest::ProgramResult r =
      nntest::RunProgram({NZK_JRNPROC, "-scope:all", "-fmt:" + format, "-dir:" + folder, "-export", db}, dataDir);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (e.path().extension() == "." + format) files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// What one rendering was handed.
struct Rendering {
  std::string subject;
  DWORD docCount = 0;
  DWORD unid[4] = {};
  bool database = false;      // the job named an open database
  bool optionsCleared = false;  // the properties block was there, first 100 bytes zero
  LONG byProcessor = 0;
  LONG secondOrigin = 0;
  WORD mode = 0;
};

// The renderer the tests put in place of the message processor: it records
// each call, counts a success as converted, and answers with Answer (0 by
// default), which may also change the job.
struct RecordingRenderer {
  static std::vector<Rendering>& Calls() {
    static std::vector<Rendering> calls;
    return calls;
  }
  static std::function<STATUS(ZelkJobContext*)>& Answer() {
    static std::function<STATUS(ZelkJobContext*)> answer;
    return answer;
  }
  static STATUS Render(ZelkJobContext* job) {
    Rendering r;
    char subject[128] = "";
    NSFItemGetText(job->SourceNote, "Subject", subject, sizeof subject);
    r.subject = subject;
    r.docCount = job->DocCount;
    std::memcpy(r.unid, job->ExportUnid, sizeof r.unid);
    r.database = job->DbHandle != NULLHANDLE;
    r.optionsCleared = job->OptionBuffer != nullptr &&
                       std::all_of(job->OptionBuffer, job->OptionBuffer + 100, [](char c) { return c == 0; });
    r.byProcessor = job->ByProcessor;
    r.secondOrigin = job->SecondOrigin;
    r.mode = job->JobMode;
    Calls().push_back(r);
    STATUS s = Answer() ? Answer()(job) : NOERROR;
    if (s == NOERROR) job->Counters[kCounterConverted] += 1;
    return s;
  }
  static void Install() {
    Calls().clear();
    Answer() = nullptr;
    RenderMessageEntry = Render;
  }
};

// True when a line of log begins with prefix (a status text may follow).
inline bool HasLine(const std::string& log, const std::string& prefix) {
  for (std::size_t at = log.find(prefix); at != std::string::npos; at = log.find(prefix, at + 1)) {
    if (at == 0 || log[at - 1] == '\n') return true;
  }
  return false;
}

class AddInTest : public nntest::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    SetRunningProduct(kJrnProcProduct);
    RecordingRenderer::Install();
    nn::UseManualTaskClock();
  }
  void TearDown() override {
    NurvoZKDeallocate(&job_);
    DataDirTest::TearDown();
  }

  // The job as the task hands it to a pass.
  ZelkJobContext* Job(WORD mode, WORD scope) {
    LoadZelkSettings(&settings_, false);
    job_.Settings = &settings_;
    job_.JobMode = mode;
    job_.ScopeKind = scope;
    CopyFixedText(job_.JobLabel, "AddIn");
    return &job_;
  }
  ZelkSettings& settings() { return settings_; }

  // Runs the task in this process with the arguments; the stop request is
  // raised at idle delay stopAt (0: never).
  // expected is what AddInMain answers: 0, 265 for a refused command line,
  // 257 when a batch file failed.
  void RunTask(std::vector<std::string> args, DWORD stopAt = 1, STATUS expected = NOERROR) {
    EXPECT_EQ(RunTaskStatus(std::move(args), stopAt), expected);
  }
  // What AddInMain answers for args, stopped at idle delay stopAt.
  STATUS RunTaskStatus(std::vector<std::string> args, DWORD stopAt = 1) {
    return RunTaskWithHook(std::move(args), [stopAt](DWORD count) {
      if (count == stopAt) nn::RequestTaskStop();
    });
  }
  // The same with the test's own idle-delay hook.
  STATUS RunTaskWithHook(std::vector<std::string> args, std::function<void(DWORD)> onIdleDelay) {
    args.insert(args.begin(), "nZKJrnProc64");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    nn::SetIdleDelayHook(std::move(onIdleDelay));
    const STATUS s = AddInMain(NULLHANDLE, static_cast<int>(args.size()), argv.data());
    nn::SetIdleDelayHook(nullptr);
    return s;
  }

  // The log's lines that begin with prefix, in order.
  std::vector<std::string> LinesStarting(const std::string& prefix) const {
    std::vector<std::string> out;
    std::string log = Log();
    std::size_t pos = 0;
    while (pos < log.size()) {
      std::size_t end = log.find('\n', pos);
      if (end == std::string::npos) end = log.size();
      std::string line = log.substr(pos, end - pos);
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
      pos = end + 1;
    }
    return out;
  }
  bool Logged(const std::string& line) const { return HasLine(Log(), line); }
  std::string LastLine() const {
    std::string log = Log();
    if (!log.empty() && log.back() == '\n') log.pop_back();
    std::size_t nl = log.rfind('\n');
    return nl == std::string::npos ? log : log.substr(nl + 1);
  }

  ZelkJobContext job_;
  ZelkSettings settings_{};
};

} // namespace addintest

// Fixture of the import tests that write records: the record writer's
// fixture (a session, an item on a note, a writer with its first output
// segment) with an import pass on that writer, and the output read back
// through the outside tools: rtdump --check over it and rtdump's HTML
// rendering (the engine's own writer), read with html5lib.
#pragma once

#include "engine/compose/writer_fixture.h"

#include "NurvoRTItem.h"
#include "htmlimport/import_context.h"
#include "records/record_list.h"
#include "support/datadir.h"
#include "support/run_program.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace nntest {

class ImportWriterTest : public WriterTest {
 protected:
  void SetUp() override {
    WriterTest::SetUp();
    InitImportPass(&pass_, Session(), Writer());
    pass_.Item = Item();
  }

  ImportPass* Pass() { return &pass_; }

  // The output list in canonical form, as a .cd stream (each odd record
  // followed by a zero byte).
  std::string OutputStream() {
    std::string out;
    for (RecordNode* n = NextRecord(Output(), nullptr); n != nullptr; n = NextRecord(Output(), n)) {
      DWORD length = n->Length;
      const BYTE* canonical = Item()->ConvertToCanonicalData(n->Data, n->Signature, &length);
      EXPECT_NE(canonical, nullptr) << "record 0x" << std::hex << n->Signature;
      if (canonical == nullptr) continue;
      out.append(reinterpret_cast<const char*>(canonical), length);
      if (length % 2 != 0) out.push_back('\0');
    }
    return out;
  }

  static bool HaveRtdump() { return std::getenv("NN_BUILD_DIR") != nullptr; }

  // rtdump over the output stream with the given options before the file.
  ProgramResult Rtdump(const std::vector<std::string>& options) {
    const std::string file = DataFile("output.cd");
    WriteTextFile(file, OutputStream());
    std::vector<std::string> argv{std::string(std::getenv("NN_BUILD_DIR")) + "/tools/rtdump"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(file);
    return RunProgram(argv, DataDir());
  }

 private:
  ImportPass pass_;
};

} // namespace nntest

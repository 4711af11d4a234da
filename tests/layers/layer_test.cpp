// Every #include under engine/, product/ and include/ goes to a lower
// level (levels.txt beside this file); the rule itself is shown on small
// fixture trees that break it.
#include "layers/layer_rules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string
// and raises no error.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A missing levels.txt would give an empty table without Errors, and the at() lookups in the first
// test would then throw and fail it.
layers::LevelTable RealTable() {
  return layers::ParseLevelTable(ReadFile(fs::path(NN_SOURCE_DIR) / "tests/layers/levels.txt"));
}

// Besides the syntax, this pins a few facts of the real table, so that a careless reordering of
// levels shows up here.
TEST(Layers, TheLevelTableIsWellFormed) {
  layers::LevelTable table = RealTable();
  EXPECT_TRUE(table.Errors.empty()) << ::testing::PrintToString(table.Errors);
  EXPECT_LT(table.Folders.at("session"), table.Folders.at("records"));
  // Sharing a level means that neither folder may include the other.
  EXPECT_EQ(table.Folders.at("writer"), table.Folders.at("compose"));
  EXPECT_TRUE(table.Product.at("hook"));
  EXPECT_EQ(table.Headers.at("NurvoRTItem.h"), "item");
}

// Reads the real tree into memory and runs the same check as the fixtures do.
TEST(Layers, EveryIncludeOfTheTreeGoesDownwards) {
  const fs::path root(NN_SOURCE_DIR);
  std::vector<layers::SourceFile> files;
  for (const char* top : {"engine", "product", "include"}) {
    if (!fs::exists(root / top)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
      if (!entry.is_regular_file()) continue;
      std::string ext = entry.path().extension().string();
      if (ext != ".h" && ext != ".cpp" && ext != ".c") continue;
      // The checker cuts paths at forward slashes and expects engine, product or include in front,
      // hence the relative path in generic form.
      files.push_back({fs::relative(entry.path(), root).generic_string(), ReadFile(entry.path())});
    }
  }
  // A wrong source folder would yield few files or none, and the check would then pass without
  // having tested anything.
  ASSERT_GT(files.size(), 100u);
  std::vector<std::string> faults = layers::CheckIncludes(RealTable(), files);
  std::ostringstream text;
  // One fault to a line, so that a failing run lists every include to mend.
  for (const std::string& f : faults) text << f << "\n";
  EXPECT_TRUE(faults.empty()) << text.str();
}

// A small level table of the same shape as the real one.
constexpr const char kTable[] = R"(
nnotes
session
records codec
item
writer compose
chunk
product/processor
product/hook product/addin
LSXLsiSession.h session   # the session class
NurvoRTItem.h item
NurvoRTChunk.h chunk
)";

// The table gives nnotes 0, session 1, records and codec 2, item 3, writer and compose 4, chunk 5,
// processor 6, and hook and addin 7. The empty first line of the literal is skipped and takes no
// level.
TEST(Layers, TheRuleOnFixtures) {
  layers::LevelTable table = layers::ParseLevelTable(kTable);
  ASSERT_TRUE(table.Errors.empty()) << ::testing::PrintToString(table.Errors);
  // These go along with every case, since a header counts as exported only when its file is among
  // those given. Their own includes all lead downwards, from chunk to item to session to nnotes,
  // so they add no faults.
  const std::vector<layers::SourceFile> exported = {
      {"include/LSXLsiSession.h", "#include \"nnotes/global.h\"\n"},
      {"include/NurvoRTItem.h", "#include \"LSXLsiSession.h\"\n"},
      {"include/NurvoRTChunk.h", "#include \"NurvoRTItem.h\"\n"},
  };
  const struct {
    const char* path;
    const char* text;
    const char* fault;  // part of the one expected fault, or null for none
  } cases[] = {
      // Downwards, within a folder, outside our folders, commented out.
      {"engine/item/a.cpp", "#include \"records/list.h\"\n#include \"session/pool.h\"\n", nullptr},
      {"engine/item/a.cpp", "#include \"item/a.h\"\n#include \"a_local.h\"\n", nullptr},
      {"engine/session/a.cpp", "#include \"nnotes/log.h\"\n#include <vector>\n", nullptr},
      {"engine/session/a.cpp", "// #include \"item/a.h\"\n", nullptr},
      {"engine/writer/a.cpp", "  #  include \"records/fields.h\"\n", nullptr},
      // Upwards and sideways.
      {"engine/session/a.cpp", "#include \"item/item_state.h\"\n", "session may not include item/item_state.h"},
      {"engine/records/a.cpp", "#include \"nnotes/log.h\"\n#include \"writer/w.h\"\n", "a.cpp:2: records may not"},
      {"engine/writer/a.cpp", "#include \"compose/record_writer.h\"\n", "writer may not include compose/"},
      {"engine/records/a.cpp", "#include \"codec/md5.h\"\n", "records may not include codec/md5.h"},
      // include/ headers count at their class's folder.
      {"engine/item/a.cpp", "#include \"NurvoRTItem.h\"\n", nullptr},
      {"engine/chunk/a.cpp", "#include \"NurvoRTItem.h\"\n#include \"LSXLsiSession.h\"\n", nullptr},
      {"engine/records/a.cpp", "#include \"NurvoRTItem.h\"\n", "records may not include NurvoRTItem.h"},
      {"engine/writer/a.cpp", "#include \"NurvoRTChunk.h\"\n", "writer may not include NurvoRTChunk.h"},
      // Folders the table does not know.
      {"engine/newfolder/a.cpp", "\n", "folder engine/newfolder is not in the level table"},
      {"product/session/a.cpp", "\n", "folder product/session is not in the level table"},
      {"engine/hook/a.cpp", "\n", "folder engine/hook is not in the level table"},
      // Product code: include/ and the platform, lower product folders.
      {"product/hook/a.cpp", "#include \"NurvoRTChunk.h\"\n#include \"nnotes/log.h\"\n", nullptr},
      {"product/hook/a.cpp", "#include \"processor/job.h\"\n", nullptr},
      {"product/hook/a.cpp", "#include \"session/memory_pool.h\"\n", "product code includes the engine's"},
      {"product/processor/a.cpp", "#include \"hook/entry.h\"\n", "processor may not include hook/"},
      {"product/hook/a.cpp", "#include \"addin/main.h\"\n", "hook may not include addin/"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so that no file carries over into the next one.
    std::vector<layers::SourceFile> files = exported;
    files.push_back({c.path, c.text});
    std::vector<std::string> faults = layers::CheckIncludes(table, files);
    if (c.fault == nullptr) {
      EXPECT_TRUE(faults.empty()) << c.path << ": " << ::testing::PrintToString(faults);
    } else {
      // Exactly one fault is asked for, so a case that sets off a second rule fails too. The check
      // is fatal because faults[0] is read next.
      ASSERT_EQ(faults.size(), 1u) << c.path << " " << c.text << ::testing::PrintToString(faults);
      EXPECT_NE(faults[0].find(c.fault), std::string::npos) << faults[0];
    }
  }
  // An exported header missing from the table is reported where it is
  // and where it is included.
  std::vector<layers::SourceFile> withExtra = exported;
  withExtra.push_back({"include/zipstorage.h", "\n"});
  withExtra.push_back({"engine/item/a.cpp", "#include \"zipstorage.h\"\n"});
  // Faults come in the order of the files. The first is about the header's own place and names its
  // path twice, as file and as reason, and the second carries the line number of the include.
  EXPECT_EQ(layers::CheckIncludes(table, withExtra),
            (std::vector<std::string>{
                "include/zipstorage.h: include/zipstorage.h is not in the level table",
                "engine/item/a.cpp:1: include/zipstorage.h is not in the level table"}));
  // An exported header that climbs is caught too.
  std::vector<layers::SourceFile> files = exported;
  // Index 1 is NurvoRTItem.h. It now includes a header of chunk, level 5, from item at level 3.
  files[1].Text = "#include \"NurvoRTChunk.h\"\n";
  std::vector<std::string> faults = layers::CheckIncludes(table, files);
  ASSERT_EQ(faults.size(), 1u) << ::testing::PrintToString(faults);
  EXPECT_NE(faults[0].find("include/NurvoRTItem.h:1: item may not include NurvoRTChunk.h"),
            std::string::npos);
}

// Each text breaks one rule and must give exactly one error. In the first, item is still accepted
// and only the repeated session is refused. In the second, item was never listed as a folder, so
// the header has nowhere to belong.
TEST(Layers, AMalformedTableIsReported) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"session\nitem session\n", "session listed twice"},
      {"session\nNurvoRTItem.h item\n", "a header line names one header and a folder"},
      {"session\nLSXLsiSession.h session\nLSXLsiSession.h session\n", "listed twice"},
      {"session\nengine/item\n", "a folder is one name"},
  };
  for (const auto& c : cases) {
    layers::LevelTable table = layers::ParseLevelTable(c.text);
    ASSERT_EQ(table.Errors.size(), 1u) << c.text;
    EXPECT_NE(table.Errors[0].find(c.error), std::string::npos) << table.Errors[0];
  }
}

} // namespace

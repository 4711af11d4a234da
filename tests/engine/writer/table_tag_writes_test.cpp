// The table writer's gathered tag writes (TagWrites): whatever the output
// buffer holds when a tag begins, the delivered text and the buffer after
// it are those of the same writes made one by one, so the buffer drains
// before the same write.
#include "engine/writer/writer_fixture.h"

#include "writer/table_shared.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using nntest::WriterTest;

class TagWritesTest : public WriterTest {
 protected:
  // Delivered text and buffer after the prefix and the writes, gathered
  // (TagWrites) or one by one (OutWrite).
  struct Result {
    std::string delivered;
    std::string buffered;
    STATUS overflow;
  };
  Result Run(const std::string& prefix, const std::vector<std::vector<std::string>>& writes, bool gathered) {
    ConversionContext* c = Context();
    FILE* stream = std::tmpfile();
    EXPECT_NE(stream, nullptr);
    c->Render.OutputStream = stream;
    c->Writer.OverflowStatus = NOERROR;
    OutReset(c, kSelectOutput, 0);
    OutWrite(c, kSelectOutput, prefix.data(), static_cast<DWORD>(prefix.size()));
    if (gathered) {
      TagWrites w(c);
      for (const std::vector<std::string>& parts : writes) {
        if (parts.size() == 1) {
          w.Add(parts[0]);
        } else {
          w.Add({parts[0], parts[1], parts[2]});
        }
      }
      w.Flush();
    } else {
      for (const std::vector<std::string>& parts : writes) {
        std::string joined;
        for (const std::string& part : parts) joined += part;
        OutWrite(c, kSelectOutput, joined.data(), static_cast<DWORD>(joined.size()));
      }
    }
    Result r{"", Output(), c->Writer.OverflowStatus};
    std::fflush(stream);
    std::rewind(stream);
    for (int ch = std::fgetc(stream); ch != EOF; ch = std::fgetc(stream)) r.delivered += static_cast<char>(ch);
    std::fclose(stream);
    c->Render.OutputStream = nullptr;
    return r;
  }
  // The writes gathered deliver, buffer and overflow as written one by one.
  void ExpectGatheredAsOneByOne(const std::string& prefix, const std::vector<std::vector<std::string>>& writes) {
    const Result one = Run(prefix, writes, false);
    const Result gathered = Run(prefix, writes, true);
    EXPECT_EQ(gathered.delivered, one.delivered);
    EXPECT_EQ(gathered.buffered, one.buffered);
    EXPECT_EQ(gathered.overflow, one.overflow);
  }
};

TEST_F(TagWritesTest, DrainWhereSeparateWritesDrain) {
  // A buffer of 80 bytes, filled to every length before the tag begins.
  Context()->Render.OutputCapacity = 80;
  const std::vector<std::vector<std::string>> writes = {
      {"<td"}, {" width='", "96", "'"}, {""}, {" valign='", "top", "'"}, {" style=\"border:none;\""}, {">"}};
  for (std::size_t fill = 0; fill < 79; ++fill) {
    SCOPED_TRACE(fill);
    ExpectGatheredAsOneByOne(std::string(fill, 'a'), writes);
  }
}

TEST_F(TagWritesTest, MoreWritesOrTextThanGatheredAtOnce) {
  // More writes than are gathered at once, and one longer than the
  // gathering space: each still goes as written one by one.
  std::vector<std::vector<std::string>> many;
  for (int i = 0; i < 70; ++i) many.push_back({"<col style=\"width:", std::to_string(i), "px;\" />"});
  many.push_back({std::string(1500, 'z')});
  many.push_back({"</colgroup>"});
  for (std::size_t fill : {std::size_t{0}, std::size_t{1000}, std::size_t{60000}}) {
    SCOPED_TRACE(fill);
    ExpectGatheredAsOneByOne(std::string(fill, 'a'), many);
  }
}

}  // namespace

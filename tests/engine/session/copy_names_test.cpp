// Copy names: a file keeps its name when it is free, else takes the first
// free copy name in counter order, with no upper bound; a name given back
// is the first free one again; a name cut to fit keeps its counter.
#include "session/copy_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// One step: a claim of Name expecting Given, or (Given empty) the release
// of Name.
struct Step {
  std::string Name;
  std::string Given;
};

TEST(CopyNameSetTest, ClaimsTakeTheFirstFreeName) {
  const std::string longName = "a-name-of-twenty-six-b.txt";
  ASSERT_GE(longName.size(), 24u);
  struct Case {
    const char* what;
    bool ignoreCase;
    std::vector<std::string> taken;
    std::set<std::string> elsewhere;
    std::vector<Step> steps;
  } cases[] = {
      {"free", true, {}, {}, {{"photo.jpg", "photo.jpg"}}},
      {"case folded", true, {"PHOTO.JPG", "photo_2.jpg"}, {}, {{"photo.jpg", "photo_3.jpg"}, {"Photo.jpg", "Photo_4.jpg"}}},
      {"case kept", false, {"PHOTO.JPG"}, {}, {{"photo.jpg", "photo.jpg"}, {"photo.jpg", "photo_2.jpg"}}},
      {"long names share the att counter", true, {longName, "another-name-of-24-bytes.txt"}, {},
       {{longName, "att2.txt"}, {"another-name-of-24-bytes.txt", "att3.txt"}}},
      {"no extension", true, {"readme"}, {}, {{"README", "README_2"}}},
      {"the last dot", true, {"a.b.c"}, {}, {{"a.b.c", "a.b_2.c"}}},
      {"a name given back is given again", true, {"x.txt"}, {},
       {{"x.txt", "x_2.txt"}, {"x.txt", "x_3.txt"}, {"X_2.TXT", ""}, {"x.txt", "x_2.txt"}, {"x.txt", "x_4.txt"},
        {"x.txt", ""}, {"x.txt", "x.txt"}}},
      {"an att name given back", true, {longName, "att2.txt", "att3.txt"}, {},
       {{longName, "att4.txt"}, {"att3.txt", ""}, {longName, "att3.txt"}}},
      {"names taken elsewhere", false, {}, {"x.txt", "x_2.txt", "x_4.txt"},
       {{"x.txt", "x_3.txt"}, {"x.txt", "x_5.txt"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CopyNameSet names(c.ignoreCase);
    for (const std::string& t : c.taken) names.Take(t);
    const auto elsewhere = [&](const std::string& name) { return c.elsewhere.count(name) != 0; };
    for (const Step& s : c.steps) {
      if (s.Given.empty()) {
        names.Release(s.Name);
        EXPECT_FALSE(names.Taken(s.Name)) << s.Name;
        continue;
      }
      EXPECT_EQ(names.Claim(s.Name, elsewhere), s.Given) << s.Name;
      EXPECT_TRUE(names.Taken(s.Given));
    }
  }
}

// However many files share a name, each gets one of its own: past
// scan_999.pdf the counter goes on.
TEST(CopyNameSetTest, EveryFileOfOneNameGetsANameOfItsOwn) {
  CopyNameSet names(true);
  std::set<std::string> given;
  for (int n = 0; n < 2001; ++n) given.insert(names.Claim("scan.pdf"));
  EXPECT_EQ(given.size(), 2001u);
  for (const char* name : {"scan.pdf", "scan_2.pdf", "scan_999.pdf", "scan_1000.pdf", "scan_2001.pdf"}) {
    EXPECT_EQ(given.count(name), 1u) << name;
  }
}

// A fit that cuts names to 40 bytes: a long name is cut, and its copies
// (the att form, their long extension cut) keep their counters apart.
TEST(CopyNameSetTest, NamesCutToFitStayApart) {
  const auto fit = [](const std::string& name) { return name.substr(0, 40); };
  CopyNameSet names(false, fit);
  const std::string name = "n." + std::string(60, 'x');
  std::set<std::string> given;
  for (int n = 0; n < 12; ++n) {
    const std::string claimed = names.Claim(name);
    EXPECT_LE(claimed.size(), 40u) << claimed;
    given.insert(claimed);
  }
  EXPECT_EQ(given.size(), 12u);
  EXPECT_EQ(given.count(name.substr(0, 40)), 1u);
  EXPECT_EQ(given.count(("att10." + std::string(60, 'x')).substr(0, 40)), 1u);
}

}  // namespace

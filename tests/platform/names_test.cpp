// Distinguished names: one table drives DNCanonicalize, DNAbbreviate,
// DNParse and @Name; refusals write nothing; the process's user name.
#include "nnotes/nnotes.h"
#include "support/datadir.h"

#include <cstring>
#include <string>

namespace {

class NamesTest : public nntest::DataDirTest {};

// Evaluates a formula without a note and gives its first text.
std::string Formula(const std::string& text) {
  FORMULAHANDLE compiled;
  WORD length = 0;
  STATUS err = 0;
  // Compilation takes its text by length, not by terminator; the WORD cast limits a formula to
  // 65535 bytes.
  EXPECT_EQ(NSFFormulaCompile(nullptr, 0, text.c_str(), static_cast<WORD>(text.size()), &compiled, &length, &err,
                              nullptr, nullptr, nullptr, nullptr),
            NOERROR)
      << text;
  HCOMPUTE compute;
  // The computation works on the locked block, so the order below matters: stop the computation,
  // then unlock, then free.
  EXPECT_EQ(NSFComputeStart(0, OSLockObject(compiled), &compute), NOERROR);
  nn::FormulaResult result;
  EXPECT_EQ(nn::EvaluateFormula(compute, nullptr, &result), NOERROR);
  NSFComputeStop(compute);
  OSUnlockObject(compiled);
  OSMemFree(compiled);
  // "?" marks a result with no text at all, which keeps it distinct from a result that is the
  // empty text, as @UserName gives when no name is set.
  return result.value.texts.empty() ? "?" : result.value.texts[0];
}

// The defaults let a refused row give just its input and status.
struct NameCase {
  const char* in;
  STATUS status;
  const char* canonical = "";
  const char* abbreviated = "";
  const char* cn = "";
  const char* ou1 = "";  // the unit next to the common name
  const char* o = "";
  const char* c = "";
};

// Unlabelled parts are read by position: the first is the common name, the last the organization,
// those between are units. So "Ann Lee/Sales/Acme" gains CN, OU and O, whereas a single part stays
// without a label. Refused are an empty part, an unknown label, labels in the wrong order, and
// "A/1/2/3/4/5/Acme" with its five units.
const NameCase kCases[] = {
    {"CN=Ann Lee/OU=Sales/O=Acme", 0, "CN=Ann Lee/OU=Sales/O=Acme", "Ann Lee/Sales/Acme", "Ann Lee", "Sales", "Acme", ""},
    {"Ann Lee/Sales/Acme", 0, "CN=Ann Lee/OU=Sales/O=Acme", "Ann Lee/Sales/Acme", "Ann Lee", "Sales", "Acme", ""},
    {"cn=ann lee/o=acme", 0, "CN=ann lee/O=acme", "ann lee/acme", "ann lee", "", "acme", ""},
    {"Ann Lee", 0, "Ann Lee", "Ann Lee", "Ann Lee", "", "", ""},
    {"ann@acme.example", 0, "ann@acme.example", "ann@acme.example", "ann@acme.example", "", "", ""},
    {"CN=Mail1/O=Acme", 0, "CN=Mail1/O=Acme", "Mail1/Acme", "Mail1", "", "Acme", ""},
    {"Mail1", 0, "Mail1", "Mail1", "Mail1", "", "", ""},
    {"CN=Bo/OU=Lab/OU=Dev/O=Acme/C=SE", 0, "CN=Bo/OU=Lab/OU=Dev/O=Acme/C=SE", "Bo/Lab/Dev/Acme/SE", "Bo", "Lab", "Acme", "SE"},
    // An unlabelled last part is the organization, never a country.
    {"Bo/Acme/SE", 0, "CN=Bo/OU=Acme/O=SE", "Bo/Acme/SE", "Bo", "Acme", "SE", ""},
    {" Ann Lee / Acme ", 0, "CN=Ann Lee/O=Acme", "Ann Lee/Acme", "Ann Lee", "", "Acme", ""},
    {"CN=/O=Acme", nnstatus::kBadArgument},
    {"CN=A/Q=B", nnstatus::kBadArgument},
    {"A/1/2/3/4/5/Acme", nnstatus::kBadArgument},
    {"Ann//Acme", nnstatus::kBadArgument},
    {"O=Acme/CN=Ann", nnstatus::kBadArgument},
    {"", nnstatus::kBadArgument},
};

// A component is a pointer and a length, with no terminator to rely on; null means the name lacks
// it and reads as empty here.
std::string Part(const char* p, WORD n) { return p ? std::string(p, n) : std::string(); }

TEST_F(NamesTest, OneTableDrivesTheNameCallsAndAtName) {
  for (const NameCase& c : kCases) {
    SCOPED_TRACE(c.in);
    char out[MAXUSERNAME];
    // The filler makes a stray write visible: after a refusal the first byte must still be 'x',
    // while the length must have gone from 99 to 0.
    std::memset(out, 'x', sizeof out);
    WORD length = 99;
    EXPECT_EQ(DNCanonicalize(0, nullptr, c.in, out, sizeof out, &length), c.status);
    if (c.status != NOERROR) {
      EXPECT_EQ(length, 0);
      EXPECT_EQ(out[0], 'x');  // nothing written
      EXPECT_EQ(DNAbbreviate(0, nullptr, c.in, out, sizeof out, &length), c.status);
      DN_COMPONENTS parts;
      EXPECT_EQ(DNParse(0, nullptr, c.in, &parts, sizeof parts), c.status);
      // @Name leaves a name it cannot read as it is.
      if (*c.in) {
        EXPECT_EQ(Formula(std::string("@Name([Abbreviate]; \"") + c.in + "\")"), c.in);
      }
      continue;
    }
    EXPECT_STREQ(out, c.canonical);
    EXPECT_EQ(length, std::strlen(c.canonical));
    // An empty template counts as none, the same as null; a real one is refused in the next test.
    EXPECT_EQ(DNAbbreviate(0, "", c.in, out, sizeof out, &length), NOERROR);
    EXPECT_STREQ(out, c.abbreviated);
    DN_COMPONENTS parts{};
    ASSERT_EQ(DNParse(0, nullptr, c.in, &parts, sizeof parts), NOERROR);
    EXPECT_EQ(Part(parts.CN, parts.CNLength), c.cn);
    // OU[0] is read only if there is a unit. Units count from the common name outward:
    // "Bo/Lab/Dev/Acme/SE" with labels gives Lab here, not Dev.
    EXPECT_EQ(parts.OUCount ? Part(parts.OU[0], parts.OULength[0]) : "", c.ou1);
    EXPECT_EQ(Part(parts.O, parts.OLength), c.o);
    EXPECT_EQ(Part(parts.C, parts.CLength), c.c);
    std::string literal = std::string("\"") + c.in + "\"";
    EXPECT_EQ(Formula("@Name([Canonicalize]; " + literal + ")"), c.canonical);
    EXPECT_EQ(Formula("@Name([Abbreviate]; " + literal + ")"), c.abbreviated);
    EXPECT_EQ(Formula("@Name([CN]; " + literal + ")"), c.cn);
  }
  EXPECT_NE(Log().find("Names: name 'CN=A/Q=B' refused"), std::string::npos);
}

TEST_F(NamesTest, RefusesLongNamesShortOutputsAndTemplates) {
  // 3 + 297 = 300 bytes, too long already as input.
  std::string longName = "CN=" + std::string(297, 'a');
  char out[MAXUSERNAME] = "keep";
  WORD length = 5;
  EXPECT_EQ(DNCanonicalize(0, nullptr, longName.c_str(), out, sizeof out, &length), nnstatus::kBadArgument);
  // 253 bytes in, 258 once labelled.
  std::string grows = std::string(126, 'a') + "/" + std::string(126, 'b');
  // The labels "CN=" and "O=" add five bytes, so a name that was short enough on input becomes too
  // long on output. Abbreviating the same name works, since its result carries no labels and stays
  // at 253.
  EXPECT_EQ(DNCanonicalize(0, nullptr, grows.c_str(), out, sizeof out, &length), nnstatus::kBadArgument);
  EXPECT_EQ(DNAbbreviate(0, nullptr, grows.c_str(), out, sizeof out, &length), NOERROR);

  char small[10] = "keep";
  // The canonical form "CN=Ann Lee/O=Acme" has 17 characters and would need 18 bytes with its
  // terminator. It is refused whole; no shortened name is written.
  EXPECT_EQ(DNCanonicalize(0, nullptr, "Ann Lee/Acme", small, sizeof small, &length), nnstatus::kBufferTooSmall);
  EXPECT_STREQ(small, "keep");
  EXPECT_EQ(length, 0);
  // Exactly enough room: the text and its terminator.
  char exact[13];
  EXPECT_EQ(DNAbbreviate(0, nullptr, "CN=Ann Lee/O=Acme", exact, sizeof exact, &length), NOERROR);
  EXPECT_STREQ(exact, "Ann Lee/Acme");

  EXPECT_EQ(DNAbbreviate(0, "Template", "Ann Lee/Acme", out, sizeof out, &length), nnstatus::kUnsupported);
  EXPECT_NE(Log().find("Names: name templates are not supported"), std::string::npos);
  DN_COMPONENTS parts;
  // The caller states the size of its structure, and one byte less than the full size is already
  // refused.
  EXPECT_EQ(DNParse(0, nullptr, "Ann/Acme", &parts, sizeof parts - 1), nnstatus::kBufferTooSmall);
}

TEST_F(NamesTest, UserNameIsServerNameElseUserNameCanonical) {
  char name[MAXUSERNAME] = "junk";
  // Unlike the DN calls above, which leave the output alone, this one empties the buffer on
  // failure.
  EXPECT_EQ(SECKFMGetUserName(name), nnstatus::kNotFound);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(Formula("@UserName"), "");

  SetIni("UserName", "Ann Lee/Acme");
  EXPECT_EQ(SECKFMGetUserName(name), NOERROR);
  EXPECT_STREQ(name, "CN=Ann Lee/O=Acme");
  EXPECT_EQ(Formula("@UserName"), "CN=Ann Lee/O=Acme");

  // UserName is still set at this point, so the new answer shows that ServerName takes precedence.
  // Each setting counts from the next call on; nothing is kept from the calls before.
  SetIni("ServerName", "Mail1/Sales/Acme");
  EXPECT_EQ(SECKFMGetUserName(name), NOERROR);
  EXPECT_STREQ(name, "CN=Mail1/OU=Sales/O=Acme");
  EXPECT_EQ(Formula("@UserName"), "CN=Mail1/OU=Sales/O=Acme");
}

} // namespace

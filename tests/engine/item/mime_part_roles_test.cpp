// The rule of which part of a message becomes what, on the shapes where
// the texts a reader shows and the files it offers part ways.
#include "item/mime_part_roles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using R = MimePartRole;
// The largest size_t, which no index into a leaf list reaches: the message has no body.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// By default a leaf stands outside any multipart and is neither marked as an attachment nor named
// as a file.
MimeLeafFacts Leaf(const std::string& type, std::vector<MimeBranch> path = {}, bool attachment = false,
                   bool named = false) {
  MimeLeafFacts f;
  f.Type = type;
  f.Path = std::move(path);
  f.Attachment = attachment;
  f.NamesFile = named;
  return f;
}

TEST(MimePartRolesTest, EachLeafGetsItsRole) {
  // Multiparts: 0 mixed, 1 alternative, 2 related inside the alternative.
  const MimeBranch mixed0{0, false, 0}, mixed1{0, false, 1}, mixed2{0, false, 2}, mixed3{0, false, 3};
  // A branch gives the multipart's number, whether it is an alternative, and the child's place in
  // it. A path runs from the outermost multipart inward: the picture beside the HTML is mixed0,
  // alt1, rel1.
  const MimeBranch alt0{1, true, 0}, alt1{1, true, 1}, alt2{1, true, 2};
  const MimeBranch rel0{2, false, 0}, rel1{2, false, 1};
  struct Case {
    const char* what;
    std::vector<MimeLeafFacts> leaves;
    // An index into leaves. In the first row it is 1, the HTML part, so the plain text in the same
    // alternative is left out, while the footer outside it is still shown.
    std::size_t body;
    std::vector<R> roles;
  } cases[] = {
      {"plain and html alternatives, a picture beside the html, a footer",
       {Leaf("text/plain", {mixed0, alt0}), Leaf("text/html", {mixed0, alt1, rel0}),
        Leaf("image/png", {mixed0, alt1, rel1}), Leaf("text/plain", {mixed1})},
       1,
       {R::kLeftOut, R::kBody, R::kPicture, R::kText}},
      {"a calendar alternative beside plain text is a file",
       {Leaf("text/plain", {alt0}), Leaf("text/calendar", {alt1})}, 0, {R::kBody, R::kFile}},
      {"alternatives the body is not among: the HTML one is shown",
       {Leaf("text/plain", {mixed0}), Leaf("text/plain", {mixed1, alt0}), Leaf("text/html", {mixed1, alt1}),
        Leaf("text/plain", {mixed1, alt2})},
       0,
       {R::kBody, R::kLeftOut, R::kText, R::kLeftOut}},
      {"texts marked or named as files are files; pictures without HTML are files",
       {Leaf("text/plain", {mixed0}), Leaf("text/plain", {mixed1}, true), Leaf("text/html", {mixed2}, false, true),
        Leaf("image/gif", {mixed3})},
       0,
       {R::kBody, R::kFile, R::kFile, R::kFile}},
      {"an appended HTML text makes pictures showable",
       {Leaf("text/plain", {mixed0}), Leaf("text/html", {mixed1}), Leaf("image/jpeg", {mixed2}),
        Leaf("image/svg+xml", {mixed3})},
       0,
       {R::kBody, R::kText, R::kPicture, R::kFile}},
      {"no body of its own: every part a file, multiparts kept whole neither",
       {Leaf("application/pdf"), Leaf("message/rfc822"), Leaf("multipart/mixed"), Leaf("image/png")},
       kNone,
       {R::kFile, R::kFile, R::kContainer, R::kFile}},
      {"a delivery status beside the human text is a file",
       {Leaf("text/plain", {mixed0}), Leaf("message/delivery-status", {mixed1}), Leaf("text/rfc822-headers", {mixed2})},
       0,
       {R::kBody, R::kFile, R::kFile}},
  };
  for (const Case& c : cases) {
    // Comparing whole vectors checks the count as well: one role for each leaf, in leaf order. A
    // picture gets kPicture only in the rows where an HTML text is shown, and SVG stays a file
    // even there.
    EXPECT_EQ(MimePartRoles(c.leaves, c.body), c.roles) << c.what;
  }
}

}  // namespace

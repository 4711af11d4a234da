// The style sheets of an ePub page that holds pass-through HTML, in the
// form the book's checker takes. Authors write declarations a browser
// passes over ("font-size: 9 pt", "color red", a string never closed), and
// a style sheet written inside an HTML comment reaches the page with the
// comment's "<" and ">" around it (the HTML parser keeps them); the checker
// refuses the whole book for any of those.
#pragma once

#include <string>

// The style sheet with every declaration that does not hold together left
// out: one without a property name, a colon or a value, one whose string or
// brackets are left open, and a font size (or the size in the font
// shorthand) that is no size. A rule left without declarations goes with
// them, and so does what no statement starts with between the rules (the
// remains of an HTML comment, a stray "}"); a block left open is closed.
// Everything else is kept as written, comments too: a sheet that holds
// together comes back unchanged.
std::string EpubAcceptedStyleSheet(const std::string& css);

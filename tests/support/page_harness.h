// Page harness of the test kit: a rendered fragment ("<html>", an optional
// style block, "<body>...</body></html>") made into a whole page for the
// outside checkers: an XHTML 1.0 Transitional page (document type,
// namespace, head with title and the style block) for xmllint, and an HTML
// page with "<!DOCTYPE html>" for the HTML checker.
#pragma once

#include <string>

namespace nntest {

std::string XhtmlPage(const std::string& rendered);
std::string HtmlPage(const std::string& rendered);

// The validity errors xmllint --valid reports for a page (one line each,
// "file:line: element x: validity error : ..."), without the lines that
// merely quote the source or point at it.
std::string ValidityErrors(const std::string& xmllintErrors);

} // namespace nntest

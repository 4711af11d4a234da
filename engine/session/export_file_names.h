// Names of the files a collection export writes beside its pages (the
// documents' attachments): two documents' files of one name, or a file of
// the export and one that was in the folder before it ran, never share a
// path. A name too long for a file name is cut first, its extension kept
// (FitOutputFileName). A file keeps its name when that path is free;
// otherwise it takes the first free copy name (session/copy_names.h:
// name_2, name_3 ... with no upper bound, the rule by which a note that
// holds a name already takes a copy of another file). A name this process
// gave the same owner for the same name before (the document and its
// stored file name) is that owner's again, so a file a document's
// renderings write twice (a message's HTML and text parts) stays one file.
// Claims of one name take time in proportion to their number.
#pragma once

#include <string>

// The name under which owner's file goes into folder ('\' counts as a
// separator), claimed for it; "" (with a log line) only when no counter is
// left or memory ran out. Paths are compared as given: callers hand the
// folder as they make the file's path.
std::string ClaimExportFileName(const std::string& folder, const std::string& name, const std::string& owner);

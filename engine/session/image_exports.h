// ImageExports: the image resources one rendering has exported to files,
// with the outcome of each. A table whose cells share a background image
// names the same resource once per cell; it is looked up and written once
// per rendering, and the first outcome stands for the rest (the file is
// there, or the resource is not to be had from that database). Owned by
// the rendering's context and destroyed with the rendering
// (ResetXMLProperties); ordinary heap memory.
#pragma once

#include "nnotes/global.h"

#include <map>
#include <string>

struct ImageExports {
  // Key: server, database path, resource name and file path, apart by
  // NULs; value: the export's status.
  std::map<std::string, STATUS> Outcomes;
  // The background images of table cells, by the name the cells give: the
  // file each was saved as and the save's status (the same for every cell
  // of the rendering that names it).
  struct SavedFile {
    std::string File;
    STATUS Status;
  };
  std::map<std::string, SavedFile> Backgrounds;
};

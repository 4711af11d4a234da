// Files the engine writes into a configured folder: attachments saved
// beside a rendered page, and small fixed files such as link icons.
//
// A stored attachment name is data from the document, never a path. It is
// reduced to a plain file name (SafeOutputFileName) and the file is made
// only inside the folder the options name (CreateOutputFile): no separator,
// drive prefix, "..", control character or leading dot survives, an
// existing entry is replaced only when it is a regular file, and the new
// file is created exclusively without following a symbolic link, so a
// planted link or a name that climbs out of the folder cannot make the
// engine write, truncate or remove anything elsewhere.
#pragma once

#include "nnotes/global.h"
#include "nnotes/nsfdata.h"

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <unordered_map>

// Longest file name, in bytes (the file system's own limit).
constexpr std::size_t kOutputNameMax = 255;
// Longest path of a file made in a folder, in bytes.
constexpr std::size_t kOutputPathMax = 4095;
// The name used when nothing of a stored name is left.
constexpr char kDefaultOutputName[] = "attachment";

// The stored name (LMBCS; length bytes, or up to its terminator when length
// is 0) as a UTF-8 file name: its last component after "/" or "\", without
// a drive prefix ("C:"), control characters or leading dots; "attachment"
// when nothing is left. Cut to kOutputNameMax bytes on a character
// boundary, the extension kept when it is short.
std::string SafeOutputFileName(const char* storedName, WORD length);

// A UTF-8 file name cut to kOutputNameMax bytes on a character boundary,
// its extension (from the last '.', at most 16 bytes) kept; a name that
// fits as it is.
std::string FitOutputFileName(const std::string& name);

// Longest name an entry gets inside its package folder, extension included.
constexpr std::size_t kPackageNameMax = 128;

// The name of an entry in a package folder (an ePub's attachments under
// "<UNID>/", image resources under "imageres/db<n>/") for a stored name
// (LMBCS; length bytes, or up to its terminator when length is 0): its last
// component after "/" or "\", every byte outside A-Z, a-z, 0-9, '.', '_'
// and '-' as '_', no leading or final dot (readers refuse names with
// shell or control characters, or ending in a dot), fallback when nothing
// is left, at most kPackageNameMax bytes with a short extension kept. When
// taken (may be empty) says the name is in use in the folder (the caller
// compares without case), "_2", "_3"... go before the extension until it
// is free. A caller that names many entries in one folder, none ever
// removed, may keep nextSuffixes for it (the suffix to try first, by name
// without case): the same names as without it, and many stored names that
// come to one name are not each tried against every suffix given before.
std::string SafePackageName(const char* storedName, WORD length, const char* fallback,
                            const std::function<bool(const std::string&)>& taken,
                            std::unordered_map<std::string, unsigned>* nextSuffixes = nullptr);

// 1 when name is a name SafePackageName gives.
int IsSafePackageName(const std::string& name);

// The extension of a file name (after its last '.', none for a name
// without one) with only the letters A-Z, a-z and digits kept, for files
// named after a digest of their content.
std::string SafeFileExtension(const std::string& name);

// The extension of a path's last component (after '/' or '\'), from its
// last '.' on; "" when that component has none.
std::string LastComponentExtension(const char* path);

// 1 when name is a plain file name as SafeOutputFileName makes them.
int IsSafeOutputFileName(const std::string& name);

// Creates the file name inside folder ('\' counts as a separator) for
// writing, with the mode the process's umask leaves of 0666 (0644 under
// the usual 022), and returns its path and descriptor (the
// caller closes it). An existing regular file of that name is removed
// first; any other entry (a symbolic link, a folder) is left alone and the
// call fails. Statuses, each with a log line: 1028 no folder; 265 name not
// a plain file name; 268 path longer than kOutputPathMax; 269 an entry that
// is not a regular file, or one that appeared meanwhile; 267 the file
// cannot be removed or created.
STATUS CreateOutputFile(const char* folder, const std::string& name, std::string* retPath,
                        int* retFd);

// As CreateOutputFile, for a file the caller writes whole and then cuts to
// the bytes it wrote: an existing file that the create path could have made
// (regular, owned by the process's user, with the mode a new file gets
// under the process's umask, one name) is opened as it stands, to be written over from its start, and
// retOldSize gets its length (0 for a file created anew). The result is the
// file CreateOutputFile gives, at far less cost to the file system than
// removing the old file and creating another. Anything else goes the
// create path, with its statuses and log lines. The file is locked until
// the descriptor is closed, so writers of one name at once leave it as one
// of them wrote it; a file whose lock another descriptor holds is never
// waited for: it goes the create path. retPath may be null.
STATUS OpenOutputFileForRewrite(const char* folder, const std::string& name, std::string* retPath,
                                int* retFd, off_t* retOldSize);

// Writes the attachment of a $FILE item into folder under name (a plain
// file name) through CreateOutputFile, its bytes delivered by the
// platform's extraction (key may be null). A failed extraction or write
// removes the partial file. Returns the path in retPath (may be null).
STATUS ExtractAttachmentToFolder(NOTEHANDLE note, BLOCKID item, void* key, const char* folder,
                                 const std::string& name, std::string* retPath);

// Creates or truncates the file at path (mode 0666 less the umask) and writes
// count bytes into it. 1028 when the file cannot be created (or path is
// missing); 267 when the bytes cannot all be written; each logged.
STATUS WriteBufferToFile(const char* path, const void* bytes, WORD count);

// Ends a file the engine wrote through a stream it opened on path: flushes
// and closes it, and when anything written to it failed (a full disk, a
// read-only folder, a quota) removes it, so no half-written file passes for
// an output, and logs one line naming it. NOERROR, or 267 (file I/O). file
// may be null (nothing to close); path may be null (nothing to remove).
STATUS FinishOutputFile(std::FILE* file, const char* path, const char* label);

// Opens path for writing as std::fopen(path, mode) does ("w" or "wb"); a
// file made where there was none is the run's (session/made_paths.h).
// Null as fopen gives it, errno set.
std::FILE* OpenOutputStream(const char* path, const char* mode);

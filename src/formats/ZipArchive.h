// ZipArchive - the ".kmz"/".zip" package functions the package reader and
// the model cache share: listing an archive's entries and unpacking it,
// entry by entry after every entry was checked, into a folder inside the
// process's temporary folder.
#pragma once

#include <minizip/unzip.h>

#include <string>
#include <vector>

// The archive's entry names in order: 0, -1 for an archive that does not
// open (also with ".zip" added), or minizip's error.
int listZipFile(const char *archivePath, std::vector<std::string> &names);
int listZipEntries(unzFile archive, std::vector<std::string> &names);
// Unpacks the archive (or the path with ".zip" added) into the folder, which
// is made when missing and must lie inside the process's temporary folder;
// 0 on success, 1 otherwise. Every entry is checked before anything is
// written: a name that is empty, absolute, holds a NUL or a ".." step, or is
// 256 bytes long or more, a link, a name given twice, more than 10,000
// entries or 512 MiB declared refuse the whole archive, as does an entry
// whose data does not read back whole and intact. Entries are written only
// below the folder (no link is followed, no file replaced). The current
// directory is never changed.
int unzipToFolder(const char *archivePath, const char *folder);
// True when path lies inside the process's temporary folder, after every
// link is followed (the path must exist).
bool isInsideTemporaryFolder(const char *path);

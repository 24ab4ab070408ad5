// GLModelCache - the program-wide table of loaded models, one per file path
// (the cache owns them), and the file functions that look after the folders
// packages are unpacked into.
#pragma once

#include <string>

class GLModel;

class GLModelCache {
public:
    // False when either is null or the path is taken; else adds the entry.
    static bool registerModel(const char *path, GLModel *model);
    // Removes the first entry of this model; false when there is none.
    static bool unregisterModel(const GLModel *model);
    static GLModel *findModel(const char *path);
};

// mkdir with mode 0775; the system call's result.
int makeFolder(const char *path);
// Removes a folder with its regular files and its sub-folders, except
// folders whose first or second character is '.'; links and other entries
// are left, and no link is ever followed.
void removeFolderRecursive(const char *path);
// removeFolderRecursive for a folder whose name ends with ".tmp" and that
// lies inside the process's temporary folder; nothing for any other path.
void removeTempFolder(const char *path);

// File and path toolbox: whole-file reads and writes, existence and file
// information, folders, path builders and splitters, temporary names and the
// resource and temporary folders. Paths use '/' as the separator.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CFileUtil {
public:
    struct FileInfo {
        std::string _file_name;          // last path component of the path asked for
        int64_t _size = 0;               // bytes
        int64_t _status_change_time = 0; // seconds since 1970
        int64_t _modification_time = 0;  // seconds since 1970
        bool _is_directory = false;
    };

    // Whole files. WriteFile replaces the file atomically (a temporary file
    // beside it, flushed, then renamed over it). Counts are bytes; 0 = failure.
    static long WriteFile(const char *path, const void *data, long length);
    static long AppendFile(const char *path, const void *data, long length);
    // *buffer must be null on entry; on success it holds a malloc'ed block that
    // the caller frees. An offset/length outside the file reads the whole file.
    static long ReadFile(const char *path, unsigned char **buffer, long offset = 0, long length = 0);
    static long ReadFileToString(const char *path, std::string &out, long offset = 0, long length = 0);
    static bool CopyFile(const char *srcPath, const char *dstPath);
    static bool RemoveFile(const char *path);

    // Existence (file or folder) and information.
    static bool IsExistFile(const char *path);
    static bool IsExistPath(const char *path);
    static bool IsExistFilePath(const char *path);
    static bool GetFileInfo(const char *path, FileInfo &info);
    static bool IsPNGData(const void *data, long length);

    // Folders. MakeDirectory returns the system call's result (0 on success).
    static int MakeDirectory(const char *path);
    static bool MakeDirectories(const char *path);
    static bool GetDirectoryList(const char *path, std::vector<std::string> &list);
    // Removes a folder with its contents; symbolic links are removed as links
    // and never followed.
    static bool RemoveFolder(const char *path);

    // Path splitters. The Get forms clear the output first and return its text;
    // the other two return text kept until the next call on the same thread.
    static const char *GetLastPathComponent(const char *path, std::string &out, char separator = '/');
    static const char *LastPathComponent(const char *path, char separator = '/');
    static const char *GetDeletingLastPathComponent(const char *path, std::string &out, char separator = '/');
    static const char *GetPathExtension(const char *path, std::string &out, char separator = '/');
    static const char *PathExtension(const char *path, char separator = '/');
    static const char *GetLastPathComponentDeletingExtension(const char *path, std::string &out, char separator = '/');
    static const char *GetLastPathComponentWithoutExtension(const char *path, std::string &out, char separator = '/');

    // Path builders.
    static const char *AppendPathSeparator(std::string &path);
    static const char *MakePath(const char *folder, const char *name, const char *extension, std::string &out);
    static const char *MakePath(const char *folder, const char *subfolder, const char *name, const char *extension,
                                std::string &out);
    static const char *MakeFilePath(const char *folder, const char *subfolder, const char *name, const char *extension,
                                    std::string &out);
    static const char *MakeDirectoryPath(const char *folder, const char *name, std::string &out);
    // "tmp_%ld_%f": a process-wide counter and the media time.
    static const char *GetTemporaryFileName(std::string &out);

    // Platform folders.
    static const char *GetBundleResourcePath(std::string &out); // no trailing '/'
    static const char *GetTemporaryDirectory(std::string &out); // ends with '/'
    static const char *GetBundlePath(std::string &out);
    static const char *GetBundleFolderPath(std::string &out); // ends with '/'
    static const char *MakeResourcePath(const char *name, const char *extension, std::string &out);
    static const char *MakeResourcePath(const char *subfolder, const char *name, const char *extension,
                                        std::string &out);
    static const char *MakeResourceDirectoryPath(const char *name, std::string &out);
};

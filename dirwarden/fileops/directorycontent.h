// DirectoryContent, the one-level listing of a folder split into folders and files, with the tree
// operations over it, and listDirectory.
#pragma once

#include "base/fs/direntry.h"

#include <string>
#include <vector>

class DirectoryContent {
public:
  // The folder resolved against the current directory.
  explicit DirectoryContent(const std::wstring& path);
  // child resolved against base: the walkers' form for a child of a folder already listed.
  DirectoryContent(const std::wstring& base, const std::wstring& child);

  // Removes the listed folder with all its content; junctions inside go as links, their targets
  // untouched (removal.cpp).
  void removeAll(int attempts);
  // Copies the listed folder's entries into destination, created when missing; recursive copies
  // the subfolders too, a junction as a junction to the same target (copy.cpp).
  void copyTo(const std::wstring& destination, int attempts, bool recursive);
  // Moves the listed folder to destination: one rename when possible, else entry by entry with a
  // rollback that gives the source back what had been moved (move.cpp).
  void moveTo(const std::wstring& destination);

  // In the file system's order, "." and ".." included whenever the file system returns them.
  std::vector<DirEntry> folders;
  std::vector<DirEntry> files;
  // The resolved "\\?\" form.
  std::wstring path;

private:
  // A snapshot taken once, at construction: a missing path or a file gives empty lists.
  void read();
};

// Whether a folder entry is a child folder to walk into or act on: not "", "." or "..".
bool isChildFolder(const DirEntry& entry);
// folder + "\" + name, with exactly one "\" between them.
std::wstring childPath(const std::wstring& folder, const std::wstring& name);

// Appends copies of the folder's entries to list: kind 0 the folders, 1 the files, 2 the folders
// then the files; any other kind appends nothing.
void listDirectory(const std::wstring& path, std::vector<DirEntry>& list, int kind);
void listDirectory(const std::wstring& base, const std::wstring& child, std::vector<DirEntry>& list, int kind);

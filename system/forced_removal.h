// Removal of files and directory trees that must succeed against read-only flags, foreign owners
// and deny entries (with force), and against files that stay in use (with a recycler folder: a
// file that cannot be deleted is moved there under a GUID name and left behind).
#pragma once

#include <string>

// Deletes one file; a missing file (code 2) is no error. With `force` a refused delete is tried
// once more after the file was made removable (ownership taken, DELETE granted to the caller,
// read-only cleared). Raises the exception of the code ("DeleteFile '" + path + "'"), or those
// of making it removable.
void removeFile(const std::wstring& path, bool force);

// Removes the directory tree. A link or junction in it is removed itself: its target is neither
// entered nor changed. Without `recycler`, an entry that cannot be removed raises the exception of
// the code ("delete file " + path, "delete directory " + path). With a recycler folder, every
// entry is first moved there under a GUID name (a refused move raises "Move file '" + source +
// "' to '" + target + "'"), then deleted; what cannot be deleted stays there. With `force` refused
// steps are retried once after making the entry removable. What was removed before a failure stays
// removed.
void removeDir(const std::wstring& directory, bool force, const std::wstring& recycler);

// The recycler folder of the volume of `path` (a relative path counts from the current
// directory): "<root>\Recycler\{86066D57-9347-46a7-B4DB-971D9EF36D29}", both folders created when
// missing with the recycler's access list. Raises the exceptions of the path functions and of the
// creation (unless another process made the folder meanwhile).
std::wstring getRecyclerDir(const std::wstring& path);

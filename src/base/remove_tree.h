// Removing a folder with everything below it without ever following a symbolic link.
#pragma once

#include <string>

namespace zolt::base {

// Removes everything inside the open folder `dir_fd`; links are removed as links, never followed,
// and sub-folders are opened with O_NOFOLLOW so a folder swapped for a link is not entered. 0 or errno.
int remove_folder_contents(int dir_fd);

// Removes the entry itself: a folder with its contents, anything else (a link included) as itself.
// 0 or errno.
int remove_tree(const std::string& path);

}  // namespace zolt::base

// DirHandle: an open directory stream closed once.
#pragma once

#include <dirent.h>

#include <memory>

namespace zolt::workspace::detail {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

}  // namespace zolt::workspace::detail

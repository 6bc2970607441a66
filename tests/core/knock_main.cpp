// A second start in miniature: knocks at the instance of a data directory, exits 0 when it took over.
#include <optional>
#include <string>

#include "core/single_instance.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::optional<std::string> path;
  if (argc > 2) path = argv[2];
  return zolt::core::knock_running_instance(argv[1], path) ? 0 : 3;
}

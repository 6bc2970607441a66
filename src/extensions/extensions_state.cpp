/*
 * Composes the extensions folder's path and pairs it with the registry client in one shared,
 * otherwise empty state.
 */
#include "extensions/extensions_state.h"

namespace zolt::extensions {

std::shared_ptr<ExtensionsState> make_extensions_state(const std::string& data_dir) {
  auto state = std::make_shared<ExtensionsState>();
  state->extensions_dir = data_dir + "/extensions";
  state->registry = registry_client_from_environment();
  return state;
}

}  // namespace zolt::extensions

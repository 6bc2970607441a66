/*
 * Keeps one process-wide set of dialog functions and forwards each request to it. Installing a set
 * swaps a shared pointer under the mutex. A request copies that pointer and calls through it with
 * the lock released, so an open dialog holds up neither other requests nor an install.
 */
#include "platform/dialogs.h"

#include <memory>
#include <mutex>

namespace zolt::platform {

namespace {

std::mutex g_mutex;
std::shared_ptr<const DialogProvider> g_provider;

std::shared_ptr<const DialogProvider> provider() {
  std::lock_guard lock(g_mutex);
  return g_provider;
}

}  // namespace

void set_dialog_provider(DialogProvider next) {
  auto installed = std::make_shared<const DialogProvider>(std::move(next));
  std::lock_guard lock(g_mutex);
  g_provider = std::move(installed);
}

std::optional<std::string> save_file_dialog(const SaveDialogRequest& request) {
  auto current = provider();
  // A provider may leave single functions unset, and calling an empty std::function would throw.
  if (!current || !current->save_file) return std::nullopt;
  return current->save_file(request);
}

std::vector<std::string> open_file_dialog(const OpenDialogRequest& request) {
  auto current = provider();
  if (!current || !current->open_files) return {};
  return current->open_files(request);
}

std::optional<int> message_dialog(const MessageDialogRequest& request) {
  auto current = provider();
  if (!current || !current->message) return std::nullopt;
  return current->message(request);
}

}  // namespace zolt::platform

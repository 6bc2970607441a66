/*
 * Answers dialog requests by showing GTK dialogs on the main thread. Each function of the
 * installed provider wraps its GTK work in a closure, hands it to main_thread_call and blocks the
 * asking thread until the user has answered. Opening and saving share one file chooser routine,
 * while messages build their own dialog.
 */
#include "platform/gtk_dialogs.h"

#include <gtk/gtk.h>

#include "platform/detail/gtk_main_window.h"
#include "platform/dialogs.h"
#include "platform/main_thread.h"

namespace zolt::platform {

namespace {

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& filter : filters) {
    // The chooser takes over the new filter's floating reference, so nothing is released here.
    // Extensions come without a dot: "md" becomes the pattern "*.md".
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& ext : filter.extensions) gtk_file_filter_add_pattern(gtk_filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
}

std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  // The caller owns both the list and its strings: each string is freed once copied, then the list
  // cells.
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = files; item; item = item->next) {
    paths.emplace_back(static_cast<char*>(item->data));
    g_free(item->data);
  }
  g_slist_free(files);
  return paths;
}

std::vector<std::string> run_chooser(GtkFileChooserAction action, const std::string& title, bool multiple,
                                     const std::vector<FileFilter>& filters, const std::string& default_name) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.empty() ? nullptr : title.c_str(), window_ops::main_gtk_window(), action, "_Cancel", GTK_RESPONSE_CANCEL,
      action == GTK_FILE_CHOOSER_ACTION_SAVE ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!default_name.empty()) gtk_file_chooser_set_current_name(chooser, default_name.c_str());
  }
  add_filters(chooser, filters);
  std::vector<std::string> paths;
  // gtk_dialog_run spins a nested main loop, so posted work still runs while the dialog is open.
  // Any response but ACCEPT leaves the paths empty, and they must be read before the dialog is
  // destroyed.
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) paths = chosen_paths(chooser);
  gtk_widget_destroy(dialog);
  return paths;
}

GtkMessageType message_type(MessageLevel level) {
  switch (level) {
    case MessageLevel::Warning:
      return GTK_MESSAGE_WARNING;
    case MessageLevel::Error:
      return GTK_MESSAGE_ERROR;
    case MessageLevel::Info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

}  // namespace

void install_gtk_dialogs() {
  DialogProvider provider;
  provider.save_file = [](const SaveDialogRequest& request) -> std::optional<std::string> {
    // Waiting without a deadline lets the closure borrow the request by reference; a caller that
    // gave up early would leave it dangling.
    auto paths = main_thread_call(
        [&] {
          return run_chooser(GTK_FILE_CHOOSER_ACTION_SAVE, request.title, false, request.filters,
                             request.default_name);
        },
        std::nullopt);
    if (!paths || paths->empty()) return std::nullopt;
    return paths->front();
  };
  provider.open_files = [](const OpenDialogRequest& request) {
    auto paths = main_thread_call(
        [&] {
          return run_chooser(request.folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
                             request.title, request.multiple, request.filters, {});
        },
        std::nullopt);
    return paths ? *paths : std::vector<std::string>{};
  };
  provider.message = [](const MessageDialogRequest& request) -> std::optional<int> {
    auto chosen = main_thread_call(
        [&]() -> std::optional<int> {
          // The message goes through "%s" because GTK expects a printf format here, and a text
          // such as "100% done" would be misread as one.
          GtkWidget* dialog =
              gtk_message_dialog_new(window_ops::main_gtk_window(), GTK_DIALOG_MODAL, message_type(request.level),
                                     request.buttons.empty() ? GTK_BUTTONS_OK : GTK_BUTTONS_NONE, "%s",
                                     request.message.c_str());
          if (!request.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
          for (std::size_t i = 0; i < request.buttons.size(); ++i) {
            // A button's index is its response id. GTK's predefined responses are negative and
            // can't collide: with two buttons, 1 means the second, while closing the window gives
            // no answer.
            gtk_dialog_add_button(GTK_DIALOG(dialog), request.buttons[i].c_str(), static_cast<gint>(i));
          }
          const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
          gtk_widget_destroy(dialog);
          if (request.buttons.empty()) return response == GTK_RESPONSE_OK ? std::optional<int>(0) : std::nullopt;
          if (response >= 0 && static_cast<std::size_t>(response) < request.buttons.size()) return response;
          return std::nullopt;
        },
        std::nullopt);
    // The outer optional says whether the call finished, the inner one whether a button was
    // chosen.
    return chosen ? *chosen : std::nullopt;
  };
  set_dialog_provider(std::move(provider));
}

}  // namespace zolt::platform

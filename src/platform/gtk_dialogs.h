// The GTK file and message dialogs behind platform::DialogProvider.
#pragma once

namespace zolt::platform {

// Installs GTK dialogs as the dialog provider (call once the GTK loop exists).
void install_gtk_dialogs();

}  // namespace zolt::platform

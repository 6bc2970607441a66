// The peer of the start-up benchmark: a bare WebKitGTK window whose blank page, loaded from a
// custom scheme, makes one script call back; the call's arrival is reported on standard error.
// With --no-compositing the page is painted on the CPU, never composited through GL: what the program
// itself chooses on a machine without a GPU render node.
//   bare_window [--no-compositing]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

namespace {

const char kPage[] =
    "<!doctype html><html><body><script>fetch('bare://localhost/call',{method:'POST',body:'{}'})</script></body></html>";

void on_request(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const bool call = path && std::strcmp(path, "/call") == 0;
  const char* body = call ? "null" : kPage;
  GInputStream* stream = g_memory_input_stream_new_from_data(body, static_cast<gssize>(std::strlen(body)), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(std::strlen(body)),
                                   call ? "application/json" : "text/html");
  g_object_unref(stream);
  if (call) std::fprintf(stderr, "bare-first-call-answered\n");
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bare", on_request, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(context), "bare");
  GtkWidget* view = webkit_web_view_new_with_context(context);
  if (argc > 1 && std::strcmp(argv[1], "--no-compositing") == 0) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}

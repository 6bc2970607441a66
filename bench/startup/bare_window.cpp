// The peer of the start-up benchmark: a bare WebKitGTK window whose blank page, loaded from a
// custom scheme, makes one script call back; the call's arrival is reported on standard error.
// With --no-compositing the page is painted on the CPU, never composited through GL: what the program
// itself chooses on a machine without a GPU render node.
// Its steps are printed as "zolt-trace <ms> <step>" lines on the program's clock (milliseconds since the
// process began), the page's own marks among them, so that the benchmark can lay both starts side by side.
//   bare_window [--no-compositing]
#include <gtk/gtk.h>
#include <time.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The page tells when its response had arrived, when its script ran, and its clock's reading as it calls.
const char kPage[] =
    "<!doctype html><html><body><script>var n=performance.getEntriesByType('navigation')[0],s=performance.now();"
    "fetch('bare://localhost/call?response='+(n?n.responseEnd:0)+'&script='+s+'&now='+performance.now(),"
    "{method:'POST',body:'{}'})</script></body></html>";

double boot_ms() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// As the program counts: from the kernel's start time of the process, in clock ticks after boot.
double process_start_ms() {
  std::ifstream in("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return boot_ms();
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  // Field 22 of the file; the third after the name is field 3.
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  return std::strtod(field.c_str(), nullptr) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double since_start() {
  static const double start = process_start_ms();
  return boot_ms() - start;
}

void trace(const char* step) { std::fprintf(stderr, "zolt-trace %8.1f %s\n", since_start(), step); }

double query_number(const char* uri, const char* name) {
  const char* at = std::strstr(uri, name);
  return at ? std::strtod(at + std::strlen(name), nullptr) : 0;
}

void on_request(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const bool call = path && std::strcmp(path, "/call") == 0;
  const char* body = call ? "null" : kPage;
  GInputStream* stream = g_memory_input_stream_new_from_data(body, static_cast<gssize>(std::strlen(body)), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(std::strlen(body)),
                                   call ? "application/json" : "text/html");
  g_object_unref(stream);
  if (!call) {
    trace("page served");
    return;
  }
  // The page's clock, put on the process's: the call takes about a millisecond to arrive.
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const double offset = since_start() - query_number(uri, "now=");
  std::fprintf(stderr, "zolt-trace %8.1f page page response end\n", offset + query_number(uri, "response="));
  std::fprintf(stderr, "zolt-trace %8.1f page script running\n", offset + query_number(uri, "script="));
  trace("first call answered");
  std::fprintf(stderr, "bare-first-call-answered\n");
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  char step[32];
  std::snprintf(step, sizeof step, "page load event %d", static_cast<int>(event));
  trace(step);
}

}  // namespace

int main(int argc, char** argv) {
  trace("program entered");
  gtk_init(&argc, &argv);
  trace("gtk ready");
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "bare", on_request, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(context), "bare");
  GtkWidget* view = webkit_web_view_new_with_context(context);
  if (argc > 1 && std::strcmp(argv[1], "--no-compositing") == 0) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  trace("web view created");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");
  gtk_widget_show_all(window);
  trace("main window shown");
  gtk_main();
  return 0;
}

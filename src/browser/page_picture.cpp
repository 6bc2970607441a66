/*
 * Carries a picture request from a worker thread to the GTK main thread, asks WebKit for a
 * snapshot of the visible region, and turns the result into a Base64 file. A heap-allocated job
 * holds the reply and the sizes measured at the start, and travels through WebKit's callback
 * pointer to the completion handler. Success and failure both end in an answer on the reply, which
 * is what the worker waits for.
 */
#include "browser/page_picture.h"

#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>

#include "base/base64.h"
#include "browser/gui_call.h"
#include "browser/pane_table.h"
#include "browser/picture_encoding.h"

namespace zolt::browser {

namespace {

// Owned by WebKit's pending snapshot until its one reply.
struct SnapshotJob {
  GuiReply<std::string> reply;
  double zoom = 1.0;
  int logical_width = 1;
  int logical_height = 1;
  PictureMode mode = PictureMode::CssPng;
};

// Scales the snapshot to the size the mode asks for, then encodes it. The caller keeps ownership
// of `snapshot`; `target` belongs to this function and is destroyed on each return after it was
// made.
std::expected<std::string, std::string> picture_of(cairo_surface_t* snapshot, const SnapshotJob& job) {
  if (cairo_surface_status(snapshot) != CAIRO_STATUS_SUCCESS) {
    return std::unexpected(std::string(cairo_status_to_string(cairo_surface_status(snapshot))));
  }
  if (cairo_surface_get_type(snapshot) != CAIRO_SURFACE_TYPE_IMAGE) {
    return std::unexpected(std::string("the page gave no picture"));
  }
  // At least 1, because both sizes are divisors in the scale below.
  const int source_width = std::max(1, cairo_image_surface_get_width(snapshot));
  const int source_height = std::max(1, cairo_image_surface_get_height(snapshot));
  auto [width, height] = job.mode == PictureMode::DeviceJpeg
                             ? std::pair{source_width, source_height}
                             : css_picture_size(job.logical_width, job.logical_height, job.zoom);
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(target) != CAIRO_STATUS_SUCCESS) {
    std::string text = cairo_status_to_string(cairo_surface_status(target));
    cairo_surface_destroy(target);
    return std::unexpected(std::move(text));
  }
  cairo_t* cr = cairo_create(target);
  // A snapshot 1600 wide drawn to a target 800 wide gets the factor 0.5; DeviceJpeg gives 1 both
  // ways.
  cairo_scale(cr, static_cast<double>(width) / source_width, static_cast<double>(height) / source_height);
  cairo_set_source_surface(cr, snapshot, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  const cairo_status_t painted = cairo_status(cr);
  cairo_destroy(cr);
  // Cairo may hold drawing back; the flush brings the pixels up to date before they are read
  // directly.
  cairo_surface_flush(target);
  if (painted != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(target);
    return std::unexpected(std::string(cairo_status_to_string(painted)));
  }
  const std::string rgba =
      straight_rgba(cairo_image_surface_get_data(target), width, height, cairo_image_surface_get_stride(target));
  cairo_surface_destroy(target);
  auto file = encode_picture(rgba, width, height, job.mode);
  if (!file) return std::unexpected(file.error());
  return base::base64_encode(*file);
}

void pane_snapshot_done(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back the job that pane_snapshot_start handed to WebKit, so that it is freed on the
  // failure return too.
  std::unique_ptr<SnapshotJob> job(static_cast<SnapshotJob*>(data));
  GError* error = nullptr;
  cairo_surface_t* snapshot = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!snapshot) {
    job->reply.fail(error ? error->message : "the page gave no picture");
    if (error) g_error_free(error);
    return;
  }
  job->reply.send(picture_of(snapshot, *job));
  cairo_surface_destroy(snapshot);
}

void pane_snapshot_start(const std::string& pane, PictureMode mode, GuiReply<std::string> reply) {
  auto entry = find_pane(pane);
  if (!entry) {
    reply.fail(entry.error());
    return;
  }
  auto view = (*entry)->web_view;
  const PaneRect applied = (*entry)->applied;
  GtkWidget* widget = GTK_WIDGET(view.get());
  const int allocated_width = gtk_widget_get_allocated_width(widget);
  const int allocated_height = gtk_widget_get_allocated_height(widget);
  // A view that was never given a real size is pictured at the size its pane was last placed at.
  const bool sized = allocated_width >= 2 && allocated_height >= 2;
  // A view allocated 1 x 1 in a pane placed at 800 x 600 is measured as 800 x 600. The zoom is
  // held at 0.01 or more. `reply` is moved into the job, so from here on the answer must go
  // through the job.
  auto* job = new SnapshotJob{std::move(reply), std::max(webkit_web_view_get_zoom_level(view.get()), 0.01),
                              sized ? allocated_width : std::max(1, applied.width),
                              sized ? allocated_height : std::max(1, applied.height), mode};
  if (job->logical_width < 2 && job->logical_height < 2) {
    // WebKit cannot picture a view that was never given a size; a pane not placed yet is 1 x 1, and
    // so is its picture: one clear pixel.
    std::unique_ptr<SnapshotJob> owned(job);
    // Cairo clears a new image surface, so its ARGB32 pixel starts fully transparent.
    cairo_surface_t* blank = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    owned->reply.send(picture_of(blank, *owned));
    cairo_surface_destroy(blank);
    return;
  }
  webkit_web_view_get_snapshot(view.get(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                               pane_snapshot_done, job);
}

}  // namespace

std::expected<std::string, std::string> browser_capture(const std::string& pane, PictureMode mode, int seconds) {
  // The pane id is captured by copy, so the work on the main thread does not lean on the caller's
  // string.
  return main_thread_call<std::string>(
      seconds, [pane, mode](GuiReply<std::string> reply) { pane_snapshot_start(pane, mode, std::move(reply)); });
}

}  // namespace zolt::browser

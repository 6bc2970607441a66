// Stand-ins for the page services until they are built: a pane works without a page log.
#include "browser/page_services.h"

namespace zolt::browser {

void attach_page_services(const PaneAttach&) {}

void attach_context_services(WebKitWebContext*, const std::string&) {}

void detach_page_services(const std::shared_ptr<PageLogStore>&, const std::string&) {}

std::shared_ptr<PageLogStore> make_page_log_store() { return nullptr; }

}  // namespace zolt::browser

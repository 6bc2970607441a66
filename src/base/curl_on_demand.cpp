// libcurl is loaded the first time the program uses it, not when the program starts: linked directly,
// it and the libraries it brings (TLS twice over, LDAP, SSH, RTMP, SASL: eleven that nothing else
// here needs) cost every start about 15 ms of the dynamic loader's time before `main`, for HTTP
// that only a few features make, and later. The functions below are the part of libcurl's interface
// the program calls, under libcurl's own names; each finds the real function in the library, which is
// opened once, on the first call. A library that cannot be opened makes every call fail as libcurl
// fails (no handle, an error code), with the reason in the error text.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>
#include <string>

#include "base/startup_trace.h"

namespace {

constexpr const char* kLibrary = "libcurl.so.4";

std::once_flag g_opened;
void* g_library = nullptr;
std::string g_open_error;

void* library() {
  std::call_once(g_opened, [] {
    g_library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!g_library) {
      const char* why = dlerror();
      g_open_error = std::string("libcurl could not be loaded: ") + (why ? why : kLibrary);
    }
    zolt::base::trace_startup_step(g_library ? "libcurl loaded on first use" : "libcurl could not be loaded");
  });
  return g_library;
}

// The library's own function NAME, or null when the library (or the function) is missing.
template <typename Fn>
Fn real(const char* name) {
  void* lib = library();
  return lib ? reinterpret_cast<Fn>(dlsym(lib, name)) : nullptr;
}

#define ZOLT_REAL(name) \
  static const auto fn = real<decltype(&::name)>(#name)

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  ZOLT_REAL(curl_global_init);
  return fn ? fn(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void) {
  ZOLT_REAL(curl_easy_init);
  return fn ? fn() : nullptr;
}

void curl_easy_cleanup(CURL* curl) {
  ZOLT_REAL(curl_easy_cleanup);
  if (fn && curl) fn(curl);
}

CURLcode curl_easy_perform(CURL* curl) {
  ZOLT_REAL(curl_easy_perform);
  return fn ? fn(curl) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code) {
  ZOLT_REAL(curl_easy_strerror);
  if (fn) return fn(code);
  return g_open_error.empty() ? "libcurl could not be loaded" : g_open_error.c_str();
}

// The one argument after the option is read as libcurl itself reads it: its type follows from the
// option's number range.
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
  ZOLT_REAL(curl_easy_setopt);
  if (!fn) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = fn(curl, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    result = fn(curl, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    using AnyFunction = void (*)(void);
    result = fn(curl, option, va_arg(args, AnyFunction));
  } else if (option < CURLOPTTYPE_BLOB) {
    result = fn(curl, option, va_arg(args, curl_off_t));
  } else {
    result = fn(curl, option, va_arg(args, void*));
  }
  va_end(args);
  return result;
}

// Every piece of information is written through the one pointer given.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
  ZOLT_REAL(curl_easy_getinfo);
  if (!fn) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  const CURLcode result = fn(curl, info, va_arg(args, void*));
  va_end(args);
  return result;
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  ZOLT_REAL(curl_slist_append);
  return fn ? fn(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  ZOLT_REAL(curl_slist_free_all);
  if (fn) fn(list);
}

void curl_free(void* p) {
  ZOLT_REAL(curl_free);
  if (fn) fn(p);
}

CURLSH* curl_share_init(void) {
  ZOLT_REAL(curl_share_init);
  return fn ? fn() : nullptr;
}

// As libcurl reads it: what to share as an int, the lock functions as functions, else a pointer.
CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
  ZOLT_REAL(curl_share_setopt);
  if (!fn) return CURLSHE_NOT_BUILT_IN;
  va_list args;
  va_start(args, option);
  CURLSHcode result;
  if (option == CURLSHOPT_SHARE || option == CURLSHOPT_UNSHARE) {
    result = fn(share, option, va_arg(args, int));
  } else if (option == CURLSHOPT_LOCKFUNC) {
    result = fn(share, option, va_arg(args, curl_lock_function));
  } else if (option == CURLSHOPT_UNLOCKFUNC) {
    result = fn(share, option, va_arg(args, curl_unlock_function));
  } else {
    result = fn(share, option, va_arg(args, void*));
  }
  va_end(args);
  return result;
}

CURLSHcode curl_share_cleanup(CURLSH* share) {
  ZOLT_REAL(curl_share_cleanup);
  return fn ? fn(share) : CURLSHE_NOT_BUILT_IN;
}

CURLU* curl_url(void) {
  ZOLT_REAL(curl_url);
  return fn ? fn() : nullptr;
}

void curl_url_cleanup(CURLU* url) {
  ZOLT_REAL(curl_url_cleanup);
  if (fn && url) fn(url);
}

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* content, unsigned int flags) {
  ZOLT_REAL(curl_url_set);
  return fn ? fn(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** content, unsigned int flags) {
  ZOLT_REAL(curl_url_get);
  return fn ? fn(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

curl_mime* curl_mime_init(CURL* curl) {
  ZOLT_REAL(curl_mime_init);
  return fn ? fn(curl) : nullptr;
}

void curl_mime_free(curl_mime* mime) {
  ZOLT_REAL(curl_mime_free);
  if (fn) fn(mime);
}

curl_mimepart* curl_mime_addpart(curl_mime* mime) {
  ZOLT_REAL(curl_mime_addpart);
  return fn ? fn(mime) : nullptr;
}

CURLcode curl_mime_name(curl_mimepart* part, const char* name) {
  ZOLT_REAL(curl_mime_name);
  return fn ? fn(part, name) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_filename(curl_mimepart* part, const char* name) {
  ZOLT_REAL(curl_mime_filename);
  return fn ? fn(part, name) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_type(curl_mimepart* part, const char* type) {
  ZOLT_REAL(curl_mime_type);
  return fn ? fn(part, type) : CURLE_FAILED_INIT;
}

CURLcode curl_mime_data(curl_mimepart* part, const char* data, size_t size) {
  ZOLT_REAL(curl_mime_data);
  return fn ? fn(part, data, size) : CURLE_FAILED_INIT;
}

}  // extern "C"

// A strong GObject reference that is released with its holder.
#pragma once

#include <glib-object.h>

#include <utility>

namespace zolt::browser {

template <typename T>
class GObjectRef {
 public:
  GObjectRef() = default;
  // Takes a new reference to `object` (which may be floating: it is sunk).
  static GObjectRef take_ref(T* object) { return GObjectRef(object ? static_cast<T*>(g_object_ref_sink(object)) : nullptr); }
  // Adopts a reference the caller already owns.
  static GObjectRef adopt(T* object) { return GObjectRef(object); }
  ~GObjectRef() { reset(); }
  GObjectRef(const GObjectRef& other) : m_object(other.m_object ? static_cast<T*>(g_object_ref(other.m_object)) : nullptr) {}
  GObjectRef& operator=(const GObjectRef& other) {
    if (this != &other) *this = GObjectRef(other);
    return *this;
  }
  GObjectRef(GObjectRef&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
  GObjectRef& operator=(GObjectRef&& other) noexcept {
    if (this != &other) {
      reset();
      m_object = std::exchange(other.m_object, nullptr);
    }
    return *this;
  }
  void reset() {
    if (m_object) g_object_unref(std::exchange(m_object, nullptr));
  }
  T* get() const { return m_object; }
  explicit operator bool() const { return m_object != nullptr; }

 private:
  explicit GObjectRef(T* object) : m_object(object) {}
  T* m_object = nullptr;
};

}  // namespace zolt::browser

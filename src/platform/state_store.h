// The framework's typed state store: one shared object per type, registered once, looked up by type.
#pragma once

#include <any>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace zolt::platform {

class StateStore {
 public:
  // Registers `value` for its type; false (and nothing changes) when that type already has one.
  template <typename T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(m_mutex);
    return m_values.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // The registered object of type T, or null.
  template <typename T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(m_mutex);
    const auto found = m_values.find(std::type_index(typeid(T)));
    if (found == m_values.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(found->second);
  }

 private:
  mutable std::mutex m_mutex;
  std::unordered_map<std::type_index, std::any> m_values;
};

}  // namespace zolt::platform

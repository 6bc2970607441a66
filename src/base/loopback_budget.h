// One bound on the descriptors that all loopback services of the process hold together, well below the
// process's limit, so that connections from anyone on the machine can never leave the user's own
// saves, repositories and terminals without a descriptor. Raising the soft limit to the hard one at
// start belongs here too: it is what makes the bound "well below" on a desktop's default of 1,024.
#pragma once

#include <cstddef>
#include <optional>

namespace zolt::base {

// Raises the soft RLIMIT_NOFILE to the hard one; answers the soft limit in force afterwards.
std::size_t raise_descriptor_limit();
// The soft limit the program was started with, once it was raised (0 before): children get it back, as
// programs that still use select() expect of a desktop.
unsigned long long inherited_descriptor_limit();

// The bound: a quarter of the soft limit as it was first asked for, between 16 and 8,192.
std::size_t loopback_descriptor_bound();
// For tests: another bound from now on (0 goes back to the computed one).
void set_loopback_descriptor_bound(std::size_t bound);
// Descriptors the loopback services hold at the moment.
std::size_t loopback_descriptors_held();

// One descriptor's place under the bound, given back when destroyed.
class LoopbackSlot {
 public:
  LoopbackSlot() = default;
  LoopbackSlot(LoopbackSlot&& other) noexcept : m_held(other.m_held) { other.m_held = false; }
  LoopbackSlot& operator=(LoopbackSlot&& other) noexcept;
  LoopbackSlot(const LoopbackSlot&) = delete;
  LoopbackSlot& operator=(const LoopbackSlot&) = delete;
  ~LoopbackSlot() { release(); }

  // A place, or nothing when the bound is reached.
  static std::optional<LoopbackSlot> take();
  void release();
  bool held() const { return m_held; }

 private:
  bool m_held = false;
};

}  // namespace zolt::base

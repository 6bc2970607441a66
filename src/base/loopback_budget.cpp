/*
 * Keeps one process-wide count of held descriptors in an atomic and lets LoopbackSlot objects
 * raise and lower it under a bound. raise_descriptor_limit() has to run before the bound is first
 * computed, because that result is then kept. An override above 0 takes precedence over it.
 */
#include "base/loopback_budget.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>

namespace zolt::base {

namespace {

constexpr std::size_t kSmallestBound = 16;
constexpr std::size_t kLargestBound = 8'192;

std::atomic<std::size_t> g_held{0};
std::atomic<std::size_t> g_override{0};
std::atomic<unsigned long long> g_inherited{0};

std::size_t soft_limit() {
  rlimit limit{};
  // No limit, or one that can't be read, counts as 1,048,576, whose quarter is clamped to 8,192.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1'024 * 1'024;
  return static_cast<std::size_t>(limit.rlim_cur);
}

// A soft limit of 1,024 gives 256; one of 40 gives 10, lifted to 16.
std::size_t computed_bound() {
  // Fixed at the first use, after the start has raised the limit.
  static const std::size_t bound = std::clamp<std::size_t>(soft_limit() / 4, kSmallestBound, kLargestBound);
  return bound;
}

}  // namespace

std::size_t raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return soft_limit();
  if (limit.rlim_cur != limit.rlim_max) {
    const rlim_t inherited = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    // Stored only on success, so 0 also stands for a limit that was left as it was.
    if (::setrlimit(RLIMIT_NOFILE, &limit) == 0) g_inherited.store(inherited);
  }
  return soft_limit();
}

unsigned long long inherited_descriptor_limit() { return g_inherited.load(); }

std::size_t loopback_descriptor_bound() {
  const std::size_t chosen = g_override.load(std::memory_order_relaxed);
  return chosen > 0 ? chosen : computed_bound();
}

void set_loopback_descriptor_bound(std::size_t bound) { g_override.store(bound, std::memory_order_relaxed); }

std::size_t loopback_descriptors_held() { return g_held.load(std::memory_order_relaxed); }

LoopbackSlot& LoopbackSlot::operator=(LoopbackSlot&& other) noexcept {
  if (this != &other) {
    release();
    m_held = other.m_held;
    other.m_held = false;
  }
  return *this;
}

std::optional<LoopbackSlot> LoopbackSlot::take() {
  const std::size_t bound = loopback_descriptor_bound();
  std::size_t held = g_held.load(std::memory_order_relaxed);
  // A failed exchange reloads `held` and the bound is checked again, so two threads can't both
  // take the last place.
  do {
    if (held >= bound) return std::nullopt;
  } while (!g_held.compare_exchange_weak(held, held + 1, std::memory_order_relaxed));
  LoopbackSlot slot;
  slot.m_held = true;
  return slot;
}

void LoopbackSlot::release() {
  if (m_held) g_held.fetch_sub(1, std::memory_order_relaxed);
  m_held = false;
}

}  // namespace zolt::base

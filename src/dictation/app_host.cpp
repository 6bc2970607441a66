/*
 * Connects the dictation engine to the program: settings are read again from the application state
 * on each request, and events and levels go out as JSON on two separate event names. The state is
 * held weakly, so each read has to lock it first.
 */
#include "dictation/app_host.h"

#include "core/app_state.h"
#include "dictation/dictation_settings.h"
#include "dictation/status.h"
#include "platform/events.h"

namespace zolt::dictation {

namespace {

class AppDictationHost : public DictationHost {
 public:
  explicit AppDictationHost(std::weak_ptr<AppState> state) : m_state(std::move(state)) {}

  DictationConfig dictation_config() override {
    const auto state = m_state.lock();
    // An expired state or a missing database still gives a configuration, built from empty
    // settings and the stored key.
    if (!state || !state->db) {
      return dictation_config_from({}, stt_key_get(), state ? state->data_dir : std::string());
    }
    return dictation::dictation_config(*state->db, state->data_dir);
  }

  void emit_dictation_event(const DictationEvent& event) override {
    platform::emit_event("dictation", dictation_event_json(event));
  }

  void emit_dictation_level(std::uint64_t take, float level) override {
    platform::emit_event("dictation-level", dictation_level_json(take, level));
  }

  // The qualifier is needed: the bare name would find this method and call itself without end.
  bool vexmur_running() override { return dictation::vexmur_running(); }

 private:
  std::weak_ptr<AppState> m_state;
};

}  // namespace

std::shared_ptr<DictationHost> make_app_dictation_host(const std::shared_ptr<AppState>& state) {
  return std::make_shared<AppDictationHost>(state);
}

}  // namespace zolt::dictation

// HookSink: what the hook receiver may ask of the terminals. The terminals decide what an event means;
// the receiver only checks the request and hands the event over.
#pragma once

#include <string_view>

#include "terminals/hook_payload.h"

namespace zolt::terminals {

class HookSink {
 public:
  virtual ~HookSink() = default;

  // Whether a running terminal holds this hook token; changes nothing.
  virtual bool hook_token_accepted(std::string_view token) = 0;

  // Folds the event into the hook state of the terminal that holds the token (none: nothing happens).
  virtual void deliver_hook_event(std::string_view token, HookPayload payload) = 0;
};

}  // namespace zolt::terminals

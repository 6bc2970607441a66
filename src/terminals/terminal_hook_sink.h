// The terminals' side of the hook receiver: finds the running terminal that holds a bearer token and
// folds hook events into its hook state, then tells the interface ("agent-hook").
#pragma once

#include <memory>
#include <string_view>

#include "terminals/hook_sink.h"
#include "terminals/terminal_table.h"

namespace zolt::terminals {

class TerminalHookSink : public HookSink {
 public:
  explicit TerminalHookSink(std::shared_ptr<TerminalTable> table) : m_table(std::move(table)) {}

  bool hook_token_accepted(std::string_view token) override;
  void deliver_hook_event(std::string_view token, HookPayload payload) override;

 private:
  std::shared_ptr<TerminalTable> m_table;
};

}  // namespace zolt::terminals

// TerminalSession: the records of one terminal, shared by its table entry, its threads and the commands.
// Lock rules: `meta_lock` is always taken alone; `output_lock` comes before `screen_lock`.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "terminals/output_history.h"
#include "terminals/output_pace.h"
#include "terminals/screen_model.h"
#include "terminals/screen_notice.h"
#include "terminals/terminal_event.h"
#include "terminals/terminal_info.h"

namespace zolt::terminals {

struct TerminalOutput {
  OutputHistory history;  // raw output, bounded
  std::optional<TerminalEventSink> channel;
  std::optional<TerminalEventSink> observer;
  bool trimmed = false;
};

struct TerminalSession {
  TerminalSession(TerminalInfo info, std::optional<TerminalEventSink> channel,
                  std::optional<TerminalEventSink> observer)
      : meta(std::move(info)), screen(meta.rows, meta.cols) {
    output.channel = std::move(channel);
    output.observer = std::move(observer);
    pace->set_watched_live(output.channel || output.observer);
  }

  std::mutex meta_lock;
  TerminalInfo meta;
  std::mutex output_lock;
  TerminalOutput output;
  std::mutex screen_lock;
  ScreenModel screen;
  // Under `screen_lock`: whether a reader of the screen waits to hear that it changed.
  ScreenNotice screen_notice;
  // How fast the reader reads: attach and detach say whether a channel watches, under `output_lock`.
  std::shared_ptr<OutputPace> pace = std::make_shared<OutputPace>();
};

}  // namespace zolt::terminals

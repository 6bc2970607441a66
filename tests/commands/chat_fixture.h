// A workspace with the stream-json stand-in for Claude Code (and, where a test asks, Codex's) on PATH,
// and helpers to read what a chat channel received and what the agent read.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "agents/launch_fixture.h"
#include "base/json.h"

namespace zolt::test {

inline std::string fixture_program(const std::string& name) {
  return std::string(ZOLT_SOURCE_DIR) + "/tests/fixtures/agents/" + name;
}

inline std::string exec_script(const std::string& program) {
  return "#!/bin/sh\nexec " + program + " \"$@\"\n";
}

class ChatFixture : public LaunchFixture {
 public:
  ChatFixture() {
    install("claude", exec_script(fixture_program("stream-agent")));
    env.set("STREAM_AGENT_RECORD", record.path() + "/claude-start.json");
    env.set("STREAM_AGENT_INPUT_LOG", record.path() + "/claude-input.log");
    env.unset("STREAM_AGENT_PIECE_DELAY");
    env.unset("STREAM_AGENT_INIT");
  }

  void trust() { ok("workspace_trust_set", {{"trusted", true}}); }

  static std::string channel(int id) { return "__CHANNEL__:" + std::to_string(id); }

  Json start(const std::string& agent, Json extra = Json::object(), int channel_id = 1) {
    Json args{{"agentId", agent}, {"resume", false}, {"onEvent", channel(channel_id)}};
    for (auto& [key, value] : extra.items()) args[key] = value;
    return ok("agent_chat_start", args);
  }

  // Every batch channel `id` received, in order.
  std::vector<Json> batches(std::uint64_t id) const {
    std::vector<Json> out;
    for (const auto& [channel_id, message] : channels->messages()) {
      if (channel_id == id) out.push_back(message);
    }
    return out;
  }
  // The events channel `id` received, batches flattened.
  std::vector<Json> events(std::uint64_t id) const {
    std::vector<Json> out;
    for (const auto& batch : batches(id)) {
      for (const auto& event : batch) out.push_back(event);
    }
    return out;
  }
  // Waits until `done` holds for the events of channel `id`.
  bool wait_events(std::uint64_t id, const std::function<bool(const std::vector<Json>&)>& done,
                   std::chrono::seconds limit = std::chrono::seconds(30)) {
    return channels->wait_until(
        [&](const auto& messages) {
          std::vector<Json> flat;
          for (const auto& [channel_id, message] : messages) {
            if (channel_id != id) continue;
            for (const auto& event : message) flat.push_back(event);
          }
          return done(flat);
        },
        limit);
  }
  // The number of "result" messages among `events`: one per finished turn.
  static int results(const std::vector<Json>& events) {
    int count = 0;
    for (const auto& event : events) {
      if (event.value("event", "") == "message" && event["data"].value("type", "") == "result") ++count;
    }
    return count;
  }
  static bool has_state(const std::vector<Json>& events, const std::string& state) {
    for (const auto& event : events) {
      if (event.value("event", "") == "state" && event["state"] == state) return true;
    }
    return false;
  }
  bool wait_results(std::uint64_t id, int count) {
    return wait_events(id, [&](const auto& events) { return results(events) >= count; });
  }

  // The lines the Claude stand-in read, parsed, once at least `count` are there.
  std::vector<Json> agent_input(std::size_t count = 0) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::vector<Json> lines;
    do {
      lines.clear();
      std::ifstream in(record.path() + "/claude-input.log");
      for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(Json::parse(line));
      }
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < until);
    return lines;
  }
  // The start the Claude stand-in recorded.
  Json claude_start() const {
    const std::string path = record.path() + "/claude-start.json";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return Json::parse(text.str());
  }

  Json session(std::uint32_t id) {
    for (const auto& info : ok("agent_chat_list")) {
      if (info["id"] == id) return info;
    }
    return Json();
  }
  // Waits until the listed session's `key` equals `value`.
  bool wait_session(std::uint32_t id, const std::string& key, const Json& value) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      const Json info = session(id);
      if (info.is_object() && info[key] == value) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
};

}  // namespace zolt::test

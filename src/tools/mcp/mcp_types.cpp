/*
 * Builds the JSON forms of a server's handshake record and of a tool's hints, treating absent
 * values in opposite ways: the first keeps the key with null, the second leaves the key out.
 */
#include "tools/mcp/mcp_types.h"

namespace zolt::tools {

Json server_info_json(const ServerInfo& info) {
  Json out = Json::object();
  out["name"] = info.name;
  out["version"] = optional_json(info.version);
  out["title"] = optional_json(info.title);
  out["protocolVersion"] = info.protocol_version;
  out["instructions"] = optional_json(info.instructions);
  out["hasTools"] = info.has_tools;
  out["toolsListChanged"] = info.tools_list_changed;
  return out;
}

Json annotations_json(const ToolAnnotations& annotations) {
  Json out = Json::object();
  if (annotations.title) out["title"] = *annotations.title;
  // The test is for presence, not value, so a hint explicitly set to false is still written as
  // false.
  if (annotations.read_only_hint) out["readOnlyHint"] = *annotations.read_only_hint;
  if (annotations.destructive_hint) out["destructiveHint"] = *annotations.destructive_hint;
  if (annotations.idempotent_hint) out["idempotentHint"] = *annotations.idempotent_hint;
  if (annotations.open_world_hint) out["openWorldHint"] = *annotations.open_world_hint;
  return out;
}

}  // namespace zolt::tools

// The folder of group records the supervisor keeps for a later start: one empty file per group, named
// GROUP-STARTTIME-KIND (KIND "s" for a session, "g" for a group alone).
#pragma once

#include <string>
#include <vector>

#include "base/process_groups.h"
#include "base/unique_fd.h"

namespace zolt::base {

std::string group_record_name(const GroupRecord& record);
std::optional<GroupRecord> parse_group_record_name(const std::string& name);

// The folder, made private when missing; an invalid descriptor when it cannot be opened.
UniqueFd open_record_folder(const std::string& folder);

void write_group_record(int folder_fd, const GroupRecord& record);
void remove_group_record(int folder_fd, const GroupRecord& record);

// Every record the folder holds.
std::vector<GroupRecord> read_group_records(int folder_fd);

}  // namespace zolt::base

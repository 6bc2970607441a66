// The git subsystem's public face: the runner, the repository queries, the status reader and diff texts.
#pragma once

#include "git/diff_text.h"
#include "git/log_records.h"
#include "git/queries.h"
#include "git/runner.h"
#include "git/status.h"

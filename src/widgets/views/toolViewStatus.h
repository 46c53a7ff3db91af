#pragma once
// The state of one file record of a tool, as the file rows paint it.

enum class ToolViewStatus {
    normal = 1,  // waiting: no per-file task has started since the file was added
    running,     // queued for, or being worked on by, a per-file task
    success,     // the per-file task ended well
    failure,     // the per-file task failed
};

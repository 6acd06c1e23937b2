// The user variable-name registry: every user variable name gets one stable id from
// 100000 upwards, shared by the compiler, the game file's variable table, variable
// lists, the VM and the variable functions. Names are owned copies; the registry only
// grows. Main thread only.
#pragma once

// Built-in index when the registry of built-in variables knows the name, else the
// user id (the name is added when new).
int Variable_FindOrAdd(const char* name);
// 100000 + the name's position; a new name is appended first.
int Variable_AddUserName(const char* name);
// The user id of a known name, or -1 (nothing is added).
int Variable_FindUserName(const char* name);
// Built-in name below 100000, the user name from 100000, "<unknown variable>" beyond.
const char* Variable_Name(int id);
// Number of user names.
int Variable_UserNameCount();

// With-loop environments: pushenv chooses the instances a with block runs for
// and saves self and other in an environment block on the stack; popenv moves
// to the next instance or restores self and other.
//
// Environment blocks (8-byte words, top first):
//   single  0, saved other, saved self
//   pair    next instance, 0, saved other, saved self
//   list    -1, list cursor, list base, saved other, saved self
// The list is a memory-manager block of n words: 0, then the first n - 1
// chosen instances; the cursor points just past its last word.
#pragma once
#include <cstdint>

struct VMState;

// Pops nothing (the caller popped the target); pushes the block. *jump is set
// when the block must be skipped; *error receives the text of a fatal error
// ("Cannot use global in with statement", "Cannot use local in with statement").
uint8_t* VM_PushEnvironment(VMState* state, int32_t target, uint8_t* sp, bool* jump, const char** error);
// The normal form moves on (*jump: run the block again) or ends the loop; the
// break-out form always ends it.
uint8_t* VM_PopEnvironment(VMState* state, uint8_t* sp, bool breakOut, bool* jump);
// Whether the normal form of popenv, given the block at sp, moves on to a
// next instance (a turn of the with loop) rather than ending the loop.
bool VM_EnvironmentGoesOn(uint8_t* sp);
// Removes the block at sp without touching self and other (a run that ends
// inside the loop); frees its instance list. Returns the stack pointer above it.
uint8_t* VM_DropEnvironment(uint8_t* sp);
// Frees the instance list blocks kept for reuse (process shutdown, tests).
void VM_FreeWithLists();

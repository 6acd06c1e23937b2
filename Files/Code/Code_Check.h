// Phase 4 of the run-time compiler: tree checks and constant folding.
#pragma once
#include "Code/Code_Tree.h"

class CCode;

// Marks "var" names as local, turns variables with a constant instance into
// simple variables, folds operators over constants and marks constant case
// labels. True when no error was recorded.
bool Code_CheckTree(CCode* code, STreeNode* root);

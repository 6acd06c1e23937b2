// Handlers of the instance, object and event functions over the world
// model's commands; the groups register them in their places.
#pragma once
#include "Code/Code_Function.h"

void F_InstanceCreate(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args);
void F_InstanceDestroy(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args);
void F_InstanceChange(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args);
void F_ActionInherited(SValue* result, CInstance* self, CInstance* other, int argc, SValue* args);

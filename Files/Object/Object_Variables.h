// The built-in variables of instances (and the globals the world model keeps).
#pragma once

// Adds the instance variables to the built-in variable table.
void BuiltinVar_RegisterInstance();

// The initialisation and finalisation functions of the extension packages,
// run at the start and end of a game (each in a temporary instance).
#pragma once

// Run every named initialisation / finalisation function in package and file
// order; false at the first that fails or cannot be found (shown as fatal).
bool Extension_RunInitFunctions();
bool Extension_RunFinalFunctions();

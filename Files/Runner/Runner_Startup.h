// The start-up phases between pre-initialisation and the first frame.
#pragma once

// Runs the phases; a failure leaves the running flag clear.
void StartUpRunner();
// Finds and reads the game file (ends the process with code 1 when there is none).
void RunnerLoadGame();

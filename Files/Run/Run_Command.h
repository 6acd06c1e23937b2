// File commands of the instance and room command set.
#pragma once

// Extracts every entry of the archive into folder/name in the save area
// (creating the folders) and returns the number of entries; 0 when the
// archive does not open. Entries of size 0 make no file, nor do entries whose
// names are absolute or climb out of the folder with "..". While i is below
// slotCount, "folder/name" of entry i is written into the slotSize-byte slot
// i of slots (slots may be null when slotCount is 0).
int Command_Unzip(const char* archivePath, const char* folder, int slotCount, int slotSize, char* slots);

// Saves the window's current picture as a PNG file in the save area; a null or
// empty name is a non-fatal run-time error.
void Command_SaveScreenshot(const char* fileName);

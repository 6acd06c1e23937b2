// CRC-32 of the reflected polynomial, without the final inversion (the hash of
// data-structure keys).
#pragma once
#include <cstddef>
#include <cstdint>

void InitCRCTable();
uint32_t CalcCRC_string(const char* text);
uint32_t CalcCRC(const void* data, size_t length);

#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

// The 16-bit samples of a file's native little-endian Pixel Data as DCMTK reads them
// (dcmdump +W writes the raw value): every frame, one after the other. Empty when dcmdump
// fails or finds no pixel data.
std::vector<std::uint16_t> dcmtkSamples16(const std::filesystem::path& file);

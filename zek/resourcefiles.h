// TEMPORARY: stands in for the archive cache and the image loader until they land.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include <SDL/SDL.h>
namespace zek {
bool isArchivePath(const std::u32string& path);
std::vector<uint32_t> readImagePixels(const std::u32string& name, uint32_t& width, uint32_t& height);
std::vector<float> readVertexFloats(const std::u32string& name, uint32_t& floatsPerVertex, uint32_t& vertexLength);
void clearArchives();
std::vector<uint32_t> surfacePixels(SDL_Surface* surface);
}  // namespace zek

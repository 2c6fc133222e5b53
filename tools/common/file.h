// Whole-file reads and writes for the tools. A failure comes back as false with the
// system's reason ("No such file or directory") in `error`; the caller names the file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// Reads the whole file at `path` into `bytes` (replacing what they held).
bool readFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error = nullptr);
bool readTextFile(const std::string& path, std::string* text, std::string* error = nullptr);

// Writes `size` bytes as the whole file at `path`. A regular file is written beside the
// target as PATH.part and renamed over it when complete, so a failed write never leaves half
// a file behind; anything else (a device, a pipe) is written in place.
bool writeFile(const std::string& path, const void* data, size_t size, std::string* error = nullptr);
inline bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error = nullptr) {
  return writeFile(path, bytes.data(), bytes.size(), error);
}
inline bool writeFile(const std::string& path, const std::string& text, std::string* error = nullptr) {
  return writeFile(path, text.data(), text.size(), error);
}

// `path` with its extension (if its file name has one) replaced by `extension` (".kyr").
std::string withExtension(const std::string& path, const std::string& extension);

// The folder part of `path`: "" for a bare file name, "/" for a file in the root.
std::string folderOf(const std::string& path);

}  // namespace tools

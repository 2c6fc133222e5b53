// Whole-file reads and writes (see file.h).
#include "common/file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tools {

namespace {

void setReason(std::string* error, int code) {
  if (error) *error = std::strerror(code);
}

// Reads everything `f` holds into `out`; errno's reason on failure.
template <typename Buffer>
bool readAll(const std::string& path, Buffer* out, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    setReason(error, errno);
    return false;
  }
  // The buffer is cleared only once the file has opened, so a file that cannot be opened leaves
  // `out` as it was.
  out->clear();
  char chunk[65536];
  for (;;) {
    size_t n = std::fread(chunk, 1, sizeof chunk, f);
    out->insert(out->end(), chunk, chunk + n);
    // A short read ends the loop at end of file or on an error; ferror below tells the two apart.
    // A 70000-byte file reads 65536 bytes, then 4464, and stops.
    if (n < sizeof chunk) break;
  }
  // A directory opens but fails on the first read (EISDIR): report that reason.
  bool failed = std::ferror(f) != 0;
  // errno is saved before fclose, which may change it.
  int code = errno;
  std::fclose(f);
  if (failed) {
    setReason(error, code ? code : EIO);
    return false;
  }
  return true;
}

bool writeTo(const std::string& path, const void* data, size_t size, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    setReason(error, errno);
    return false;
  }
  // An empty write skips fwrite, so `data` may be null and the file is left empty.
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  int code = errno;
  // fclose flushes buffered bytes, so a failing close fails the write even after fwrite reported
  // every byte.
  if (std::fclose(f) != 0 && ok) ok = false, code = errno;
  if (!ok) setReason(error, code ? code : EIO);
  return ok;
}

}  // namespace

bool readFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  return readAll(path, bytes, error);
}

bool readTextFile(const std::string& path, std::string* text, std::string* error) {
  return readAll(path, text, error);
}

bool writeFile(const std::string& path, const void* data, size_t size, std::string* error) {
  struct stat st;
  // An existing target that is not a regular file is written in place, with no .part beside it.
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return writeTo(path, data, size, error);
  std::string part = path + ".part";
  if (!writeTo(part, data, size, error)) {
    std::remove(part.c_str());
    return false;
  }
  if (std::rename(part.c_str(), path.c_str()) != 0) {
    setReason(error, errno);
    std::remove(part.c_str());
    return false;
  }
  return true;
}

std::string withExtension(const std::string& path, const std::string& extension) {
  // A dot only counts if it lies after the last slash: "a.d/f" becomes "a.d/f.kyr" and "a/b.txt"
  // becomes "a/b.kyr".
  size_t dot = path.find_last_of('.');
  size_t slash = path.find_last_of('/');
  return (dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(0, dot) : path) +
         extension;
}

std::string folderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == 0) return "/";
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

}  // namespace tools

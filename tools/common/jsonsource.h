// Reading a JSON source file for the compilers: each value is read with the JSON path that
// leads to it ("nodes[2].position"), and a value of the wrong kind stops the compile with a
// `jsonsource::failure` naming that path and what is wrong. The caller catches the failure and
// prefixes the source file's name. Header only: the includer links the JSON library itself.
#pragma once
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace tools {
namespace jsonsource {

using json = nlohmann::ordered_json;

// Why compiling stopped: the JSON path of the value at fault and what is wrong with it.
struct failure {
  std::string path, message;
};

[[noreturn]] inline void fail(const std::string& path, const std::string& message) { throw failure{path, message}; }

inline std::string key(const std::string& path, const std::string& k) { return path.empty() ? k : path + "." + k; }
inline std::string at(const std::string& path, size_t i) { return path + "[" + std::to_string(i) + "]"; }
inline std::string inQuotes(const std::string& s) { return "\"" + s + "\""; }

// The kind of a value as the messages name it.
inline std::string typeName(const json& v) {
  if (v.is_object()) return "an object";
  if (v.is_array()) return "a list";
  if (v.is_string()) return "a text";
  if (v.is_boolean()) return "true/false";
  if (v.is_null()) return "null";
  return "a number";
}

// `v` itself, when it is an object.
inline const json& object(const json& v, const std::string& path) {
  if (!v.is_object()) fail(path, "expected an object, found " + typeName(v));
  return v;
}

// Rejects keys the author probably mistyped.
inline void allowKeys(const json& obj, const std::string& path, const std::set<std::string>& allowed) {
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (!allowed.count(it.key())) {
      std::string list;
      for (const std::string& a : allowed) list += (list.empty() ? "" : ", ") + a;
      fail(key(path, it.key()), "unknown key (expected one of: " + list + ")");
    }
  }
}

// The member `k` of `obj`, or null when it is absent.
inline const json* find(const json& obj, const std::string& k) {
  auto it = obj.find(k);
  return it == obj.end() ? nullptr : &*it;
}

inline double number(const json& v, const std::string& path) {
  if (!v.is_number()) fail(path, "expected a number, found " + typeName(v));
  double d = v.get<double>();
  if (!std::isfinite(d)) fail(path, "expected a finite number");
  return d;
}

// A list of exactly `count` numbers, each read with `read` (which may narrow what it accepts).
inline std::vector<double> numbers(const json& v, const std::string& path, size_t count,
                                   double (*read)(const json&, const std::string&) = number) {
  if (!v.is_array() || v.size() != count)
    fail(path, "expected a list of " + std::to_string(count) + " numbers, found " + typeName(v) +
                   (v.is_array() ? " of " + std::to_string(v.size()) : ""));
  std::vector<double> out;
  for (size_t i = 0; i < count; i++) out.push_back(read(v[i], at(path, i)));
  return out;
}

inline long integer(const json& v, const std::string& path, long lo, long hi) {
  double d = number(v, path);
  if (d != std::floor(d)) fail(path, "expected a whole number, found " + v.dump());
  if (d < double(lo) || d > double(hi))
    fail(path, v.dump() + " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
  return long(d);
}

inline std::string text(const json& v, const std::string& path) {
  if (!v.is_string()) fail(path, "expected a text, found " + typeName(v));
  return v.get<std::string>();
}

}  // namespace jsonsource
}  // namespace tools

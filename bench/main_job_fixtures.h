// The main job's fixtures (tests/main_job/) as the sale benchmarks read them.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace benchfixtures {

// The bytes of the fixture `name`; empty when it cannot be read.
inline std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(MAIN_JOB_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// `text` with every `from` replaced by `to` (not searched again).
inline std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// `script` with the till's password in place of the placeholder.
inline std::string WithPassword(const std::string& script, const std::string& password) {
  return Replaced(script, "@PASSWORD@", password);
}

}  // namespace benchfixtures

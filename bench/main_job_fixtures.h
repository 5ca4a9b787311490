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

// `script` with the till's password in place of the placeholder.
inline std::string WithPassword(std::string script, const std::string& password) {
  const std::string placeholder = "@PASSWORD@";
  for (size_t at; (at = script.find(placeholder)) != std::string::npos;)
    script.replace(at, placeholder.size(), password);
  return script;
}

}  // namespace benchfixtures

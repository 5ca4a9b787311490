// For tests: reads the crypto library's published test-vector files
// (/usr/share/crypto++/TestVectors). Each "Test:" line closes one case with
// the fields in force; fields carry over to the next case until the next
// "AlgorithmType:". Hex values lose their blanks and "0x" prefixes; quoted
// values are taken as they stand.
#pragma once

#include <cctype>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace vanticrypt::testing {

inline constexpr char kTestVectorFolder[] = "/usr/share/crypto++/TestVectors/";

struct TestVector {
  std::map<std::string, std::string> fields;  // values as hex, lower case
  std::string Get(const std::string& name) const {
    auto it = fields.find(name);
    return it == fields.end() ? std::string() : it->second;
  }
};

inline std::string ValueAsHex(std::string value) {
  const size_t comment = value.find('#');
  if (comment != std::string::npos) value.erase(comment);
  const size_t first = value.find_first_not_of(" \t");
  if (first != std::string::npos && value[first] == '"') {
    const size_t last = value.rfind('"');
    std::string hex;
    static constexpr char kDigits[] = "0123456789abcdef";
    for (size_t i = first + 1; i < last; ++i) {
      const auto b = static_cast<unsigned char>(value[i]);
      hex += kDigits[b >> 4];
      hex += kDigits[b & 15];
    }
    return hex;
  }
  std::string hex;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '0' && i + 1 < value.size() && value[i + 1] == 'x') {
      ++i;
      continue;
    }
    if (std::isxdigit(static_cast<unsigned char>(value[i]))) {
      hex += static_cast<char>(std::tolower(static_cast<unsigned char>(value[i])));
    }
  }
  return hex;
}

// Every case of `file` whose "Name:" is `name`; `source_prefix`, when not
// empty, keeps only cases whose "Source:" starts with it.
inline std::vector<TestVector> ReadTestVectors(const std::string& file, const std::string& name,
                                               const std::string& source_prefix = "") {
  std::ifstream in(std::string(kTestVectorFolder) + file);
  std::vector<TestVector> cases;
  std::map<std::string, std::string> raw;
  std::string line;
  std::string key;
  std::string value;
  auto finish_field = [&] {
    if (!key.empty()) raw[key] = value;
    key.clear();
    value.clear();
  };
  bool continued = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (continued) {
      continued = !line.empty() && line.back() == '\\';
      value += ' ' + (continued ? line.substr(0, line.size() - 1) : line);
      if (!continued) finish_field();
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string field = line.substr(0, colon);
    while (!field.empty() && field.back() == ' ') field.pop_back();
    std::string rest = line.substr(colon + 1);
    if (field == "AlgorithmType") raw.clear();
    if (field == "Test") {
      if (raw["Name"] == name && raw["Source"].rfind(source_prefix, 0) == 0) {
        TestVector v;
        for (const auto& [k, text] : raw) {
          v.fields[k] = (k == "Name" || k == "Source" || k == "Comment" || k == "KeyFormat")
                            ? text
                            : ValueAsHex(text);
        }
        v.fields["Test"] = rest.substr(rest.find_first_not_of(' '));
        cases.push_back(v);
      }
      continue;
    }
    key = field;
    continued = !rest.empty() && rest.back() == '\\';
    value = continued ? rest.substr(0, rest.size() - 1) : rest;
    if (!continued) {
      const size_t first = value.find_first_not_of(' ');
      value = first == std::string::npos ? std::string() : value.substr(first);
      finish_field();
    }
  }
  return cases;
}

}  // namespace vanticrypt::testing

// The bridge's own small XML reader, for its configuration file and the
// update server's table of contents. It is forgiving: the first element of
// the text is the document, names are kept in upper case and matched
// without regard to case, and nothing is ever rejected; what it cannot
// understand it skips.
//
// Rules, in order:
// - Preparing: every "<?" .. "?>" and then every "<!--" .. "-->" becomes
//   blanks (an opening marker without its closing one ends that step).
//   Entity declarations "<!ENTITY name [SYSTEM] "value">" are collected and
//   stay in the text, where the element reader skips them.
// - Elements: the next '<' not followed by '!' opens one; its name runs to a
//   tab, CR, LF, blank, '/', '<', '=' or '>'. Attributes are a name, the
//   next quote (double or single) and the value up to the same quote; a
//   later attribute of the same name replaces the value. "/>" (or a '/'
//   among the attributes) ends an empty element. Content is texts and child
//   elements; a later text replaces an earlier one. Any closing name ends
//   the element.
// - Texts: leading white space is dropped, tab, CR and LF become blanks,
//   "<![CDATA[" .. "]]>" is taken as it is, but a '<' ends a text even
//   there; outside CDATA an entity reference is replaced: amp, apos, quot,
//   lt, gt (any case), "&#65;" and "&#x41;" (low eight bits; a bad digit
//   or 0 gives nothing), a declared entity (nothing for SYSTEM), nothing for
//   an unknown one.
// - Limits: names 40 characters, attribute names 30, values 100, texts
//   100000, entity names 100; longer ones are cut. Elements nest at most
//   kMaxDepth deep: deeper ones are skipped with their content.
// - A document ends at its first NUL.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace halcyra {

struct XmlElement {
  XmlElement* parent = nullptr;
  std::string name;  // upper case
  std::string text;
  std::vector<std::pair<std::string, std::string>> attributes;  // names in upper case
  std::vector<std::unique_ptr<XmlElement>> children;
  size_t index = 0;  // its place among its parent's children
};

struct CXMLEntity {
  std::string name;
  std::string value;
  bool system = false;
};

class CXMLParser {
 public:
  static constexpr size_t kMaxName = 40;
  static constexpr size_t kMaxAttributeName = 30;
  static constexpr size_t kMaxAttributeValue = 100;
  static constexpr size_t kMaxText = 100000;
  static constexpr size_t kMaxEntityName = 100;
  static constexpr size_t kMaxEntityDeclaration = 999;
  static constexpr size_t kMaxPathName = 20;
  static constexpr size_t kMaxPathNames = 50;
  static constexpr size_t kMaxDepth = 256;

  explicit CXMLParser(std::string_view document);
  CXMLParser(const CXMLParser&) = delete;
  CXMLParser& operator=(const CXMLParser&) = delete;

  // The first element of the text; without one, an element with no name.
  const XmlElement* Root() const { return root_.get(); }
  const std::vector<CXMLEntity>& Entities() const { return entities_; }

  // The first child of `element` named `name` (any case); null when none.
  static const XmlElement* FindChild(std::string_view name, const XmlElement* element);
  // Names separated by '|' (each cut at 20 characters, at most 50 taken),
  // followed child by child from `element`; null when a step fails.
  static const XmlElement* FindPath(std::string_view path, const XmlElement* element);
  // The next child of the same parent with the same name; null when none.
  static const XmlElement* NextSibling(const XmlElement* element);

 private:
  enum class Opened { kNone, kEmpty, kWithContent };

  void Prepare();
  void CollectEntities();
  void Parse();
  Opened OpenElement(XmlElement* element);
  std::string ReadName(size_t limit);
  std::string ReadAttributeValue(char quote);
  void ReadText(std::string* text);
  void ReplaceEntity(std::string* out, size_t limit);
  void SkipWhiteSpace();
  bool At(std::string_view marker) const;

  std::string text_;
  size_t cursor_ = 0;
  std::unique_ptr<XmlElement> root_;
  std::vector<CXMLEntity> entities_;
  // Upper-case name to the first declaration of that name.
  std::unordered_map<std::string, size_t> entity_index_;
};

// `text` without blanks at its ends (the reader turns line ends into blanks).
std::string TrimmedText(const std::string& text);
// The trimmed text of the first child of `element` named `name`; empty when
// there is none.
std::string ChildText(std::string_view name, const XmlElement* element);

}  // namespace halcyra

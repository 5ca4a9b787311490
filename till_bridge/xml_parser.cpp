/*
 * Turns a document string into a tree of XmlElement nodes in one pass made by the constructor,
 * then offers static lookups over that tree. The constructor cuts the text at its first NUL and
 * runs three steps in a fixed order. First it blanks processing instructions and comments, so
 * nothing inside a comment is seen. Next it collects entity declarations, which must exist before
 * parsing because references are resolved against them. Then it parses, with every reader
 * advancing one shared cursor_ into text_ past what it consumes. FindChild, FindPath and
 * NextSibling only walk the finished tree through children, parent and index.
 */
#include "till_bridge/xml_parser.h"

#include <algorithm>

#include "platform/path.h"

namespace halcyra {

namespace {

constexpr std::string_view kCdataStart = "<![CDATA[";
constexpr std::string_view kCdataEnd = "]]>";
constexpr std::string_view kEntityDeclaration = "<!ENTITY";
constexpr std::string_view kSystem = "SYSTEM";

// Only these four count as white space; other control characters stay part of names and texts.
bool IsWhite(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// '=' ends a name, so in x="1" the attribute name is X, and OpenElement passes over the '=' when
// it looks for the quote.
bool EndsName(char c) {
  return IsWhite(c) || c == '/' || c == '<' || c == '=' || c == '>';
}

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), Upper);
  return out;
}

// Blanks out every region from `open` to the next `close`, markers included;
// an `open` without its `close` ends the search.
void BlankRegions(std::string& text, std::string_view open, std::string_view close) {
  // Filling with blanks keeps the text's length, and blanks are white space that the element
  // reader skips.
  size_t at = 0;
  for (;;) {
    const size_t start = text.find(open, at);
    if (start == std::string::npos) return;
    // The close is searched for after the whole open marker, so "<!-->" does not close itself: the
    // search for "-->" starts at its '>'.
    size_t end = text.find(close, start + open.size());
    if (end == std::string::npos) return;
    end += close.size();
    std::fill(text.begin() + static_cast<ptrdiff_t>(start),
              text.begin() + static_cast<ptrdiff_t>(end), ' ');
    at = end;
  }
}

// Returns -1 for a character that is not a digit of `base`; hex letters count only in base 16, so
// 'G' gives -1.
int DigitValue(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') value = c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') value = c - 'A' + 10;
  return value;
}

// "#65" or "#x41": the character of that code's low eight bits; nothing for
// a bad or missing digit or a code whose low eight bits are 0.
std::string CharacterReference(std::string_view digits, int base) {
  if (digits.empty()) return {};
  unsigned code = 0;
  for (char c : digits) {
    const int value = DigitValue(c, base);
    if (value < 0) return {};
    // Masking after every digit keeps code within 0..255 however many digits come: "321" goes 3,
    // then 32, then 321 & 0xFF = 65.
    code = (code * static_cast<unsigned>(base) + static_cast<unsigned>(value)) & 0xFFu;
  }
  if (code == 0) return {};
  return std::string(1, static_cast<char>(code));
}

}  // namespace

CXMLParser::CXMLParser(std::string_view document) : text_(document.substr(0, document.find('\0'))) {
  Prepare();
  CollectEntities();
  Parse();
}

// Instructions are blanked first; a "<?" left unclosed stops only that step, and comments are
// still blanked afterwards.
void CXMLParser::Prepare() {
  BlankRegions(text_, "<?", "?>");
  BlankRegions(text_, "<!--", "-->");
}

// Declarations stay in the text. Each search resumes just after the "<!ENTITY" marker, so the next
// declaration is found even when this one is skipped.
void CXMLParser::CollectEntities() {
  size_t at = 0;
  while ((at = text_.find(kEntityDeclaration, at)) != std::string::npos) {
    const size_t begin = at + kEntityDeclaration.size();
    // A declaration runs to its '>', but to at most 999 characters counted from the marker's '<'.
    // The second min keeps that bound inside the text when the declaration starts near its end.
    size_t end = std::min(text_.find('>', begin), at + kMaxEntityDeclaration);
    end = std::min(end, text_.size());
    const std::string_view declaration = std::string_view(text_).substr(begin, end - begin);
    at = begin;

    size_t pos = 0;
    while (pos < declaration.size() && IsWhite(declaration[pos])) ++pos;
    const size_t name_start = pos;
    while (pos < declaration.size() && !IsWhite(declaration[pos]) && declaration[pos] != '"') ++pos;
    CXMLEntity entity;
    entity.name = std::string(declaration.substr(name_start, pos - name_start));
    if (entity.name.empty()) continue;
    while (pos < declaration.size() && IsWhite(declaration[pos])) ++pos;
    // SYSTEM is matched in upper case only, and only right after the name.
    if (declaration.substr(pos, kSystem.size()) == kSystem) {
      entity.system = true;
      pos += kSystem.size();
    }
    // The value lies between the first two double quotes; single quotes are not recognised, and
    // without a closing quote the value stays empty.
    const size_t open = declaration.find('"', pos);
    const size_t close = open == std::string_view::npos ? open : declaration.find('"', open + 1);
    if (close != std::string_view::npos)
      entity.value = std::string(declaration.substr(open + 1, close - open - 1));
    // try_emplace keeps the index of the first declaration of a name, so a later duplicate is
    // listed in entities_ but never used for replacement.
    entity_index_.try_emplace(UpperCase(entity.name), entities_.size());
    entities_.push_back(std::move(entity));
  }
}

bool CXMLParser::At(std::string_view marker) const {
  return text_.compare(cursor_, marker.size(), marker) == 0;
}

void CXMLParser::SkipWhiteSpace() {
  while (cursor_ < text_.size() && IsWhite(text_[cursor_])) ++cursor_;
}

// Consumes the whole name even past `limit` but keeps only its first `limit` characters, in upper
// case; ReadName(0) just skips a name.
std::string CXMLParser::ReadName(size_t limit) {
  std::string name;
  for (; cursor_ < text_.size() && !EndsName(text_[cursor_]); ++cursor_)
    if (name.size() < limit) name.push_back(Upper(text_[cursor_]));
  return name;
}

void CXMLParser::ReplaceEntity(std::string* out, size_t limit) {
  ++cursor_;  // '&'
  std::string name;
  // The name ends at ';', at a name-ending character or after 100 characters; the rest of a longer
  // name stays in the text for the caller to read.
  while (cursor_ < text_.size() && name.size() < kMaxEntityName) {
    const char c = text_[cursor_];
    if (c == ';' || EndsName(c)) break;
    name.push_back(c);
    ++cursor_;
  }
  // The ';' is optional, so "&amp" at the end of a text still gives '&'.
  if (cursor_ < text_.size() && text_[cursor_] == ';') ++cursor_;
  if (!out) return;

  std::string value;
  if (platform::EqualsNoCase(name, "amp")) {
    value = "&";
  } else if (platform::EqualsNoCase(name, "apos")) {
    value = "'";
  } else if (platform::EqualsNoCase(name, "quot")) {
    value = "\"";
  } else if (platform::EqualsNoCase(name, "lt")) {
    value = "<";
  } else if (platform::EqualsNoCase(name, "gt")) {
    value = ">";
  } else if (name.starts_with("#x")) {
    value = CharacterReference(std::string_view(name).substr(2), 16);
  } else if (name.starts_with("#")) {
    value = CharacterReference(std::string_view(name).substr(1), 10);
  } else if (auto found = entity_index_.find(UpperCase(name)); found != entity_index_.end()) {
    const CXMLEntity& entity = entities_[found->second];
    if (!entity.system) value = entity.value;
  }
  // Only the room left under `limit` is appended: with 90 characters already in a value limited to
  // 100, an 80-character entity adds its first 10.
  const size_t room = limit > out->size() ? limit - out->size() : 0;
  out->append(value, 0, room);
}

// Starts just after the opening quote and reads to the same quote, so the other quote is kept as a
// character; line ends are not turned into blanks here. Without a closing quote it reads to the
// end of the text.
std::string CXMLParser::ReadAttributeValue(char quote) {
  std::string value;
  while (cursor_ < text_.size() && text_[cursor_] != quote) {
    if (text_[cursor_] == '&') {
      ReplaceEntity(&value, kMaxAttributeValue);
      continue;
    }
    if (value.size() < kMaxAttributeValue) value.push_back(text_[cursor_]);
    ++cursor_;
  }
  if (cursor_ < text_.size()) ++cursor_;  // the closing quote
  return value;
}

// CDATA is recognised only where the text starts. The call replaces *text, which is why a later
// text replaces an earlier one, and a null `text` consumes the same characters without keeping
// any.
void CXMLParser::ReadText(std::string* text) {
  bool cdata = false;
  if (At(kCdataStart)) {
    cursor_ += kCdataStart.size();
    cdata = true;
  }
  std::string result;
  std::string* out = text ? &result : nullptr;
  while (cursor_ < text_.size()) {
    char c = text_[cursor_];
    // '<' ends the text even inside CDATA, so "<![CDATA[1<2]]>" reads as text "1" followed by an
    // element named 2]].
    if (c == '<') break;
    // After "]]>" reading goes on with references replaced again: "<![CDATA[x&amp;y]]>&amp;z"
    // gives "x&amp;y&z".
    if (cdata && At(kCdataEnd)) {
      cursor_ += kCdataEnd.size();
      cdata = false;
      continue;
    }
    if (!cdata && c == '&') {
      ReplaceEntity(out, kMaxText);
      continue;
    }
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    if (out && result.size() < kMaxText) result.push_back(c);
    ++cursor_;
  }
  if (text) *text = std::move(result);
}

CXMLParser::Opened CXMLParser::OpenElement(XmlElement* element) {
  size_t at = cursor_;
  for (;;) {
    at = text_.find('<', at);
    if (at == std::string::npos) {
      cursor_ = text_.size();
      return Opened::kNone;
    }
    // Only the '<' of "<!" is passed over and the search goes on inside it. So a DOCTYPE's inner
    // "<!ENTITY" is passed the same way, and after an unclosed comment the elements inside it are
    // read.
    if (at + 1 < text_.size() && text_[at + 1] == '!') {
      ++at;
      continue;
    }
    break;
  }
  cursor_ = at + 1;
  element->name = ReadName(kMaxName);
  SkipWhiteSpace();
  if (At("/>")) {
    cursor_ += 2;
    return Opened::kEmpty;
  }
  while (cursor_ < text_.size() && text_[cursor_] != '>') {
    // A '/' anywhere among the attributes ends the tag at the next '>' as an empty element,
    // dropping whatever lies between.
    if (text_[cursor_] == '/') {
      const size_t end = text_.find('>', cursor_);
      cursor_ = end == std::string::npos ? text_.size() : end + 1;
      return Opened::kEmpty;
    }
    std::string name = ReadName(kMaxAttributeName);
    // Everything between the name and the next quote, such as the '=', is passed over; this search
    // is not bounded by the tag's '>'.
    const size_t quote = text_.find_first_of("\"'", cursor_);
    if (quote == std::string::npos) {
      cursor_ = text_.size();
      return Opened::kEmpty;
    }
    cursor_ = quote + 1;
    std::string value = ReadAttributeValue(text_[quote]);
    auto& attributes = element->attributes;
    // Names are already upper case, so x and X are one attribute; the later value replaces the
    // earlier one, which keeps its first position.
    auto same = std::find_if(attributes.begin(), attributes.end(),
                             [&name](const auto& attribute) { return attribute.first == name; });
    if (same != attributes.end()) {
      same->second = std::move(value);
    } else {
      attributes.emplace_back(std::move(name), std::move(value));
    }
    SkipWhiteSpace();
  }
  // Reached when the text ends inside the tag, as in "<config".
  if (cursor_ >= text_.size()) return Opened::kEmpty;
  ++cursor_;  // '>'
  return Opened::kWithContent;
}

void CXMLParser::Parse() {
  // A root always exists, so Root() never returns null; an empty root means no element was found.
  root_ = std::make_unique<XmlElement>();
  // Only the first top-level element is parsed: once it closes, `open` is empty and the rest of
  // the text is ignored.
  if (OpenElement(root_.get()) != Opened::kWithContent) return;
  // The open elements, innermost last; null for one that is skipped
  // because it nests too deep. A loop, not recursion, so that no document
  // can exhaust the stack.
  std::vector<XmlElement*> open{root_.get()};
  // Receives the name and attributes of elements skipped for depth; its attributes are cleared
  // before each use so they do not carry over between skipped elements.
  XmlElement skipped;
  while (!open.empty()) {
    XmlElement* element = open.back();
    SkipWhiteSpace();
    if (cursor_ >= text_.size()) return;
    if (text_[cursor_] != '<' || At(kCdataStart)) {
      ReadText(element ? &element->text : nullptr);
      SkipWhiteSpace();
      if (cursor_ >= text_.size()) return;
    }
    if (At("</")) {
      cursor_ += 2;
      // The closing name is only passed over and never compared with the open element's name, so
      // "</c>" closes <b>.
      ReadName(0);
      // Any closing name ends the element; its '>' goes with it unless an
      // element starts first.
      const size_t end = text_.find_first_of("<>", cursor_);
      if (end != std::string::npos && text_[end] == '>') cursor_ = end + 1;
      open.pop_back();
      continue;
    }
    // The root counts as one level, so kept elements reach at most kMaxDepth levels; nothing is
    // kept under a skipped (null) element either.
    const bool keep = element != nullptr && open.size() < kMaxDepth;
    auto child = keep ? std::make_unique<XmlElement>() : nullptr;
    skipped.attributes.clear();
    const Opened opened = OpenElement(keep ? child.get() : &skipped);
    if (opened == Opened::kNone) return;
    XmlElement* placed = nullptr;
    if (keep) {
      child->parent = element;
      child->index = element->children.size();
      placed = child.get();
      element->children.push_back(std::move(child));
    }
    // A skipped element is pushed as null so that its closing tag pops it and the nesting stays
    // matched; empty elements are never pushed.
    if (opened == Opened::kWithContent) open.push_back(placed);
  }
}

const XmlElement* CXMLParser::FindChild(std::string_view name, const XmlElement* element) {
  if (!element) return nullptr;
  for (const auto& child : element->children)
    if (platform::EqualsNoCase(child->name, name)) return child.get();
  return nullptr;
}

const XmlElement* CXMLParser::FindPath(std::string_view path, const XmlElement* element) {
  const XmlElement* current = element;
  size_t start = 0;
  // `taken` counts the names followed; the loop stops when the path has no further '|', after the
  // 50th name, or as soon as a step finds nothing.
  for (size_t taken = 1; current; ++taken) {
    const size_t bar = path.find('|', start);
    const std::string_view name =
        path.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
    // Because the search name is cut to 20 characters and names are compared whole, an element
    // whose name is longer than 20 can never match.
    current = FindChild(name.substr(0, kMaxPathName), current);
    if (bar == std::string_view::npos || taken == kMaxPathNames) break;
    start = bar + 1;
  }
  return current;
}

const XmlElement* CXMLParser::NextSibling(const XmlElement* element) {
  if (!element || !element->parent) return nullptr;
  const auto& siblings = element->parent->children;
  // `index` lets the search start just after the element itself; children with other names are
  // passed over.
  for (size_t i = element->index + 1; i < siblings.size(); ++i)
    if (platform::EqualsNoCase(siblings[i]->name, element->name)) return siblings[i].get();
  return nullptr;
}

// Only blanks are trimmed, since the reader already turned tab, CR and LF into blanks: " a b "
// gives "a b", and a text of blanks gives an empty string.
std::string TrimmedText(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::string ChildText(std::string_view name, const XmlElement* element) {
  const XmlElement* child = CXMLParser::FindChild(name, element);
  return child ? TrimmedText(child->text) : std::string();
}

}  // namespace halcyra

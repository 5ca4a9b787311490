// The bridge's XML reader on any text: the tree keeps its limits, a path
// lookup and a walk over siblings end, and the configuration reader takes
// the same text as its file.
// Input: document, NUL, path.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/windows/prompt_service.h"
#include "till_bridge/bridge_config.h"
#include "till_bridge/xml_parser.h"

namespace {

using halcyra::CXMLParser;
using halcyra::XmlElement;

// Walks the tree with an explicit stack of element and depth pairs instead of recursion, counting
// the root as depth 1, and checks every element's size limits and parent link.
void CheckTree(const XmlElement* root) {
  std::vector<std::pair<const XmlElement*, size_t>> pending{{root, 1}};
  while (!pending.empty()) {
    const auto [element, depth] = pending.back();
    pending.pop_back();
    fuzz::Expect(depth <= CXMLParser::kMaxDepth, "elements nest at most kMaxDepth deep");
    fuzz::Expect(element->name.size() <= CXMLParser::kMaxName, "names are cut");
    fuzz::Expect(element->text.size() <= CXMLParser::kMaxText, "texts are cut");
    for (const auto& [name, value] : element->attributes) {
      fuzz::Expect(name.size() <= CXMLParser::kMaxAttributeName, "attribute names are cut");
      fuzz::Expect(value.size() <= CXMLParser::kMaxAttributeValue, "attribute values are cut");
    }
    // Each child is pushed one level deeper, so an element more than kMaxDepth levels down fails
    // the depth check when popped.
    for (const auto& child : element->children) {
      fuzz::Expect(child->parent == element, "a child knows its parent");
      pending.emplace_back(child.get(), depth + 1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::SplitInput(data, size, 2);
  const CXMLParser parser(parts[0]);
  CheckTree(parser.Root());

  // When the path finds nothing, found is null and the sibling walk below never runs.
  const XmlElement* found = CXMLParser::FindPath(parts[1], parser.Root());
  size_t siblings = 0;
  for (const XmlElement* e = found; e; e = CXMLParser::NextSibling(e)) {
    fuzz::Expect(e->parent == found->parent, "siblings share their parent");
    // Every sibling is a child of the same parent, so a walk that repeats an element goes past
    // this count and fails.
    fuzz::Expect(++siblings <= found->parent->children.size(), "the walk over siblings ends");
  }

  halcyra::BridgeConfig config;
  platform::windows::ScriptedPrompts prompts;
  // The same document text becomes the configuration file, and the scripted prompts record any
  // question the reader asks.
  const platform::Status read =
      halcyra::ReadBridgeConfig(config, prompts, fuzz::WriteScratchFile("config.xml", parts[0]));
  fuzz::Expect(read.ok() && prompts.Asked().empty(), "a file that exists is read");
  // A time is -1 or HHMM, e.g. 2359 passes while 1260 fails because 60 is above 59.
  for (int32_t time : {config.tms_call_time, config.offline_submit_time})
    fuzz::Expect(time == -1 || (time >= 0 && time <= 2359 && time % 100 <= 59), "times are HHMM");
  fuzz::Expect(
      !config.allowed_uids.empty() && !config.addin_library.empty() && config.print_port != 0,
      "settings without a value keep their defaults");
  return 0;
}

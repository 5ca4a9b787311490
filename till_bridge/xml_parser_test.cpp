/*
 * Tests CXMLParser by rendering each parsed tree on one line with Dump and comparing it with an
 * expected string. The documents exercise blanking, texts, references, CDATA, attributes,
 * malformed tags and the cut at NUL. Further tests check the collected entity list and the length
 * limits on names, values and texts. Others cover lookups through FindPath, FindChild and
 * NextSibling, and check that nesting far past kMaxDepth is cut while the rest of the document is
 * still read.
 */
#include "till_bridge/xml_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace halcyra {
namespace {

using namespace std::string_literals;

// The tree in one line: NAME[ATTR=value,...]'text'(children...).
std::string Dump(const XmlElement* e) {
  // Attributes come in stored order, text is quoted only when present and children are separated
  // by blanks, so an empty root renders as an empty string.
  std::string out = e->name;
  if (!e->attributes.empty()) {
    out += "[";
    for (size_t i = 0; i < e->attributes.size(); ++i)
      out += (i ? "," : "") + e->attributes[i].first + "=" + e->attributes[i].second;
    out += "]";
  }
  if (!e->text.empty()) out += "'" + e->text + "'";
  if (!e->children.empty()) {
    out += "(";
    for (size_t i = 0; i < e->children.size(); ++i)
      out += (i ? " " : "") + Dump(e->children[i].get());
    out += ")";
  }
  return out;
}

TEST(XmlParserTest, DocumentsTable) {
  const struct {
    std::string document;
    std::string tree;
    const char* why;
  } cases[] = {
      {"<config><merchant><name>A &amp; B</name></merchant></config>",
       "CONFIG(MERCHANT(NAME'A & B'))", "names in upper case, entity replaced"},
      {"<a>1</a><b>2</b>", "A'1'", "the first top-level element is the document"},
      {"<a>x<b/>y</a>", "A'y'(B)", "a later text replaces an earlier one"},
      {"<toc><!-- <update>1</update> --><update>2</update></toc>", "TOC(UPDATE'2')",
       "a commented-out element is ignored"},
      {"<?xml version=\"1.0\"?>\r\n<a>1</a>", "A'1'", "processing instruction blanked"},
      {"<a>\n  text\n</a>", "A'text '", "leading white space dropped, a trailing line break kept"},
      {"<a>x\ty\r\nz</a>", "A'x y  z'", "tab, CR and LF become blanks"},
      {"<a>&#65;&#x41;&#x4G;&#x;&#;</a>", "A'AA'", "character references; bad ones give nothing"},
      {"<a>x&#0;&#256;y&#321;</a>", "A'xyA'", "low eight bits; 0 gives nothing"},
      {"<a>&LT;&Gt;&quot;&apos;&amp</a>", "A'<>\"'&'", "named references in any case"},
      {"<a>a & b</a>", "A'a  b'", "a lone & is an unknown reference"},
      {"<a><![CDATA[x&amp;y]]>&amp;z</a>", "A'x&amp;y&z'", "CDATA as it is; ]]> ends it"},
      {"<a><![CDATA[1<2]]></a>", "A'1'(2]])", "a '<' ends the text even in CDATA"},
      {"<!DOCTYPE r [<!ENTITY co \"Castrune\"><!ENTITY ext SYSTEM \"file.txt\">]>"
       "<r>&co;|&CO;|&ext;|&nope;</r>",
       "R'Castrune|Castrune||'", "declared, SYSTEM and unknown entities"},
      {"<a x=\"1\" X='2' y=\"3\"/>", "A[X=2,Y=3]", "a repeated attribute replaces the value"},
      {"<a v=\"&lt;&#x41;&quot;\" w='say \"hi\"'>t</a>", "A[V=<A\",W=say \"hi\"]'t'",
       "attribute values with references and the other quote"},
      {"<a x=\"1\" / >text</a>", "A[X=1]", "a '/' among the attributes ends the element"},
      {"<a>1<!-- <b>2</b></a>", "A'1'(B'2')", "an unclosed comment stays in the text"},
      {"<a><b>1</c><d/></a>", "A(B'1' D)", "a mismatched closing name closes the element"},
      {"<a>x\0<b/></a>"s, "A'x'", "the document ends at its first NUL"},
      {"no elements here", "", "no element: an empty root"},
      {"", "", "empty text"},
      {"<config", "CONFIG", "a tag cut short"},
  };
  // Each case gets its own parser, and the `why` label is printed beside a failing tree.
  for (const auto& c : cases) {
    CXMLParser parser(c.document);
    EXPECT_EQ(Dump(parser.Root()), c.tree) << c.why;
  }
}

TEST(XmlParserTest, EntityDeclarationsAreCollected) {
  // The duplicate "a" is still listed, making three entries, and the SYSTEM entity keeps its
  // quoted value even though a reference to it gives nothing.
  CXMLParser parser("<!ENTITY a \"1\"><!ENTITY b SYSTEM \"x.dtd\"><!ENTITY a \"2\"><r>&a;</r>");
  ASSERT_EQ(parser.Entities().size(), 3u);
  EXPECT_TRUE(parser.Entities()[1].system);
  EXPECT_EQ(parser.Entities()[1].value, "x.dtd");
  // &a; resolves to the first declaration's value, "1", not the later "2".
  EXPECT_EQ(parser.Root()->text, "1") << "the first declaration of a name counts";
}

TEST(XmlParserTest, LimitsCutNamesValuesAndTexts) {
  // Each part exceeds its limit: a 50-character name against 40, a 40-character attribute name
  // against 30, a 150-character value against 100, and a text 10 over kMaxText.
  const std::string name(50, 'n');
  const std::string attribute(40, 'a');
  const std::string value(150, 'v');
  const std::string text(CXMLParser::kMaxText + 10, 't');
  CXMLParser parser("<" + name + " " + attribute + "=\"" + value + "\">" + text + "&amp;</" + name +
                    ">");
  const XmlElement* root = parser.Root();
  EXPECT_EQ(root->name, std::string(40, 'N'));
  ASSERT_EQ(root->attributes.size(), 1u);
  EXPECT_EQ(root->attributes[0].first, std::string(30, 'A'));
  EXPECT_EQ(root->attributes[0].second, std::string(100, 'v'));
  // The text is already full when "&amp;" is read, so the reference adds nothing.
  EXPECT_EQ(root->text, std::string(CXMLParser::kMaxText, 't'));

  // An entity's value is cut to the room left.
  CXMLParser declared("<!ENTITY big \"" + std::string(80, 'e') + "\"><a v=\"" +
                      std::string(90, 'x') + "&big;\"/>");
  // 90 characters leave room for 10 under the 100-character value limit, so only ten of the 80 e's
  // are kept.
  EXPECT_EQ(declared.Root()->attributes[0].second, std::string(90, 'x') + std::string(10, 'e'));
}

TEST(XmlParserTest, FindPathChildAndSiblings) {
  CXMLParser parser(
      "<root><Merchant><Name>n1</Name><name>n2</name><x/><NAME>n3</NAME></Merchant>"
      "<aaaaaaaaaaaaaaaaaaaaa>long</aaaaaaaaaaaaaaaaaaaaa></root>");
  const XmlElement* root = parser.Root();
  // The path uses lower and upper case while the document has Merchant and Name; every comparison
  // ignores case.
  const XmlElement* name = CXMLParser::FindPath("merchant|NAME", root);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text, "n1");
  EXPECT_EQ(CXMLParser::FindChild("MERCHANT", root), name->parent);
  // The <x/> child between n2 and n3 is passed over because its name differs, while name and NAME
  // match despite their case.
  const XmlElement* second = CXMLParser::NextSibling(name);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->text, "n2");
  const XmlElement* third = CXMLParser::NextSibling(second);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->text, "n3");
  EXPECT_EQ(CXMLParser::NextSibling(third), nullptr);
  // The root has no parent, so it has no siblings.
  EXPECT_EQ(CXMLParser::NextSibling(root), nullptr);

  EXPECT_EQ(CXMLParser::FindPath("merchant|phone", root), nullptr);
  // A failing first step ends the walk with null.
  EXPECT_EQ(CXMLParser::FindPath("nothing|name", root), nullptr);
  EXPECT_EQ(CXMLParser::FindChild("x", nullptr), nullptr);
  // Path names are cut at 20 characters, so a 21-character name is never found.
  EXPECT_EQ(CXMLParser::FindPath(std::string(21, 'a'), root), nullptr);

  // At most 50 names are followed: the 50th is the last.
  std::string nested = "<r>";
  std::string path;
  // Builds 51 nested elements, e0 to e50, under r with no closing tags; parsing stops at the end
  // of the text and keeps what it built. The path names all 51, but only e0 to e49 are followed.
  for (int i = 0; i < 51; ++i) {
    nested += "<e" + std::to_string(i) + ">";
    path += (i ? "|e" : "e") + std::to_string(i);
  }
  CXMLParser deep(nested);
  const XmlElement* found = CXMLParser::FindPath(path, deep.Root());
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->name, "E49");
}

TEST(XmlParserTest, DeepNestingIsCutAndTheRestStillRead) {
  std::string document = "<r>";
  // Ten thousand nested <e> go far past kMaxDepth, yet the skipped ones are still matched by their
  // closing tags, so <after> lands as a direct child of the root.
  for (int i = 0; i < 10000; ++i) document += "<e>";
  for (int i = 0; i < 10000; ++i) document += "</e>";
  document += "<after>read</after></r>";
  CXMLParser parser(document);
  size_t depth = 1;
  // Counts levels along the first child, starting from the root as 1.
  for (const XmlElement* e = parser.Root(); !e->children.empty(); e = e->children[0].get()) ++depth;
  EXPECT_EQ(depth, CXMLParser::kMaxDepth);
  const XmlElement* after = CXMLParser::FindChild("after", parser.Root());
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->text, "read");
}

}  // namespace
}  // namespace halcyra

/*
 * Runs the signing tool's commands on an argument list. Run picks the command by its first
 * argument and exact argument count; every failure, a wrong command included, is thrown as a
 * Failure, which RunSignTool turns into the error text and exit status 1. Keys live in a file as
 * hex text, and ReadPrivateKey refuses a file that group or others can read before parsing it.
 * Signing reads the table once and checks each listed file's SHA256 against the file beside the
 * table. Only then does it sign those same bytes, so the signature covers exactly the text that
 * was checked.
 */
#include "till_bridge/sign_tool.h"

#include <sys/stat.h>

#include <cctype>
#include <optional>

#include "platform/atomic_file.h"
#include "platform/format.h"
#include "platform/path.h"
#include "till_bridge/bridge_updater.h"
#include "till_bridge/update_signature.h"
#include "till_bridge/update_toc.h"
#include "till_bridge/xml_parser.h"

namespace halcyra {

namespace {

using platform::FormatText;

// Thrown as the reason itself; RunSignTool compares the reason with this text to print it without
// the error prefix.
constexpr char kUsage[] =
    "usage: halcyraeftsign keygen PRIVATE_FILE\n"
    "       halcyraeftsign pubkey PRIVATE_FILE\n"
    "       halcyraeftsign digest FILE...\n"
    "       halcyraeftsign sign PRIVATE_FILE TOC_FILE\n";
constexpr char kErrorLine[] = "halcyraeftsign: {}\n";
constexpr char kKeyExists[] = "{} exists already";
constexpr char kCannotWrite[] = "cannot write {}";
constexpr char kCannotRead[] = "cannot read {}";
constexpr char kKeyReadable[] = "{} can be read by group or others (chmod 600 it)";
constexpr char kNotAKey[] = "{} holds no private key (64 hexadecimal digits)";
constexpr char kNotToc[] = "{} is no table of contents (its root is not TOC)";
constexpr char kNoSha[] = "the FILE {} has no valid SHA256";
constexpr char kWrongSha[] = "the SHA256 of {} is not its digest {}";
constexpr char kSigned[] = "signed {} into {}";
constexpr char kDigestLine[] = "{}  {}\n";

// Thrown by any helper so that one failing step ends the whole command; only RunSignTool catches
// it.
struct Failure {
  std::string reason;
};

// Only trailing spaces, CR and LF are dropped, so a key file ending in "\r\n" still parses;
// leading whitespace stays.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  return text;
}

std::string ReadFile(const std::string& path) {
  std::string text;
  // The status of the read is dropped; the reason names only the path.
  if (!platform::ReadWholeFile(path, text).ok()) throw Failure{FormatText(kCannotRead, path)};
  return text;
}

Ed25519PrivateKey ReadPrivateKey(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw Failure{FormatText(kCannotRead, path)};
  // Tested before the content is read: a file at 0640 has S_IRGRP set and is refused, while 0600
  // passes.
  if (info.st_mode & (S_IRGRP | S_IROTH)) throw Failure{FormatText(kKeyReadable, path)};
  const std::optional<Ed25519PrivateKey> key = ParsePrivateKey(Trimmed(ReadFile(path)));
  if (!key) throw Failure{FormatText(kNotAKey, path)};
  return *key;
}

std::string PublicKeyText(const Ed25519PrivateKey& key) {
  const Ed25519PublicKey public_key = PublicKeyOf(key);
  // keygen and pubkey print this same line for one key, so their outputs can be compared.
  return HexText(public_key.data(), public_key.size()) + "\n";
}

// Every FILE of every UPDATE that names a SOURCE must carry that file's digest.
void CheckDigests(const std::string& toc_path, const std::string& toc) {
  const CXMLParser parser(toc);
  if (!platform::EqualsNoCase(parser.Root()->name, "TOC"))
    throw Failure{FormatText(kNotToc, toc_path)};
  // Each SOURCE name is resolved against the table's folder, not the working directory.
  const std::string folder = platform::DirName(toc_path);
  for (const XmlElement* update = CXMLParser::FindChild("UPDATE", parser.Root()); update;
       update = CXMLParser::NextSibling(update)) {
    for (const XmlElement* file = CXMLParser::FindChild("FILE", update); file;
         file = CXMLParser::NextSibling(file)) {
      const std::string name = ChildText("SOURCE", file);
      // A FILE without a SOURCE is skipped whole, SHA256 or not.
      if (name.empty()) continue;
      std::string given = ChildText("SHA256", file);
      // Checked before the file is read, so a missing SHA256 is reported even when the file is
      // missing too.
      if (!IsSha256Text(given)) throw Failure{FormatText(kNoSha, name)};
      // Lowered before the comparison, so a digest written in capitals compares in its lowercase
      // form.
      for (char& c : given) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // A SOURCE file that is missing throws "cannot read" here.
      const std::string digest = Sha256Hex(ReadFile(platform::JoinPath(folder, name)));
      if (digest != given) throw Failure{FormatText(kWrongSha, name, digest)};
    }
  }
}

void Run(const std::vector<std::string>& args, std::string* output) {
  const std::string command = args.empty() ? std::string() : args[0];
  if (command == "keygen" && args.size() == 2) {
    const Ed25519PrivateKey key = GeneratePrivateKey();
    const platform::Status written =
        platform::WriteNewFileAtomically(args[1], HexText(key.data(), key.size()) + "\n", 0600);
    // EEXIST is kept apart from other write failures; the existing key file is left unchanged.
    if (written.code() == EEXIST) throw Failure{FormatText(kKeyExists, args[1])};
    if (!written.ok()) throw Failure{FormatText(kCannotWrite, written.ToString())};
    *output += PublicKeyText(key);
  } else if (command == "pubkey" && args.size() == 2) {
    *output += PublicKeyText(ReadPrivateKey(args[1]));
  } else if (command == "digest" && args.size() >= 2) {
    // Digests are printed in argument order, one line each; an unreadable file stops the list at
    // that file.
    for (size_t i = 1; i < args.size(); ++i)
      *output += FormatText(kDigestLine, Sha256Hex(ReadFile(args[i])), args[i]);
  } else if (command == "sign" && args.size() == 3) {
    // The key is read first, so a bad key fails before the table is touched.
    const Ed25519PrivateKey key = ReadPrivateKey(args[1]);
    const std::string toc = ReadFile(args[2]);
    // Any digest failure throws here, before anything is written, so a refused table gets no new
    // signature.
    CheckDigests(args[2], toc);
    const std::string signature_path =
        platform::JoinPath(platform::DirName(args[2]), kSignatureName);
    // The signature is public: the web server reads it.
    const platform::Status written =
        platform::WriteFileAtomically(signature_path, SignMessage(toc, key) + "\n", 0644);
    if (!written.ok()) throw Failure{FormatText(kCannotWrite, written.ToString())};
    *output += FormatText(kSigned, args[2], signature_path) + "\n";
  } else {
    // Any other command, or a known one with the wrong number of arguments.
    throw Failure{kUsage};
  }
}

}  // namespace

// "--help" counts only when it is the sole argument; next to other arguments it ends as the usage
// error.
int RunSignTool(const std::vector<std::string>& args, std::string* output, std::string* error) {
  if (args.size() == 1 && args[0] == "--help") {
    *output += kUsage;
    return 0;
  }
  try {
    Run(args, output);
    return 0;
  } catch (const Failure& failure) {
    *error += failure.reason == kUsage ? failure.reason : FormatText(kErrorLine, failure.reason);
    return 1;
  }
}

}  // namespace halcyra

// The signing tool of the self-update, halcyraeftsign:
//
//   halcyraeftsign keygen PRIVATE_FILE     writes a new private key (hex,
//                                          mode 0600; an existing file is
//                                          refused), prints the public key
//   halcyraeftsign pubkey PRIVATE_FILE     prints the public key
//   halcyraeftsign digest FILE...          prints the files' SHA-256 digests
//   halcyraeftsign sign PRIVATE_FILE TOC   checks every FILE's SHA256 in the
//                                          table against its SOURCE beside
//                                          the table, then writes the
//                                          signature "gettoc.sig" beside it
//
// A private key file that group or others can read is refused. The result
// is 0, or 1 with the reason in `error`.
#pragma once

#include <string>
#include <vector>

namespace halcyra {

inline constexpr char kSignToolName[] = "halcyraeftsign";

// `args` without the program's name; what to print goes to `output` and
// `error`, each line ending in '\n'.
int RunSignTool(const std::vector<std::string>& args, std::string* output, std::string* error);

}  // namespace halcyra

/*
 * Builds THex's late-bound members once, in a static table: the four conversions as methods and
 * strErrorMessage as a read-only property, each pinned to the dispatch id callers were built
 * against rather than to its position.
 */
#include "addin/hooks/addin_hex.h"

namespace ccaddin {

const platform::automation::MemberTable<THex>& THex::Members() {
  using namespace platform::automation;
  static const MemberTable<THex> table = {
      Method<&THex::ConvertByteArrayToHexString>("ConvertByteArrayToHexString").WithId(0x60030006),
      Method<&THex::ConvertCharStringToHexString>("ConvertCharStringToHexString")
          .WithId(0x60030007),
      Method<&THex::ConvertHexStringToByteArray>("ConvertHexStringToByteArray").WithId(0x60030008),
      Method<&THex::ConvertHexStringToCharString>("ConvertHexStringToCharString")
          .WithId(0x60030009),
      ReadOnly<&THex::strErrorMessage>("strErrorMessage").WithId(0x68030005),
  };
  return table;
}

}  // namespace ccaddin

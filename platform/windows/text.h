// Texts between the system (Windows-1252 bytes in std::string) and Qt
// (QString). Latin-1 is not enough: 0x80 to 0x9F hold the euro sign, curly
// quotes and dashes in Windows-1252.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace platform::windows {

QString ToQString(std::string_view cp1252);
// Characters that Windows-1252 cannot hold become "?".
std::string FromQString(const QString& text);

}  // namespace platform::windows

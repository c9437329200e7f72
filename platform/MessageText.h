#pragma once
// Names and paths as messages show them: quoted, with the bytes that would break a log line or
// move a terminal's cursor (0x00-0x1F, 0x7F) written as \n, \t, \r or \xNN. Everything else
// passes as it is, a backslash too, so "C:\Output.mrf" reads as the user wrote it.
#include <string>
#include <string_view>

namespace messagetext {

// The text between double quotes, its control bytes escaped.
std::string quoted(std::string_view text);

// The same escapes without the quotes, for a script line or a file name that a message shows as
// it stands.
std::string escaped(std::string_view text);

}  // namespace messagetext

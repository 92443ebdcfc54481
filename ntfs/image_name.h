// Names read from a volume that no operating system has checked: NTFS in POSIX mode, a damaged
// or a hostile volume may store '/', '\\', NUL and other control characters, or names that are
// just "." or "..". Such a name is shown and used in an escaped form that is one safe path
// component: every such character becomes '%' and two hexadecimal digits ("a%2Fb.docx" for
// "a/b.docx", "%2E%2E" for ".."), so that no name can lead a path out of its folder, hide from
// a terminal or cut a path short. Everything else converts to the ANSI code page as usual.
#pragma once

#include <string>
#include <string_view>

std::string EscapedImageName(std::u16string_view name);

#pragma once
// Writing a switch (or another setting of the whole board) back into the settings file without
// rewriting the file: the "on" value is changed (or the attribute or element added) in the file's
// own bytes, in its own encoding, and the same change is made to a tree so the caller can check the
// result. Everything else, byte-order mark, declaration, line ends, quoting, spacing inside tags,
// entity references, character references, comments, stays exactly as it was.

#include <libxml/tree.h>

#include <QByteArray>
#include <string>

namespace bosstimer::detail {

// Sets the "on" attribute of the root element's first child element written as `name` to "1"
// or "0", adding the attribute after the element's last one, or adding the element (after the
// root's last child element, indented like the root's first child element) where there is
// none. `bytes` is the file as it stands; `doc` is its tree, changed the same way. Returns
// false when the bytes could not be followed (an encoding whose ASCII characters are not
// single code units), in which case neither is usable.
bool WriteSwitch(QByteArray& bytes, xmlDoc* doc, const char* name, bool on);

// The same for any attribute of such an element: sets `attribute` of the root's first child
// element written as `name` to `value` (ASCII with nothing to escape), adding the attribute or
// the element as WriteSwitch does.
bool WriteRootChildAttribute(QByteArray& bytes, xmlDoc* doc, const char* name,
                             const char* attribute, const std::string& value);

}  // namespace bosstimer::detail

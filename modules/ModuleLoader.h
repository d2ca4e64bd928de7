#pragma once
// The program's optional parts (the clan room, the sound output) are shared objects of their
// own, loaded the first time they are needed, so that their libraries are mapped only by a
// program that uses them. A module is looked for in $BOSSTIMER_MODULE_PATH when set; then beside
// the program (a build's program, a portable copy); then in the installation's private library
// folder; and last, for a program running inside its build folder (a test), in that build's
// program folder. So an installation made inside a build folder still takes its own modules.

#include <QString>

namespace bosstimer {

// The module file's exported function of that name, loaded at the first call (the module is
// never unloaded); nullptr, and why in error, when it cannot be had.
void* LoadModuleEntry(const QString& fileName, const char* symbol, QString* error);

}  // namespace bosstimer

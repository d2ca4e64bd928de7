#pragma once
// Finds and loads the clan room module (bosstimer-clan.so) the first time a room is wanted.
// It is looked for in $BOSSTIMER_MODULE_PATH when set, beside the program (a build folder, a
// portable copy), then in the installation's private library folder.

#include <QString>

#include "ClanModule.h"

namespace bosstimer {

// The module, loaded at the first call; nullptr, and why in error, when it cannot be had.
IClanModule* LoadClanModule(QString* error);

}  // namespace bosstimer

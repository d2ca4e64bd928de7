#pragma once
// The board's texts (model/BoardText) in the player's language: the model asks for its words
// by their Russian source, and this answers through Qt's translation.

#include <string>

namespace bosstimer {

// The model's words translated by the translators installed in the application, "%n"
// replaced by n (n < 0: a text without a count).
std::string BoardWord(const char* context, const char* source, int n);

// Makes every text of model/BoardText follow the application's translators from now on. Call
// once at start, before the first text is made.
void InstallBoardWords();

}  // namespace bosstimer

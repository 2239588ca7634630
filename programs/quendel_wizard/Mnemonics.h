#pragma once

#include <QString>

class QWidget;

namespace wizard {

// Keyboard mnemonics (Alt+letter) for the installer's windows. The texts come
// from the translation files, which hold no mnemonics, and the same window
// shows different texts in each language; so the letters are chosen here,
// per window, from the texts it shows: every button, radio button, check box
// and label with a buddy gets a letter of its own text that no other control
// of its window uses, the first letter of a word where one is free, a Latin
// letter or digit before any other. A widget whose "mnemonicScope" property
// is true (a page of the main window) is a window of its own inside its
// window: the controls outside it keep their letters, and its controls share
// the rest with each other only, since only one such page shows at a time.
//
// User-interface thread only.
void AssignMnemonics(QWidget* window);

// `text` without its mnemonic marks ("&Next" → "Next"; "&&" → "&").
QString WithoutMnemonic(const QString& text);

// The name of the dynamic property that marks a scope of its own.
inline constexpr const char* kMnemonicScopeProperty = "mnemonicScope";

} // namespace wizard

#pragma once

#include <QString>
#include <optional>
#include <string>

namespace wizard {

// Which target a page last read its list from (the favourites' and the
// tracks' pages), so that the page reads it when it is shown the first time
// and again once another target was chosen, and what its load button says
// for the current target. User-interface thread only.
class LoadedTarget
{
public:
    // Whether the list was not read from the current target yet.
    bool Stale() const;
    // The list was read from the current target.
    void Remember();

    // "Load from the memory card" or "Load from the navigator", after the
    // kind of the current target.
    static QString LoadText();

private:
    std::optional<std::string> m_loaded;
};

} // namespace wizard

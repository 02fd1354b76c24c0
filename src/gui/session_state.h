// The window's state in the session file: the criteria keys by the names of their controls
// ("edtFilenameSubstring.Text", "chkRecursive.Checked", ...), the window's position in "[Form
// Position and Size]", and every other key a panel writes under its own name ("Results.ColumnWidths").
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "gui/state_store.h"

namespace lodexa {

// The sections of the session file for the window state `store`.
std::vector<std::pair<std::string, std::string>> SessionSectionsFromState(const TStateStore& store);
// The window state the session file's text holds (keys it lacks stay missing).
TStateStore StateFromSessionText(const std::string& text);

}  // namespace lodexa

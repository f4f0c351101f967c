#pragma once
#include <string>

namespace th {

// The folder of the game's data (levels, templates, animation controllers). Set by the command
// line (--assets DIR); otherwise found from the running executable, so a moved or installed
// build still runs: <exe dir>/assets, <exe dir>/../assets (binaries in a build tree's
// subfolders) and <exe dir>/../share/timberhold/assets (an install prefix), the first that
// holds a levels/ folder. Empty when none does.
const std::string& AssetsRoot();
void SetAssetsRoot(std::string dir);

}  // namespace th

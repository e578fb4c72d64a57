// --demo: the whole optimise chain (F1) headless on a scratch copy of a disk,
// with the screens before, during and after, the time taken, and whether
// every sector still holds its data.
#pragma once
#include <string>

namespace host {
// Pre: the image `disk0` exists.
int RunDemo(const std::string& disk0, const std::string& help_dir, double speed);
}

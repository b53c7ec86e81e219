// qLTPageSetImageLines.cpp: steps 10 to 15 of setImage.
#include "qLTPageSetImage.h"

namespace qLT {

// Not built yet (page analysis I).
void layoutLineTiles(qLTPage&, const std::vector<int>&, std::vector<qLTTile>& lines) {
    lines.clear();
}

} // namespace qLT

// qLTPageCollectCharStream.cpp: steps 20 and 21 of setImage, the reading-order stream.
#include "qLTPageSetImage.h"

namespace qLT {

// Not built yet (page analysis II).
void layoutCells(qLTPage&, std::vector<qLTTile>&) {}
void qLTPage::getCharacters(std::vector<qLTChar>& out, qLTRect) { out.clear(); }

} // namespace qLT

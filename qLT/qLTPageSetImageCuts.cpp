// qLTPageSetImageCuts.cpp: steps 16 to 19 of setImage and qLTPage::chopLines.
#include "qLTPageSetImage.h"

namespace qLT {

// Not built yet (page analysis II).
void layoutLineCuts(qLTPage&, std::vector<qLTTile>&) {}
void qLTPage::chopLines(std::vector<qLTTile>&) {}

} // namespace qLT

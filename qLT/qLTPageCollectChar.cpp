// qLTPageCollectChar.cpp: the cells of each text line and the text area.
#include "qLTPage.h"

namespace qLT {

// Not built yet (page analysis II).
void qLTPage::collectCharas() {}
void qLTPage::recogChar(qLTChar&, qLTTile&) {}
qLTRect qLTPage::charBounds() const { return qLTRect{0, 0, 0, 0}; }

} // namespace qLT

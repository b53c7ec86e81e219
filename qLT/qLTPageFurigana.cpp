// qLTPageFurigana.cpp: furigana boxes and the illustration-page test.
#include "qLTPage.h"

namespace qLT {

// Not built yet (furigana issue).
void qLTPage::collectFurigana() { furigana.clear(); }
void qLTPage::cleanupFurigana() {}

} // namespace qLT

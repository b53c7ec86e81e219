// qLTDumpPagesRead.h: the data file "d.qvd" read back, as its consumer reads it.
//
//   qvdread::QvdPage         one page record, decoded
//   qvdread::Qvd             the header's page count and every record
//   qvdread::unscramble      the file with its scramble undone
//   qvdread::parseQvd        header and records of an unscrambled file
//   qvdread::decodeCellBlock the cells of a record's cell block
//
// Method: a reader written apart from the writer (qLTDumpPagesRecord.h) and
// sharing none of its code, so that the tests and the overlay tool that read a
// file with it catch the writer's faults instead of repeating them. Every
// length is checked against the bytes that are left before it is used; a
// malformed file is reported, never read past its end. This is a library of its
// own (target qvdread) for the tests and tools; it is not part of qvt.
#pragma once

#include <string>
#include <vector>

#include "page/qLTPage.h"

namespace qvdread {

struct QvdPage {
    double tiltCorrection = 0.0;
    int imageWidth = 0;
    int imageHeight = 0;
    int textTop = 0;
    int textBottom = 0;
    double charPitch = 0.0;
    std::string name;
    bool hasCells = false; // the record has a block (its length is not 0)
    std::vector<qLT::qLTFurigana> furigana;
    std::string cellBlock; // the block's bytes after the furigana
    std::vector<qLT::qLTChar> cells;
};

struct Qvd {
    int pageCount = 0; // as the header gives it
    std::vector<QvdPage> pages;
};

// Input: the file's bytes and its 16-letter key. Output: the bytes unscrambled.
// Notes:
//   1. The operation is its own inverse: it also scrambles.
std::string unscramble(const std::string& file, const char* key);

// Input: an unscrambled file. Output: out (reset first); on failure false and,
// when error is given, the reason.
// Notes:
//   1. The page count is not checked against the records: a test compares them.
bool parseQvd(const std::string& plain, Qvd& out, std::string* error);

// Input: a cell block. Output: its cells (cleared first); false when the block
// is malformed (an unknown cell code, a cell cut short, a short form first).
bool decodeCellBlock(const std::string& block, std::vector<qLT::qLTChar>& cells);

} // namespace qvdread
